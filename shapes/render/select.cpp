/*
 * Picks points by distance, adds points under free names and snaps them to a grid, working on the
 * caller's own map through a reference, with each item known by its place there.
 */
#include "shapes/render/select.h"

#include <cmath>

#include <fmt/format.h>

namespace vexel_shapes::select {

std::optional<std::size_t> nearest(const Points& points, Vector position) {
    std::optional<std::size_t> best;
    float best_distance = 1.0f;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vector& p = points.at(i).second;
        const float distance = std::hypot(p.x - position.x, p.y - position.y);
        if (distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

std::size_t Sketch::add(Vector position, std::optional<std::size_t> hint) {
    std::size_t n = points.size();
    // With p0 and p2 present the count is 2, p2 is taken, and the new point becomes p3.
    std::string name = fmt::format("p{}", n);
    while (points.contains(name)) name = fmt::format("p{}", ++n);
    const std::size_t index = points.insert_or_assign(std::move(name), position);
    return hint ? *hint : index;
}

bool SelectionEditor::moved(Vector start, Vector current) const {
    return std::hypot(current.x - start.x, current.y - start.y) >= threshold;
}

void SelectionEditor::stop(Sketch& sketch, std::size_t index) const {
    if (!snap || index >= sketch.points.size()) return;
    // An exponent of -1 gives a step of 0.5, so 1.3 becomes round(2.6) · 0.5 = 1.5.
    const float step = std::ldexp(1.0f, grid_exponent);
    Vector& p = sketch.points.value_at(index);
    p.x = std::round(p.x / step) * step;
    p.y = std::round(p.y / step) * step;
}

} // namespace vexel_shapes::select
