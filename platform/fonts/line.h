// One line of interface text shaped for drawing a glyph at a time: its bidirectional runs in visual
// order, each cut where the font changes and shaped by HarfBuzz, with grapheme clusters for the
// caret. Latin, Greek, Cyrillic and the symbols draw right a character at a time, so the toolkit
// keeps drawing those itself (`needs_shaping`); a shaped line still hands back its plain characters
// as characters (`LineGlyph::code`), so only joined forms, conjuncts, placed marks and emoji
// sequences become glyphs of their own. Byte offsets index the line's UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/lru.h"

#include "platform/fonts/fonts.h"

namespace fonts {

// Pictographs the interface shows as its icons (tool tabs, buttons): they draw as text, in their
// label's colour, unless a U+FE0F after one asks for the emoji. Every other emoji of U+1F000 and
// above that shows as a picture by default, and every emoji sequence, draws in its own colours.
inline constexpr std::u32string_view interface_icons = U"🎬🔨💬🎵🔊📐👤🎭📖🖼👁🖹🌳🗀🗋🗐🎨🌙📂🗁📁📄🔍💾🗑🔄🔒📋🎮🎲🎤🔀";

// Whether drawing `line` a character at a time, left to right, would show it wrongly: right-to-left
// letters, scripts that join or reorder, combining marks, joiners, variation selectors, emoji
// that show in their own colours, or control characters (which show as control pictures).
[[nodiscard]] bool needs_shaping(std::string_view line);
// Whether the character alone makes a line need it.
[[nodiscard]] bool needs_shaping(char32_t c);

// The control picture (U+2400 block) shown for a C0 control or DEL; none for tab, line feed and
// carriage return, which lay out, and for every other character.
[[nodiscard]] std::optional<char32_t> control_picture(char32_t c);

// Byte offsets where the grapheme clusters of `text` start, then its length; {0} for an empty text.
[[nodiscard]] std::vector<std::uint32_t> grapheme_starts(std::string_view text);

// A font file and face the shaper drew glyphs from.
struct LineFace {
    std::string file;
    std::uint32_t index = 0;
    std::uint16_t units_per_em = 1000;
    bool colour = false; // colour bitmaps (emoji) rather than outlines
};

// One glyph, in visual order. `code` is a character the toolkit draws itself (the line's own, a
// control picture, or an interface icon), else 0 and the glyph is `glyph_id` of face `face`, its
// advance and offsets (y up) in ems.
struct LineGlyph {
    char32_t code = 0;
    std::uint16_t face = 0;
    std::uint32_t glyph_id = 0;
    std::uint32_t start = 0, end = 0; // bytes of the HarfBuzz cluster it belongs to
    float advance = 0, x_offset = 0, y_offset = 0;
    bool right_to_left = false;
};

struct ShapedLine {
    bool right_to_left = false; // a right-to-left paragraph: it runs and aligns from the right
    std::vector<LineGlyph> glyphs;
    std::vector<std::uint32_t> clusters; // grapheme_starts of the line
};

// A grapheme cluster's place on screen once the glyphs have widths: [x0, x1) from the line's left.
struct ClusterBox {
    std::uint32_t start = 0, end = 0;
    float x0 = 0, x1 = 0;
    bool right_to_left = false;
};
// Boxes of the line's clusters in logical order, from the drawn width of each glyph; a glyph that
// covers several clusters (a ligature) is shared out between them in its direction.
[[nodiscard]] std::vector<ClusterBox> cluster_boxes(const ShapedLine& line, std::span<const float> widths);

// The caret's x for byte position `pos` (a cluster start or the line's end): the leading edge of
// the cluster starting there, or the trailing edge of the last one at the end.
[[nodiscard]] float caret_x(const std::vector<ClusterBox>& boxes, std::uint32_t pos);
// The cluster boundary nearest to `x`.
[[nodiscard]] std::uint32_t position_at(const std::vector<ClusterBox>& boxes, std::uint32_t line_end, float x);
// The caret position one cluster to the left or the right on screen of `pos`; none at the line's
// edge in that direction.
[[nodiscard]] std::optional<std::uint32_t> visual_step(const std::vector<ClusterBox>& boxes, std::uint32_t line_end,
                                                       std::uint32_t pos, bool rightward);

// A row of a line wrapped to a width: bytes [start, end) of the line, without the blanks its break
// fell on, and where the next row starts (after those blanks).
struct WrappedRow {
    std::uint32_t start = 0, end = 0, next = 0;
    bool operator==(const WrappedRow&) const = default;
};
// `line` (one line, no line feed) broken into rows in its logical order, before any reordering, so
// that each row holds what comes first in reading order: a row ends at the last line-break
// opportunity whose text fits `width`, blanks at its end not counted; a word alone wider than the
// width is cut between grapheme clusters, a row keeping one cluster at least. `boxes` are the
// line's clusters as drawn (`cluster_boxes`), whose widths are summed. One row for an empty line.
[[nodiscard]] std::vector<WrappedRow> wrap_rows(std::string_view line, const std::vector<ClusterBox>& boxes, float width);

// Shapes lines with a main font and, for characters it lacks, the installed fonts fontconfig ranks
// first for `family`; emoji in colour come from the installed emoji font. Shaped lines are kept
// (the least recently used go past 2,000), so a line drawn every frame is shaped once, and so are
// the pieces of one font they are shaped in, so that an edited line reshapes only what changed.
class LineShaper {
  public:
    LineShaper(std::string main_file, std::string family);
    ~LineShaper();
    LineShaper(const LineShaper&) = delete;
    LineShaper& operator=(const LineShaper&) = delete;

