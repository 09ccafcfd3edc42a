#include "story_graph/braidline_parser/braidline_parser.h"
#include "story_graph/braidline_parser/bytes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <span>

#include <fmt/format.h>

#include "base/unicode.h"
#include "section_format/header_lines.h"

namespace braidline_parser {

namespace {

using braidline::Change;
using Arena = conditions::Arena<Change>;
using Id = Arena::Id;
using Kind = Arena::Kind;

std::string char_text(char32_t c) {
    return base::to_utf8(c);
}


// What the lookups below answer when nothing is found. (Not an optional: its flag, written a byte
// at a time and read back as a word, stalls the processor at every lookup of an atom's names.)
constexpr std::uint64_t none = ~std::uint64_t{0};

// The first of the names equal to `name`; the lengths and the last bytes are compared first,
// since names such as "value 1" and "value 2" tend to differ only at the end.
std::uint64_t find_name(const std::vector<std::string>& names, std::string_view name) {
    const std::size_t n = name.size();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& candidate = names[i];
        if (candidate.size() != n) continue;
        if (n == 0) return i;
        if (candidate[n - 1] == name[n - 1] && bytes::same(candidate, name)) return i;
    }
    return none;
}

// Aspect names to their first index, looked up with the views a line holds. A slot keeps the
// index and the upper half of the name's hash, so a probe compares bytes only when the hashes
// agree; the names are those of the reader's `aspect_names`.
class AspectTable {
  public:
    // Room for `expected` names without growing: the reader counts the declarations first.
    void reserve(std::size_t expected) {
        if (expected * 2 > slots_.size()) slots_.assign(std::bit_ceil(std::max<std::size_t>(64, expected * 2 + 1)), 0);
    }
    [[nodiscard]] std::uint64_t find(std::string_view name, const std::vector<AspectNames>& names) const {
        if (slots_.empty()) return none;
        const std::size_t hash = bytes::hash(name);
        const std::uint64_t tag = hash & tag_mask;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const std::uint64_t slot = slots_[i];
            if (slot == 0) return none;
            if ((slot & tag_mask) == tag) {
                const std::uint64_t index = (slot & ~tag_mask) - 1;
                if (bytes::same(names[index].name, name)) return index;
            }
        }
    }
    // `index` is the newest entry of `names`, whose name is not in the table yet.
    void insert(std::uint64_t index, const std::vector<AspectNames>& names) {
        if ((index + 1) * 2 > slots_.size()) {
            slots_.assign(std::max<std::size_t>(64, slots_.size() * 2), 0);
            for (std::uint64_t i = 0; i < index; ++i) place(i, names);
        }
        place(index, names);
    }

  private:
    static constexpr std::uint64_t tag_mask = ~std::uint64_t{0} << 32;

    void place(std::uint64_t index, const std::vector<AspectNames>& names) {
        const std::size_t hash = bytes::hash(names[index].name);
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = hash & mask;
        while (slots_[i] != 0) i = (i + 1) & mask;
        slots_[i] = (hash & tag_mask) | (index + 1);
    }

    std::vector<std::uint64_t> slots_;
};

// Reads the whole text; `model` set builds the story model as it goes, otherwise the plain lists.
class BraidlineParser {
  public:
    explicit BraidlineParser(bool model) : model_(model) {}
    std::expected<void, Error> run(std::string_view text);

    NamedBraidlineInfo named;
    // Without the model: the alternatives and paths of `StoryLists` (names stay in `named`).
    StoryLists lists;

  private:
    std::expected<void, AspectExpressionError> add_aspect_expression(std::string_view line);
    // The value specs of one atom into `changes_`, their names checked and then created; false
    // with the error in `atom_error_`. (A flag, not an expected: the result is read from memory
    // the callee wrote byte by byte, which stalls the processor on every atom.)
    [[nodiscard]] bool parse_changes(std::string_view atom);
    // What the cheap path made of a condition line: one change read, the error in `atom_error_`,
    // or a line of another shape, which the general path reads.
    enum class Plain { Read, Failed, Other };
    // A line that is one atom of one value spec, read in one pass over its bytes.
    [[nodiscard]] Plain plain_change(std::string_view line);
    // The same as an expression of the arena: one change, or an Or of several.
    std::expected<Id, ConditionParsingError> parse_atom(std::string_view atom);
    Id atom_node();
    // False with the error in `failure_` (a flag for the reason parse_changes gives one).
    [[nodiscard]] bool condition_line(std::string_view line, std::size_t number);
    std::uint64_t value_index(std::uint64_t aspect, std::string_view name);
    std::uint64_t add_aspect(std::string_view name, std::string_view first_value);
    void close_block();
    [[nodiscard]] bool has_alternatives() const;
    void to_arena();
    bool charge_plain();
    std::expected<void, Error> finish_event();

