// The word rule every text operation shares: a word character is alphabetic or numeric by
// Unicode, or the underscore; a word is a maximal run of them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brennic_core {

[[nodiscard]] bool is_word_char(char32_t c);

// The characters of a UTF-8 text; positions into it are the character indices the editor uses.
[[nodiscard]] std::u32string to_chars(std::string_view text);
[[nodiscard]] std::string from_chars(std::u32string_view chars);

} // namespace brennic_core
