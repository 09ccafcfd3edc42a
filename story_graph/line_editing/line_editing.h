// One editable line of text addressed by character index, so a cursor is a plain character count.
// Pure ASCII is its own index; otherwise a character index is found by walking the UTF-8 bytes.
// A story holds four names for every event and aspect, most of them a few letters: a line is 16
// bytes, keeping up to 15 bytes in place and a longer text in a block of exactly its size.
#pragma once

#include <cstdint>
#include <string>
#include <cstring>
#include <string_view>
#include <vector>

namespace line_editing {

class TextLine {
  public:
    TextLine() = default;
    TextLine(const TextLine& other) { assign(other.text()); }
    TextLine(TextLine&& other) noexcept : bytes_(other.bytes_) { other.bytes_ = Bytes{}; }
    TextLine& operator=(const TextLine& other) {
        if (this != &other) assign(other.text());
        return *this;
    }
    TextLine& operator=(TextLine&& other) noexcept {
        if (this != &other) {
            release();
            bytes_ = other.bytes_;
            other.bytes_ = Bytes{};
        }
        return *this;
    }
    ~TextLine() { release(); }
    // In place for a short text, as most names are, without a call.
    [[nodiscard]] static TextLine from_string(std::string_view text) {
        TextLine line;
        if (text.size() <= inline_capacity) {
            std::memcpy(line.bytes_.local, text.data(), text.size());
            line.bytes_.local[inline_capacity] = static_cast<char>(inline_capacity - text.size());
        } else {
            line.assign(text);
        }
        return line;
    }

    [[nodiscard]] std::string_view text() const {
        return on_heap() ? std::string_view(bytes_.heap.data, bytes_.heap.size)
                         : std::string_view(bytes_.local, inline_capacity - static_cast<unsigned char>(bytes_.local[inline_capacity]));
    }
    // Per character, the extra bytes (UTF-8 length minus 1) of it and those before it; empty for
    // pure ASCII. Worked out when asked: a story holds tens of thousands of short names, which a
    // kept table (or even a pointer to one) per line would weigh down.
    [[nodiscard]] std::vector<std::uint64_t> offsets() const;
    [[nodiscard]] std::uint64_t length() const {
        // A short ASCII line, as most names are, is as long as its bytes: its 16 bytes in place
        // (the count in the last is below 16) show no high bit.
        if (!on_heap()) {
            std::uint64_t words[2];
            std::memcpy(words, bytes_.local, sizeof words);
            if (((words[0] | words[1]) & 0x8080808080808080ull) == 0) return text().size();
        }
        return counted_length();
    }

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

    friend bool operator==(const TextLine& a, const TextLine& b) { return a.text() == b.text(); }

    // The byte offset of a character index (at most the length).
    [[nodiscard]] std::size_t byte_index(std::uint64_t index) const;

  private:
    static constexpr std::size_t inline_capacity = 15;
    // In place, the last byte is 15 minus the length (so a full line ends in a zero byte); on the
    // heap it is `heap_tag`, past any such count.
    static constexpr unsigned char heap_tag = 0x80;
    union Bytes {
        struct Heap {
            char* data;
            std::uint32_t size;
            char unused[3];
            unsigned char tag;
        } heap;
        char local[inline_capacity + 1];
        Bytes() : local{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<char>(inline_capacity)} {}
    };
    static_assert(sizeof(Bytes) == 16);
    [[nodiscard]] bool on_heap() const { return static_cast<unsigned char>(bytes_.local[inline_capacity]) == heap_tag; }
    void release() {
        if (on_heap()) delete[] bytes_.heap.data;
    }
    void assign(std::string_view text);
    [[nodiscard]] std::uint64_t counted_length() const;
    // The text with `removed` bytes at `at` replaced by `inserted`.
    void splice(std::size_t at, std::size_t removed, std::string_view inserted);

    Bytes bytes_;
};

} // namespace line_editing
