// Two small drawing helpers on the canvas for graph views: `vexel_graph` draws nodes (circles and
// rounded rectangles, flat or gradient, outlined) and the curved edges between their outlines with
// optional arrow heads, and answers hit tests; `simple_vexel_text_rendering` draws a block of lines
// broken to a width, stacked on the baseline, with an optional caret. Neither keeps state.
#pragma once

#include "canvas2d/canvas.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace vexel_graph {

enum class Ports : std::uint8_t { Nearest = 0, Horizontal = 1, Vertical = 2 };

struct NodeShape {
    enum class Kind : std::uint8_t { None = 0, Circle = 1, Rectangle = 2 };
    Kind kind = Kind::None;
    float radius = 0;               // circles
    Ports ports = Ports::Nearest;   // rectangles
    float width = 0, height = 0;    // rectangles
    static NodeShape none() { return {}; }
    static NodeShape circle(float r) { return {Kind::Circle, r, Ports::Nearest, 0, 0}; }
    static NodeShape rectangle(Ports p, float w, float h) { return {Kind::Rectangle, 0, p, w, h}; }
};

struct Endpoint {
    NodeShape shape{};
    std::array<float, 2> center{};
    [[nodiscard]] bool contains(float x, float y) const;
    // Whether the outline overlaps the box with corners a and b (any order).
    [[nodiscard]] bool intersects(std::array<float, 2> a, std::array<float, 2> b) const;
};

struct NodeStyle {
    bool gradient = false;
    vexel_g::Color inner_color{};
    vexel_g::Color fill_color{};
    vexel_g::Color outline_color{};
    float outline_width = 1;
    float corner_radius = 0;
};

struct EdgeStyle {
    bool arrow = false;
    float arrow_size = 8;
    vexel_g::Color color{};
    float line_width = 1;
    float bend = 0;
};

struct BorderPoint {
    std::array<float, 2> offset{};
    std::array<float, 2> normal{};
};
// The outline point in direction (dx, dy) as an offset from the centre, and the outline's normal there.
[[nodiscard]] BorderPoint border_offset(const NodeShape& shape, float dx, float dy);

void draw_node(vexel_g::Canvas& canvas, const Endpoint& endpoint, const NodeStyle& style);
void draw_edge(vexel_g::Canvas& canvas, const Endpoint& source, const Endpoint& target, const EdgeStyle& style);

} // namespace vexel_graph

namespace simple_vexel_text_rendering {

struct TextCursor {
    std::size_t offset = 0; // byte offset into the whole text, on a character boundary
    float width = 1;
};

// Draws the lines of `text` that fit `max_width` (at most `max_lines`) and answers how many it drew.
std::size_t render_text(std::string_view text, const vexel_g::Paint& paint, const vexel_g::text::TextSettings& settings,
                        std::optional<TextCursor> cursor, float x, float y, float max_width, float line_height,
                        std::optional<std::size_t> max_lines, vexel_g::Canvas& canvas);

} // namespace simple_vexel_text_rendering
