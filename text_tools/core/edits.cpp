/*
 * Builds a new text and caret for small edits, leaving the input untouched. Carets come in and go
 * out as character positions, while the cutting is done at byte offsets from char_to_byte. The
 * indent and line break edits find their place with line_start and pass through insert.
 */
#include "text_tools/core/edits.h"

#include "base/unicode.h"
#include "text_tools/core/chars.h"
#include "text_tools/core/completion.h"

#include <algorithm>

namespace brennic_core::edits {

using completion::char_to_byte;

std::size_t line_start(std::string_view text, std::size_t cursor) {
    const std::size_t end = char_to_byte(text, cursor);
    // The search stops before the caret, so a caret just after a line feed belongs to the new
    // line: "ab\ncd" at 4 gives 3.
    const std::size_t lf = text.substr(0, end).rfind('\n');
    if (lf == std::string_view::npos) return 0;
    return base::char_count(text.substr(0, lf + 1));
}

Edit insert(std::string_view text, std::size_t cursor, std::string_view inserted) {
    const std::size_t at = char_to_byte(text, cursor);
    std::string out;
    out.reserve(text.size() + inserted.size());
    out.append(text.substr(0, at));
    out.append(inserted);
    out.append(text.substr(at));
    return {std::move(out), cursor + base::char_count(inserted)};
}

Edit indent_line(std::string_view text, std::size_t cursor, std::size_t width) {
    // The caret from insert would sit after the new spaces at the line start; the user's caret
    // moves by `width` instead.
    auto [out, unused] = insert(text, line_start(text, cursor), std::string(width, ' '));
    (void)unused;
    return {std::move(out), cursor + width};
}

Edit dedent_line(std::string_view text, std::size_t cursor, std::size_t width) {
    if (width == 0) return {std::string(text), cursor};
    const std::size_t start = line_start(text, cursor);
    const std::size_t byte = char_to_byte(text, start);
    // Counts spaces only, so a tab ends the run; as a space is one byte, `n` is also a character
    // count.
    std::size_t n = 0;
    while (n < width && byte + n < text.size() && text[byte + n] == ' ') ++n;
    if (n == 0) return {std::string(text), cursor};
    std::string out(text.substr(0, byte));
    out.append(text.substr(byte + n));
    // A caret within the removed spaces lands on the line start: with four removed from "    x",
    // caret 2 becomes 0 and caret 5 becomes 1.
    const std::size_t new_cursor = cursor < start + n ? start : cursor - n;
    return {std::move(out), new_cursor};
}

std::string_view line_ending(std::string_view text) {
    const std::size_t lf = text.find('\n');
    return lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
}

std::string with_line_ending(std::string_view inserted, std::string_view ending) {
    std::string out;
    out.reserve(inserted.size());
    for (std::size_t i = 0; i < inserted.size(); ++i) {
        // Drops the carriage return of a pair, as the line feed after it writes the whole ending;
        // a lone carriage return is copied.
        if (inserted[i] == '\r' && i + 1 < inserted.size() && inserted[i + 1] == '\n') continue;
        if (inserted[i] == '\n')
            out.append(ending);
        else
            out.push_back(inserted[i]);
    }
    return out;
}

Edit newline_indent(std::string_view text, std::size_t cursor) {
    const std::size_t byte = char_to_byte(text, line_start(text, cursor));
    std::size_t end = byte;
    while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
    std::string inserted(line_ending(text));
    inserted.append(text.substr(byte, end - byte));
    // For "  ab\r\n" at 4 this inserts "\r\n  " and the caret becomes 8.
    return insert(text, cursor, inserted);
}

std::pair<std::size_t, std::size_t> changed_range(std::string_view old_text, std::string_view new_text) {
    const std::u32string a = to_chars(old_text);
    const std::u32string b = to_chars(new_text);
    std::size_t p = 0;
    while (p < a.size() && p < b.size() && a[p] == b[p]) ++p;
    std::size_t q = 0;
    while (q < a.size() && q < b.size() && a[a.size() - 1 - q] == b[b.size() - 1 - q]) ++q;
    // Keeps the suffix from overlapping the prefix: "aa" to "aaa" has p = 2 and q = 2, cut to 0,
    // giving {2, 3} and not {2, 1}. A pure deletion gives an empty range.
    q = std::min(q, std::min(a.size(), b.size()) - p);
    return {p, b.size() - q};
}

} // namespace brennic_core::edits
