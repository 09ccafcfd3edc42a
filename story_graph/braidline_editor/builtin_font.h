// The tool's built-in font (DejaVu Sans Book), carried inside the program.
#pragma once

#include <cstdint>
#include <span>

namespace braidline_editor::builtin_font {

[[nodiscard]] std::span<const std::uint8_t> dejavu_sans();

} // namespace braidline_editor::builtin_font
