/*
 * Turns a shape path and its resolved point positions into what a canvas needs: an outline, a
 * paint and stroke settings, plus a test of whether the drawing can show in a view. build_path
 * looks up the indices of each command and gives no outline at all when one is out of range.
 * reach_of bounds the same commands with a box, reaches carries that box through the view's
 * transform, and may_reach joins the two. Where no bound can be worked out the answer is that the
 * path may show, which costs at most a needless draw.
 */
#include "shapes/render/render.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
#include <variant>

namespace vexel_shapes::render {

namespace {

// There is no default label, so a compiler can warn when an enumerator is added; a value outside
// the three ends up as Butt.
vexel_g::LineCap cap_of(game_shapes::LineCap cap) {
    switch (cap) {
    case game_shapes::LineCap::Butt: return vexel_g::LineCap::Butt;
    case game_shapes::LineCap::Round: return vexel_g::LineCap::Round;
    case game_shapes::LineCap::Square: return vexel_g::LineCap::Square;
    }
    return vexel_g::LineCap::Butt;
}

vexel_g::LineJoin join_of(game_shapes::LineJoin join) {
    switch (join) {
    case game_shapes::LineJoin::Miter: return vexel_g::LineJoin::Miter;
    case game_shapes::LineJoin::Round: return vexel_g::LineJoin::Round;
    case game_shapes::LineJoin::Bevel: return vexel_g::LineJoin::Bevel;
    }
    return vexel_g::LineJoin::Miter;
}

} // namespace

std::optional<vexel_g::Path> build_path(const game_shapes::ShapePath& path, std::span<const Vector> positions) {
    using C = game_shapes::Command;
    vexel_g::Path out;
    Vector last{0, 0}; // the origin before the first command
    // The lookup cannot end the function from inside the visitor, so it clears this flag and hands
    // out (0, 0). The loop tests the flag after each command and drops the outline built so far.
    bool valid = true;
    auto at = [&](std::size_t i) -> Vector {
        if (i >= positions.size()) {
            valid = false;
            return {};
        }
        return positions[i];
    };
    for (const game_shapes::Command& command : path.commands) {
        std::visit(
            [&](const auto& step) {
                using T = std::decay_t<decltype(step)>;
                if constexpr (std::is_same_v<T, C::Move>) {
                    last = at(step.to);
                    out.move_to(last.x, last.y);
                } else if constexpr (std::is_same_v<T, C::Line>) {
                    last = at(step.to);
                    out.line_to(last.x, last.y);
                } else if constexpr (std::is_same_v<T, C::Quad>) {
                    // Raised to the cubic through the same curve.
                    const Vector c = at(step.control), a = at(step.to);
                    // Each cubic control lies two thirds of the way from an end of the curve to
                    // the quad's control: from (0, 0) to (6, 0) with control (3, 6) they are (2,
                    // 4) and (4, 4).
                    const vexel_g::Path::P c1{last.x + (c.x - last.x) * 2.0f / 3.0f, last.y + (c.y - last.y) * 2.0f / 3.0f};
                    const vexel_g::Path::P c2{a.x + (c.x - a.x) * 2.0f / 3.0f, a.y + (c.y - a.y) * 2.0f / 3.0f};
                    out.cubic_to(c1, c2, {a.x, a.y});
                    last = a;
                } else if constexpr (std::is_same_v<T, C::Cubic>) {
                    const Vector c1 = at(step.control1), c2 = at(step.control2), a = at(step.to);
                    out.cubic_to({c1.x, c1.y}, {c2.x, c2.y}, {a.x, a.y});
                    last = a;
                } else {
                    // Leaves `last` as it is, so a quad that follows is raised from the end point
                    // reached before the close.
                    out.close();
                }
            },
            command.step);
        if (!valid) return std::nullopt;
    }
    return out;
}

Reach reach_of(const game_shapes::ShapePath& path, std::span<const Vector> positions) {
    // Tested before the points, so an undrawn path reaches nowhere even when it names a point
    // beyond the positions.
    if (!path.fill && !path.stroke) return {};
    // Starts inside out: the first point replaces both ends, and without one x0 stays above x1,
    // which marks the box as empty.
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    bool known = true;
    auto take = [&](std::size_t i) {
        if (i >= positions.size()) {
            known = false;
            return;
        }
        const Vector p = positions[i];
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        // std::min and std::max can drop a NaN, so the box alone would not show it. Once cleared,
        // the flag stays cleared.
        known = known && std::isfinite(p.x) && std::isfinite(p.y);
    };
    // The first command is special: a later one starts from a point that is already in the box.
    for (std::size_t c = 0; c < path.commands.size(); ++c) {
        using C = game_shapes::Command;
        const auto& step = path.commands[c].step;
        // Drawing starts from the origin until the first move.
        if (c == 0 && !std::holds_alternative<C::Move>(step))
            x0 = std::min(x0, 0.0f), y0 = std::min(y0, 0.0f), x1 = std::max(x1, 0.0f), y1 = std::max(y1, 0.0f);
        std::visit(
            [&](const auto& s) {
                using T = std::decay_t<decltype(s)>;
                // A close matches no branch, as its line joins points already in the box.
                if constexpr (std::is_same_v<T, C::Move> || std::is_same_v<T, C::Line>) {
                    take(s.to);
                } else if constexpr (std::is_same_v<T, C::Quad>) {
                    take(s.control), take(s.to);
                } else if constexpr (std::is_same_v<T, C::Cubic>) {
                    take(s.control1), take(s.control2), take(s.to);
                }
            },
            step);
    }
    // Must come before the empty test: if all the points are missing the box is empty too, yet the
    // path counts as reaching anywhere.
    if (!known) return {Reach::Kind::Anywhere};
    if (x0 > x1) return {}; // no point: nothing drawn
    // A miter join reaches at most the miter limit times half the width; caps reach less.
    const float reach = path.stroke ? std::abs(path.stroke->width) * 0.5f * stroke_settings(*path.stroke).miter_limit : 0.0f;
    // Also catches a finite width so large that the product overflows. With the limit of 10, a
    // width of 4 widens the box by 4 · 0.5 · 10 = 20 on each side.
    if (!std::isfinite(reach)) return {Reach::Kind::Anywhere};
    return {Reach::Kind::Box, x0 - reach, y0 - reach, x1 + reach, y1 + reach};
}

bool reaches(const Reach& reach, const View& view) {
    if (reach.kind != Reach::Kind::Box) return reach.kind == Reach::Kind::Anywhere;
    // All four corners are mapped, because a turn or a flip can make any of them the outermost.
    // The upright box around them may be larger than the reach, which errs towards drawing.
    float t0 = INFINITY, u0 = INFINITY, t1 = -INFINITY, u1 = -INFINITY;
    for (const auto& [x, y] : {std::pair{reach.x0, reach.y0}, std::pair{reach.x1, reach.y0}, std::pair{reach.x0, reach.y1},
                               std::pair{reach.x1, reach.y1}}) {
        const auto [t, u] = view.to_target.apply(x, y);
        // Finite corners can still overflow in the transform.
        if (!std::isfinite(t) || !std::isfinite(u)) return true;
        t0 = std::min(t0, t), u0 = std::min(u0, u), t1 = std::max(t1, t), u1 = std::max(u1, u);
    }
    // Anti-aliasing spreads an edge about a pixel past it.
    constexpr float fringe = 2.0f;
    // A box that ends exactly on the fringe still counts: on a target 100 wide, a left side at 102
    // reaches and one at 102.5 does not.
    return !(t1 < -fringe || t0 > view.width + fringe || u1 < -fringe || u0 > view.height + fringe);
}

bool may_reach(const game_shapes::ShapePath& path, std::span<const Vector> positions, const View& view) {
    return reaches(reach_of(path, positions), view);
}

vexel_g::Paint paint_of(const game_shapes::Color& color) {
    return vexel_g::Paint::color(vexel_g::Color::rgba8(color.r, color.g, color.b, color.a));
}

vexel_g::StrokeSettings stroke_settings(const game_shapes::Stroke& stroke) {
    vexel_g::StrokeSettings settings;
    // reach_of reads the limit from these settings, so the bound follows the value used for
    // drawing.
    settings.miter_limit = 10.0f;
    settings.width = stroke.width;
    settings.start_cap = cap_of(stroke.cap_start);
    settings.end_cap = cap_of(stroke.cap_end);
    settings.join = join_of(stroke.join);
    return settings;
}

} // namespace vexel_shapes::render
