// A dock: a tiling layout of the owner's panes plus the memory of where closed panes lived, so a
// pane that comes back reopens in the tab group it left. The dock is generic over the owner's pane
// type P, which must compare equal for the same pane and copy. It does not draw itself: the owner
// draws `tree` each frame through an `Adapter` (adapter.h) built over itself and the dock, which
// routes files dropped on the window to one of its panes (`drops`, drop.h).
//
// "First in store order" below is the tile store's own iteration order (tiles.h).
#pragma once

#include "platform/tiles/tiles.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace editor_panels::dock {

class DropRouting; // drop.h: drawing state, so this header stays free of the GUI

template <class P> using Remembered = std::vector<std::pair<P, tiles::TileId>>;

// Records the container that holds the pane tile `tile` in `list`, replacing an earlier entry of the
// same pane. Nothing happens when the store is empty, the tile is no pane or nothing holds it.
template <class P> void remember(Remembered<P>& list, const tiles::Tiles<P>& tiles, tiles::TileId tile) {
    if (tiles.empty()) return;
    const P* pane = tiles.pane(tile);
    const auto parent = tiles.parent_of(tile);
    if (!pane || !parent) return;
    std::erase_if(list, [&](const auto& entry) { return entry.first == *pane; });
    list.emplace_back(*pane, *parent);
}

template <class P> class Dock {
  public:
    tiles::Tree<P> tree;
    Remembered<P> remembered;
    std::shared_ptr<DropRouting> drops; // made by the first Adapter that draws the dock

    // Wraps a tree the owner built; a copy is kept as the layout `reset` returns to.
    static Dock from_tree(tiles::Tree<P> tree) { return Dock(std::move(tree)); }

    // Adds the pane as a new tab: into the group remembered for it while that still exists as a
    // container, else into the first tab group in store order, else beside the root. An empty dock
    // gets a new tab group holding the pane.
    void add(P pane) {
        std::optional<tiles::TileId> candidate;
        auto it = std::find_if(remembered.begin(), remembered.end(),
                               [&](const auto& entry) { return entry.first == pane; });
        if (it != remembered.end()) {
            candidate = it->second;
            // Swap removal: the last entry takes the consumed one's place.
            *it = std::move(remembered.back());
            remembered.pop_back();
        }
        if (candidate && !tree.tiles.container(*candidate)) candidate.reset();
        const tiles::TileId tile = tree.tiles.insert_pane(std::move(pane));
        std::optional<tiles::TileId> target = candidate;
        if (!target)
            for (tiles::TileId id : tree.tiles.ids())
                if (tree.tiles.tabs(id)) {
                    target = id;
                    break;
                }
        if (!target) target = tree.root;
        if (!target) {
            tree.root = tree.tiles.insert_tab_tile({tile});
        } else if (tree.tiles.container(*target)) {
            tree.tiles.add_child(*target, tile);
        } else {
            // A lone pane at the root: both go into a new tab group, so the new pane is shown.
            const tiles::TileId group = tree.tiles.insert_tab_tile({*target, tile});
            tree.root = group;
        }
        tree.activate(tile);
    }

    // Adds the pane as a new tab of `group` when that is a container; otherwise as `add` does.
    void add_to(tiles::TileId group, P pane) {
        if (!tree.tiles.container(group)) {
            add(std::move(pane));
            return;
        }
        const tiles::TileId tile = tree.tiles.insert_pane(std::move(pane));
        tree.tiles.add_child(group, tile);
        tree.activate(tile);
    }

    // Shows the pane's tab when it is in the layout, else adds it.
    void focus_or_add(const P& pane) {
        if (const auto tile = tree.tiles.find_pane(pane)) {
            tree.activate(*tile);
            return;
        }
        add(pane);
    }

    // Takes the pane's tile out of the store, remembering its group; the group's list of children
    // is cleaned when the layout next tidies the tree.
    void remove(const P& pane) {
        const auto tile = tree.tiles.find_pane(pane);
        if (!tile) return;
        remember(remembered, tree.tiles, *tile);
        tree.tiles.remove(*tile);
    }

    // Whether some tile of the layout shows the pane.
    [[nodiscard]] bool contains(const P& pane) const { return tree.tiles.find_pane(pane).has_value(); }

    // Back to the layout the dock was built from, forgetting every remembered position.
    void reset() {
        tree = initial_;
        remembered.clear();
    }

  private:
    explicit Dock(tiles::Tree<P> t) : tree(t), initial_(std::move(t)) {}
    tiles::Tree<P> initial_;
};

} // namespace editor_panels::dock
