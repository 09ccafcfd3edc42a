// The selection of one tree. The caller owns it and lends it to the widget each frame; the widget
// changes it on clicks and keys, the caller on its own needs (mirroring another view, selecting a node
// it just made). It stores paths, not nodes: after changing the tree's structure the caller clears or
// re-selects. The flags `activated`, `clicked` and `changed` are set by the widget and reset by the
// caller after reading them.
#pragma once

#include "panels/arborel/path.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace arborel {

// One visible row of a frame, in drawing order; keyboard navigation and ranges work on these.
struct Row {
    IndexPath path;
    std::string key; // the lower-cased name, only when type-to-jump is on
    std::size_t child_count = 0;
    bool open = true; // open, or without a disclosure control
    bool accepts = false;
};

class Selection {
  public:
    // The lead selected node, used by commands that act on "the selected node".
    std::optional<IndexPath> primary;
    // Further selected nodes, in the order they were added.
    std::vector<IndexPath> others;
    // The keyboard cursor while it stands apart from `primary`.
    std::optional<IndexPath> cursor;
    // Where Shift ranges start.
    std::optional<IndexPath> anchor;
    bool reveal = false;    // scroll the focus row into view when next drawn
    bool activated = false; // the user asked to open the selection
    bool clicked = false;   // a row was clicked (plain, toggling or extending)
    bool changed = false;   // the selected set, or which one is primary, changed

    [[nodiscard]] bool is_selected(std::span<const std::size_t> path) const;
    // `primary` first, then `others`.
    [[nodiscard]] std::vector<IndexPath> selected_paths() const;

    void click_select(std::span<const std::size_t> path);
    void click_toggle(std::span<const std::size_t> path);
    void select(std::span<const std::size_t> path);
    void select_all(std::span<const IndexPath> paths);
    void move_cursor(std::span<const std::size_t> path);
    void clear();
};

// Shift range: from the anchor (else primary) to `target` over the visible rows; a start or target
// not among them makes it a plain click.
void select_range(Selection& selection, std::span<const Row> rows, std::span<const std::size_t> target);

} // namespace arborel
