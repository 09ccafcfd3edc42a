// Private to the SVG reader: the scanner of attribute values and lengths with their units.
#pragma once

#include "platform/svg/svg.h"

#include <optional>
#include <string>
#include <string_view>

namespace svg::syntax {

[[nodiscard]] bool is_space(char ch);
[[nodiscard]] std::string_view trim(std::string_view s);
[[nodiscard]] std::string lower(std::string_view s); // ASCII letters only
[[nodiscard]] bool equal_ignoring_case(std::string_view a, std::string_view b);

// Reads numbers, flags and separators off an attribute value.
struct Scanner {
    std::string_view text;
    std::size_t pos = 0;
    void skip_separators(); // spaces and commas
    void skip_spaces();
    [[nodiscard]] std::optional<float> number(); // finite numbers only
    [[nodiscard]] std::optional<bool> flag();    // an arc flag: one digit, 0 or 1
};

[[nodiscard]] std::optional<float> parse_number(std::string_view text);

struct Length {
    enum class Unit : std::uint8_t { None, Px, Pt, Pc, Mm, Cm, In, Em, Ex, Percent };
    float value = 0;
    Unit unit = Unit::None;
    // In user units; percentages of `reference`, em and ex of the font size.
    [[nodiscard]] float resolve(float reference, float font_size) const;
};
[[nodiscard]] std::optional<Length> parse_length(std::string_view text);

} // namespace svg::syntax
