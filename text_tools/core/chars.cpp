/*
 * Turns UTF-8 text into characters and back, and finds the whole lines that an edit touched. Chars
 * reads either ASCII bytes or decoded characters through one index and owns neither, so the text
 * behind it must outlive it.
 */
#include "text_tools/core/chars.h"

#include "base/unicode.h"
#include "documents/history.h"

#include <algorithm>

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

ChangedLines changed_lines(std::string_view old, std::string_view now) {
    // Compared a block at a time: a keystroke leaves megabytes equal on both sides.
    const auto [prefix, suffix] = pellock::history::TextStep::span(old, now);
    // With an empty prefix, `prefix - 1` would wrap round and search the whole text.
    const std::size_t lf_before = prefix == 0 ? std::string_view::npos : now.rfind('\n', prefix - 1);
    const std::size_t lf_after = old.find('\n', old.size() - suffix);
    ChangedLines out;
    out.start = lf_before == std::string_view::npos ? 0 : lf_before + 1;
    out.old_end = lf_after == std::string_view::npos ? old.size() : lf_after;
    // The line end lies in the shared suffix, so it only shifts by the length difference:
    // "a\nbc\nd" to "a\nbXc\nd" gives start 2, old_end 4, new_end 5.
    out.new_end = out.old_end + now.size() - old.size();
    out.same = old.size() == now.size() && prefix == old.size();
    return out;
}

std::string from_chars(std::u32string_view chars) { return base::encode_utf8(chars); }

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::u32string Chars::decoded() const {
    if (!narrow_) return std::u32string(wide_ ? wide_ : U"", size_);
    // Widening byte by byte is right only for ASCII.
    return std::u32string(narrow_, narrow_ + size_);
}

std::string Chars::utf8() const {
    if (narrow_) return std::string(narrow_, size_);
    return from_chars(std::u32string_view(wide_ ? wide_ : U"", size_));
}

} // namespace brennic_core
