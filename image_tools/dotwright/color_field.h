// One colour edited in place: a colour button with the toolkit's picker and a hex text field.
#pragma once

#include "section_format/simple_color.h"

#include <optional>
#include <string_view>

namespace gui {
class Ui;
}

namespace dotwright::color_field {

// A caller that needs to know about a change compares the colour before and after.
void color_field(gui::Ui& ui, simple_color::Color& color);

// The text the hex field parses: white space trimmed, leading "#" dropped, then the colour parser.
[[nodiscard]] std::optional<simple_color::Color> parse_hex_field(std::string_view text);

} // namespace dotwright::color_field
