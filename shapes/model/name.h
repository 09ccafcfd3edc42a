// A point's or path's name as a shapes document holds it: 16 bytes, with names of up to 15 bytes
// (nearly all of them) kept inline and longer ones on the heap. A document of many small points
// holds little more than their names and positions: a std::string takes 32 bytes for the same.
// Read it as a std::string_view; it is always NUL-terminated, so c_str() serves the toolkit.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace game_shapes {

class Name {
  public:
    Name() { set_inline(0); }
    Name(std::string_view text) { assign(text); }
    Name(const std::string& text) : Name(std::string_view(text)) {}
    Name(const char* text) : Name(std::string_view(text)) {}
    Name(const Name& other) : Name(other.view()) {}
    Name(Name&& other) noexcept {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.set_inline(0);
    }
    Name& operator=(const Name& other) {
        if (this != &other) {
            Name copy(other);
            swap(copy);
        }
        return *this;
    }
    Name& operator=(Name&& other) noexcept {
        if (this != &other) {
            release();
            std::memcpy(bytes_, other.bytes_, sizeof bytes_);
            other.set_inline(0);
        }
        return *this;
    }
    ~Name() { release(); }

    [[nodiscard]] std::string_view view() const {
        if (on_heap()) return {heap_data(), heap_size()};
        return {bytes_, inline_size()};
    }
    operator std::string_view() const { return view(); }
    [[nodiscard]] std::string str() const { return std::string(view()); }
    [[nodiscard]] const char* c_str() const { return on_heap() ? heap_data() : bytes_; }
    [[nodiscard]] const char* data() const { return c_str(); }
    [[nodiscard]] std::size_t size() const { return on_heap() ? heap_size() : inline_size(); }
    [[nodiscard]] bool empty() const { return size() == 0; }
    [[nodiscard]] auto begin() const { return view().begin(); }
    [[nodiscard]] auto end() const { return view().end(); }

    friend bool operator==(const Name& a, const Name& b) { return a.view() == b.view(); }
    friend bool operator==(const Name& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const Name& a, const std::string& b) { return a.view() == std::string_view(b); }
    friend bool operator==(const Name& a, const char* b) { return a.view() == std::string_view(b); }
    friend std::strong_ordering operator<=>(const Name& a, const Name& b) { return a.view() <=> b.view(); }
    friend std::strong_ordering operator<=>(const Name& a, std::string_view b) { return a.view() <=> b; }
    friend std::string operator+(std::string a, const Name& b) { return a.append(b.view()); }
    friend std::string operator+(const Name& a, std::string_view b) { return std::string(a.view()).append(b); }

    void swap(Name& other) noexcept {
        char t[sizeof bytes_];
        std::memcpy(t, bytes_, sizeof bytes_);
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        std::memcpy(other.bytes_, t, sizeof bytes_);
    }

  private:
    // Inline: the text, then NULs; the last byte is 15 less the length, so a name of 15 bytes ends
    // in its own terminator. On the heap: a pointer and a 32-bit length, the last byte `heap_tag`.
    static constexpr std::size_t inline_capacity = 15;
    static constexpr char heap_tag = char(0x80);

    [[nodiscard]] bool on_heap() const { return bytes_[inline_capacity] == heap_tag; }
    [[nodiscard]] std::size_t inline_size() const { return inline_capacity - std::size_t(bytes_[inline_capacity]); }
    [[nodiscard]] const char* heap_data() const {
        const char* p;
        std::memcpy(&p, bytes_, sizeof p);
        return p;
    }
    [[nodiscard]] std::size_t heap_size() const {
        std::uint32_t n;
        std::memcpy(&n, bytes_ + sizeof(char*), sizeof n);
        return n;
    }
    void set_inline(std::size_t size) {
        std::memset(bytes_ + size, 0, inline_capacity - size);
        bytes_[inline_capacity] = static_cast<char>(inline_capacity - size);
    }
    void assign(std::string_view text) {
        if (text.size() <= inline_capacity) {
            if (!text.empty()) std::memcpy(bytes_, text.data(), text.size());
            set_inline(text.size());
            return;
        }
        char* p = new char[text.size() + 1];
        std::memcpy(p, text.data(), text.size());
        p[text.size()] = '\0';
        const auto n = static_cast<std::uint32_t>(text.size());
        std::memcpy(bytes_, &p, sizeof p);
        std::memcpy(bytes_ + sizeof p, &n, sizeof n);
        bytes_[inline_capacity] = heap_tag;
    }
    void release() {
        if (on_heap()) delete[] heap_data();
    }

    alignas(8) char bytes_[inline_capacity + 1];
};
static_assert(sizeof(Name) == 16);

} // namespace game_shapes

template <> struct std::hash<game_shapes::Name> {
    std::size_t operator()(const game_shapes::Name& name) const noexcept {
        return std::hash<std::string_view>{}(name.view());
    }
};

template <> struct fmt::formatter<game_shapes::Name> : fmt::formatter<std::string_view> {
    template <class Ctx> auto format(const game_shapes::Name& name, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(name.view(), ctx);
    }
};
