// Plain-text find and replace: case-insensitive by full lowercase forms, one text character
// against one query character, every start position counted (overlapping matches included).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brennic_core::search {

// Equal, or their full lowercase forms are equal.
[[nodiscard]] bool chars_match(char32_t a, char32_t b);
[[nodiscard]] std::vector<std::size_t> find_matches_in(std::u32string_view text, std::u32string_view query);
// Start positions (characters) of every match, ascending.
[[nodiscard]] std::vector<std::size_t> find_matches(std::string_view text, std::string_view query);
// `length` characters from `start` replaced by `replacement`.
[[nodiscard]] std::string replace_range(std::string_view text, std::size_t start, std::size_t length,
                                        std::string_view replacement);
// Every non-overlapping match, left to right, replaced; with the number of replacements.
[[nodiscard]] std::pair<std::string, std::size_t> replace_all(std::string_view text, std::string_view query,
                                                              std::string_view replacement);

} // namespace brennic_core::search
