// Drawing a shape document on the 2D canvas: every path in list order (later ones on top), filled
// and then stroked, through point positions the caller has resolved (anchors, animation offsets).
// `render` takes any canvas with the vector canvas's fill and stroke calls, so a recording canvas
// can stand in for the GPU one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "canvas2d/canvas.h"
#include "shapes/model/shapes.h"

namespace vexel_shapes::render {

using ga2::vector::Vector;

// The canvas path of a shape path; none when a command names an index beyond `positions`.
[[nodiscard]] std::optional<vexel_g::Path> build_path(const game_shapes::ShapePath& path,
                                                      std::span<const Vector> positions);

[[nodiscard]] vexel_g::Paint paint_of(const game_shapes::Color& color);
[[nodiscard]] vexel_g::StrokeSettings stroke_settings(const game_shapes::Stroke& stroke);

// The target a canvas draws into: where the positions land on it, and its size in pixels.
struct View {
    vexel_g::Transform2D to_target;
    float width = 0, height = 0;
};

// Where a path's drawing can reach, in the positions' units: the box of every point its commands
// pass through (a curve stays within its control points), widened by the stroke's reach. A path
// naming a point beyond the positions, or with a coordinate or width that is not finite, may reach
// anywhere; one without fill and stroke, or without a point, reaches nowhere.
struct Reach {
    enum class Kind : std::uint8_t { Nowhere, Box, Anywhere };
    Kind kind = Kind::Nowhere;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    friend bool operator==(const Reach&, const Reach&) = default;
};
[[nodiscard]] Reach reach_of(const game_shapes::ShapePath& path, std::span<const Vector> positions);
// Whether the reach, through the view's transform, lands on its target (an edge's anti-aliasing
// fringe included).
[[nodiscard]] bool reaches(const Reach& reach, const View& view);

// Whether anything of the path, filled and stroked, can reach into the view's target: false only
// when its reach lands wholly outside it.
[[nodiscard]] bool may_reach(const game_shapes::ShapePath& path, std::span<const Vector> positions, const View& view);

// Fills, then strokes, one path built through the positions; nothing when it names a point beyond them.
template <class Canvas>
void render_path(Canvas& canvas, const game_shapes::ShapePath& path, std::span<const Vector> positions) {
    const std::optional<vexel_g::Path> built = build_path(path, positions);
    if (!built) return;
    if (path.fill) canvas.fill_path(*built, paint_of(*path.fill));
    if (path.stroke) canvas.stroke_path(*built, paint_of(path.stroke->color), stroke_settings(*path.stroke));
}

template <class Canvas>
void render(Canvas& canvas, const game_shapes::Shapes& shapes, std::span<const Vector> positions,
            const std::optional<View>& view = std::nullopt) {
    for (const game_shapes::ShapePath& path : shapes.paths) {
        // Paths outside the view would cost the frame their outlines and nothing on screen.
        if (view && !may_reach(path, positions, *view)) continue;
        render_path(canvas, path, positions);
    }
}

} // namespace vexel_shapes::render
