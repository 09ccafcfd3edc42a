/*
 * Turns a drag's samples into a stored stroke and a stroke's curve into a fillable outline,
 * keeping no state between calls. A new stroke goes through process_stroke: smoothing,
 * simplification, then the spline fit. A merge goes through try_merge_stroke, which smooths the
 * drag the same way but moves the old stroke's kept points instead of adding points, then refits
 * the spline. Both rest on project, the nearest-point search that also gives simplification its
 * distances. Points, pressures and segments must stay in step, with one pressure per point and one
 * segment fewer than points.
 */
#include "shapes/draw_tool/stroke.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vector_draw::stroke {

namespace {

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(Point a, float s) { return {a.x * s, a.y * s}; }
Point operator/(Point a, float s) { return {a.x / s, a.y / s}; }
float dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
float length(Point a) { return std::hypot(a.x, a.y); }

// Besides the nearest point it carries t, the share of the way from a to b, so that a merge can
// interpolate pressure at the same place.
struct Projection {
    Point point;
    float t = 0.0f;
};

// The clamp keeps the result on the segment: for p (5, 3) and a-b from (0, 0) to (4, 0), t is 20 /
// 16 = 1.25, cut to 1, giving (4, 0). The length test compares the squared length and avoids a
// division by zero.
Projection project(Point p, Point a, Point b) {
    const Point d = b - a;
    const float squared = dot(d, d);
    if (squared < degenerate) return {a, 0.0f};
    const float t = std::clamp(dot(p - a, d) / squared, 0.0f, 1.0f);
    return {a + d * t, t};
}

// The mean of each window, summed in index order.
template <class T> std::vector<T> window_means(std::span<const T> values, std::size_t radius, T zero) {
    const std::size_t n = values.size();
    std::vector<T> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Testing i first keeps the unsigned subtraction from wrapping. With five values and
        // radius 2, index 0 averages 0 to 2, index 2 averages 0 to 4 and index 4 averages 2 to 4.
        const std::size_t from = i >= radius ? i - radius : 0;
        const std::size_t to = std::min(i + radius, n - 1);
        T sum = zero;
        for (std::size_t k = from; k <= to; ++k) sum = sum + values[k];
        out.push_back(sum / static_cast<float>(to - from + 1));
    }
    return out;
}

// With exactly two samples nothing is smoothed; otherwise every point but the two ends.
std::pair<std::vector<Point>, std::vector<float>> smoothed_samples(std::span<const StrokePoint> samples) {
    std::vector<Point> points;
    std::vector<float> pressures;
    points.reserve(samples.size());
    pressures.reserve(samples.size());
    for (const auto& sample : samples) {
        points.push_back(sample.position);
        pressures.push_back(sample.pressure);
    }
    if (samples.size() == 2) return {std::move(points), std::move(pressures)};
    // front() and back() below need at least one sample; both callers return early for fewer than
    // two.
    std::vector<Point> smoothed = smooth(points, smoothing_radius);
    // The ends stay where the pointer went down and came up: averaged with their neighbours they
    // fall short of both, by a whole step of a fast drag.
    smoothed.front() = points.front();
    smoothed.back() = points.back();
    return {std::move(smoothed), smooth_values(pressures, smoothing_radius)};
}

// Divides by the sample count, so the span must not be empty.
float mean_pressure(std::span<const StrokePoint> samples) {
    float sum = 0.0f;
    for (const auto& sample : samples) sum += sample.pressure;
    return sum / static_cast<float>(samples.size());
}

} // namespace

float segment_distance(Point p, Point a, Point b) { return length(p - project(p, a, b).point); }

std::vector<Point> smooth(std::span<const Point> points, std::size_t radius) {
    return window_means(points, radius, Point{0.0f, 0.0f});
}

std::vector<float> smooth_values(std::span<const float> values, std::size_t radius) {
    return window_means(values, radius, 0.0f);
}

