// The text side of the value widgets, without any GUI: numbers brought to thousandths and printed
// in their shortest form, and colour values read in the forms users write them (hex with or
// without "#", a colour name, three unit numbers, three byte numbers) and rewritten after a pick
// in the same form, keeping the hex text's length, case and "#".
#pragma once

#include "section_format/simple_color.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace header_editor::value {

// `value` rounded to the nearest thousandth and printed shortest (2, 0.1, -0.333).
[[nodiscard]] std::string number_text(double value);

enum class ColorForm : std::uint8_t {
    Hex,   // hex digits or a colour name
    Unit,  // three numbers in [0, 1]: 1 0.502 0
    Bytes, // three numbers, one above 1: 255 128 0
};

struct ParsedColor {
    simple_color::Color color;
    ColorForm form = ColorForm::Hex;
    bool hash = false;        // Hex: the value began with "#"
    bool upper = false;       // Hex: the digits text held an upper-case ASCII letter
    std::size_t digits = 0;   // Hex: length in bytes of the text after the "#"

    // A hex value of 4 or 8 digits carries alpha; the others keep theirs unchanged.
    [[nodiscard]] bool edits_alpha() const { return form == ColorForm::Hex && (digits == 4 || digits == 8); }
};

// The colour a value holds, if any (the value is trimmed first).
[[nodiscard]] std::optional<ParsedColor> parse_color(std::string_view value);

// Hex digits of `color` for a value whose digits text was `length` long: the short forms (one digit
// per component, one digit for a grey) where that length had them and the colour allows it.
[[nodiscard]] std::string hex_digits(const simple_color::Color& color, std::size_t length, bool upper);

// The value for `picked`, written in the form `old` had.
[[nodiscard]] std::string rewrite_color(const ParsedColor& old, const simple_color::Color& picked);

} // namespace header_editor::value
