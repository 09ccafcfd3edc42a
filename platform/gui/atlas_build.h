// Private to platform/gui: a font atlas builder that rasterises each font (a main font and the fonts
// merged into it) on a thread of its own and lays the glyphs out as ImGui's FreeType builder lays them
// out in one pass, so that the atlas holds the same texels, glyphs and texture coordinates.
#pragma once

struct ImFontBuilderIO;

namespace gui {

// The builder for ImFontAtlas::FontBuilderIO. Only while no ImGui context exists: the toolkit's
// allocation counters belong to one thread.
const ImFontBuilderIO* parallel_freetype_builder();

} // namespace gui
