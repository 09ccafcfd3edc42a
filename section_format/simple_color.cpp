/*
 * Parses colours from text and formats them as hex. from_str tries the colour names first, then
 * the length, then the digits, and the first failing check decides which error is returned. Once
 * all digits are known to be valid, the length alone selects how they spread over the four
 * channels.
 */
#include "section_format/simple_color.h"

#include <array>
#include <optional>

namespace simple_color {

namespace {

std::optional<std::uint8_t> hex_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

// Going through unsigned char keeps a byte such as 0xE9 at 233; where char is signed, a direct
// cast would give a huge code point.
BadDigit bad_digit(char c) { return BadDigit{static_cast<char32_t>(static_cast<unsigned char>(c))}; }

// Folds only ASCII letters of text, so lower must already be in lower case.
bool equals_ascii_ci(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

struct NamedColor {
    std::string_view name;
    Color color;
};

constexpr std::array<NamedColor, 8> names{{
    {"black", {0, 0, 0, 255}},
    {"red", {255, 0, 0, 255}},
    {"green", {0, 255, 0, 255}},
    {"blue", {0, 0, 255, 255}},
    {"cyan", {0, 255, 255, 255}},
    {"magenta", {255, 0, 255, 255}},
    {"yellow", {255, 255, 0, 255}},
    {"white", {255, 255, 255, 255}},
}};

} // namespace

std::expected<std::uint8_t, ParseColorError> component_from_bytes(char high, char low) {
    // The high digit is checked first, so it is the one reported when both are bad.
    auto h = hex_value(high);
    if (!h) return std::unexpected(bad_digit(high));
    auto l = hex_value(low);
    if (!l) return std::unexpected(bad_digit(low));
    return static_cast<std::uint8_t>(*h * 16 + *l);
}

std::expected<Color, ParseColorError> Color::from_str(std::string_view text) {
    // No listed name consists of hex digits alone, so trying names first cannot hide a hex colour.
    for (const auto& named : names) {
        if (equals_ascii_ci(text, named.name)) return named.color;
    }
    const std::size_t n = text.size();
    // Tested before the digits, so "#ff0000" fails with BadLength 7 and empty text with BadLength
    // 0.
    if (n != 1 && n != 2 && n != 3 && n != 4 && n != 6 && n != 8) return std::unexpected(BadLength{n});
    // Every symbol is checked left to right before any value is formed.
    std::array<std::uint8_t, 8> digits{};
    for (std::size_t i = 0; i < n; ++i) {
        auto d = hex_value(text[i]);
        if (!d) return std::unexpected(bad_digit(text[i]));
        digits[i] = *d;
    }
    // Times 17 repeats the digit, as d * 16 + d: f gives 255 and 8 gives 136, which is 0x88.
    auto doubled = [&](std::size_t i) { return static_cast<std::uint8_t>(digits[i] * 17); };
    auto pair = [&](std::size_t i) { return static_cast<std::uint8_t>(digits[i] * 16 + digits[i + 1]); };
    switch (n) {
    case 1: return Color{doubled(0), doubled(0), doubled(0), 255};
    // One or two digits give a grey: "80" sets red, green and blue to 128.
    case 2: return Color{pair(0), pair(0), pair(0), 255};
    case 3: return Color{doubled(0), doubled(1), doubled(2), 255};
    case 4: return Color{doubled(0), doubled(1), doubled(2), doubled(3)};
    case 6: return Color{pair(0), pair(2), pair(4), 255};
    // Only length 8 gets here, as other lengths were rejected or handled above.
    default: return Color{pair(0), pair(2), pair(4), pair(6)};
    }
}

std::string Color::to_string() const {
    // Padding each channel to two digits gives 6 or 8 digits, which from_str reads back to the
    // same colour.
    if (a == 255) return fmt::format("{:02x}{:02x}{:02x}", r, g, b);
    return fmt::format("{:02x}{:02x}{:02x}{:02x}", r, g, b, a);
}

} // namespace simple_color
