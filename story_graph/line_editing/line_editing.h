// One editable line of text addressed by character index, so a cursor is a plain character count.
// Pure ASCII keeps no index table; otherwise `offsets` maps character indices to bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace line_editing {

class TextLine {
  public:
    TextLine() = default;
    TextLine(const TextLine& other) : text_(other.text_), offsets_(copied(other.offsets_)) {}
    TextLine(TextLine&&) noexcept = default;
    TextLine& operator=(const TextLine& other) {
        if (this != &other) {
            text_ = other.text_;
            offsets_ = copied(other.offsets_);
        }
        return *this;
    }
    TextLine& operator=(TextLine&&) noexcept = default;
    [[nodiscard]] static TextLine from_string(std::string text);

    [[nodiscard]] const std::string& text() const { return text_; }
    [[nodiscard]] const std::vector<std::uint64_t>& offsets() const { return offsets_ ? *offsets_ : no_offsets(); }
    [[nodiscard]] std::uint64_t length() const { return offsets_ ? offsets_->size() : text_.size(); }

    void insert(std::uint64_t index, char32_t c);
    char32_t remove(std::uint64_t index);
    void remove_range(std::uint64_t start, std::uint64_t end);
    [[nodiscard]] char32_t char_at(std::uint64_t index) const;
    void refresh_indices();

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
    using Offsets = std::unique_ptr<std::vector<std::uint64_t>>;
    static Offsets copied(const Offsets& offsets) {
        return offsets ? std::make_unique<std::vector<std::uint64_t>>(*offsets) : nullptr;
    }
    static const std::vector<std::uint64_t>& no_offsets();

    std::string text_;
    // Names are mostly ASCII, and a story holds tens of thousands of them: a line without a
    // table keeps one null pointer rather than an empty list.
    Offsets offsets_;
};

} // namespace line_editing
