// White-space trimming and splitting with the Unicode White_Space set, as base/unicode.h does
// it, with a byte fast path: track files are mostly ASCII and these run on every line.
#pragma once

#include <string_view>
#include <vector>

#include "base/unicode.h"

namespace sulvane {

// Byte length of the white-space character at `pos`, or 0 when there is none.
[[nodiscard]] inline std::size_t white_space_at(std::string_view text, std::size_t pos) {
    unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) return (c == ' ' || (c >= 0x09 && c <= 0x0D)) ? 1 : 0;
    std::size_t next = pos;
    auto cp = base::next_char(text, next);
    return cp && base::is_white_space(*cp) ? next - pos : 0;
}

// Byte length of the character at `pos` (1 for ASCII and for a bad byte).
[[nodiscard]] inline std::size_t char_length_at(std::string_view text, std::size_t pos) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) return 1;
    std::size_t next = pos;
    (void)base::next_char(text, next);
    return next - pos;
}

[[nodiscard]] inline std::string_view trim_start_ws(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t n = white_space_at(text, pos);
        if (n == 0) break;
        pos += n;
    }
    // pos is in range: no checked substr, which is a call on every line.
    text.remove_prefix(pos);
    return text;
}

[[nodiscard]] inline std::string_view trim_ws(std::string_view text) {
    text = trim_start_ws(text);
    // Scan from the end only over ASCII; a non-ASCII tail goes through the careful path.
    while (!text.empty()) {
        unsigned char c = static_cast<unsigned char>(text.back());
        if (c < 0x80) {
            if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
                text.remove_suffix(1);
                continue;
            }
            break;
        }
        return base::trim_end(text);
    }
    return text;
}

[[nodiscard]] inline std::vector<std::string_view> split_ws(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t pos = 0, start = std::string_view::npos;
    while (pos < text.size()) {
        std::size_t n = white_space_at(text, pos);
        if (n > 0) {
            if (start != std::string_view::npos) out.push_back(text.substr(start, pos - start));
            start = std::string_view::npos;
            pos += n;
        } else {
            if (start == std::string_view::npos) start = pos;
            pos += char_length_at(text, pos);
        }
    }
    if (start != std::string_view::npos) out.push_back(text.substr(start));
    return out;
}

// The text before the first white space, and the rest with its leading white space removed.
[[nodiscard]] inline base::SplitOnce split_first_ws(std::string_view text) {
    std::size_t pos = 0;
    // Printable ASCII is one byte and never white space: passed over without the general test.
    while (pos < text.size() && static_cast<unsigned char>(text[pos]) - 0x21u < 0x5Eu)
        ++pos;
    while (pos < text.size()) {
        std::size_t n = white_space_at(text, pos);
        if (n > 0) return {text.substr(0, pos), trim_start_ws(std::string_view(text.data() + pos, text.size() - pos))};
        pos += char_length_at(text, pos);
    }
    return {text, std::string_view(text.data() + text.size(), 0)};
}

[[nodiscard]] inline bool has_white_space(std::string_view text) {
    return split_first_ws(text).head.size() != text.size();
}

} // namespace sulvane