std::vector<std::size_t> rdp_indices(std::span<const Point> points, float tolerance) {
    std::vector<std::size_t> all(points.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    if (points.size() <= 2) return all;
    return rdp_indices_range(points, all, tolerance);
}

std::vector<std::size_t> rdp_indices_range(std::span<const Point> points, std::span<const std::size_t> indices,
                                           float tolerance) {
    const std::size_t m = indices.size();
    if (m < 3) return {indices.begin(), indices.end()};
    // A run keeps its first and last index and whatever its split runs keep; the split index ends
    // one run and starts the next, so marking positions gives the recursive result in order.
    std::vector<bool> kept(m, false);
    kept[0] = kept[m - 1] = true;
    std::vector<std::pair<std::size_t, std::size_t>> runs{{0, m - 1}};
    while (!runs.empty()) {
        // Copies the pair, since pop_back destroys the element.
        const auto [first, last] = runs.back();
        runs.pop_back();
        if (last - first + 1 < 3) continue;
        const Point a = points[indices[first]], b = points[indices[last]];
        float largest = 0.0f;
        std::size_t split = first;
        for (std::size_t k = first + 1; k < last; ++k) {
            // Distance is to the segment, not to its endless line. A run that closes on itself has
            // no base length, so its points are measured from the shared end and a loop still
            // splits.
            const float d = segment_distance(points[indices[k]], a, b);
            if (d > largest) {
                largest = d;
                split = k;
            }
        }
        // With a tolerance of zero or more, getting past this test means split has moved off
        // first, so both new runs are shorter and the loop ends.
        if (!(largest > tolerance)) continue;
        kept[split] = true;
        runs.emplace_back(split, last);
        runs.emplace_back(first, split);
    }
    // Positions are mapped back through `indices`, so the result refers to `points` and follows
    // the order of the given run.
    std::vector<std::size_t> out;
    for (std::size_t k = 0; k < m; ++k) {
        if (kept[k]) out.push_back(indices[k]);
    }
    return out;
}

std::vector<Segment> catmull_rom_to_bezier(std::span<const Point> p) {
    const std::size_t n = p.size();
    if (n < 2) return {};
    if (n == 2) {
        const Point third = (p[1] - p[0]) / 3.0f;
        return {Segment{p[0], p[0] + third, p[1] - third, p[1]}};
    }
    std::vector<Segment> out;
    out.reserve(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // The tangent at an inner point is half the chord between its neighbours, and at an end
        // the plain step. Neighbouring segments share it, so the joint is smooth: (0, 0), (3, 0),
        // (6, 3) put controls at (2, -0.5) and (4, 0.5), in line with (3, 0).
        const Point m1 = i > 0 ? (p[i + 1] - p[i - 1]) * 0.5f : p[i + 1] - p[i];
        const Point m2 = i + 2 < n ? (p[i + 2] - p[i]) * 0.5f : p[i + 1] - p[i];
        out.push_back(Segment{p[i], p[i] + m1 / 3.0f, p[i + 1] - m2 / 3.0f, p[i + 1]});
    }
    return out;
}

std::vector<Segment> straight_segments(std::span<const Point> p) {
    std::vector<Segment> out;
    if (p.size() < 2) return out;
    out.reserve(p.size() - 1);
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        const Point d = p[i + 1] - p[i];
        // Controls at the thirds make the curve advance evenly with t.
        out.push_back(Segment{p[i], p[i] + d / 3.0f, p[i] + d * 2.0f / 3.0f, p[i + 1]});
    }
    return out;
}

std::vector<Point> ribbon_polygon(std::span<const Segment> segments, std::span<const float> widths) {
    if (segments.empty() || widths.size() != segments.size() + 1) return {};
    const std::size_t side = static_cast<std::size_t>(ribbon_steps) * segments.size() + 1;
    std::vector<Point> left, right;
    left.reserve(side);
    right.reserve(side);
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const auto& [p0, p1, p2, p3] = segments[k];
        const float w0 = widths[k], w1 = widths[k + 1];
        // Later segments skip j = 0, which is the previous segment's end, so two segments give 17
        // points a side and an outline of 34.
        for (int j = k == 0 ? 0 : 1; j <= ribbon_steps; ++j) {
            // 0.125 is one over ribbon_steps, so the last step lands exactly on t = 1; the two
            // must change together.
            const float t = static_cast<float>(j) * 0.125f;
            const float u = 1.0f - t;
            const Point b = p0 * (u * u * u) + p1 * (3.0f * u * u * t) + p2 * (3.0f * u * t * t) + p3 * (t * t * t);
            const Point d = (p1 - p0) * (3.0f * u * u) + (p2 - p1) * (6.0f * u * t) + (p3 - p2) * (3.0f * t * t);
            const float len = length(d);
            // Where the curve has no direction, as between coincident points, a fixed normal
            // avoids dividing by zero.
            const Point normal = len < degenerate ? Point{0.0f, 1.0f} : Point{-d.y / len, d.x / len};
            const float half = (w0 + (w1 - w0) * t) * 0.5f;
            left.push_back(b + normal * half);
            right.push_back(b - normal * half);
        }
    }
    // The right side is appended backwards so the outline runs out along one side and returns
    // along the other without crossing over.
    left.insert(left.end(), right.rbegin(), right.rend());
    return left;
}

