#include "story_graph/braidline_parser/braidline_parser.h"

#include <functional>
#include <span>
#include <unordered_map>

#include <fmt/format.h>

#include "base/unicode.h"
#include "section_format/header_lines.h"
#include "section_format/line_file.h"
#include "section_format/section.h"

namespace braidline_parser {

namespace {

using braidline::Change;
using Expression = conditions::LogicalExpression<Change>;

std::string char_text(char32_t c) {
    return base::to_utf8(c);
}

class BraidlineParser {
  public:
    std::expected<NamedBraidlineInfo, Error> run(std::string_view text);

  private:
    std::expected<void, AspectExpressionError> add_aspect_expression(std::string_view line);
    std::expected<Expression, ConditionParsingError> parse_atom(std::string_view atom);
    std::uint64_t aspect_info(std::string_view name);
    std::uint64_t value_index(std::uint64_t aspect, std::string_view name);
    void close_block();
    std::expected<void, Error> finish_event(const std::vector<std::string>& path);

    NamedBraidlineInfo out_;
    std::vector<std::string> path_;
    std::vector<Expression> block_;
    std::vector<Expression> alternatives_;
    std::optional<std::size_t> event_line_;
    // The first aspect of each name, as the reader's linear search would find it.
    std::unordered_map<std::string, std::uint64_t, section_format::NameHash, std::equal_to<>> aspect_index_;
    std::vector<std::span<const Change>> spans_;
    // Shared by every event, so the whole file's expansion is bounded, not only each event's.
    conditions::ExpansionBudget budget_{max_alternatives, max_story_changes};
    std::size_t story_alternatives_left_ = max_story_alternatives;
};

std::expected<void, AspectExpressionError> BraidlineParser::add_aspect_expression(std::string_view line) {
    line = base::trim(line);
    if (line.empty()) return {};
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return std::unexpected(AspectExpressionError{AspectExpressionError::Kind::InvalidAspectDefault, {},
                                                     std::string(line)});
    std::string_view name = base::trim(line.substr(0, colon));
    std::string_view fallback = base::trim(line.substr(colon + 1));
    for (auto part : {name, fallback}) {
        if (auto c = invalid_name_character(part))
            return std::unexpected(AspectExpressionError{
                AspectExpressionError::Kind::AddingAspect, {AspectAddingError::Kind::InvalidCharacter, *c}, {}});
    }
    if (aspect_index_.contains(name))
        return std::unexpected(AspectExpressionError{
            AspectExpressionError::Kind::AddingAspect, {AspectAddingError::Kind::AlreadyExists, 0}, {}});
    aspect_index_.emplace(std::string(name), out_.aspect_names.size());
    out_.info.add_aspect();
    out_.aspect_names.push_back(AspectNames{std::string(name), {std::string(fallback)}});
    return {};
}

std::uint64_t BraidlineParser::aspect_info(std::string_view name) {
    if (auto it = aspect_index_.find(name); it != aspect_index_.end()) return it->second;
    aspect_index_.emplace(std::string(name), out_.aspect_names.size());
    out_.info.add_aspect();
    out_.aspect_names.push_back(AspectNames{std::string(name), {std::string()}});
    return out_.aspect_names.size() - 1;
}

std::uint64_t BraidlineParser::value_index(std::uint64_t aspect, std::string_view name) {
    auto& values = out_.aspect_names[aspect].values;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] == name) return i;
    values.emplace_back(name);
    return values.size() - 1;
}

