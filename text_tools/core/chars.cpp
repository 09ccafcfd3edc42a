#include "text_tools/core/chars.h"

#include "base/unicode.h"

namespace brennic_core {

bool is_word_char(char32_t c) {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    return base::is_alphabetic(c) || base::is_numeric(c);
}

std::u32string to_chars(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) out += next_char(text, pos);
    return out;
}

std::string from_chars(std::u32string_view chars) { return base::encode_utf8(chars); }

} // namespace brennic_core