    bool model_;
    std::vector<std::string> path_;
    // The condition lines of the pending event, in one arena cleared after each event: the
    // lines of the current block, and the blocks read before it.
    Arena arena_;
    conditions::FlatParser line_state_;
    std::vector<Id> block_;
    std::vector<Id> alternatives_;
    std::vector<Id> specs_;
    // The value specs of one atom, with the indices of the values already known.
    struct SpecValues {
        static constexpr std::uint64_t unknown = none;
        std::string_view from, to;
        std::uint64_t from_index = unknown, to_index = unknown;
    };
    std::vector<SpecValues> values_;
    // An aspect name's index, `none` for a new one, or `invalid` (the error in `atom_error_`).
    static constexpr std::uint64_t invalid = none - 1;
    std::uint64_t known_aspect(std::string_view name);
    // The spec's names looked up among the aspect's values, and a new one checked against the
    // name rule; false with the error in `atom_error_`.
    bool check_spec(std::uint64_t known, SpecValues& v, bool pure);
    // The checked specs' changes into `changes_`, the aspect and values created as needed.
    void add_changes(std::string_view name, std::uint64_t known, std::span<const SpecValues> specs);
    // One checked spec's change, its values created as needed.
    Change change_of(std::uint64_t aspect, const SpecValues& v);
    bool bad_character(char32_t c);
    std::vector<Change> changes_;
    ConditionParsingError atom_error_{ConditionParsingError::Kind::InvalidCondition};
    std::optional<Error> failure_;
    // While every condition line of the pending event is one change, its blocks are plain lists,
    // which are already its alternatives: `plain_.ends` closes each block read and the changes
    // past the last end are the open block. A line of any other shape moves them into the arena.
    bool plain_ = true;
    conditions::Alternatives<Change> plain_lists_;
    std::vector<Id> ids_;
    conditions::Alternatives<Change> expanded_;
    conditions::detail::Scratch<Change> scratch_;
    std::optional<std::size_t> event_line_;
    AspectTable aspect_index_;
    std::vector<std::span<const Change>> spans_;
    // Shared by every event, so the whole file's expansion is bounded, not only each event's.
    conditions::ExpansionBudget budget_{max_alternatives, max_story_changes};
    std::size_t story_alternatives_left_ = max_story_alternatives;
    // Whether the open path's groups are those of the last event recorded in `lists`.
    bool same_groups_ = false;
};

std::uint64_t BraidlineParser::add_aspect(std::string_view name, std::string_view first_value) {
    std::uint64_t index = named.aspect_names.size();
    if (model_) named.info.add_aspect();
    auto& added = named.aspect_names.emplace_back();
    added.name = name;
    // Aspects usually have a few values: room for them at once rather than growing twice.
    added.values.reserve(4);
    added.values.emplace_back(first_value);
    aspect_index_.insert(index, named.aspect_names);
    return index;
}

std::expected<void, AspectExpressionError> BraidlineParser::add_aspect_expression(std::string_view line) {
    line = conditions::trim(line);
    if (line.empty()) return {};
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return std::unexpected(AspectExpressionError{AspectExpressionError::Kind::InvalidAspectDefault, {},
                                                     std::string(line)});
    std::string_view name = conditions::trim(line.substr(0, colon));
    std::string_view fallback = conditions::trim(line.substr(colon + 1));
    for (auto part : {name, fallback}) {
        if (auto c = invalid_name_character(part))
            return std::unexpected(AspectExpressionError{
                AspectExpressionError::Kind::AddingAspect, {AspectAddingError::Kind::InvalidCharacter, *c}, {}});
    }
    if (aspect_index_.find(name, named.aspect_names) != none)
        return std::unexpected(AspectExpressionError{
            AspectExpressionError::Kind::AddingAspect, {AspectAddingError::Kind::AlreadyExists, 0}, {}});
    add_aspect(name, fallback);
    return {};
}

