// Byte scanning for the story files' readers, whose lines, names and atoms are a few dozen bytes:
// shorter than a call to memchr or memcmp pays for, so these look at eight bytes at a time inline.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace braidline_parser::bytes {

[[gnu::always_inline]] inline std::uint64_t word(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// The first `c` in `text`. The zero-byte test may flag bytes above a true match, never below it,
// so its lowest flagged byte is exact.
[[gnu::always_inline]] inline std::size_t find(std::string_view text, char c) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    const std::uint64_t pattern = ones * static_cast<unsigned char>(c);
    const std::size_t n = text.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t x = word(text.data() + i) ^ pattern;
        if (const std::uint64_t hit = (x - ones) & ~x & highs)
            return i + static_cast<std::size_t>(std::countr_zero(hit)) / 8;
    }
    for (; i < n; ++i)
        if (text[i] == c) return i;
    return std::string_view::npos;
}

// Whether the two texts are equal, compared as words (the last one overlapping).
[[gnu::always_inline]] inline bool same(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    const char *p = a.data(), *q = b.data();
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8)
            if (word(p + i) != word(q + i)) return false;
        return word(p + n - 8) == word(q + n - 8);
    }
    if (n >= 4) {
        std::uint32_t x, y, u, v;
        std::memcpy(&x, p, 4), std::memcpy(&y, q, 4), std::memcpy(&u, p + n - 4, 4), std::memcpy(&v, q + n - 4, 4);
        return x == y && u == v;
    }
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != q[i]) return false;
    return true;
}

// A hash of the text for the readers' tables of names: its words, the last one overlapping.
[[gnu::always_inline]] inline std::size_t hash(std::string_view text) {
    constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
    const std::size_t n = text.size();
    const char* p = text.data();
    std::uint64_t h = n * k;
    auto mix = [&](std::uint64_t w) {
        h = (h ^ w) * k;
        h ^= h >> 29;
    };
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8) mix(word(p + i));
        mix(word(p + n - 8));
    } else if (n >= 4) {
        std::uint32_t x, y;
        std::memcpy(&x, p, 4), std::memcpy(&y, p + n - 4, 4);
        mix(x | std::uint64_t{y} << 32);
    } else if (n > 0) {
        mix(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[n / 2]) << 8 |
            static_cast<unsigned char>(p[n - 1]) << 16);
    }
    // A product's low bits depend only on the factors' low bits: the high ones are folded down.
    h = (h ^ (h >> 32)) * k;
    return static_cast<std::size_t>(h ^ (h >> 32));
}

// The lines of a text: each ends at "\n", with any "\r" before it dropped, and a last line
// without "\n" counts (as section_format's line cursor has them).
class Lines {
  public:
    explicit Lines(std::string_view text) : text_(text) {}
    [[nodiscard]] std::optional<std::string_view> next() {
        if (start_ >= text_.size()) return std::nullopt;
        const std::size_t begin = start_;
        const std::size_t lf = find(text_.substr(begin), '\n');
        std::size_t end = lf == std::string_view::npos ? text_.size() : begin + lf;
        start_ = lf == std::string_view::npos ? text_.size() : end + 1;
        while (end > begin && text_[end - 1] == '\r') --end;
        return text_.substr(begin, end - begin);
    }

  private:
    std::string_view text_;
    std::size_t start_ = 0;
};

} // namespace braidline_parser::bytes
