/*
 * Embeds the font file named by BRAIDLINE_FONT_FILE when the program is built and hands out its
 * bytes as a read-only span.
 */
#include "story_graph/braidline_editor/builtin_font.h"

#include "base/embedded_file.h"

#ifndef BRAIDLINE_FONT_FILE
#error "BRAIDLINE_FONT_FILE must name the DejaVu Sans file"
#endif

BASE_EMBED_FILE(braidline_dejavu_sans, BRAIDLINE_FONT_FILE);

namespace braidline_editor::builtin_font {

std::span<const std::uint8_t> dejavu_sans() { return BASE_EMBEDDED_BYTES(braidline_dejavu_sans); }

} // namespace braidline_editor::builtin_font
