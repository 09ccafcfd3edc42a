#include "shapes/shape_tool/label_font.h"

// The font file is assembled into read-only data at build time; the build passes its path.
#ifndef SHAPE_LABEL_FONT_FILE
#error "SHAPE_LABEL_FONT_FILE must name the DejaVu Sans Mono file"
#endif

asm(".section .rodata\n"
    ".balign 16\n"
    "shape_label_font_begin:\n"
    ".incbin \"" SHAPE_LABEL_FONT_FILE "\"\n"
    "shape_label_font_end:\n"
    ".previous\n");

extern "C" const std::uint8_t shape_label_font_begin[];
extern "C" const std::uint8_t shape_label_font_end[];

namespace shape_editor::label_font {

std::span<const std::uint8_t> dejavu_sans_mono() { return {shape_label_font_begin, shape_label_font_end}; }

} // namespace shape_editor::label_font
