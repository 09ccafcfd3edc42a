// Private to platform/gui: the font atlas of a context.
#pragma once

#include "base/files.h"
#include "platform/gui/context.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

struct ImFontAtlas;

namespace gui {

// One glyph above U+FFFF, rasterised by us and placed in the atlas at its Private Use Area slot.
struct IconGlyph {
    int role = 0;
    char32_t astral = 0;
    int rect = -1;
    int width = 0, height = 0;
    int left = 0, top = 0;
    float advance = 0;
    std::vector<unsigned char> pixels; // width × height coverage
};

struct FontSet {
    bool builtin = true;
    std::vector<std::pair<std::string, base::MappedFile>> files; // by path; the atlas's fonts point into them
    ImFont* fonts[4] = {};
    float sizes[4] = {};
    std::vector<std::string> icon_files; // fonts searched for astral glyphs, in order
    std::vector<IconGlyph> icons;
    std::vector<char32_t> wanted;      // asked for, not yet rasterised
    std::vector<char32_t> unavailable; // no icon font has them
    // Rows the last build left empty below its packing: glyphs asked for later are put there on
    // shelves, so that only their own pixels go to the GPU. `x`, `y` are where the next one goes
    // on the current shelf, `shelf` the tallest on it so far.
    struct Room {
        int x = 0, y = 0, shelf = 0;
    } room;
    std::vector<AtlasPatch> patches; // placed since the renderer last took them
};

enum class AtlasChange : std::uint8_t { None, Patched, Rebuilt };

[[nodiscard]] std::expected<std::unique_ptr<FontSet>, GuiError> load_fonts(ImFontAtlas& atlas, FontSource source);
// Rasterises the wanted glyphs and places them into the room the atlas has left, or rebuilds the
// whole atlas when they do not all fit.
[[nodiscard]] std::expected<AtlasChange, GuiError> add_wanted_icons(FontSet& fonts, ImFontAtlas& atlas);

// Builds the atlas again from its fonts and glyphs when its own copy of its pixels was released.
[[nodiscard]] std::expected<void, GuiError> restore_pixels(FontSet& fonts, ImFontAtlas& atlas);

namespace detail {
// Context::want_glyph on the current ImGui context, when it is one of ours.
void want_glyph_in_current_context(char32_t astral);
} // namespace detail

} // namespace gui
