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

template <class Canvas>
void render(Canvas& canvas, const game_shapes::Shapes& shapes, std::span<const Vector> positions) {
    for (const game_shapes::ShapePath& path : shapes.paths) {
        const std::optional<vexel_g::Path> built = build_path(path, positions);
        if (!built) continue;
        if (path.fill) canvas.fill_path(*built, paint_of(*path.fill));
        if (path.stroke) canvas.stroke_path(*built, paint_of(path.stroke->color), stroke_settings(*path.stroke));
    }
}

} // namespace vexel_shapes::render
