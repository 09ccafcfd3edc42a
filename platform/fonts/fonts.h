// Our layer over the font and text libraries: FreeType faces parsed from borrowed bytes (by index in
// a collection) with their metrics, OS/2 classes, style flags, variation axes and glyph outlines;
// HarfBuzz shaping over the same bytes and variation coordinates, in font units; the first paragraph's
// bidirectional levels and visual runs from FriBidi; line-break opportunities from ICU; installed fonts
// for a character from fontconfig. All
// positions are byte offsets into UTF-8 text. Nothing of the libraries leaks into callers.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fonts {

struct Error {
    std::string message;
};

namespace style {
inline constexpr std::uint8_t REGULAR = 1, ITALIC = 2, BOLD = 4, OBLIQUE = 8, MONOSPACED = 16;
}

struct FaceInfo {
    float ascender = 0, descender = 0; // font units
    std::uint16_t units_per_em = 0;
    std::uint16_t weight = 400;     // OS/2 weight class; 400 without the table, 0 when it is too short
    std::uint8_t width_class = 5;   // OS/2 width class 1..9, else 5
    std::uint8_t style = 0;         // style:: flags
    std::uint32_t face_count = 1;   // faces in the file
};

// Receives an outline in font units, y up.
class OutlineSink {
  public:
    virtual ~OutlineSink() = default;
    virtual void move_to(float x, float y) = 0;
    virtual void line_to(float x, float y) = 0;
    virtual void quad_to(float cx, float cy, float x, float y) = 0;
    virtual void curve_to(float c1x, float c1y, float c2x, float c2y, float x, float y) = 0;
    virtual void close() = 0;
};

struct BoundingBox {
    float x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

struct Axis {
    std::uint32_t tag = 0;
    float minimum = 0, default_value = 0, maximum = 0;
};

enum class Direction : std::uint8_t { LeftToRight, RightToLeft };

// A colour bitmap glyph from the font's strikes, as straight-alpha RGBA rows (top row first); x and y
// place its bottom-left corner relative to the pen, in the strike's pixels.
struct Strike {
    std::uint16_t pixels_per_em = 0;
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// One shaped glyph in font units; `cluster` is the byte offset of its cluster in the shaped text.
struct ShapedGlyph {
    std::uint32_t glyph_id = 0;
    std::uint32_t cluster = 0;
    std::int32_t x_advance = 0, y_advance = 0, x_offset = 0, y_offset = 0;
};

class Face {
  public:
    // The bytes must outlive the face. A face index past the collection's end is an error.
    [[nodiscard]] static std::expected<Face, Error> parse(std::span<const std::uint8_t> bytes, std::uint32_t index);
    Face(Face&&) noexcept;
    Face& operator=(Face&&) noexcept;
    ~Face();

    [[nodiscard]] const FaceInfo& info() const;
    [[nodiscard]] std::vector<Axis> axes() const;
    // Design values per axis tag (at most the face's axes); unknown tags are ignored.
    void set_variations(std::span<const std::pair<std::uint32_t, float>> values);
    // Sets axis i to its design value for normalized coordinate coords[i] (2.14 fixed point).
    void set_normalized_coords(std::span<const std::int16_t> coords);
    // The current normalized coordinates (2.14), one per axis; empty for a face without axes.
    [[nodiscard]] std::vector<std::int16_t> normalized_coords() const;
    // Draws the glyph's outline (with the current variation applied) and answers its bounds; none for
    // a glyph without an outline.
    std::optional<BoundingBox> outline(std::uint16_t glyph, OutlineSink& sink) const;
    // The glyph's colour bitmap from the smallest strike of at least `pixels_per_em` (else the largest);
    // none without one. Bitmaps above 4096 × 4096 pixels are refused.
    [[nodiscard]] std::optional<Strike> strike(std::uint16_t glyph, std::uint16_t pixels_per_em) const;
    // Whether the face maps the character to a glyph.
    [[nodiscard]] bool has_char(char32_t c) const;
    // The glyph the face maps the character to; 0 without one.
    [[nodiscard]] std::uint32_t glyph_index(char32_t c) const;
    // Shapes text (UTF-8) in a direction with no features.
    [[nodiscard]] std::vector<ShapedGlyph> shape(std::string_view text, Direction direction) const;

  private:
    struct State;
    explicit Face(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The direction a paragraph is laid out in: given, or that of its first strong character
// (left to right when it has none).
enum class BaseDirection : std::uint8_t { LeftToRight, RightToLeft, FirstStrong };

// The first paragraph of a text: up to and including its first paragraph separator.
struct Paragraph {
    std::size_t end = 0;                // byte length of the paragraph
    std::uint8_t base_level = 0;        // 1 for a right-to-left paragraph
    std::vector<std::uint8_t> levels;   // embedding level of every byte of the paragraph
    struct Run {
        std::size_t start = 0, end = 0; // bytes
        std::uint8_t level = 0;
    };
    std::vector<Run> visual_runs;       // runs of one level, in visual order
};
// None for an empty text.
[[nodiscard]] std::optional<Paragraph> first_paragraph(std::string_view text,
                                                       BaseDirection base = BaseDirection::LeftToRight);
// The visual runs of bytes [start, end) of the paragraph of `text` when they show as one row of it:
// ordered by the paragraph's levels, the blanks that end the row at the paragraph's own level.
[[nodiscard]] std::vector<Paragraph::Run> row_runs(std::string_view text, const Paragraph& paragraph,
                                                   std::size_t start, std::size_t end);
// Whether `c` is a strong right-to-left (true) or left-to-right (false) character; none for weak
// and neutral ones.
[[nodiscard]] std::optional<bool> strong_right_to_left(char32_t c);
// Whether the first strong character of the text's first paragraph is right to left.
[[nodiscard]] bool starts_right_to_left(std::string_view text);
// Where the first paragraph ends (after its separator), found without the bidi algorithm, and whether
// it holds nothing at or above U+0590, so that it is all left-to-right at level 0.
struct ParagraphExtent {
    std::size_t end = 0;
    bool left_to_right_only = true;
};
[[nodiscard]] ParagraphExtent first_paragraph_extent(std::string_view text);

// An installed font file (and face in it) that has a glyph for `c`: the first in fontconfig's order
// for `family` (a family or a generic name such as "sans-serif" or "monospace") whose character set
// holds it. Colour bitmap fonts are skipped unless `colour` allows them, so that callers drawing
// coverage masks get outlines. None when no installed font has the character. Answers are kept for
// the process; any thread may ask.
struct SystemFont {
    std::string file;
    std::uint32_t index = 0;
    bool operator==(const SystemFont&) const = default;
};
[[nodiscard]] std::optional<SystemFont> system_font_for(char32_t c, std::string_view family, bool colour);
// Whether the character shows as an emoji picture by default (regional indicators included).
[[nodiscard]] bool is_emoji_presentation(char32_t c);

// Byte positions where a line may or must break (after the character ending there), the text's end
// included; empty for an empty text.
[[nodiscard]] std::vector<std::size_t> line_break_opportunities(std::string_view text);

} // namespace fonts
