/*
 * Draws graph nodes and the curved edges between them, tests points and boxes against node shapes,
 * and lays out broken text with a caret. An edge asks border_offset for the point and normal at
 * each shape's outline, sets its control points along those normals, and gives up before building
 * a path when both the curve and its arrow head miss the target. Shapes and edges are worked out
 * in the canvas's untransformed coordinates; only the view test applies the current transform
 * itself.
 */
#include "canvas2d/graph.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <span>

namespace vexel_graph {

using vexel_g::Paint;
using vexel_g::Path;
using vexel_g::StrokeSettings;

namespace {

constexpr float eps = std::numeric_limits<float>::epsilon();

StrokeSettings stroke_of(float width) {
    return {10.0f, width, vexel_g::LineCap::Butt, vexel_g::LineCap::Butt, vexel_g::LineJoin::Miter, true};
}

using P = std::array<float, 2>;

// Only bounds the culling below, which keeps a pixel of margin, so a plain square root serves.
float distance_to_segment(P p, P a, P b) {
    const float dx = b[0] - a[0], dy = b[1] - a[1], l2 = dx * dx + dy * dy;
    // A segment of zero length would divide by zero, so it counts as the point a.
    const float t = l2 > 0 ? std::clamp(((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / l2, 0.0f, 1.0f) : 0.0f;
    const float ex = p[0] - (a[0] + t * dx), ey = p[1] - (a[1] + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

// Whether segment a-b meets the box [lo, hi] (clipping the segment's parameter range to each slab).
// Unordered input (NaN) counts as meeting, so nothing is dropped on a doubt.
bool segment_meets_box(P a, P b, P lo, P hi) {
    // The part of the segment still inside is t0 to t1. For a (-10, 5), b (10, 5) and a box from 0
    // to 8 both ways, the x slabs leave 0.5 to 0.9 and the y slabs leave that alone, so they meet.
    float t0 = 0, t1 = 1;
    auto clip = [&](float p, float q) { // keeps the t with p * t <= q
        // Parallel to this slab: q's sign alone tells whether the segment lies inside. The negated
        // test lets NaN through, as do the comparisons below, which are false for NaN.
        if (p == 0) return !(q < 0);
        const float t = q / p;
        if (p < 0) {
            if (t > t1) return false;
            t0 = std::max(t0, t);
        } else {
            if (t < t0) return false;
            t1 = std::min(t1, t);
        }
        return true;
    };
    const float dx = b[0] - a[0], dy = b[1] - a[1];
    return clip(-dx, a[0] - lo[0]) && clip(dx, hi[0] - a[0]) && clip(-dy, a[1] - lo[1]) &&
           clip(dy, hi[1] - a[1]);
}

// The canvas drops a path whose flattened outline lies wholly outside its target, but only after
// building and flattening it: a graph zoomed in has most of its edges out of view. A curve lies in
// the hull of its control points, so within the largest distance of those from its chord; this
// says no only where the canvas would drop the path too.
bool curve_out_of_view(const vexel_g::Canvas& canvas, std::span<const P> controls, P from, P to) {
    const auto& t = canvas.state().transform;
    const P a = t.apply(from[0], from[1]), b = t.apply(to[0], to[1]);
    // Measured after the transform, in the units of the canvas's width and height. With the chord
    // on x = -30 and a control point 20 away, reach is 21, so the box starts at x = -21 and the
    // curve is out of view.
    float reach = 1;
    for (const P& c : controls)
        reach = std::max(reach, distance_to_segment(t.apply(c[0], c[1]), a, b) + 1);
    const auto w = static_cast<float>(canvas.width()), h = static_cast<float>(canvas.height());
    return !segment_meets_box(a, b, {-reach, -reach}, {w + reach, h + reach});
}

} // namespace

// Points on the border count as inside, and a shape of kind None holds no point. Only the shape's
// own size matters: corner radius and outline width belong to NodeStyle and don't enter.
bool Endpoint::contains(float x, float y) const {
    const float dx = x - center[0], dy = y - center[1];
    switch (shape.kind) {
    case NodeShape::Kind::Circle:
        return shape.radius >= std::hypot(dx, dy);
    case NodeShape::Kind::Rectangle:
        return shape.width >= 2 * std::abs(dx) && shape.height >= 2 * std::abs(dy);
    case NodeShape::Kind::None:
        break;
    }
    return false;
}

// Touching counts, and so does a box lying wholly inside the shape.
bool Endpoint::intersects(std::array<float, 2> a, std::array<float, 2> b) const {
    const float lo_x = std::min(a[0], b[0]), hi_x = std::max(a[0], b[0]);
    const float lo_y = std::min(a[1], b[1]), hi_y = std::max(a[1], b[1]);
    const auto [cx, cy] = center;
    switch (shape.kind) {
    case NodeShape::Kind::Circle: {
        // The box's nearest point to the centre, which is the centre itself when the box holds it.
        // For radius 5 at (0, 0) and corners (3, 4) and (10, 10) it is (3, 4), at distance 5, so
        // they touch.
        const float px = std::clamp(cx, lo_x, hi_x), py = std::clamp(cy, lo_y, hi_y);
        return std::hypot(cx - px, cy - py) <= shape.radius;
    }
    case NodeShape::Kind::Rectangle: {
        const float hw = shape.width / 2, hh = shape.height / 2;
        return hi_x >= cx - hw && lo_x <= cx + hw && lo_y <= cy + hh && hi_y >= cy - hh;
    }
    case NodeShape::Kind::None:
        break;
    }
    return false;
}

// The direction must not be zero, since it is divided by its length; draw_edge returns before
// calling when the centres coincide.
BorderPoint border_offset(const NodeShape& shape, float dx, float dy) {
    const float len = std::hypot(dx, dy);
    const std::array<float, 2> u{dx / len, dy / len};
    switch (shape.kind) {
    case NodeShape::Kind::None:
        return {{0, 0}, u};
    case NodeShape::Kind::Circle:
        return {{shape.radius * u[0], shape.radius * u[1]}, u};
    case NodeShape::Kind::Rectangle:
        break;
    }
    const float w = shape.width, h = shape.height;
    switch (shape.ports) {
    case Ports::Nearest: {
        // True when the other centre lies further beyond the left or right side than beyond the
        // top or bottom. This also keeps the divisor above |dy|, so k stays between -1 and 1 and
        // the point on its side. For w 40, h 20 and direction (50, 20), k is 0.5 and the offset
        // (20, 5).
        if (2 * std::abs(dx) + h > 2 * std::abs(dy) + w) {
            const float k = dy / (std::abs(dx) + (h - w) / 2);
            const float s = dx > 0 ? 1.0f : -1.0f;
            // The cubed k keeps the normal nearly square to the side until close to a corner,
            // where it turns to the diagonal. Both branches reach the same diagonal there, so the
            // normal doesn't jump as a node moves round. Dividing by n makes it unit length.
            const float n = std::sqrt(1 + k * k * k * k * k * k);
            return {{s * w / 2, h * k / 2}, {s / n, k * k * k / n}};
        }
        const float k = dx / (std::abs(dy) + (w - h) / 2);
        const float s = dy > 0 ? 1.0f : -1.0f;
        const float n = std::sqrt(1 + k * k * k * k * k * k);
        return {{w * k / 2, s * h / 2}, {k * k * k / n, s / n}};
    }
    case Ports::Horizontal: {
        // The port is on the right side whatever the sign of dx; atan keeps its height within the
        // side, and a larger dx draws it towards the middle. For h 20 and direction (8, 20), c is
        // 2, atan(1) is a quarter of pi, and the port sits 5 from the centre line.
        const float c = std::max(std::cbrt(dx), 1.0f);
        return {{w / 2, h * std::atan(2 * dy / h / c) / std::numbers::pi_v<float>}, {1, 0}};
    }
    case Ports::Vertical: {
        // The same with the axes swapped: the port stays on the side of positive y.
        const float c = std::max(std::cbrt(dy), 1.0f);
        return {{w * std::atan(2 * dx / w / c) / std::numbers::pi_v<float>, h / 2}, {0, 1}};
    }
    }
    return {{0, 0}, u};
}

void draw_edge(vexel_g::Canvas& canvas, const Endpoint& source, const Endpoint& target, const EdgeStyle& style) {
    const auto [ax, ay] = source.center;
    const auto [bx, by] = target.center;
    const float dx = bx - ax, dy = by - ay;
    if (std::hypot(dx, dy) < eps) return;
    // Both ends get the direction from source to target. The target's offset is subtracted below,
    // which mirrors it through the centre to the facing side: with horizontal ports an edge leaves
    // on the right and enters on the left.
    const BorderPoint s = border_offset(source.shape, dx, dy), t = border_offset(target.shape, dx, dy);
    const bool has_source = source.shape.kind != NodeShape::Kind::None;
    const bool has_target = target.shape.kind != NodeShape::Kind::None;
    const float p0x = has_source ? ax + s.offset[0] : ax, p0y = has_source ? ay + s.offset[1] : ay;
    const float p1x = has_target ? bx - t.offset[0] : bx, p1y = has_target ? by - t.offset[1] : by;
    const float vx = p1x - p0x, vy = p1y - p0y, l = std::hypot(vx, vy);
    if (l < eps) return;
    // The bend is square to the chord: for a chord along positive x, a bend of 10 shifts the
    // control points by (0, -10). Swapping the ends flips it, so edges running both ways with the
    // same bend part to opposite sides.
    const float bendx = style.bend * vy / l, bendy = style.bend * -vx / l;
    // A third of the chord along each normal: from (0, 0) to (90, 0) with normals along x and no
    // bend, the control points are (30, 0) and (60, 0), a straight line.
    const Path::P c1{p0x + s.normal[0] * l / 3 + bendx, p0y + s.normal[1] * l / 3 + bendy};
    const Path::P c2{p1x - t.normal[0] * l / 3 + bendx, p1y - t.normal[1] * l / 3 + bendy};
    const Path::P m{p0x + vx / 2 + bendx, p0y + vy / 2 + bendy};
    // The last control point before the end, which sets the direction the edge arrives in and so
    // the way the arrow head points.
    const Path::P q = has_target ? c2 : has_source ? c1 : m;
    float tx = p1x - q[0], ty = p1y - q[1];
    const float tl = std::hypot(tx, ty);
    tx /= tl;
    ty /= tl;
    // With an arrow of size 8 the line stops 4 short of the tip, while the head's base is 8 back,
    // so they overlap and the butt end doesn't cover the point. As e lies on the line from q to
    // the tip, the arrival direction is kept.
    const Path::P e = style.arrow ? Path::P{p1x - tx * style.arrow_size / 2, p1y - ty * style.arrow_size / 2}
                                  : Path::P{p1x, p1y};
    const float sz = style.arrow_size;
    const float gx = p1x - sz * tx, gy = p1y - sz * ty;
    const float px = sz / 2 * ty, py = sz / 2 * -tx;
    // With one shape or none the curve has a single control point, which then fills both places.
    const std::array<P, 2> controls{has_source ? c1 : q, has_target ? c2 : q};
    const std::array<P, 2> head_corners{P{gx + px, gy + py}, P{gx - px, gy - py}};
    // The head is tested apart from the curve, because its corners can reach into view when the
    // line does not.
    if (curve_out_of_view(canvas, controls, {p0x, p0y}, e) &&
        (!style.arrow || curve_out_of_view(canvas, head_corners, {p1x, p1y}, {gx, gy})))
        return;
    Path path;
    path.reserve(2, 4);
    path.move_to(p0x, p0y);
    if (has_source && has_target) path.cubic_to(c1, c2, e);
    else if (has_source) path.quad_to(c1, e);
    else if (has_target) path.quad_to(c2, e);
    else path.quad_to(m, e);
    const Paint paint = Paint::color(style.color);
    canvas.stroke_path(path, paint, stroke_of(style.line_width));
    if (style.arrow) {
        Path head;
        head.reserve(4, 3);
        head.move_to(p1x, p1y);
        head.line_to(gx + px, gy + py);
        head.line_to(gx - px, gy - py);
        head.close();
        canvas.fill_path(head, paint);
    }
}

void draw_node(vexel_g::Canvas& canvas, const Endpoint& endpoint, const NodeStyle& style) {
    const auto [cx, cy] = endpoint.center;
    const vexel_g::TwoStop stops{style.inner_color, style.fill_color};
    Path path;
    Paint fill = Paint::color(style.fill_color);
    if (endpoint.shape.kind == NodeShape::Kind::Circle) {
        const float r = endpoint.shape.radius;
        path = Path::ellipse({cx, cy}, {r, r});
        // The inner colour belongs to radius r / 2 and the fill colour to the rim.
        if (style.gradient)
            fill = Paint::with_flavor(
                vexel_g::paint::RadialGradient{stops, cx, cy, r / 2, r, vexel_g::Spread::Pad, std::nullopt});
    } else if (endpoint.shape.kind == NodeShape::Kind::Rectangle) {
        const float w = endpoint.shape.width, h = endpoint.shape.height, r = style.corner_radius;
        const float x = cx - w / 2, y = cy - h / 2;
        path = Path::rounded_rect({x, y}, {w, h}, r);
        // The gradient's box is inset by half the corner radius on each side: a 100 by 40 node
        // with radius 8 gets a 92 by 32 box.
        if (style.gradient)
            fill = Paint::with_flavor(vexel_g::paint::BoxGradient{stops, x + r / 2, y + r / 2, w - r, h - r, r / 2, r});
    } else {
        return;
    }
    // The outline goes on last because its stroke straddles the path and would otherwise lose its
    // inner half under the fill.
    canvas.fill_path(path, fill);
    canvas.stroke_path(path, Paint::color(style.outline_color), stroke_of(style.outline_width));
}

} // namespace vexel_graph

namespace simple_vexel_text_rendering {

std::size_t render_text(std::string_view text, const vexel_g::Paint& paint, const vexel_g::text::TextSettings& settings,
                        std::optional<TextCursor> cursor, float x, float y, float max_width, float line_height,
                        std::optional<std::size_t> max_lines, vexel_g::Canvas& canvas) {
    using vexel_g::text::Align;
    using vexel_g::text::Baseline;
    const auto lines = canvas.break_text_vec(max_width, text, settings);
    const std::size_t n = max_lines ? std::min(lines.size(), *max_lines) : lines.size();
    if (n == 0) return 0;
    const float f = settings.text_baseline == Baseline::Top ? 0.0f : settings.text_baseline == Baseline::Bottom ? 1.0f : 0.5f;
    const float a = settings.text_align == Align::Left ? 0.0f : settings.text_align == Align::Center ? 0.5f : 1.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const auto [start, end] = lines[i];
        const std::string_view line = text.substr(start, end - start);
        const float yi = (static_cast<float>(i) - static_cast<float>(n - 1) * f) * line_height + y;
        (void)canvas.draw_text(x, yi, line, paint, settings, {10.0f, 1.0f, vexel_g::LineCap::Butt, vexel_g::LineCap::Butt,
                                                          vexel_g::LineJoin::Miter, true});
        if (!cursor) continue;
        const bool here = (start <= cursor->offset && cursor->offset < end) ||
                          (cursor->offset == end && end == text.size());
        if (!here) continue;
        const auto prefix = canvas.measure_text(x, yi, line.substr(0, cursor->offset - start), settings);
        const auto whole = canvas.measure_text(x, yi, line, settings);
        // Without both widths the caret is left out, but the line is already drawn and still
        // counts.
        if (!prefix || !whole) continue;
        // Takes the line's start back from its anchor: centred at x 100 with width 60 it starts at
        // 70, so a prefix of 20 puts the caret at 90.
        const float caret_x = x + prefix->width - whole->width * a;
        vexel_g::Path caret;
        // One line height tall, split about yi by the same share f: with height 20, Top runs from
        // yi to yi + 20 and Bottom from yi - 20 to yi.
        caret.move_to(caret_x, yi - f * line_height);
        caret.line_to(caret_x, yi - f * line_height + line_height);
        canvas.stroke_path(caret, paint, {10.0f, cursor->width, vexel_g::LineCap::Butt, vexel_g::LineCap::Butt,
                                          vexel_g::LineJoin::Miter, true});
    }
    return n;
}

} // namespace simple_vexel_text_rendering
