// Unicode text helpers: White_Space trimming and splitting (never the C locale's isspace),
// UTF-8 validation with lossy decoding to U+FFFD, character iteration, and the Alphabetic,
// Numeric and full-lowercase properties through ICU.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

[[nodiscard]] bool is_white_space(char32_t c);
[[nodiscard]] std::string_view trim(std::string_view text);
[[nodiscard]] std::string_view trim_start(std::string_view text);
[[nodiscard]] std::string_view trim_end(std::string_view text);
// Pieces between runs of white space; no empty pieces.
[[nodiscard]] std::vector<std::string_view> split_white_space(std::string_view text);
// The same words into `out` (cleared first), whose storage a caller reading many lines reuses.
void split_white_space(std::string_view text, std::vector<std::string_view>& out);
// The text before the first white-space character and the rest with its leading white space
// removed; the rest is empty when there is no white space.
struct SplitOnce {
    std::string_view head;
    std::string_view rest;
};
[[nodiscard]] SplitOnce split_first_white_space(std::string_view text);

[[nodiscard]] bool is_valid_utf8(std::string_view bytes);
// Invalid sequences become U+FFFD, one per maximal invalid subpart.
[[nodiscard]] std::string to_utf8_lossy(std::string_view bytes);

// Decodes the character at `pos` of valid UTF-8 and advances `pos`; U+FFFD on a bad sequence
// (then `pos` moves one byte). Returns nullopt at the end.
[[nodiscard]] std::optional<char32_t> next_char(std::string_view text, std::size_t& pos);
// Byte offset of the character that ends at `pos` (the start of the previous character).
[[nodiscard]] std::size_t prev_char_start(std::string_view text, std::size_t pos);
void append_utf8(std::string& out, char32_t c);
[[nodiscard]] std::string to_utf8(char32_t c);
[[nodiscard]] std::u32string decode_utf8(std::string_view text);
[[nodiscard]] std::string encode_utf8(std::u32string_view text);
[[nodiscard]] std::size_t char_count(std::string_view text);

[[nodiscard]] bool is_alphabetic(char32_t c);
[[nodiscard]] bool is_numeric(char32_t c);
[[nodiscard]] bool is_alphanumeric(char32_t c);
// ASCII letters only, for file-format words and extensions: "FLAC" equals "flac".
[[nodiscard]] bool equals_ascii_ignore_case(std::string_view a, std::string_view b);
[[nodiscard]] std::string ascii_lowercase(std::string_view text);

// Full lowercase mapping of each character (one character may become several).
[[nodiscard]] std::string to_lowercase(std::string_view text);
[[nodiscard]] std::string to_uppercase(std::string_view text);

} // namespace base
