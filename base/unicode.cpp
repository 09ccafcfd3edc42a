/*
 * Decodes, encodes, trims, splits and case-maps UTF-8 text, with `next_char` and `append_utf8` as
 * the two conversions the rest builds on. Malformed bytes decode to U+FFFD and the position still
 * moves on, so loops over the decoder end. The scanning loops take ASCII bytes without decoding
 * them. Trimming and splitting return views into the caller's text, which must outlive them.
 */
#include "base/unicode.h"

#include <cstdint>
#include <cstring>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace base {

bool is_white_space(char32_t c) {
    // The White_Space property, spelled out so the hot trimming paths need no ICU call.
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        // The range stops at U+200A, which leaves out the zero-width space U+200B.
        return c >= 0x2000 && c <= 0x200A;
    }
}

// The lead byte gives the length and the first bits, and each continuation byte adds six more: C3
// A9 gives 3, then 3 << 6 | 0x29 = 0xE9. `pos` moves by at least one byte, except at the end,
// where it stays.
std::optional<char32_t> next_char(std::string_view s, std::size_t& pos) {
    if (pos >= s.size()) return std::nullopt;
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c0 = b(pos);
    if (c0 < 0x80) {
        ++pos;
        return c0;
    }
    std::size_t len;
    char32_t cp;
    // Bounds for the second byte alone, narrowed below for four of the lead bytes.
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 could only begin overlong forms of ASCII, so they fall to the last branch, with
    // stray continuation bytes and F5 to FF.
    if (c0 >= 0xC2 && c0 <= 0xDF) { len = 2; cp = c0 & 0x1F; }
    else if (c0 >= 0xE0 && c0 <= 0xEF) {
        len = 3; cp = c0 & 0x0F;
        // E0 80..9F would encode values below U+0800, which fit in two bytes; ED A0..BF would
        // encode the surrogates.
        if (c0 == 0xE0) lo = 0xA0;
        if (c0 == 0xED) hi = 0x9F;
    } else if (c0 >= 0xF0 && c0 <= 0xF4) {
        len = 4; cp = c0 & 0x07;
        // F0 80..8F would encode values below U+10000, and F4 90..BF values above U+10FFFF.
        if (c0 == 0xF0) lo = 0x90;
        if (c0 == 0xF4) hi = 0x8F;
    } else {
        ++pos;
        return U'\uFFFD';
    }
    std::size_t i = 1;
    for (; i < len; ++i) {
        if (pos + i >= s.size()) break;
        unsigned char c = b(pos + i);
        unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
        // The byte that does not fit is left unread, since it may begin the next character: in E2
        // 82 62 the loop stops at i = 2, `pos` moves by two, and 62 is read next as b.
        if (c < l || c > h) break;
        cp = (cp << 6) | (c & 0x3F);
    }
    if (i < len) {
        // A maximal invalid subpart becomes one replacement character.
        pos += i;
        return U'\uFFFD';
    }
    pos += len;
    return cp;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // Runs of plain ASCII are most text: take them 32 bytes at a time, then eight.
        while (pos + 32 <= bytes.size()) {
            std::uint64_t words[4];
            std::memcpy(words, bytes.data() + pos, 32);
            // An ASCII byte has its top bit clear, so one mask tests all the bytes together,
            // whatever the byte order.
            if ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ULL) break;
            pos += 32;
        }
        while (pos + 8 <= bytes.size()) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + pos, 8);
            if (word & 0x8080808080808080ULL) break;
            pos += 8;
        }
        if (pos >= bytes.size()) break;
        if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
            ++pos;
            continue;
        }
        std::size_t before = pos;
        auto c = next_char(bytes, pos);
        // A truncated F0 9F 8E also advances three bytes, so the length alone does not tell the
        // two apart and the bytes are compared as well.
        if (*c == U'\uFFFD') {
            // Distinguish a real U+FFFD (EF BF BD) from a replacement.
            if (pos - before != 3 || bytes.substr(before, 3) != "\xEF\xBF\xBD") return false;
        }
    }
    return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (auto c = next_char(bytes, pos)) append_utf8(out, *c);
    return out;
}

// Steps back over continuation bytes (10xxxxxx), at most three because a character has at most
// four bytes. In malformed text the character found may not reach `pos`, so a caller that cares
// decodes it and compares the end.
std::size_t prev_char_start(std::string_view text, std::size_t pos) {
    if (pos == 0) return 0;
    std::size_t p = pos - 1;
    std::size_t steps = 0;
    while (p > 0 && steps < 3 && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80) --p, ++steps;
    return p;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // A surrogate has no UTF-8 form. U+FFFD takes three bytes too, so the same branch goes on
        // to write it.
        if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        append_utf8(out, 0xFFFD);
    }
}

std::string to_utf8(char32_t c) {
    std::string out;
    append_utf8(out, c);
    return out;
}

std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (auto c = next_char(text, pos)) out += *c;
    return out;
}

std::string encode_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) append_utf8(out, c);
    return out;
}

