// Text as ImGui 1.86 can draw it.
//
// Debian's ImGui has 16-bit characters, so code points above U+FFFF (the icons 🎬 🔨 💬 …) cannot
// reach its font atlas. Text keeps its exact UTF-8 everywhere else; just before drawing,
// `display_text` maps each astral code point to a fixed Private Use Area code point whose glyph the
// context rasterised from a symbol font (fonts.cpp). The mapping is fixed, so it needs no context.
// ImGui draws a glyph a character at a time, left to right; a line that needs more (text.h's
// `fonts::needs_shaping`: Arabic, Devanagari, emoji sequences, controls …) is shaped and ordered
// by platform/fonts, and `display_text` hands ImGui its glyphs in visual order: its plain
// characters as themselves and every other glyph at a slot of its own (`shaped_glyph_slot`).
#pragma once

#include "platform/fonts/line.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ImFont;

namespace gui {

// Astral code points with a glyph slot: U+1F000..U+1FAFF (pictographs, emoji, symbols) to
// U+E000..U+EAFF, and U+1D400..U+1D7FF (mathematical letters) to U+EB00..U+EEFF.
[[nodiscard]] std::optional<char32_t> private_use_for(char32_t astral);
[[nodiscard]] std::optional<char32_t> astral_for(char32_t private_use);

// A shaped glyph the atlas draws at a slot of U+EF00..U+F8FF: glyph `glyph` of a font face, with
// its advance and offsets (y up) in ems. Slots are handed out for the life of the program as lines
// are shaped, the same glyph at the same place keeping its slot; when they run out, glyphs show as
// U+FFFD.
struct ShapedGlyphSlot {
    std::string file;
    std::uint32_t index = 0;
    std::uint32_t glyph = 0;
    float advance = 0, x_offset = 0, y_offset = 0;
    bool colour = false;
    bool operator==(const ShapedGlyphSlot&) const = default;
};
[[nodiscard]] std::optional<ShapedGlyphSlot> shaped_glyph_slot(char32_t code);
[[nodiscard]] std::optional<char32_t> slot_for_shaped_glyph(const ShapedGlyphSlot& glyph);

// `utf8` as ImGui draws it in the current font: lines that need shaping come back as their glyphs
// in visual order (when the current context has system fonts), astral code points mapped to their
// Private Use Area slot; others without a slot and invalid bytes become U+FFFD. Text with nothing
// to shape and nothing above U+FFFF comes back unchanged. The current context is asked for the
// glyphs of every character it lacks, so that they show from the next frame.
[[nodiscard]] std::string display_text(std::string_view utf8);

// `utf8` as content rather than interface text (what a program printed): each pictograph the
// interface uses as an icon (fonts::interface_icons) gets a U+FE0F after it, unless a selector
// follows it already, so that it shows as the emoji it is.
[[nodiscard]] std::string as_content(std::string_view utf8);

// One line shaped for a text area that places a caret: what ImGui draws, glyph by glyph in visual
// order with its cluster's bytes and its x in `font`, and the grapheme clusters' boxes.
struct ShownGlyph {
    char32_t shown = 0; // what ImGui draws: a character, a Private Use Area slot or a shaped glyph's slot
    std::uint32_t start = 0, end = 0;
    float x = 0;
};
struct ShownLine {
    std::vector<ShownGlyph> glyphs;
    std::vector<fonts::ClusterBox> boxes;
    std::uint32_t end = 0; // the line's length in bytes
    float width = 0;
    bool right_to_left = false; // a right-to-left paragraph, aligned to the right
};
// Whether the current context shapes lines (it has the system fonts).
[[nodiscard]] bool shapes_lines();
// None when the line draws right a character at a time (and is not asked to run right to left), or
// the current context has no system fonts.
[[nodiscard]] std::optional<ShownLine> shape_line(std::string_view line, ImFont* font,
                                                  fonts::BaseDirection base = fonts::BaseDirection::FirstStrong);

// Bytes [start, end) of `line` shown as a row of it wrapped: ordered by the levels of the whole line's
// paragraph, aligned as it is; offsets count from `start`. The whole line when the row is all of it.
// None when the line draws right a character at a time, or the current context has no system fonts.
[[nodiscard]] std::optional<ShownLine> shape_row(std::string_view line, std::uint32_t start, std::uint32_t end,
                                                 ImFont* font);

// Where `line` (up to its first line feed) wraps at `width` in `font`'s own size, as fonts::wrap_rows
// breaks it over its clusters as shaped (a joined word, a ligature or an emoji sequence as wide as
// drawn): each row's bytes without the blanks its break fell on, where the next starts, and its width.
// None when the line draws right a character at a time.
struct RowBreak {
    std::uint32_t start = 0, end = 0, next = 0;
    float width = 0;
};
[[nodiscard]] std::optional<std::vector<RowBreak>> wrap_breaks(std::string_view line, ImFont* font, float width);

// One line of logical text as ImGui draws it in the current font, ordered in direction `base`.
[[nodiscard]] std::string display_line(std::string_view line, fonts::BaseDirection base);

// A line wrapped into rows, each as ImGui draws it: bytes [start, end) of the line, its width in the
// font's own size.
struct ShownRow {
    std::string shown;
    float width = 0;
    std::uint32_t start = 0, end = 0;
};
struct WrappedLine {
    std::vector<ShownRow> rows;
    bool right_to_left = false; // a right-to-left paragraph: its rows align to the right
};
// `line` (up to its first line feed) wrapped at `width` (in the font's own size): broken in reading
// order (wrap_breaks), then each row ordered by the line's levels (shape_row). None when the line
// draws right a character at a time, as the toolkit wraps it then.
[[nodiscard]] std::optional<WrappedLine> wrap_line(std::string_view line, ImFont* font, float width);

// The most characters one line of a label draws: more never fit on a screen, and ImGui 1.86 indexes
// one text's vertices (four a character) in 16 bits, aborting past 65,536 of them.
inline constexpr std::size_t max_line_chars = 4096;

// `utf8` a character at a time as ImGui holds it in a field: astral code points at their Private
// Use Area slot, others without a slot and invalid bytes as U+FFFD; nothing shaped.
[[nodiscard]] std::string character_text(std::string_view utf8);

// `display_text` with every line cut to `max_line_chars` characters and "…" in place of the rest.
[[nodiscard]] std::string bounded_text(std::string_view utf8);
// The same cut, the text left as it is otherwise (in reading order, not mapped).
[[nodiscard]] std::string bounded_lines(std::string_view utf8);

} // namespace gui
