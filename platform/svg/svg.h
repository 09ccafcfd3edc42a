// SVG documents read into a tree a vector canvas can draw: groups with their opacity, paths whose
// points stay in user units beside their absolute transform (the view box included), fill and
// stroke paints (solid colours, linear and radial gradients with their stops, patterns), and text
// already turned into glyph outlines of the font fontconfig picks.
//
// The reader takes XML through libxml2 without network access, entity substitution or DTD loading,
// and never opens another file: references (`use`, gradients, `href`) resolve only inside the
// document. The size of the text, the number of elements (those a `use` copies included), the
// number of path segments they expand to, the nesting depth and the depth of `use` chains are
// capped; a reference cycle is an error.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace svg {

// x' = a x + c y + e, y' = b x + d y + f: columns (a, b), (c, d) and the offset (e, f).
struct Transform {
    float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    // This transform applied after `inner`.
    [[nodiscard]] Transform operator*(const Transform& inner) const;
    [[nodiscard]] std::array<float, 2> apply(float x, float y) const { return {a * x + c * y + e, b * x + d * y + f}; }
    static Transform translate(float x, float y) { return {1, 0, 0, 1, x, y}; }
    static Transform scale(float x, float y) { return {x, 0, 0, y, 0, 0}; }
    friend bool operator==(const Transform&, const Transform&) = default;
};

struct Color {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Color&, const Color&) = default;
};

struct Stop {
    float offset = 0; // 0..1, never below the stop before
    Color color{};
    float opacity = 1;
};

// Gradient coordinates are in the user space of the painted path: a gradient in bounding-box units
// has the box folded into its transform.
// `spreadMethod`: what a gradient shows past its ends.
enum class SpreadMethod : std::uint8_t { Pad, Reflect, Repeat };
struct LinearGradient {
    float x1 = 0, y1 = 0, x2 = 1, y2 = 0;
    Transform transform{};
    std::vector<Stop> stops;
    SpreadMethod spread = SpreadMethod::Pad;
};
struct RadialGradient {
    float cx = 0.5f, cy = 0.5f, r = 0.5f, fx = 0.5f, fy = 0.5f, fr = 0;
    Transform transform{};
    std::vector<Stop> stops;
    SpreadMethod spread = SpreadMethod::Pad;
};
struct Pattern {};

using Paint = std::variant<Color, LinearGradient, RadialGradient, Pattern>;

enum class FillRule : std::uint8_t { NonZero, EvenOdd };
struct Fill {
    Paint paint;
    float opacity = 1;
};
enum class LineCap : std::uint8_t { Butt, Round, Square };
enum class LineJoin : std::uint8_t { Miter, Round, Bevel };
struct Stroke {
    Paint paint;
    float opacity = 1;
    float width = 1;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    float miter_limit = 4;
    // Dash and gap lengths in user units, an even count (an odd list given twice); empty: solid.
    std::vector<float> dashes;
    float dash_offset = 0;
};

struct Segment {
    enum class Kind : std::uint8_t { Move, Line, Quad, Cubic, Close };
    Kind kind = Kind::Move;
    // Move/Line: the point; Quad: control, point; Cubic: control 1, control 2, point.
    std::array<std::array<float, 2>, 3> points{};
};

struct Path {
    std::vector<Segment> segments;
    Transform abs_transform{};
    std::optional<Fill> fill;
    std::optional<Stroke> stroke;
    FillRule fill_rule = FillRule::NonZero;
    FillRule clip_rule = FillRule::NonZero; // inside a clip path
};

struct Node;
struct Group;
// What a group's content passes through on its way to the picture, in this order: its filter, its
// clip path, its mask, then its opacity. The clip and mask groups hold their own absolute transforms.
// A clip path's shapes cut by their geometry alone (paints unused); a mask passes its content's
// luminance times alpha.
// One step of a filter, each taking what the one before it gave (the element's drawing first): a
// Gaussian blur, a shift, or a drop shadow (the picture over its alpha blurred, shifted and
// flooded with a colour).
struct FilterStep {
    enum class Kind : std::uint8_t { Blur, Offset, DropShadow };
    Kind kind = Kind::Blur;
    float std_dev_x = 0, std_dev_y = 0; // Blur, DropShadow; in the group's user units
    float dx = 0, dy = 0;               // Offset, DropShadow
    Color color{};                      // DropShadow
    float opacity = 1;
    Transform abs_transform{}; // of the user units
};
struct Group {
    float opacity = 1;
    Transform abs_transform{};
    std::vector<Node> children;
    std::vector<FilterStep> filter;
    std::shared_ptr<const Group> clip;
    std::shared_ptr<const Group> mask;
    [[nodiscard]] bool needs_layer() const { return opacity < 1 || !filter.empty() || clip || mask; }
};
struct Text {
    Group outlines; // one path per glyph run piece, in the text's paint
};
struct Image {};

struct Node {
    std::variant<Group, Path, Text, Image> value;
};

struct Document {
    float width = 0, height = 0;
    Group root;
};

struct Options {
    std::size_t max_bytes = std::size_t{64} << 20;
    std::size_t max_elements = 1'000'000;
    // Segments of every drawn copy, counted as they are made: a few `use` levels that each copy the
    // level below twice multiply a short text into millions.
    std::size_t max_segments = 2'000'000;
    // Rules tested against elements: a long sheet over many elements asks for their product.
    std::size_t max_selector_tests = 50'000'000;
    int max_depth = 200;
    int max_use_depth = 24;
    bool load_fonts = true; // without fonts text gives no outlines
};

[[nodiscard]] std::expected<Document, std::string> parse(std::string_view text, const Options& options = {});

// Pieces the reader is built from, open for tests.
[[nodiscard]] std::optional<Color> parse_color(std::string_view text);
[[nodiscard]] std::optional<Transform> parse_transform(std::string_view text);
// The path data as segments in its own coordinates (arcs become cubics); parsing stops at the first
// error, keeping what came before it, and as soon as it holds more than `max_segments`.
[[nodiscard]] std::vector<Segment> parse_path_data(std::string_view text,
                                                   std::size_t max_segments = static_cast<std::size_t>(-1));

} // namespace svg
