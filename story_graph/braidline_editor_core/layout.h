// Automatic layout: values in one column, events in another level with the values they start from,
// and the free spot for a node placed among others.
#pragma once

#include "story_graph/braidline_editor_core/graph.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace braidline_editor_core::layout {

inline constexpr float value_column_x = -128;
inline constexpr float event_column_x = 128;
inline constexpr float row_pitch = 48;
// A value draws its aspect's name above it and its own below: a row of events' pitch would put
// one value's name under the next one's aspect name.
inline constexpr float value_row_pitch = 80;

// Column pairs of the folded layout, this far apart: an event's owner and dialog texts reach 96 to
// either side of it, a value's names 48.
inline constexpr float column_pair_pitch = 512;

// `aspect` is the width over the height of the view the layout is shown in: a story taller than
// that view is wide is folded into as many column pairs side by side as make it about as wide as
// the view for its height (each pair keeps its nodes' rows). 0 keeps one pair.
void auto_layout(graph::Graph& graph, float aspect = 0);
// The one pair: values in a column, events in the next, level with the values they start from.
void column_layout(graph::Graph& graph);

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

// The footprints of a graph's nodes in a grid of cells, so a candidate spot is checked against the
// nodes near it rather than against every node: placing thousands of nodes in turn stays linear.
class Spots {
public:
    explicit Spots(const graph::Graph& graph);
    // The point nearest `wanted` in its column, at most `reach` rows away, where a node of `kind`
    // with the footprint `at_origin` (at the point 0, 0) covers no other; `self` is left out.
    [[nodiscard]] std::optional<graph::Point> find(const Footprint& at_origin, graph::SelectionKind kind,
                                                   graph::Point wanted, std::size_t reach,
                                                   std::optional<graph::SelectionIndex> self) const;
    // The row of `wanted`'s column nearest it that lies below every node, so is free.
    [[nodiscard]] graph::Point below_all(const Footprint& at_origin, graph::SelectionKind kind,
                                         graph::Point wanted) const;
    // `node` now stands at `at`: later spots keep clear of it there.
    void moved(const graph::Graph& graph, graph::SelectionIndex node, graph::Point at);

private:
    struct Cell {
        std::int64_t x, y;
        friend bool operator==(const Cell&, const Cell&) = default;
    };
    struct CellHash {
        std::size_t operator()(const Cell& c) const {
            return static_cast<std::size_t>(c.x * 0x9E3779B97F4A7C15ll) ^ static_cast<std::size_t>(c.y);
        }
    };
    void add(std::uint32_t entry);
    [[nodiscard]] bool blocked(const Footprint& print, std::optional<std::uint32_t> skip) const;
    template <class F> bool for_cells(const Box& box, F&& f) const;

    std::vector<Footprint> prints_;
    std::vector<bool> live_;
    std::unordered_map<graph::SelectionIndex, std::uint32_t, graph::SelectionIndexHash> of_node_;
    std::unordered_map<Cell, std::vector<std::uint32_t>, CellHash> cells_;
    // Boxes too large or too far out for the grid: every candidate is checked against them.
    std::vector<std::uint32_t> outside_;
    float lowest_ = 0;
    bool any_ = false;
};

} // namespace braidline_editor_core::layout