std::uint64_t BraidlineParser::value_index(std::uint64_t aspect, std::string_view name) {
    auto& values = named.aspect_names[aspect].values;
    if (auto found = find_name(values, name); found != none) return found;
    values.emplace_back(name);
    return values.size() - 1;
}

bool BraidlineParser::bad_character(char32_t c) {
    atom_error_ = ConditionParsingError{ConditionParsingError::Kind::InvalidCharacter, c};
    return false;
}

std::uint64_t BraidlineParser::known_aspect(std::string_view name) {
    const std::uint64_t known = aspect_index_.find(name, named.aspect_names);
    // Names met before passed the name rule then; only new ones are checked.
    if (known == none)
        if (auto c = invalid_name_character(name)) {
            bad_character(*c);
            return invalid;
        }
    return known;
}

bool BraidlineParser::check_spec(std::uint64_t known, SpecValues& v, bool pure) {
    const std::vector<std::string>* known_values = known != none ? &named.aspect_names[known].values : nullptr;
    auto find_value = [&](std::string_view value) { return known_values ? find_name(*known_values, value) : none; };
    v.from_index = find_value(v.from);
    if (v.from_index == SpecValues::unknown)
        if (auto c = invalid_name_character(v.from)) return bad_character(*c);
    if (pure) {
        v.to_index = v.from_index;
    } else if ((v.to_index = find_value(v.to)) == SpecValues::unknown) {
        if (auto c = invalid_name_character(v.to)) return bad_character(*c);
    }
    return true;
}

Change BraidlineParser::change_of(std::uint64_t aspect, const SpecValues& v) {
    auto index_of = [&](std::uint64_t found, std::string_view value) {
        return found != SpecValues::unknown ? found : value_index(aspect, value);
    };
    // The from value first: a new name both sides share is made once.
    const std::uint64_t from = index_of(v.from_index, v.from);
    return Change{aspect, {from, index_of(v.to_index, v.to)}};
}

void BraidlineParser::add_changes(std::string_view name, std::uint64_t known, std::span<const SpecValues> specs) {
    const std::uint64_t aspect = known != none ? known : add_aspect(name, {});
    changes_.clear();
    for (const auto& v : specs) changes_.push_back(change_of(aspect, v));
}

bool BraidlineParser::parse_changes(std::string_view atom) {
    std::size_t colon = bytes::find(atom, ':');
    if (colon == std::string_view::npos) {
        atom_error_ = ConditionParsingError{ConditionParsingError::Kind::InvalidCondition};
        return false;
    }
    std::string_view name = conditions::trim(atom.substr(0, colon));
    const std::uint64_t known = known_aspect(name);
    if (known == invalid) return false;
    // Names are checked before anything is created, so a bad atom leaves no aspect behind: one
    // pass checks every value spec, a second creates them.
    auto read_spec = [&](std::string_view spec, SpecValues& v) {
        std::size_t arrow = bytes::find(spec, '>');
        bool pure = arrow == std::string_view::npos;
        v.from = pure ? spec : conditions::trim(spec.substr(0, arrow));
        v.to = pure ? spec : conditions::trim(spec.substr(arrow + 1));
        return check_spec(known, v, pure);
    };
    std::string_view rest = atom.substr(colon + 1);
    std::size_t semicolon = bytes::find(rest, ';');
    // One value spec, as most atoms have: no list of specs to keep between the two passes.
    if (semicolon == std::string_view::npos) {
        SpecValues v;
        if (!read_spec(conditions::trim(rest), v)) return false;
        add_changes(name, known, {&v, 1});
        return true;
    }
    values_.clear();
    for (;;) {
        if (!read_spec(conditions::trim(rest.substr(0, semicolon)), values_.emplace_back())) return false;
        if (semicolon == std::string_view::npos) break;
        rest = rest.substr(semicolon + 1);
        semicolon = bytes::find(rest, ';');
    }
    add_changes(name, known, values_);
    return true;
}

