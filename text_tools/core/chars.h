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

// Whether every byte of `text` is ASCII, so that its character positions are its byte offsets.
[[nodiscard]] bool is_ascii(std::string_view text);

// The characters of a text by position: decoded characters, or the bytes of an ASCII text, each
// byte one character, so that an ASCII text of megabytes needs no decoded copy four times its size.
class Chars {
public:
    Chars() = default;
    Chars(std::u32string_view decoded) : wide_(decoded.data()), size_(decoded.size()) {}
    Chars(const std::u32string& decoded) : Chars(std::u32string_view(decoded)) {}
    Chars(const char32_t* decoded) : Chars(std::u32string_view(decoded)) {}
    // `text` must be ASCII.
    [[nodiscard]] static Chars ascii(std::string_view text) {
        Chars c;
        c.narrow_ = text.data();
        c.size_ = text.size();
        return c;
    }

    [[nodiscard]] char32_t operator[](std::size_t i) const {
        return narrow_ ? static_cast<unsigned char>(narrow_[i]) : wide_[i];
    }
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }
    [[nodiscard]] Chars substr(std::size_t pos, std::size_t count = std::string_view::npos) const {
        Chars c = *this;
        pos = pos < size_ ? pos : size_;
        c.size_ = count < size_ - pos ? count : size_ - pos;
        if (narrow_) c.narrow_ += pos;
        else if (wide_) c.wide_ += pos;
        return c;
    }
    [[nodiscard]] std::u32string decoded() const;
    [[nodiscard]] std::string utf8() const;

private:
    const char32_t* wide_ = nullptr;
    const char* narrow_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace brennic_core