std::expected<Expression, ConditionParsingError> BraidlineParser::parse_atom(std::string_view atom) {
    std::size_t colon = atom.find(':');
    if (colon == std::string_view::npos)
        return std::unexpected(ConditionParsingError{ConditionParsingError::Kind::InvalidCondition});
    std::string_view name = base::trim(atom.substr(0, colon));
    if (auto c = invalid_name_character(name))
        return std::unexpected(ConditionParsingError{ConditionParsingError::Kind::InvalidCharacter, *c});
    // Names are checked before anything is created, so a bad atom leaves no aspect behind: one
    // pass checks every value spec, a second creates them.
    auto for_each_spec = [&](auto&& f) {
        std::string_view rest = atom.substr(colon + 1);
        for (;;) {
            std::size_t semicolon = rest.find(';');
            std::string_view spec = base::trim(rest.substr(0, semicolon));
            std::size_t arrow = spec.find('>');
            std::string_view from =
                arrow == std::string_view::npos ? spec : base::trim(spec.substr(0, arrow));
            std::string_view to = arrow == std::string_view::npos ? spec : base::trim(spec.substr(arrow + 1));
            if (!f(from, to)) return;
            if (semicolon == std::string_view::npos) return;
            rest = rest.substr(semicolon + 1);
        }
    };
    std::optional<char32_t> bad;
    std::size_t count = 0;
    for_each_spec([&](std::string_view from, std::string_view to) {
        ++count;
        bad = invalid_name_character(from);
        if (!bad) bad = invalid_name_character(to);
        return !bad;
    });
    if (bad)
        return std::unexpected(ConditionParsingError{ConditionParsingError::Kind::InvalidCharacter, *bad});
    std::uint64_t aspect = aspect_info(name);
    if (count == 1) {
        // Most atoms name one value: the atom itself, without a list to collapse.
        std::optional<Expression> one;
        for_each_spec([&](std::string_view from, std::string_view to) {
            std::uint64_t f = value_index(aspect, from);
            std::uint64_t t = value_index(aspect, to);
            one.emplace(Expression{Expression::Condition{Change{aspect, {f, t}}}});
            return false;
        });
        return std::move(*one);
    }
    std::vector<Expression> atoms;
    atoms.reserve(count);
    for_each_spec([&](std::string_view from, std::string_view to) {
        std::uint64_t f = value_index(aspect, from);
        std::uint64_t t = value_index(aspect, to);
        atoms.push_back(Expression{Expression::Condition{Change{aspect, {f, t}}}});
        return true;
    });
    return conditions::parser::collapse_or(std::move(atoms));
}

void BraidlineParser::close_block() {
    if (block_.empty()) return;
    alternatives_.push_back(conditions::parser::collapse_and(std::move(block_)));
    block_.clear();
}

std::expected<void, Error> BraidlineParser::finish_event(const std::vector<std::string>& path) {
    std::size_t line = event_line_.value_or(1);
    auto edit = out_.info.add_event();
    if (!alternatives_.empty()) {
        Expression all = conditions::parser::collapse_or(std::move(alternatives_));
        alternatives_.clear();
        auto expanded = Expression::expand_flat(std::move(all), budget_);
        if (!expanded || expanded->size() > story_alternatives_left_) {
            bool one_event = !expanded && expanded.error() == conditions::ExpansionLimit::Alternatives;
            return std::unexpected(
                Error{ErrorKind{one_event ? ErrorKindTag::TooManyAlternatives : ErrorKindTag::StoryTooLarge},
                      line});
        }
        story_alternatives_left_ -= expanded->size();
        spans_.clear();
        for (std::size_t i = 0; i < expanded->size(); ++i)
            spans_.push_back((*expanded)[i]);
        if (auto added = edit.add_alternatives(spans_); !added) {
            ErrorKind kind{ErrorKindTag::ConflictingCondition};
            kind.conflict = added.error();
            return std::unexpected(Error{std::move(kind), line});
        }
    }
    out_.event_paths.push_back(path);
    return {};
}