std::size_t char_count(std::string_view text) {
    std::size_t n = 0, pos = 0;
    while (pos < text.size()) {
        // ASCII is one character a byte, without decoding.
        if (static_cast<unsigned char>(text[pos]) < 0x80)
            ++pos;
        else if (!next_char(text, pos))
            break;
        ++n;
    }
    return n;
}

namespace {
// Most text is ASCII, whose white space needs no decoding.
bool ascii_white_space(unsigned char c) {
    return c == 0x20 || (c >= 0x09 && c <= 0x0D);
}
} // namespace

std::string_view trim_start(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t before = pos;
        auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            if (!ascii_white_space(byte)) return text.substr(before);
            ++pos;
            continue;
        }
        auto c = next_char(text, pos);
        if (!is_white_space(*c)) return text.substr(before);
    }
    return text.substr(text.size());
}

std::string_view trim_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        auto byte = static_cast<unsigned char>(text[end - 1]);
        if (byte < 0x80) {
            if (!ascii_white_space(byte)) break;
            --end;
            continue;
        }
        std::size_t start = prev_char_start(text, end);
        std::size_t p = start;
        auto c = next_char(text, p);
        // In 61 80 the step back from the stray 80 lands on 61, which decodes to one byte and ends
        // short of `end`, so trimming stops there.
        if (p != end || !is_white_space(*c)) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> out;
    split_white_space(text, out);
    return out;
}

void split_white_space(std::string_view text, std::vector<std::string_view>& out) {
    out.clear();
    // `start` is where the open piece began, or npos between pieces. In "a  b" the piece a closes
    // at byte 1, the second space finds nothing open, and b is pushed after the loop.
    std::size_t pos = 0, start = std::string_view::npos;
    while (pos < text.size()) {
        std::size_t before = pos;
        unsigned char b = static_cast<unsigned char>(text[pos]);
        bool white;
        if (b < 0x80) {
            ++pos;
            white = ascii_white_space(b);
        } else {
            white = is_white_space(*next_char(text, pos));
        }
        if (white) {
            if (start != std::string_view::npos) out.push_back(text.substr(start, before - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = before;
        }
    }
    if (start != std::string_view::npos) out.push_back(text.substr(start));
}

SplitOnce split_first_white_space(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t before = pos;
        auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            ++pos;
            // `before` is where the white space starts, so the head ends ahead of it and
            // `trim_start` removes the whole run from the rest.
            if (ascii_white_space(byte)) return {text.substr(0, before), trim_start(text.substr(before))};
            continue;
        }
        auto c = next_char(text, pos);
        if (is_white_space(*c)) return {text.substr(0, before), trim_start(text.substr(before))};
    }
    return {text, text.substr(text.size())};
}

namespace {
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
} // namespace

bool equals_ascii_ignore_case(std::string_view a, std::string_view b) {
    // ASCII folding keeps the byte count, so texts of different lengths cannot match.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool is_numeric(char32_t c) {
    // Numeric means a general category of Nd, Nl or No.
    auto cat = u_charType(static_cast<UChar32>(c));
    return cat == U_DECIMAL_DIGIT_NUMBER || cat == U_LETTER_NUMBER || cat == U_OTHER_NUMBER;
}

bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

namespace {
// ICU's string mappings work on UTF-16, so the text is converted there and back. It goes through
// `convert` as a whole because a mapping can depend on neighbours, as a sigma at the end of a word
// does.
template <class F> std::string map_case(std::string_view text, F convert) {
    std::string valid = to_utf8_lossy(text);
    std::u16string src;
    src.reserve(valid.size());
    for (char32_t c : decode_utf8(valid)) {
        if (c >= 0x10000) {
            // U+1F528 leaves 0xF528 after the subtraction: the upper bits 0x3D give D83D and the
            // lower ten bits 0x128 give DD28.
            src += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            src += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            src += static_cast<char16_t>(c);
        }
    }
    // A case mapping can lengthen text up to threefold in UTF-16 units; the extra four leave room
    // for the terminator, even when the text is empty.
    std::u16string dst(src.size() * 3 + 4, u'\0');
    UErrorCode err = U_ZERO_ERROR;
    // An empty locale gives the language-neutral full mapping (final sigma included).
    int32_t n = convert(reinterpret_cast<UChar*>(dst.data()), static_cast<int32_t>(dst.size()),
                        reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()), "", &err);
    // On an ICU error the text comes back with its case unchanged but its malformed bytes already
    // replaced.
    if (U_FAILURE(err)) return valid;
    dst.resize(static_cast<std::size_t>(n));
    std::string out;
    out.reserve(dst.size());
    for (std::size_t i = 0; i < dst.size(); ++i) {
        char32_t c = dst[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < dst.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (dst[i + 1] - 0xDC00);
            ++i;
        }
        append_utf8(out, c);
    }
    return out;
}
} // namespace

std::string to_lowercase(std::string_view text) { return map_case(text, u_strToLower); }
std::string to_uppercase(std::string_view text) { return map_case(text, u_strToUpper); }

} // namespace base
