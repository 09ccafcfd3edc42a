/*
 * Decodes UTF-8 into characters, compares them one by one and encodes the result again, so
 * positions and lengths count characters, not bytes. Both the search on UTF-8 text and the
 * replacement of all matches rest on the same scan, which reports overlapping matches; the
 * replacement then drops those that overlap one already taken.
 */
#include "text_tools/core/search.h"

#include "base/unicode.h"
#include "text_tools/core/chars.h"

#include <algorithm>

namespace brennic_core::search {

namespace {
// Gives a string because a full lowercase form can be longer than one character.
std::u32string lower(char32_t c) {
    if (c < 0x80) return std::u32string(1, (c >= 'A' && c <= 'Z') ? c + 32 : c);
    return to_chars(base::to_lowercase(base::to_utf8(c)));
}
} // namespace

bool chars_match(char32_t a, char32_t b) {
    if (a == b) return true;
    if (a < 0x80 && b < 0x80) { // the common case, without building lowercase forms
        auto fold = [](char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        return fold(a) == fold(b);
    }
    return lower(a) == lower(b);
}

std::vector<std::size_t> find_matches_in(std::u32string_view t, std::u32string_view q) {
    std::vector<std::size_t> out;
    const std::size_t n = t.size(), m = q.size();
    // An empty query matches nowhere, which also keeps replace_all from inserting at every
    // position.
    if (m == 0 || m > n) return out;
    for (std::size_t i = 0; i + m <= n; ++i) {
        bool all = true;
        for (std::size_t k = 0; k < m && all; ++k) all = chars_match(t[i + k], q[k]);
        if (all) out.push_back(i);
    }
    return out;
}

std::vector<std::size_t> find_matches(std::string_view text, std::string_view query) {
    return find_matches_in(to_chars(text), to_chars(query));
}

std::string replace_range(std::string_view text, std::size_t start, std::size_t length, std::string_view replacement) {
    const std::u32string chars = to_chars(text);
    const std::size_t n = chars.size();
    const std::size_t a = std::min(start, n);
    // Compares before adding, so a huge `length` can't overflow: with 10 characters, start 7 and
    // length 5, the kept tail begins at 10.
    const std::size_t rest = length >= n - a ? n : a + length;
    std::string out = from_chars(std::u32string_view(chars).substr(0, a));
    out += replacement;
    out += from_chars(std::u32string_view(chars).substr(rest));
    return out;
}

std::pair<std::string, std::size_t> replace_all(std::string_view text, std::string_view query,
                                                std::string_view replacement) {
    const std::u32string t = to_chars(text);
    const std::u32string q = to_chars(query);
    const std::size_t m = q.size();
    std::u32string out;
    std::size_t next = 0, count = 0;
    const std::u32string repl = to_chars(replacement);
    for (std::size_t p : find_matches_in(t, q)) {
        // "aa" in "aaaa" is found at 0, 1 and 2. Replacing the match at 0 sets `next` to 2, so 1
        // is skipped and 2 is replaced, a count of 2.
        if (p < next) continue;
        out.append(t, next, p - next);
        out += repl;
        ++count;
        next = p + m;
    }
    if (count == 0) return {std::string(text), 0};
    out.append(t, next);
    return {from_chars(out), count};
}

} // namespace brennic_core::search