std::expected<NamedBraidlineInfo, Error> BraidlineParser::run(std::string_view text) {
    std::size_t number = 0;
    section_format::detail::LineCursor lines(text);
    while (auto next = lines.next()) {
        std::string_view line = *next;
        ++number;
        if (!base::is_valid_utf8(line)) return std::unexpected(Error{ErrorKind{ErrorKindTag::LineParsing}, number});
        if (base::trim(line).empty()) {
            close_block();
            continue;
        }
        if (line.front() == '#') {
            auto header = header_lines::parse_header(path_, line);
            if (!header) return std::unexpected(Error{ErrorKind{ErrorKindTag::SubheaderWithoutHeader}, number});
            if (auto c = invalid_name_character((*header)->name)) {
                ErrorKind kind{ErrorKindTag::InvalidCharacterInEventName};
                kind.character = *c;
                return std::unexpected(Error{std::move(kind), number});
            }
            close_block();
            std::size_t level = path_.size() - (*header)->drop_count + 1;
            if (!alternatives_.empty() || (event_line_ && level <= path_.size())) {
                if (auto done = finish_event(path_); !done) return std::unexpected(done.error());
            }
            std::move(**header).apply();
            event_line_ = number + 1;
            continue;
        }
        if (!event_line_) {
            if (auto added = add_aspect_expression(line); !added) {
                ErrorKind kind{ErrorKindTag::AddingAspectExpression};
                kind.aspect = added.error();
                return std::unexpected(Error{std::move(kind), number});
            }
            continue;
        }
        std::string_view condition = line.substr(0, line.find('#'));
        auto expression = Expression::parse_with_expression(
            condition, [this](std::string_view atom) { return parse_atom(atom); });
        if (!expression) {
            ErrorKind kind{ErrorKindTag::ExpressionParsing};
            kind.expression = std::move(expression.error());
            return std::unexpected(Error{std::move(kind), number});
        }
        block_.push_back(std::move(*expression));
    }
    close_block();
    if (!alternatives_.empty() || event_line_) {
        if (auto done = finish_event(path_); !done) return std::unexpected(done.error());
    }
    return std::move(out_);
}

} // namespace

std::optional<char32_t> invalid_name_character(std::string_view name) {
    std::size_t pos = 0;
    while (pos < name.size()) {
        unsigned char b = static_cast<unsigned char>(name[pos]);
        if (b < 0x80) {
            ++pos;
            if (b == ' ' || b == '-' || b == '_' || (b >= '0' && b <= '9') || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z'))
                continue;
            return static_cast<char32_t>(b);
        }
        auto c = base::next_char(name, pos);
        if (!c) break;
        if (!base::is_alphanumeric(*c)) return *c;
    }
    return std::nullopt;
}

std::string ConditionParsingError::to_string() const {
    if (kind == Kind::InvalidCondition) return "Invalid condition format";
    return fmt::format("Invalid character '{}' for condition names", char_text(character));
}

std::string AspectAddingError::to_string() const {
    if (kind == Kind::AlreadyExists) return "An aspect of this name already exists";
    return fmt::format("Invalid character '{}' for condition names", char_text(character));
}

std::string AspectExpressionError::to_string() const {
    if (kind == Kind::InvalidAspectDefault) return fmt::format("Invalid aspect default: {}", text);
    return fmt::format("Error adding default aspect: {}", adding.to_string());
}

std::string ErrorKind::to_string() const {
    switch (tag) {
    case ErrorKindTag::LineParsing: return "Input error while parsing line";
    case ErrorKindTag::ExpressionParsing: return fmt::format("Parsing expression failed: {}", expression->to_string());
    case ErrorKindTag::ConflictingCondition:
        return fmt::format("Encountered conflicting conditions: {}", braidline::to_string(conflict));
    case ErrorKindTag::InvalidCharacterInEventName:
        return fmt::format("Invalid character '{}' in event name", char_text(character));
    case ErrorKindTag::AddingAspectExpression: return aspect->to_string();
    case ErrorKindTag::SubheaderWithoutHeader: return "Subheader without matching header";
    case ErrorKindTag::TooManyAlternatives:
        return fmt::format("Conditions expand to more than {} alternatives", max_alternatives);
    case ErrorKindTag::StoryTooLarge:
        return fmt::format("The story's conditions expand to more than {} alternatives or {} changes in all",
                           max_story_alternatives, max_story_changes);
    }
    return {};
}

std::string Error::to_string() const {
    return fmt::format("Line {}: {}", line, kind.to_string());
}

std::expected<NamedBraidlineInfo, Error> parse_braidline(std::string_view text) {
    return BraidlineParser{}.run(text);
}

} // namespace braidline_parser
