#include "shapes/render/render.h"

#include <type_traits>
#include <variant>

namespace vexel_shapes::render {

namespace {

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
                    const vexel_g::Path::P c1{last.x + (c.x - last.x) * 2.0f / 3.0f, last.y + (c.y - last.y) * 2.0f / 3.0f};
                    const vexel_g::Path::P c2{a.x + (c.x - a.x) * 2.0f / 3.0f, a.y + (c.y - a.y) * 2.0f / 3.0f};
                    out.cubic_to(c1, c2, {a.x, a.y});
                    last = a;
                } else if constexpr (std::is_same_v<T, C::Cubic>) {
                    const Vector c1 = at(step.control1), c2 = at(step.control2), a = at(step.to);
                    out.cubic_to({c1.x, c1.y}, {c2.x, c2.y}, {a.x, a.y});
                    last = a;
                } else {
                    out.close();
                }
            },
            command.step);
        if (!valid) return std::nullopt;
    }
    return out;
}

vexel_g::Paint paint_of(const game_shapes::Color& color) {
    return vexel_g::Paint::color(vexel_g::Color::rgba8(color.r, color.g, color.b, color.a));
}

vexel_g::StrokeSettings stroke_settings(const game_shapes::Stroke& stroke) {
    vexel_g::StrokeSettings settings;
    settings.miter_limit = 10.0f;
    settings.width = stroke.width;
    settings.start_cap = cap_of(stroke.cap_start);
    settings.end_cap = cap_of(stroke.cap_end);
    settings.join = join_of(stroke.join);
    return settings;
}

} // namespace vexel_shapes::render
