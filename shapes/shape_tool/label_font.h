// The canvas's label font (DejaVu Sans Mono), carried inside the program.
#pragma once

#include <cstdint>
#include <span>

namespace shape_editor::label_font {

[[nodiscard]] std::span<const std::uint8_t> dejavu_sans_mono();

} // namespace shape_editor::label_font
