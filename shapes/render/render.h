// Drawing a shape document on the 2D canvas: every path in list order (later ones on top), filled
// and then stroked, through point positions the caller has resolved (anchors, animation offsets).
// `render` takes any canvas with the vector canvas's fill and stroke calls, so a recording canvas
// can stand in for the GPU one.
#pragma once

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

// Whether anything of the path, filled and stroked, can reach into the view's target: false only
// when the box of every point its commands pass through (a curve stays within its control points),
// widened by the stroke's reach, lands wholly outside it. A path naming a point beyond `positions`,
// or with a coordinate or width that is not finite, is never ruled out.
[[nodiscard]] bool may_reach(const game_shapes::ShapePath& path, std::span<const Vector> positions, const View& view);

template <class Canvas>
void render(Canvas& canvas, const game_shapes::Shapes& shapes, std::span<const Vector> positions,
            const std::optional<View>& view = std::nullopt) {
    for (const game_shapes::ShapePath& path : shapes.paths) {
        // Paths outside the view would cost the frame their outlines and nothing on screen.
        if (view && !may_reach(path, positions, *view)) continue;
        const std::optional<vexel_g::Path> built = build_path(path, positions);
        if (!built) continue;
        if (path.fill) canvas.fill_path(*built, paint_of(*path.fill));
        if (path.stroke) canvas.stroke_path(*built, paint_of(path.stroke->color), stroke_settings(*path.stroke));
    }
}

} // namespace vexel_shapes::render
