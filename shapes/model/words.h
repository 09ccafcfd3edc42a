// Private: the words of a line, White_Space separated, read in place. ASCII bytes are tested
// directly; anything else goes through base's White_Space test. Readers of large shapes texts
// spend most of their time here.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/unicode.h"

namespace game_shapes::words {

// The byte length of the character at `pos`, and whether it is white space.
struct CharAt {
    std::size_t length;
    bool white;
};

inline CharAt char_at(std::string_view text, std::size_t pos) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) return {1, c == ' ' || (c >= '\t' && c <= '\r')};
    std::size_t next = pos;
    const auto decoded = base::next_char(text, next);
    return {next - pos, decoded && base::is_white_space(*decoded)};
}

// The next word from `pos` on (empty at the end); `pos` moves past it.
inline std::string_view next_word(std::string_view text, std::size_t& pos) {
    while (pos < text.size()) {
        const CharAt at = char_at(text, pos);
        if (!at.white) break;
        pos += at.length;
    }
    const std::size_t start = pos;
    while (pos < text.size()) {
        const CharAt at = char_at(text, pos);
        if (at.white) break;
        pos += at.length;
    }
    return text.substr(start, pos - start);
}

} // namespace game_shapes::words
