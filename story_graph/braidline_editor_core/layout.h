// Automatic layout: values in one column, events in another level with the values they start from,
// and the free spot for a node placed among others.
#pragma once

#include "story_graph/braidline_editor_core/graph.h"

#include <array>
#include <cstddef>
#include <optional>

namespace braidline_editor_core::layout {

inline constexpr float value_column_x = -128;
inline constexpr float event_column_x = 128;
inline constexpr float row_pitch = 48;
// A value draws its aspect's name above it and its own below: a row of events' pitch would put
// one value's name under the next one's aspect name.
inline constexpr float value_row_pitch = 80;

void auto_layout(graph::Graph& graph);

// The room a node takes with its texts around its position, as drawn: an event's box, which holds
// its name; a value's circle with its aspect's name above and its own name below.
struct Box {
    float left, top, right, bottom;
    [[nodiscard]] bool overlaps(const Box& other) const {
        return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
    }
};
struct Footprint {
    std::array<Box, 3> boxes{};
    std::size_t count = 0;
    [[nodiscard]] bool overlaps(const Footprint& other) const;
};
[[nodiscard]] Footprint footprint(graph::SelectionKind kind, graph::Point at);
// The same for a node of the graph with its own names: a long name wraps onto more lines, which
// reach further below a value or make an event's name taller than its box.
[[nodiscard]] Footprint footprint(const graph::Graph& graph, graph::SelectionIndex node, graph::Point at);

// The point nearest `wanted` in its column (steps of a row up or down) where a node of `kind`
// covers no other node of the graph; `wanted` itself when nothing is there. `self` is left out.
[[nodiscard]] graph::Point free_spot(const graph::Graph& graph, graph::SelectionKind kind,
                                     graph::Point wanted,
                                     std::optional<graph::SelectionIndex> self = std::nullopt);

} // namespace braidline_editor_core::layout
