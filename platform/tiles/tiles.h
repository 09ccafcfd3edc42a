// The tiling layout's model: a tile store that maps tile ids to tiles, where a tile is either a pane
// (a value of the owner's type P) or a container (a tab group with its active tab, a horizontal or
// vertical split with a share per child, or a grid), and a tree: a GUI id plus an optional root.
//
// The structure (which tile holds which) is kept apart from the pane values so that every tree
// operation (activation, tidying, moving tiles, layout, drawing) is plain code that never sees P.
// Iterating the store follows its hash table, an order that is neither the tree's nor creation's;
// docks rely on that order only for their fallback choices.
#pragma once

#include "platform/tiles/geometry.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace tiles {

struct TileId {
    std::uint64_t value = 0;
    friend bool operator==(TileId, TileId) = default;
    friend auto operator<=>(TileId, TileId) = default;
};

struct TileIdHash {
    std::size_t operator()(TileId id) const noexcept { return std::hash<std::uint64_t>{}(id.value); }
};

struct Tabs {
    std::vector<TileId> children;
    std::optional<TileId> active;
};

struct Linear {
    Direction direction = Direction::Horizontal;
    std::vector<TileId> children;
    std::vector<float> shares; // one per child, same order
};

struct Grid {
    std::vector<std::optional<TileId>> cells; // empty cells are skipped when laid out
};

using Container = std::variant<Tabs, Linear, Grid>;

// The children of a container in order (a grid's filled cells).
[[nodiscard]] std::vector<TileId> children_of(const Container& container);

class Store {
  public:
    Store() = default;
    Store(const Store&) = default;
    Store(Store&&) = default;
    Store& operator=(const Store&) = default;
    Store& operator=(Store&&) = default;
    virtual ~Store() = default;

    [[nodiscard]] bool empty() const { return nodes_.empty(); }
    [[nodiscard]] std::size_t size() const { return nodes_.size(); }
    [[nodiscard]] bool contains(TileId id) const { return nodes_.contains(id); }
    [[nodiscard]] bool is_pane(TileId id) const;
    [[nodiscard]] const Container* container(TileId id) const;
    [[nodiscard]] Container* container(TileId id);
    [[nodiscard]] const Tabs* tabs(TileId id) const;
    [[nodiscard]] Tabs* tabs(TileId id);
    // Every tile id in store order.
    [[nodiscard]] std::vector<TileId> ids() const;
    // The first container in store order whose children include `child`.
    [[nodiscard]] std::optional<TileId> parent_of(TileId child) const;

    TileId insert_container(Container container);
    // A tab group of the given tiles, the first one active.
    TileId insert_tab_tile(std::vector<TileId> children);
    // Splits with equal shares, and a grid filled in order.
    TileId insert_horizontal_tile(std::vector<TileId> children);
    TileId insert_vertical_tile(std::vector<TileId> children);
    TileId insert_grid_tile(std::vector<TileId> children);
    // Appends a child to a container (a new last tab, or a new part of a split with the mean
    // share of its siblings); false when `container` is not a container.
    bool add_child(TileId container, TileId child);
    // Removes this one tile; containers that list it keep the id until the tree is tidied.
    void remove(TileId id);

  protected:
    TileId insert_pane_slot();
    virtual void drop_pane(TileId id) = 0;

  private:
    struct PaneSlot {};
    std::unordered_map<TileId, std::variant<PaneSlot, Container>, TileIdHash> nodes_;
    std::uint64_t next_id_ = 1;
};

template <class P> class Tiles final : public Store {
  public:
    TileId insert_pane(P pane) {
        const TileId id = insert_pane_slot();
        panes_.insert_or_assign(id, std::move(pane));
        return id;
    }
    [[nodiscard]] const P* pane(TileId id) const {
        auto it = panes_.find(id);
        return it == panes_.end() ? nullptr : &it->second;
    }
    [[nodiscard]] P* pane(TileId id) {
        auto it = panes_.find(id);
        return it == panes_.end() ? nullptr : &it->second;
    }
    // The first pane tile in store order whose pane satisfies `test`.
    template <class F> [[nodiscard]] std::optional<TileId> find_pane_if(F&& test) const {
        for (TileId id : ids())
            if (const P* p = pane(id); p && test(*p)) return id;
        return std::nullopt;
    }
    [[nodiscard]] std::optional<TileId> find_pane(const P& wanted) const {
        return find_pane_if([&](const P& p) { return p == wanted; });
    }

  private:
    void drop_pane(TileId id) override { panes_.erase(id); }
    std::unordered_map<TileId, P, TileIdHash> panes_;
};

// The six tidying rules; a tree drawn by `tiles::ui` is tidied with them before and after drawing.
struct SimplifyOptions {
    bool prune_empty_tabs = true;
    bool prune_empty_containers = true;
    bool prune_single_child_tabs = true;
    bool prune_single_child_containers = true;
    bool all_panes_must_have_tabs = true;
    bool join_nested_linear_containers = true;
};

// Where a dragged tile lands. `target` is the tile dropped on; `kind` says how: as a tab at `index`
// of `target` (which becomes a tab group around the target unless it is one), or beside it in a
// split (the target's own split when it is one of that direction, else a new split in its place),
// or into a grid.
enum class InsertKind : std::uint8_t { Tabs, Horizontal, Vertical, Grid };
struct InsertionPoint {
    TileId target;
    InsertKind kind = InsertKind::Tabs;
    std::size_t index = 0;
    friend bool operator==(const InsertionPoint&, const InsertionPoint&) = default;
};

// The tile ids of the tree from the root, depth first in child order.
[[nodiscard]] std::vector<TileId> tree_order(const Store& store, std::optional<TileId> root);
// The tiles from the root down to the first tile (depth first) that passes `test`.
[[nodiscard]] std::optional<std::vector<TileId>> path_to(const Store& store, std::optional<TileId> root,
                                                         const std::function<bool(TileId)>& test);
// Makes every tab group on the path to the first tile passing `test` show the branch that leads
// there; false when no such tile is in the tree.
bool make_active(Store& store, std::optional<TileId> root, const std::function<bool(TileId)>& test);
// Applies the tidying rules, drops child ids that no longer exist, keeps each tab group's active tab
// valid (a removed active tab passes to its neighbour) and removes tiles unreachable from the root.
void simplify(Store& store, std::optional<TileId>& root, const SimplifyOptions& options);
// Moves `moved` (with everything under it) to `to`; false, changing nothing, when the move is
// impossible (the root itself, or a target inside the moved subtree).
bool move_tile(Store& store, std::optional<TileId>& root, TileId moved, InsertionPoint to);
// Whether `tile` is `ancestor` or lies under it.
[[nodiscard]] bool is_within(const Store& store, TileId tile, TileId ancestor);

template <class P> struct Tree {
    std::string id;
    std::optional<TileId> root;
    Tiles<P> tiles;

    Tree() = default;
    Tree(std::string gui_id, Tiles<P> store, std::optional<TileId> root_tile)
        : id(std::move(gui_id)), root(root_tile), tiles(std::move(store)) {}

    template <class F> bool make_active(F&& test) {
        return tiles::make_active(tiles, root, [&](TileId t) {
            const P* p = tiles.pane(t);
            return p && test(t, *p);
        });
    }
    bool activate(TileId tile) {
        return tiles::make_active(tiles, root, [&](TileId t) { return t == tile; });
    }
    void simplify(const SimplifyOptions& options = {}) { tiles::simplify(tiles, root, options); }
    bool move_tile(TileId moved, InsertionPoint to) { return tiles::move_tile(tiles, root, moved, to); }
};

} // namespace tiles
