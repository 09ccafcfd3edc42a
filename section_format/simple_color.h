// An RGBA colour of four bytes, read from hex text (1, 2, 3, 4, 6 or 8 digits) or one of eight
// colour names, and printed as lowercase hex (alpha only when not opaque).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>

namespace simple_color {

struct BadDigit {
    char32_t symbol; // a non-ASCII byte is reported as the code point of its value
    friend bool operator==(const BadDigit&, const BadDigit&) = default;
};
struct BadLength {
    std::size_t length; // in bytes
    friend bool operator==(const BadLength&, const BadLength&) = default;
};
using ParseColorError = std::variant<BadDigit, BadLength>;

struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;

    // The text is used unchanged: no trimming, no leading "#".
    [[nodiscard]] static std::expected<Color, ParseColorError> from_str(std::string_view text);
    // "rrggbb", or "rrggbbaa" when a is not 255.
    [[nodiscard]] std::string to_string() const;

    friend bool operator==(const Color&, const Color&) = default;
};

// high * 16 + low, or BadDigit with the first symbol that is not a hex digit.
[[nodiscard]] std::expected<std::uint8_t, ParseColorError> component_from_bytes(char high, char low);

} // namespace simple_color

template <> struct fmt::formatter<simple_color::Color> : fmt::formatter<std::string_view> {
    template <class Ctx> auto format(const simple_color::Color& c, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(c.to_string(), ctx);
    }
};
