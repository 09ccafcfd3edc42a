// Private to platform/gui: the font atlas of a context.
#pragma once

#include "base/files.h"
#include "platform/fonts/line.h"
#include "platform/gui/context.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

struct ImFontAtlas;

namespace gui {

// One glyph the atlas gained after its fonts were chosen: an icon above U+FFFF at its Private Use Area
// slot, or a character of the basic plane that the atlas's own fonts lack, rasterised by us from an
// installed font that has it.
struct AddedGlyph {
    int role = 0;
    char32_t code = 0;
    int rect = -1;
    int width = 0, height = 0;
    int left = 0, top = 0;
    float advance = 0;
    std::vector<unsigned char> pixels; // width × height coverage
    std::vector<std::uint32_t> colour; // width × height straight-alpha IM_COL32 pixels for a colour glyph (emoji)
};

struct FontSet {
    bool builtin = true;
    std::vector<std::pair<std::string, base::MappedFile>> files; // by path; the atlas's fonts point into them
    ImFont* fonts[4] = {};
    float sizes[4] = {};
    float ems[4] = {};                   // the main font's em in pixels, which added glyphs take
    float lifts[4] = {};                 // pixels every glyph is raised by so that descenders stay in the line
    std::vector<std::string> icon_files; // fonts searched first for astral glyphs, in order
    std::string main_files[2];           // sans and monospace, which shaped lines start from
    std::unique_ptr<fonts::LineShaper> shapers[2]; // made when a line first needs one
    std::shared_ptr<void> shown_lines;             // shaped_text.cpp's lines as drawn, by font
    std::vector<AddedGlyph> added;
    bool colour = false; // a colour glyph was added: the atlas is built and drawn as RGBA from then on
    std::vector<char32_t> wanted;             // asked for, not yet rasterised
    std::unordered_set<char32_t> unavailable; // no installed font has them, or the atlas is full
    // Room for glyphs asked for later, left empty by the last build: below its packing, or the spare
    // rectangle a rebuild reserves. Glyphs are put there on shelves, so that only their own pixels go
    // to the GPU. `x`, `y` are where the next one goes on the current shelf, `shelf` the tallest on
    // it so far; `left`, `right` and `bottom` bound the room.
    struct Room {
        int x = 0, y = 0, shelf = 0;
        int left = 0, right = 0, bottom = 0;
    } room;
    int spare_rect = -1;             // the rebuilds' reserved rectangle in the atlas, once there is one
    std::vector<AtlasPatch> patches; // placed since the renderer last took them
};

enum class AtlasChange : std::uint8_t { None, Patched, Rebuilt };

[[nodiscard]] std::expected<std::unique_ptr<FontSet>, GuiError> load_fonts(ImFontAtlas& atlas, FontSource source);
// Rasterises the wanted glyphs and places them into the room the atlas has left, or rebuilds the
// whole atlas (with room to spare for later ones) when they do not all fit.
[[nodiscard]] std::expected<AtlasChange, GuiError> add_wanted_glyphs(FontSet& fonts, ImFontAtlas& atlas);
// The atlas slot of a character: itself in the basic plane, its Private Use Area slot above it; none
// for characters that cannot be drawn (controls, surrogates, the slots themselves).
[[nodiscard]] std::optional<char32_t> atlas_slot(char32_t c);

// Builds the atlas again from its fonts and glyphs when its own copy of its pixels was released.
[[nodiscard]] std::expected<void, GuiError> restore_pixels(FontSet& fonts, ImFontAtlas& atlas);

namespace detail {
// Context::want_glyph on the current ImGui context, when it is one of ours.
void want_glyph_in_current_context(char32_t c);
// display_text's line when it needs shaping and the current context has system fonts to shape it.
[[nodiscard]] std::optional<std::string> shaped_display_line(std::string_view line);
} // namespace detail

} // namespace gui
