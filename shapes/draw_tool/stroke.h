// Freehand strokes of the Draw tool: a drag's pointer samples are smoothed, simplified
// (Ramer-Douglas-Peucker) and fitted with a Catmull-Rom spline kept as cubic Bézier segments; a
// new drag over a stroke of the same colour can instead be merged into it by a running average;
// and a stroke's segments and widths become the closed outline that the canvas fills.
//
// Pure functions over plain lists of f32, in canvas pixels. The arithmetic is f32 in the order
// written here, so results are exact to the bit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "section_format/simple_color.h"
#include "shapes/model/vector.h"

namespace vector_draw::stroke {

using Point = ga2::vector::Vector;
// A cubic Bézier curve: start, first control, second control, end.
using Segment = std::array<Point, 4>;

struct StrokePoint {
    Point position;
    float pressure = 1.0f;
};

struct FinishedStroke {
    std::vector<Point> points;     // kept by simplification
    std::vector<float> pressures;  // one smoothed pressure per kept point
    std::vector<Segment> segments; // fitted through the points
    float average = 0.0f;          // mean of the raw sample pressures
    simple_color::Color color;
    std::uint32_t passes = 1; // drags that made the stroke
    friend bool operator==(const FinishedStroke&, const FinishedStroke&) = default;
};

inline constexpr std::size_t smoothing_radius = 2;
inline constexpr float simplify_tolerance = 0.75f;
inline constexpr int ribbon_steps = 8;
inline constexpr float degenerate = std::numeric_limits<float>::epsilon();
inline constexpr float merge_share = 0.75f;

// Distance from p to the segment a-b (to a when the segment has no length).
[[nodiscard]] float segment_distance(Point p, Point a, Point b);

// Moving averages over a window of radius on each side, shrinking at the ends.
[[nodiscard]] std::vector<Point> smooth(std::span<const Point> points, std::size_t radius);
[[nodiscard]] std::vector<float> smooth_values(std::span<const float> values, std::size_t radius);

// Indices of the points simplification keeps, ascending.
[[nodiscard]] std::vector<std::size_t> rdp_indices(std::span<const Point> points, float tolerance);
// The same over a run of indices into `points`; works with its own stack, so no input is too long.
[[nodiscard]] std::vector<std::size_t> rdp_indices_range(std::span<const Point> points,
                                                         std::span<const std::size_t> indices, float tolerance);

[[nodiscard]] std::vector<Segment> catmull_rom_to_bezier(std::span<const Point> points);
[[nodiscard]] std::vector<Segment> straight_segments(std::span<const Point> points);

// The closed outline of a stroke whose full widths are given at every segment end; empty unless
// there is one width more than segments.
[[nodiscard]] std::vector<Point> ribbon_polygon(std::span<const Segment> segments, std::span<const float> widths);

// None for fewer than two samples.
[[nodiscard]] std::optional<FinishedStroke> process_stroke(std::span<const StrokePoint> samples,
                                                           simple_color::Color color);

// Pulls the stroke towards the samples and counts one more pass, when enough of them lie within
// `distance` of it; otherwise leaves it as it was and answers false.
[[nodiscard]] bool try_merge_stroke(FinishedStroke& stroke, std::span<const StrokePoint> samples, float distance);

} // namespace vector_draw::stroke
