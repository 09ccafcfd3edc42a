/*
 * Edits one line of UTF-8 text through character positions that the caller holds and passes in by
 * reference. A change turns its character index into a byte offset with byte_index, then goes
 * through splice, which builds the new text, and assign, which stores it in place or in a heap
 * block. The cursor calls build on these steps and on length and char_at, and expect a cursor no
 * greater than the length. Views from text() point into the storage, so they do not outlive the
 * next change.
 */
#include "story_graph/line_editing/line_editing.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/unicode.h"

namespace line_editing {

namespace {

enum class CharClass { Space, Word, Other };

CharClass class_of(char32_t c) {
    if (base::is_white_space(c)) return CharClass::Space;
    return base::is_alphanumeric(c) ? CharClass::Word : CharClass::Other;
}

// Works only on the first byte of a character: 0xC3, which opens a two-byte one, is below 0xE0 and
// gives 2, but so would a continuation byte. The walks below therefore start at byte 0 and step by
// whole characters.
std::size_t utf8_length(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Whether every byte is below 0x80: whole 8-byte groups first, then single bytes.
bool is_ascii(std::string_view text) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if ((word & 0x8080808080808080ull) != 0) return false;
    }
    for (; i < n; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    return true;
}

} // namespace

void TextLine::assign(std::string_view text) {
    // A line longer than 4 GiB is never read (files are capped far below) nor typed.
    if (text.size() > UINT32_MAX) std::abort();
    // Filled completely before the old block is released, so a failing new leaves the line as it
    // was. It starts zeroed, and the zeros after a short ASCII text let length() take its quick
    // path.
    Bytes next;
    if (text.size() <= inline_capacity) {
        std::memcpy(next.local, text.data(), text.size());
        next.local[inline_capacity] = static_cast<char>(inline_capacity - text.size());
    } else {
        next.heap.data = new char[text.size()];
        std::memcpy(next.heap.data, text.data(), text.size());
        next.heap.size = static_cast<std::uint32_t>(text.size());
        next.heap.tag = heap_tag;
    }
    release();
    bytes_ = next;
}

void TextLine::splice(std::size_t at, std::size_t removed, std::string_view inserted) {
    std::string next(text());
    next.replace(at, removed, inserted);
    assign(next);
}

// For "aéb", bytes 61 C3 A9 62, this gives 0, 1, 1: character 2 starts at byte 2 + 1 = 3, its
// index plus the entry before it.
std::vector<std::uint64_t> TextLine::offsets() const {
    const std::string_view t = text();
    std::vector<std::uint64_t> out;
    if (is_ascii(t)) return out;
    const std::size_t n = t.size();
    std::uint64_t extra = 0;
    for (std::size_t b = 0; b < n;) {
        std::size_t len = std::min(utf8_length(static_cast<unsigned char>(t[b])), n - b);
        extra += len - 1;
        out.push_back(extra);
        b += len;
    }
    return out;
}

std::uint64_t TextLine::counted_length() const {
    const std::string_view t = text();
    if (is_ascii(t)) return t.size();
    const std::size_t n = t.size();
    std::uint64_t chars = 0;
    for (std::size_t b = 0; b < n; ++chars) b += std::min(utf8_length(static_cast<unsigned char>(t[b])), n - b);
    return chars;
}

// For "aé" (3 bytes), index 2 gives 3 and index 4 gives 3 + 2 = 5. A result above the byte size is
// how insert and remove_range notice an index past the end.
std::size_t TextLine::byte_index(std::uint64_t index) const {
    const std::string_view t = text();
    if (index == 0 || is_ascii(t)) return static_cast<std::size_t>(index);
    // Past the last character each index is one byte on, as an ASCII line's.
    const std::size_t n = t.size();
    std::size_t b = 0;
    std::uint64_t k = 0;
    for (; k < index && b < n; ++k) b += std::min(utf8_length(static_cast<unsigned char>(t[b])), n - b);
    return b + static_cast<std::size_t>(index - k);
}

void TextLine::insert(std::uint64_t index, char32_t c) {
    // Past the end the text is as long as the index says, as an insert into a string would refuse.
    const std::size_t at = byte_index(index);
    if (at > text().size()) throw std::out_of_range("TextLine::insert");
    splice(at, 0, base::to_utf8(c));
}

char32_t TextLine::remove(std::uint64_t index) {
    char32_t c = char_at(index);
    remove_range(index, index + 1);
    return c;
}

void TextLine::remove_range(std::uint64_t start, std::uint64_t end) {
    const std::string_view t = text();
    const std::size_t from = byte_index(start);
    if (from > t.size()) throw std::out_of_range("TextLine::remove_range");
    // An end past the text is cut to it. The subtraction is unsigned, so start must not exceed
    // end.
    splice(from, std::min(byte_index(end), t.size()) - from, {});
}

char32_t TextLine::char_at(std::uint64_t index) const {
    std::size_t pos = byte_index(index);
    return base::next_char(text(), pos).value_or(U'\uFFFD');
}

bool TextLine::forward(std::uint64_t& cursor) const {
    if (cursor >= length()) return false;
    ++cursor;
    return true;
}

bool TextLine::backward(std::uint64_t& cursor) const {
    if (cursor == 0) return false;
    --cursor;
    return true;
}

bool TextLine::skip_forward(std::uint64_t& cursor) const {
    const std::uint64_t n = length();
    while (cursor < n && class_of(char_at(cursor)) == CharClass::Space) ++cursor;
    // Only blanks were left. The cursor has still moved to the end, and remove_forward_skip relies
    // on that: it compares positions and ignores the result.
    if (cursor >= n) return false;
    CharClass kind = class_of(char_at(cursor));
    ++cursor;
    while (cursor < n && class_of(char_at(cursor)) == kind) ++cursor;
    return true;
}

bool TextLine::skip_backward(std::uint64_t& cursor) const {
    if (cursor == 0) return false;
    std::uint64_t n = cursor - 1;
    while (n > 0 && class_of(char_at(n)) == CharClass::Space) --n;
    // With cursor 1 no blank was stepped over, so that case goes on below. The cursor ends at 0
    // either way and only the result differs.
    if (n == 0 && cursor - 1 != 0) {
        // Stepped back to 0 over blanks: the character at 0 is not examined.
        cursor = 0;
        return false;
    }
    CharClass kind = class_of(char_at(n));
    while (n > 0 && class_of(char_at(n - 1)) == kind) --n;
    cursor = n;
    return true;
}

bool TextLine::add_char(std::uint64_t& cursor, char32_t c) {
    insert(cursor, c);
    ++cursor;
    return true;
}

bool TextLine::remove_forward(std::uint64_t& cursor) {
    if (cursor >= length()) return false;
    remove(cursor);
    return true;
}

bool TextLine::remove_backward(std::uint64_t& cursor) {
    if (cursor == 0) return false;
    // Stepping back first makes the cursor name the character to remove, and it is then already
    // right for the shortened line.
    --cursor;
    remove(cursor);
    return true;
}

bool TextLine::remove_forward_skip(std::uint64_t& cursor) {
    std::uint64_t end = cursor;
    skip_forward(end);
    if (end <= cursor) return false;
    remove_range(cursor, end);
    return true;
}

bool TextLine::remove_backward_skip(std::uint64_t& cursor) {
    std::uint64_t start = cursor;
    skip_backward(start);
    if (start >= cursor) return false;
    remove_range(start, cursor);
    cursor = start;
    return true;
}

} // namespace line_editing