BraidlineParser::Plain BraidlineParser::plain_change(std::string_view line) {
    // The bytes that end the one pass: a comment, a colon, an arrow, and those of every other shape.
    enum : unsigned char { other = 0, space = 1, comment, colon, arrow, special };
    static constexpr auto classes = [] {
        std::array<unsigned char, 256> table{};
        for (int c = 0x80; c < 0x100; ++c) table[c] = special;
        for (char c : {' ', '\t', '\n', '\v', '\f', '\r'}) table[static_cast<unsigned char>(c)] = space;
        for (char c : {'&', '|', '(', ')', ';'}) table[static_cast<unsigned char>(c)] = special;
        table['#'] = comment;
        table[':'] = colon;
        table['>'] = arrow;
        return table;
    }();
    const std::size_t none_yet = std::string_view::npos;
    std::size_t end = line.size(), first_colon = none_yet, first_arrow = none_yet;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const unsigned char k = classes[static_cast<unsigned char>(line[i])];
        if (k <= space) continue;
        if (k == comment) {
            end = i;
            break;
        }
        if (k == special) return Plain::Other;
        if (k == colon) {
            if (first_colon == none_yet) first_colon = i;
        } else if (first_colon != none_yet && first_arrow == none_yet) {
            first_arrow = i;
        }
    }
    if (first_colon == none_yet || first_colon >= end) return Plain::Other;
    // Past this point the line is one atom of one value spec, every byte ASCII.
    auto trim = [&](std::size_t from, std::size_t to) {
        while (from < to && classes[static_cast<unsigned char>(line[from])] == space) ++from;
        while (to > from && classes[static_cast<unsigned char>(line[to - 1])] == space) --to;
        return line.substr(from, to - from);
    };
    const std::string_view name = trim(0, first_colon);
    const std::uint64_t known = known_aspect(name);
    if (known == invalid) return Plain::Failed;
    SpecValues v;
    const bool pure = first_arrow == none_yet || first_arrow >= end;
    if (pure) {
        v.from = v.to = trim(first_colon + 1, end);
    } else {
        v.from = trim(first_colon + 1, first_arrow);
        v.to = trim(first_arrow + 1, end);
    }
    if (!check_spec(known, v, pure)) return Plain::Failed;
    plain_lists_.atoms.push_back(change_of(known != none ? known : add_aspect(name, {}), v));
    return Plain::Read;
}

// Several value specs are an Or of their atoms; one is the atom itself.
Id BraidlineParser::atom_node() {
    specs_.clear();
    for (const auto& c : changes_) specs_.push_back(arena_.condition(c));
    return arena_.collapse(Kind::Or, specs_);
}

std::expected<Id, ConditionParsingError> BraidlineParser::parse_atom(std::string_view atom) {
    if (!parse_changes(atom)) return std::unexpected(atom_error_);
    return atom_node();
}

// The blocks read as plain lists, as the arena holds them: each closed block the conjunction of
// its changes, the open block's changes one line each.
void BraidlineParser::to_arena() {
    std::size_t begin = 0;
    for (std::size_t end : plain_lists_.ends) {
        ids_.clear();
        for (std::size_t i = begin; i < end; ++i) ids_.push_back(arena_.condition(plain_lists_.atoms[i]));
        alternatives_.push_back(arena_.collapse(Kind::And, ids_));
        begin = end;
    }
    for (std::size_t i = begin; i < plain_lists_.atoms.size(); ++i)
        block_.push_back(arena_.condition(plain_lists_.atoms[i]));
    conditions::detail::clear(plain_lists_);
    plain_ = false;
}

bool BraidlineParser::has_alternatives() const {
    return plain_ ? !plain_lists_.ends.empty() : !alternatives_.empty();
}

