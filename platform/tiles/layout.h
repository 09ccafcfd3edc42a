// Where every visible part of a tree goes in one frame, and where a dragged tile would land. The
// drawing code computes a `Layout` first (from the tab widths its behaviour measures), then draws
// from it and resolves drops against it; both steps are plain arithmetic, tested headless.
#pragma once

#include "platform/tiles/tiles.h"

#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tiles {

struct Metrics {
    float row_height = 24.0f; // one row of a tab bar
    float gap = 4.0f;         // between the parts of a split or grid, and around the dock's edge
    float tab_spacing = 2.0f; // between neighbouring tabs, and before the trailing widget
};

// A tab's width as its bar breaks rows by (`steady`: the same whatever its title holds for now) and
// as it would show its whole title (`full`).
struct TabWidth {
    float steady = 0.0f, full = 0.0f;
};

struct Layout {
    // One tab bar: its rows of tabs, the place of the trailing widget, and the body below.
    struct Bar {
        TileId group;
        Rect bar;
        std::vector<TileId> tabs;
        std::vector<Rect> tab_rects; // same order as `tabs`
        std::vector<std::size_t> tab_rows;
        Rect trailing;
        std::size_t rows = 1;
        Rect body;
    };
    // The handle between children `index` and `index + 1` of a split.
    struct Splitter {
        TileId container;
        std::size_t index = 0;
        Direction direction = Direction::Horizontal;
        Rect handle;
        float first_size = 0.0f, pair_size = 0.0f;
    };
    std::unordered_map<TileId, Rect, TileIdHash> rects; // every laid-out tile
    std::vector<Bar> bars;                               // in tree order
    std::vector<Splitter> splitters;
    std::vector<std::pair<TileId, Rect>> panes; // visible pane tiles and their bodies, in tree order

    [[nodiscard]] const Bar* bar(TileId group) const;
};

// Lays out the tree in `rect`. `tab_width` gives a tab's widths, `trailing_width` the width that a
// tab group's trailing widget needs; a tab bar wraps onto at most `max_rows` rows by the tabs'
// steady widths, and a row too narrow for its tabs' full widths cuts the widest (`fit_row`). No tab
// and no trailing widget reaches outside its group's rectangle (what would is cut off, or left
// empty).
// Only the shown tab of each tab group is laid out below its bar.
[[nodiscard]] Layout compute_layout(const Store& store, std::optional<TileId> root, Rect rect,
                                    const Metrics& metrics, const std::function<TabWidth(TileId)>& tab_width,
                                    const std::function<float(TileId)>& trailing_width, int max_rows);

struct Drop {
    InsertionPoint at;
    Rect preview;
};

// Where `dragged` would land when released at `pointer`: among the tabs of the bar under it, as a
// tab of the group whose body centre is under it, or beside that group (a split on the side of the
// nearest edge). Nothing when the pointer is over no target, or only over the dragged subtree.
[[nodiscard]] std::optional<Drop> resolve_drop(const Store& store, const Layout& layout, TileId dragged,
                                               Vec2 pointer);

} // namespace tiles
