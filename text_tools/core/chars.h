// The word rule every text operation shares: a word character is alphabetic or numeric by
// Unicode, or the underscore; a word is a maximal run of them.
#pragma once

#include "base/unicode.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace brennic_core {

// The character at `pos` (which must be inside the text), moving `pos` past it: base::next_char
// with ASCII decoded in line, since the editor walks whole texts of megabytes with it.
[[nodiscard]] inline char32_t next_char(std::string_view text, std::size_t& pos) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
        ++pos;
        return b;
    }
    return base::next_char(text, pos).value_or(U'\uFFFD');
}

[[nodiscard]] bool is_word_char(char32_t c);

// The whole lines an edit replaced: the bytes [start, old_end) of `old` became [start, new_end)
// of `now`, where `start` begins a line and each end is a line feed or the end of its text.
struct ChangedLines {
    std::size_t start = 0;
    std::size_t old_end = 0;
    std::size_t new_end = 0;
    bool same = false; // the texts are equal (the lines are then the one around the end)
};
[[nodiscard]] ChangedLines changed_lines(std::string_view old, std::string_view now);

// The characters of a UTF-8 text; positions into it are the character indices the editor uses.
[[nodiscard]] std::u32string to_chars(std::string_view text);
[[nodiscard]] std::string from_chars(std::u32string_view chars);

} // namespace brennic_core
