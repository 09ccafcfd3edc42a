/*
 * Turns the text of a colour or number value into something a widget can edit, and back into text
 * in the style the user wrote. Parsing records the colour together with its form, "#", case and
 * length; rewriting needs that record to print a new colour the same way. Hex text and names are
 * tried first, then three numbers, so a single number such as 7 is read as a hex grey.
 */
#include "text_tools/header/value_text.h"

#include "base/numbers.h"
#include "base/unicode.h"

#include <array>
#include <cmath>
#include <vector>

#include <fmt/format.h>

namespace header_editor::value {

namespace {

constexpr std::string_view lower_digits = "0123456789abcdef";
constexpr std::string_view upper_digits = "0123456789ABCDEF";

// True when both hex digits are equal, as in 0xAA, so that one digit can stand for the byte. 0xAB
// needs two.
bool doubled(std::uint8_t c) { return (c >> 4) == (c & 0x0f); }

} // namespace

// Halves round away from zero: 0.0005 becomes 0.5, then 1, and prints as 0.001.
std::string number_text(double value) { return base::format_f64(std::round(value * 1000.0) / 1000.0); }

std::optional<ParsedColor> parse_color(std::string_view value) {
    std::string_view text = base::trim(value);
    ParsedColor parsed;
    if (!text.empty() && text.front() == '#') {
        parsed.hash = true;
        text.remove_prefix(1);
    }
    if (auto color = simple_color::Color::from_str(text)) {
        parsed.color = *color;
        parsed.form = ColorForm::Hex;
        // A name is measured like hex digits, so a new colour picked over "red" is written as a
        // three-digit value would be.
        parsed.digits = text.size();
        for (char c : text) parsed.upper = parsed.upper || (c >= 'A' && c <= 'Z');
        return parsed;
    }
    std::vector<float> numbers;
    for (std::string_view word : base::split_white_space(text)) {
        if (auto number = base::parse_f32(word)) numbers.push_back(*number);
    }
    if (numbers.size() != 3) return std::nullopt;
    bool bytes = false;
    // One number above 1 makes all three bytes: "128 0.5 0" gives 128, 0, 0, while "1 1 1" stays
    // in the unit form and gives white.
    for (float n : numbers) bytes = bytes || n > 1.0f;
    std::array<std::uint8_t, 3> c{};
    for (std::size_t i = 0; i < 3; ++i) {
        // saturating_cast clamps to [0, 255] and drops the fraction (NaN gives 0).
        c[i] = bytes ? base::saturating_cast<std::uint8_t>(numbers[i])
                     : base::saturating_cast<std::uint8_t>(std::round(static_cast<double>(numbers[i]) * 255.0));
    }
    parsed.color = simple_color::Color{c[0], c[1], c[2], 255};
    parsed.form = bytes ? ColorForm::Bytes : ColorForm::Unit;
    return parsed;
}

std::string hex_digits(const simple_color::Color& color, std::size_t length, bool upper) {
    const std::string_view digits = upper ? upper_digits : lower_digits;
    std::string out;
    auto high = [&](std::uint8_t c) { out += digits[c >> 4]; };
    auto pair = [&](std::uint8_t c) {
        out += digits[c >> 4];
        out += digits[c & 0x0f];
    };
    // An opaque alpha of 0xff is itself doubled, so it never rules out the short form.
    const bool short_form = doubled(color.r) && doubled(color.g) && doubled(color.b) && doubled(color.a);
    // A translucent colour gets its alpha written whatever the old length was: 11223344 picked
    // over "7" gives "1234".
    if (color.a < 255) {
        if (length < 5 && short_form) {
            for (std::uint8_t c : {color.r, color.g, color.b, color.a}) high(c);
        } else {
            for (std::uint8_t c : {color.r, color.g, color.b, color.a}) pair(c);
        }
    } else if (length <= 2) {
        // A grey fits in one or two digits: 0x55 gives "5" at length 1 and "55" at length 2, while
        // 0x56 needs "56" at both. Other colours grow to three or six digits.
        if (color.r == color.g && color.g == color.b) {
            if (length == 1 && doubled(color.r)) {
                high(color.r);
            } else {
                pair(color.r);
            }
        } else if (short_form) {
            for (std::uint8_t c : {color.r, color.g, color.b}) high(c);
        } else {
            for (std::uint8_t c : {color.r, color.g, color.b}) pair(c);
        }
    } else if (length <= 4) {
        if (short_form) {
            for (std::uint8_t c : {color.r, color.g, color.b}) high(c);
            // A four-digit value keeps its alpha digit even when opaque, so "f80c" can become
            // "123f".
            if (length == 4) high(color.a);
        } else {
            for (std::uint8_t c : {color.r, color.g, color.b}) pair(c);
        }
    } else {
        for (std::uint8_t c : {color.r, color.g, color.b}) pair(c);
        if (length == 8) pair(color.a);
    }
    return out;
}

std::string rewrite_color(const ParsedColor& old, const simple_color::Color& picked) {
    switch (old.form) {
    case ColorForm::Bytes:
        return fmt::format("{} {} {}", picked.r, picked.g, picked.b);
    case ColorForm::Unit:
        // Thousandths are fine enough to return the same byte: 128 / 255 prints as 0.502, and
        // 0.502 * 255 rounds to 128 again.
        return fmt::format("{} {} {}", number_text(picked.r / 255.0), number_text(picked.g / 255.0),
                           number_text(picked.b / 255.0));
    case ColorForm::Hex:
        break;
    }
    return (old.hash ? "#" : "") + hex_digits(picked, old.digits, old.upper);
}

} // namespace header_editor::value
