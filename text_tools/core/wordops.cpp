/*
 * Decodes the text into characters, takes the selection or the word touching the caret as one
 * span, scans past the gap for the other word, and rebuilds the text in the new order. Positions
 * in and out count characters, not bytes. When either side is lacking, the result is nullopt.
 */
#include "text_tools/core/wordops.h"

#include "text_tools/core/chars.h"

#include <algorithm>

namespace brennic_core::wordops {

std::optional<std::tuple<std::string, std::size_t, std::size_t>> swap(std::string_view text, std::size_t end_a,
                                                                      std::size_t end_b, bool forward) {
    const std::u32string t = to_chars(text);
    const std::size_t n = t.size();
    // The ends may come in either order or past the text, so both are clamped.
    const std::size_t lo = std::min({end_a, end_b, n});
    const std::size_t hi = std::min(std::max(end_a, end_b), n);
    const bool selection = lo != hi;

    std::size_t s = lo, e = hi;
    if (!selection) {
        while (s > 0 && is_word_char(t[s - 1])) --s;
        while (e < n && is_word_char(t[e])) ++e;
        if (s == e) return std::nullopt;
    }

    std::size_t ws, we; // the other word
    std::u32string out;
    std::size_t new_start;
    if (forward) {
        // A selection ending inside a word meets that word's remainder here, with an empty gap.
        std::size_t g = e;
        while (g < n && !is_word_char(t[g])) ++g;
        if (g >= n) return std::nullopt;
        ws = g;
        we = g;
        while (we < n && is_word_char(t[we])) ++we;
        out.append(t, 0, s);
        out.append(t, ws, we - ws);
        out.append(t, e, ws - e);
        // For "foo, bar" with the caret at 1, "bar, " precedes it: 5, so the caret lands at 6.
        new_start = out.size();
        out.append(t, s, e - s);
        out.append(t, we);
    } else {
        std::size_t g = s;
        while (g > 0 && !is_word_char(t[g - 1])) --g;
        if (g == 0) return std::nullopt;
        we = g;
        ws = g;
        while (ws > 0 && is_word_char(t[ws - 1])) --ws;
        out.append(t, 0, ws);
        new_start = out.size();
        out.append(t, s, e - s);
        out.append(t, we, s - we);
        out.append(t, ws, we - ws);
        out.append(t, e);
    }
    if (selection) return std::tuple{from_chars(out), new_start, new_start + (e - s)};
    const std::size_t caret = new_start + (lo - s);
    return std::tuple{from_chars(out), caret, caret};
}

} // namespace brennic_core::wordops
