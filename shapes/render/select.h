// The shape document's points as items of the touch selection: picking the point under a position,
// adding a new named point, and the drag threshold and end-of-drag snapping of the Shape tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "shapes/model/name.h"
#include "shapes/model/ordered_map.h"
#include "shapes/model/vector.h"

namespace vexel_shapes::select {

using ga2::vector::Vector;
using Points = game_shapes::OrderedMap<game_shapes::Name, Vector>;

// The point nearest to `position` closer than 1 unit (strictly); the earlier one on a tie.
[[nodiscard]] std::optional<std::size_t> nearest(const Points& points, Vector position);

// The selectable view of a document's points: an item's index is its place in the map.
struct Sketch {
    Points& points;

    [[nodiscard]] std::optional<std::size_t> get(Vector position) const { return nearest(points, position); }
    // A new point "p{n}" (the first free n from the point count up); the hint when given, else its index.
    std::size_t add(Vector position, std::optional<std::size_t> hint);
};

struct SelectionEditor {
    float threshold = 16.0f; // screen pixels
    bool snap = true;
    std::int8_t grid_exponent = 0; // the snapping step is 2 to this power

    // Whether the pointer went at least the threshold from `start`.
    [[nodiscard]] bool moved(Vector start, Vector current) const;
    // Snaps the point to the grid (halves away from zero); nothing when off or out of range.
    void stop(Sketch& sketch, std::size_t index) const;
};

} // namespace vexel_shapes::select
