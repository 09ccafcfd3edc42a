#include "story_graph/braidline_editor/builtin_font.h"

// The font file is assembled into read-only data at build time; the build passes its path.
#ifndef BRAIDLINE_FONT_FILE
#error "BRAIDLINE_FONT_FILE must name the DejaVu Sans file"
#endif

asm(".section .rodata\n"
    ".balign 16\n"
    "braidline_dejavu_sans_begin:\n"
    ".incbin \"" BRAIDLINE_FONT_FILE "\"\n"
    "braidline_dejavu_sans_end:\n"
    ".previous\n");

extern "C" const std::uint8_t braidline_dejavu_sans_begin[];
extern "C" const std::uint8_t braidline_dejavu_sans_end[];

namespace braidline_editor::builtin_font {

std::span<const std::uint8_t> dejavu_sans() {
    return {braidline_dejavu_sans_begin, braidline_dejavu_sans_end};
}

} // namespace braidline_editor::builtin_font
