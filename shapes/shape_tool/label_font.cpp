/*
 * Embeds at build time the font file that SHAPE_LABEL_FONT_FILE names, and hands out its bytes as
 * a read-only span.
 */
#include "shapes/shape_tool/label_font.h"

#include "base/embedded_file.h"

#ifndef SHAPE_LABEL_FONT_FILE
#error "SHAPE_LABEL_FONT_FILE must name the DejaVu Sans Mono file"
#endif

BASE_EMBED_FILE(shape_label_font, SHAPE_LABEL_FONT_FILE);

namespace shape_editor::label_font {

std::span<const std::uint8_t> dejavu_sans_mono() { return BASE_EMBEDDED_BYTES(shape_label_font); }

} // namespace shape_editor::label_font