// The plain blocks as their own alternatives, charged to the budget as the expansion of the same
// expression in the arena would charge it: a lone change 1, a block of k changes 2k, 3k after the
// first block. False, with nothing charged, when they do not fit; the arena then gives the error.
bool BraidlineParser::charge_plain() {
    const auto& ends = plain_lists_.ends;
    if (ends.size() > budget_.max_alternatives) return false;
    std::size_t charge = 0, begin = 0;
    for (std::size_t b = 0; b < ends.size(); ++b) {
        std::size_t k = ends[b] - begin;
        charge += k == 1 ? 1 : (b == 0 ? 2 : 3) * k;
        begin = ends[b];
    }
    if (charge > budget_.atoms) return false;
    budget_.atoms -= charge;
    return true;
}

bool BraidlineParser::condition_line(std::string_view line, std::size_t number) {
    auto failed = [&](conditions::ParseError<ConditionParsingError> e) {
        ErrorKind kind{ErrorKindTag::ExpressionParsing};
        kind.expression = std::move(e);
        failure_.emplace(Error{std::move(kind), number});
        return false;
    };
    if (plain_) {
        const Plain read = plain_change(line);
        if (read == Plain::Read) return true;
        if (read == Plain::Failed) return failed({conditions::ParseErrorKind::ConditionParsing, atom_error_});
    }
    std::string_view condition = line.substr(0, bytes::find(line, '#'));
    // One atom, as most lines are: read without the arena.
    if (plain_ && !conditions::has_operator(condition)) {
        std::string_view token = conditions::trim(condition);
        if (token.empty()) return failed({conditions::ParseErrorKind::EmptyCondition, std::nullopt});
        if (!parse_changes(token)) return failed({conditions::ParseErrorKind::ConditionParsing, atom_error_});
        if (changes_.size() == 1) {
            plain_lists_.atoms.push_back(changes_.front());
            return true;
        }
        to_arena();
        block_.push_back(atom_node());
        return true;
    }
    if (plain_) to_arena();
    auto expression = conditions::parse_flat(condition, arena_, line_state_,
                                             [this](std::string_view atom) { return parse_atom(atom); });
    if (!expression) return failed(std::move(expression.error()));
    block_.push_back(*expression);
    return true;
}

void BraidlineParser::close_block() {
    if (plain_) {
        auto& lists = plain_lists_;
        if (lists.atoms.size() > (lists.ends.empty() ? 0 : lists.ends.back())) lists.ends.push_back(lists.atoms.size());
        return;
    }
    if (block_.empty()) return;
    alternatives_.push_back(arena_.collapse(Kind::And, block_));
    block_.clear();
}

std::expected<void, Error> BraidlineParser::finish_event() {
    std::size_t line = event_line_.value_or(1);
    std::optional<braidline::EventEdit> edit;
    if (model_) edit.emplace(named.info.add_event());
    EventAlternatives* event = model_ ? nullptr : &lists.alternatives.emplace_back();
    const conditions::Alternatives<Change>* found = nullptr;
    if (plain_ && !plain_lists_.ends.empty()) {
        if (charge_plain()) found = &plain_lists_;
        else to_arena();
    }
    if (!found && !alternatives_.empty()) {
        Id all = arena_.collapse(Kind::Or, alternatives_);
        alternatives_.clear();
        auto expanded = conditions::expand_flat(arena_, all, expanded_, budget_, scratch_);
        if (!expanded) {
            bool one_event = expanded.error() == conditions::ExpansionLimit::Alternatives;
            return std::unexpected(
                Error{ErrorKind{one_event ? ErrorKindTag::TooManyAlternatives : ErrorKindTag::StoryTooLarge},
                      line});
        }
        found = &expanded_;
    }
    arena_.clear();
    plain_ = true;
    if (found) {
        if (found->size() > story_alternatives_left_)
            return std::unexpected(Error{ErrorKind{ErrorKindTag::StoryTooLarge}, line});
        story_alternatives_left_ -= found->size();
        spans_.clear();
        for (std::size_t i = 0; i < found->size(); ++i)
            spans_.push_back((*found)[i]);
        auto added = model_ ? edit->add_alternatives(spans_) : braidline::check_alternatives({}, spans_);
        if (!added) {
            ErrorKind kind{ErrorKindTag::ConflictingCondition};
            kind.conflict = added.error();
            return std::unexpected(Error{std::move(kind), line});
        }
        if (event) {
            event->reserve(spans_.size());
            for (auto changes : spans_) event->emplace_back().assign(changes.begin(), changes.end());
        }
    }
    conditions::detail::clear(plain_lists_);
    if (model_) {
        named.event_paths.push_back(path_);
    } else if (same_groups_) {
        // Under the headers of the event before: its group, without comparing the names again.
        lists.event_groups.push_back(lists.event_groups.back());
        lists.event_names.push_back(path_.back());
    } else {
        lists.add_path(path_);
        same_groups_ = !path_.empty();
    }
    return {};
}