std::optional<FinishedStroke> process_stroke(std::span<const StrokePoint> samples, simple_color::Color color) {
    if (samples.size() < 2) return std::nullopt;
    const float average = mean_pressure(samples);
    auto [points, pressures] = smoothed_samples(samples);
    FinishedStroke stroke;
    // One index picks both point and pressure. A drag that never moved still keeps its two ends,
    // giving one segment without length.
    for (std::size_t i : rdp_indices(points, simplify_tolerance)) {
        stroke.points.push_back(points[i]);
        stroke.pressures.push_back(pressures[i]);
    }
    stroke.segments = catmull_rom_to_bezier(stroke.points);
    stroke.average = average;
    stroke.color = color;
    stroke.passes = 1;
    return stroke;
}

bool try_merge_stroke(FinishedStroke& stroke, std::span<const StrokePoint> samples, float distance) {
    if (samples.size() < 2 || stroke.points.size() < 2) return false;

    struct Box {
        // fmin and fmax ignore a NaN operand, so the first point added sets the limits.
        float min_x = NAN, max_x = NAN, min_y = NAN, max_y = NAN;
        void add(Point p) {
            min_x = std::fmin(min_x, p.x);
            max_x = std::fmax(max_x, p.x);
            min_y = std::fmin(min_y, p.y);
            max_y = std::fmax(max_y, p.y);
        }
    } fresh, old;
    for (const auto& sample : samples) fresh.add(sample.position);
    for (const Point& p : stroke.points) old.add(p);
    // A cheap rejection before the pairwise search: with distance 8, a drag starting at x = 20
    // cannot reach a stroke ending at x = 10, as 20 > 18.
    if (!(fresh.min_x <= old.max_x + distance && old.min_x <= fresh.max_x + distance &&
          fresh.min_y <= old.max_y + distance && old.min_y <= fresh.max_y + distance))
        return false;

    const auto [points, pressures] = smoothed_samples(samples);
    std::size_t near = 0;
    for (const Point& p : points) {
        float best = INFINITY;
        for (std::size_t j = 0; j + 1 < stroke.points.size(); ++j)
            best = std::min(best, segment_distance(p, stroke.points[j], stroke.points[j + 1]));
        if (best <= distance) ++near;
    }
    // Of 10 points at least 8 must be near, since 7.5 > 7 refuses. Nothing has been written to the
    // stroke yet, so returning false leaves it unchanged.
    if (merge_share * static_cast<float>(points.size()) > static_cast<float>(near)) return false;

    const float p = static_cast<float>(stroke.passes);
    const std::size_t count = std::min(stroke.points.size(), stroke.pressures.size());
    for (std::size_t k = 0; k < count; ++k) {
        const Point target = stroke.points[k];
        float best = INFINITY;
        Point best_point = points[0];
        float best_pressure = pressures[0];
        for (std::size_t j = 0; j + 1 < points.size(); ++j) {
            const Projection hit = project(target, points[j], points[j + 1]);
            const float d = length(target - hit.point);
            if (d < best) {
                best = d;
                best_point = hit.point;
                best_pressure = pressures[j] + (pressures[j + 1] - pressures[j]) * hit.t;
            }
        }
        if (best <= distance) {
            // The old position weighs as many drags as made the stroke: after 2 passes, y = 10
            // pulled to 13 becomes (20 + 13) / 3 = 11. Points with no hit within `distance` stay
            // put, though the pass count rises for the whole stroke.
            stroke.points[k] = (stroke.points[k] * p + best_point) / (p + 1.0f);
            stroke.pressures[k] = (stroke.pressures[k] * p + best_pressure) / (p + 1.0f);
        }
    }
    // The old segments still run through the points' former places, so they are fitted again.
    stroke.segments = catmull_rom_to_bezier(stroke.points);
    stroke.average = (stroke.average * p + mean_pressure(samples)) / (p + 1.0f);
    stroke.passes += 1;
    return true;
}

} // namespace vector_draw::stroke