    // The line is cut at its first line feed. Its paragraph runs the way of its first strong
    // character unless `base` says otherwise (a row wrapped from a longer line takes the line's).
    const ShapedLine& shape(std::string_view line, BaseDirection base = BaseDirection::FirstStrong);
    // Bytes [start, end) of `line` (cut at its first line feed) as one row of it wrapped: shaped by
    // itself, but ordered by the levels the whole line's paragraph gives those bytes (its first strong
    // character sets its direction), so that a run of the other direction broken across rows keeps
    // its reading order in each. Offsets count from `start`.
    ShapedLine shape_row(std::string_view line, std::uint32_t start, std::uint32_t end);
    // What shape_row's result depends on: the row's bytes and the levels its line gives them, so
    // that a row kept under it serves again after an edit elsewhere in its line.
    [[nodiscard]] std::string row_key(std::string_view line, std::uint32_t start, std::uint32_t end);
    [[nodiscard]] const LineFace& face(std::uint16_t index) const;

  private:
    struct Loaded;
    std::optional<std::uint16_t> face_for_file(const std::string& file, std::uint32_t index, bool colour);
    std::uint16_t face_of_cluster(std::string_view cluster);
    // The emoji font's face for a cluster starting with `c` (`alone`: the cluster is `c`, perhaps with
    // a selector).
    std::optional<std::uint16_t> emoji_face(char32_t c, bool alone);
    void shape_run(std::string_view line, std::size_t start, std::size_t end, bool rtl, ShapedLine& out);
    // HarfBuzz's glyphs for a piece of one face, kept (the least recently used go past 8,000).
    const std::vector<ShapedGlyph>& shaped_piece(std::uint16_t face, std::string_view text, bool rtl);

    std::string family_;
    std::vector<std::unique_ptr<Loaded>> faces_;
    std::unordered_map<char32_t, std::uint16_t> face_of_char_;
    std::unordered_map<char32_t, std::optional<std::uint16_t>> emoji_face_of_char_;
    // The paragraph of a line, in the direction of its first strong character, kept for the last few
    // lines: a line and its rows are shaped one after another, and a screen of rows comes from a few.
    const std::optional<Paragraph>& paragraph_of(std::string_view line);
    std::list<std::pair<std::string, std::optional<Paragraph>>> paragraphs_;
    base::Lru<std::vector<ShapedGlyph>> pieces_;
    base::Lru<ShapedLine> lines_;
};

} // namespace fonts