std::expected<void, Error> BraidlineParser::run(std::string_view text) {
    std::size_t number = 0;
    // Valid text as a whole is valid line by line; only a text that is not needs the lines tested.
    bool valid = base::is_valid_utf8(text);
    // The declarations stand before the first header: their lines bound the aspects they make,
    // and so do their bytes (three at least, "a:" and its end), so a preamble of blank lines
    // reserves no more than declarations of its size would need.
    const std::size_t first_header = text.starts_with('#') ? 0 : std::min(text.size(), text.find("\n#"));
    const auto preamble_lines = static_cast<std::size_t>(std::count(text.begin(), text.begin() + first_header, '\n'));
    const std::size_t declarations = std::min<std::size_t>({preamble_lines + 1, first_header / 3 + 1, 1 << 16});
    named.aspect_names.reserve(declarations);
    if (model_) named.info.aspects.reserve(declarations);
    aspect_index_.reserve(declarations);
    bytes::Lines lines(text);
    while (auto next = lines.next()) {
        std::string_view line = *next;
        ++number;
        if (!valid && !base::is_valid_utf8(line)) return std::unexpected(Error{ErrorKind{ErrorKindTag::LineParsing}, number});
        if (conditions::trim(line).empty()) {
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
            if (has_alternatives() || (event_line_ && level <= path_.size())) {
                if (auto done = finish_event(); !done) return std::unexpected(done.error());
            }
            // A header at the open path's own level keeps its groups; any other changes them.
            same_groups_ = same_groups_ && (*header)->drop_count == 1;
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
        if (!condition_line(line, number)) return std::unexpected(std::move(*failure_));
    }
    close_block();
    if (has_alternatives() || event_line_) {
        if (auto done = finish_event(); !done) return std::unexpected(done.error());
    }
    return {};
}

} // namespace

std::optional<char32_t> invalid_name_character(std::string_view name) {
    // ASCII bytes the rule allows, looked up rather than tested range by range.
    static constexpr auto allowed = [] {
        std::array<bool, 128> table{};
        for (int c = 0; c < 128; ++c)
            table[c] = c == ' ' || c == '-' || c == '_' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
        return table;
    }();
    std::size_t pos = 0;
    while (pos < name.size()) {
        unsigned char b = static_cast<unsigned char>(name[pos]);
        if (b < 0x80) {
            ++pos;
            if (allowed[b]) continue;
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
    BraidlineParser parser(true);
    if (auto r = parser.run(text); !r) return std::unexpected(std::move(r.error()));
    return std::move(parser.named);
}

std::expected<StoryLists, Error> parse_braidline_lists(std::string_view text) {
    BraidlineParser parser(false);
    if (auto r = parser.run(text); !r) return std::unexpected(std::move(r.error()));
    parser.lists.aspect_names = std::move(parser.named.aspect_names);
    return std::move(parser.lists);
}

std::vector<std::string> StoryLists::event_path(std::size_t e) const {
    std::vector<std::string> path = groups[event_groups[e]];
    path.push_back(event_names[e]);
    return path;
}

// Every event's path holds at least its own header's name: an empty one is never added.
void StoryLists::add_path(std::span<const std::string> path) {
    const std::span<const std::string> group = path.empty() ? path : path.first(path.size() - 1);
    if (groups.empty() || !std::ranges::equal(groups.back(), group)) groups.emplace_back(group.begin(), group.end());
    event_groups.push_back(static_cast<std::uint32_t>(groups.size() - 1));
    event_names.push_back(path.empty() ? std::string() : path.back());
}

} // namespace braidline_parser
