// Whether a drawing read back from its own text holds what it held: every stroke's points,
// segments, pressures, average, colour and passes, and the foreign text. A NaN equals a NaN here,
// since a NaN written reads back as one whatever its bits were.
#pragma once

#include <algorithm>
#include <cmath>
#include <span>

#include "shapes/draw_tool/drawing.h"

namespace vector_draw::stroke::checks {

inline bool same_number(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

inline bool same_points(std::span<const Point> a, std::span<const Point> b) {
    return std::ranges::equal(a, b, [](Point p, Point q) { return same_number(p.x, q.x) && same_number(p.y, q.y); });
}

inline bool same_stroke(const FinishedStroke& a, const FinishedStroke& b) {
    return same_points(a.points, b.points) &&
           std::ranges::equal(a.segments, b.segments, [](const Segment& s, const Segment& t) {
               return same_points(s, t);
           }) &&
           std::ranges::equal(a.pressures, b.pressures, same_number) && same_number(a.average, b.average) &&
           a.color == b.color && a.passes == b.passes;
}

inline bool same_drawing(const Drawing& a, const Drawing& b) {
    return a.foreign == b.foreign && std::ranges::equal(a.strokes, b.strokes, [](const auto& x, const auto& y) {
               return same_stroke(*x, *y);
           });
}

} // namespace vector_draw::stroke::checks
