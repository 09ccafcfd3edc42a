/*
 * Turns the text of SVG style elements into selector rules, then lists the declarations that apply
 * to one element in the order they take effect. Comments are stripped first, and the rest is cut
 * at separators that stand outside quotes and parentheses. Each selector kept becomes a rule that
 * points by index at a block of declarations, so a group such as `a, .b` shares one block. Rules
 * are numbered across calls to add, so the order of those calls settles ties in specificity. The
 * cascade only reads this stored state.
 */
#include "platform/svg/style_sheet.h"

#include "platform/svg/syntax.h"

#include <algorithm>
#include <optional>

namespace svg::css {

namespace {

using syntax::lower;
using syntax::trim;

std::string without_comments(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "/*") == 0) {
            const std::size_t end = text.find("*/", i + 2);
            if (end == std::string_view::npos) break;
            i = end + 2;
            out += ' ';
        } else {
            out += text[i++];
        }
    }
    return out;
}

// The end of a piece that runs until `stop` outside quotes and parentheses, or the text's end.
std::size_t piece_end(std::string_view text, std::size_t from, char stop) {
    char quote = 0;
    int depth = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            // Skips the escaped character, so the inner quote in `"a\";b"` does not end the string
            // and expose the semicolon.
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // A stray `)` must not take the depth below zero, or no later stop character would
            // count as top level.
            depth = std::max(depth - 1, 0);
        } else if (c == stop && depth == 0) {
            return i;
        }
    }
    return text.size();
}

// Bytes from 0x80 up count as name characters, which lets UTF-8 names through whole; the cast is
// needed because char may be signed.
bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// One compound selector; nothing when it uses what the reader does not match.
std::optional<Selector> parse_selector(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    Selector s;
    std::size_t i = 0;
    const auto name = [&] {
        const std::size_t from = i;
        while (i < text.size() && name_char(text[i]))
            ++i;
        return text.substr(from, i - from);
    };
    if (text[0] == '*') {
        ++i;
    } else if (name_char(text[0])) {
        s.type = std::string(name());
    }
    // Each turn takes one marker and the name after it: `rect.a#b` has its type read above, then
    // gives class `a` and id `b`. In `g rect` the marker is a space, so the whole selector is
    // refused, as it is for a second id.
    while (i < text.size()) {
        const char c = text[i++];
        const std::string_view n = name();
        if (n.empty()) return std::nullopt;
        if (c == '.')
            s.classes.emplace_back(n);
        else if (c == '#' && s.id.empty())
            s.id = std::string(n);
        else
            return std::nullopt;
    }
    return s;
}

bool has_class(std::string_view list, std::string_view name) {
    std::size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && syntax::is_space(list[i]))
            ++i;
        const std::size_t from = i;
        while (i < list.size() && !syntax::is_space(list[i]))
            ++i;
        // Whole words are compared, so `a` is not found in the list `ab c`.
        if (i > from && list.substr(from, i - from) == name) return true;
    }
    return false;
}

// An empty type or id puts no condition on the element, so `*` matches every element.
bool matches(const Selector& s, const Element& e) {
    if (!s.type.empty() && s.type != e.type) return false;
    if (!s.id.empty() && s.id != e.id) return false;
    return std::ranges::all_of(s.classes, [&](const std::string& c) { return has_class(e.classes, c); });
}

} // namespace

std::vector<Declaration> parse_declarations(std::string_view text) {
    const std::string clean = without_comments(text);
    const std::string_view all = clean;
    std::vector<Declaration> out;
    for (std::size_t i = 0; i < all.size();) {
        const std::size_t end = piece_end(all, i, ';');
        const std::string_view d = all.substr(i, end - i);
        i = end + 1;
        // Only the first colon separates name from value, so a value such as `url(data:x)` keeps
        // its own.
        const std::size_t colon = d.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = trim(d.substr(0, colon));
        std::string_view value = trim(d.substr(colon + 1));
        bool important = false;
        // `red ! IMPORTANT` gives the value `red` with the flag set; any other text after the last
        // `!` stays in the value.
        if (const std::size_t bang = value.rfind('!');
            bang != std::string_view::npos && lower(trim(value.substr(bang + 1))) == "important") {
            important = true;
            value = trim(value.substr(0, bang));
        }
        if (name.empty() || value.empty()) continue;
        out.push_back({lower(name), std::string(value), important});
    }
    return out;
}

void Sheet::add(std::string_view input) {
    const std::string clean = without_comments(input);
    const std::string_view text = clean;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (syntax::is_space(text[i]) || text[i] == ';'))
            ++i;
        if (i >= text.size()) break;
        const std::size_t open = piece_end(text, i, '{');
        if (text[i] == '@') {
            // An at-rule ends at its semicolon or with its block, nested blocks included.
            const std::size_t semicolon = piece_end(text, i, ';');
            // `@import "a";` ends at its semicolon, while `@media x { a { b: c; } }` meets its
            // brace first and is skipped by counting braces.
            if (semicolon < open) {
                i = semicolon + 1;
                continue;
            }
            int depth = 0;
            std::size_t j = open;
            for (; j < text.size(); ++j) {
                if (text[j] == '{')
                    ++depth;
                else if (text[j] == '}' && --depth == 0)
                    break;
            }
            i = j + 1;
            continue;
        }
        if (open >= text.size()) break;
        // An unclosed block runs to the end of the text, and its declarations are still read.
        const std::size_t close = piece_end(text, open + 1, '}');
        const std::string_view prelude = text.substr(i, open - i);
        auto declarations = parse_declarations(text.substr(open + 1, close - open - 1));
        i = close + 1;
        if (declarations.empty()) continue;
        // The index the block will have once it is pushed below; nothing may be added to blocks_
        // in between.
        const std::size_t block = blocks_.size();
        bool used = false;
        for (std::size_t from = 0; from <= prelude.size();) {
            const std::size_t comma = piece_end(prelude, from, ',');
            // A refused selector drops out alone; the others in its group still get the block.
            if (auto s = parse_selector(prelude.substr(from, comma - from))) {
                rules_.push_back({std::move(*s), rules_.size(), block});
                used = true;
            }
            from = comma + 1;
        }
        // Without a usable selector no rule holds the index, so the block is not stored and the
        // next one takes its place.
        if (used) blocks_.push_back(std::move(declarations));
    }
}

std::vector<Declaration> Sheet::cascade(const Element& e, std::vector<Declaration> presentation,
                                        std::string_view style, std::size_t& tests) const {
    std::vector<const Rule*> matched;
    for (const Rule& r : rules_) {
        // Adds to the caller's running count, one for each rule whether it matches or not.
        ++tests;
        if (matches(r.selector, e)) matched.push_back(&r);
    }
    // Tuples compare from the left, so one id (1,0,0) sorts after any number of classes (0,n,0),
    // and the later rule wins between equals.
    std::ranges::stable_sort(matched, [](const Rule* a, const Rule* b) {
        return std::pair{a->selector.specificity(), a->order} <
               std::pair{b->selector.specificity(), b->order};
    });
    std::vector<Declaration> out = std::move(presentation);
    const std::vector<Declaration> own = parse_declarations(style);
    // With `.a{fill:red!important}` and a style of `fill:blue`, the first pass appends blue and
    // the second red, so red comes last and wins.
    for (const bool important : {false, true}) {
        for (const Rule* r : matched)
            for (const Declaration& d : blocks_[r->block])
                if (d.important == important) out.push_back(d);
        for (const Declaration& d : own)
            if (d.important == important) out.push_back(d);
    }
    return out;
}

} // namespace svg::css
