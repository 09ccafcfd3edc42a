// One editable line of text addressed by character index, so a cursor is a plain character count.
// Pure ASCII is its own index; otherwise a character index is found by walking the UTF-8 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace line_editing {

class TextLine {
  public:
    TextLine() = default;
    [[nodiscard]] static TextLine from_string(std::string text);

    [[nodiscard]] const std::string& text() const { return text_; }
    // Per character, the extra bytes (UTF-8 length minus 1) of it and those before it; empty for
    // pure ASCII. Worked out when asked: a story holds tens of thousands of short names, which a
    // kept table (or even a pointer to one) per line would weigh down.
    [[nodiscard]] std::vector<std::uint64_t> offsets() const;
    [[nodiscard]] std::uint64_t length() const;

    void insert(std::uint64_t index, char32_t c);
    char32_t remove(std::uint64_t index);
    void remove_range(std::uint64_t start, std::uint64_t end);
    [[nodiscard]] char32_t char_at(std::uint64_t index) const;

    bool forward(std::uint64_t& cursor) const;
    bool backward(std::uint64_t& cursor) const;
    bool skip_forward(std::uint64_t& cursor) const;
    bool skip_backward(std::uint64_t& cursor) const;

    bool add_char(std::uint64_t& cursor, char32_t c);
    bool remove_forward(std::uint64_t& cursor);
    bool remove_backward(std::uint64_t& cursor);
    bool remove_forward_skip(std::uint64_t& cursor);
    bool remove_backward_skip(std::uint64_t& cursor);

    friend bool operator==(const TextLine& a, const TextLine& b) { return a.text_ == b.text_; }

    // The byte offset of a character index (at most the length).
    [[nodiscard]] std::size_t byte_index(std::uint64_t index) const;

  private:
    std::string text_;
};

} // namespace line_editing
