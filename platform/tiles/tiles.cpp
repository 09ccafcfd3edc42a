/*
 * Stores tiles by id and edits the tree they form. Containers refer to their children only by id,
 * so a child list may name a tile that has gone, and nothing prevents a tile from being listed
 * twice or inside itself; the searches keep a set of visited ids to cope with that. Moving a tile
 * detaches it from its containers and inserts it at the target, but leaves empty or needless
 * containers behind. `simplify` clears those up: it repairs shares, tidies the tree from the
 * children upward, corrects active tabs and finally removes what the root no longer reaches.
 */
#include "platform/tiles/tiles.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

namespace tiles {

// Returns a copy, so a caller can change the container while it loops over the result. Empty grid
// cells are left out.
std::vector<TileId> children_of(const Container& container) {
    if (const auto* tabs = std::get_if<Tabs>(&container)) return tabs->children;
    if (const auto* linear = std::get_if<Linear>(&container)) return linear->children;
    std::vector<TileId> out;
    for (const auto& cell : std::get<Grid>(container).cells)
        if (cell) out.push_back(*cell);
    return out;
}

bool Store::is_pane(TileId id) const {
    auto it = nodes_.find(id);
    return it != nodes_.end() && std::holds_alternative<PaneSlot>(it->second);
}

// Null both for an unknown id and for a pane, so the result also serves as a test for containers.
const Container* Store::container(TileId id) const {
    auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : std::get_if<Container>(&it->second);
}

Container* Store::container(TileId id) {
    auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : std::get_if<Container>(&it->second);
}

const Tabs* Store::tabs(TileId id) const {
    const Container* c = container(id);
    return c ? std::get_if<Tabs>(c) : nullptr;
}

Tabs* Store::tabs(TileId id) {
    Container* c = container(id);
    return c ? std::get_if<Tabs>(c) : nullptr;
}

// A snapshot of the ids, so callers can remove tiles while they loop over it.
std::vector<TileId> Store::ids() const {
    std::vector<TileId> out;
    out.reserve(nodes_.size());
    for (const auto& [id, node] : nodes_) out.push_back(id);
    return out;
}

// Searches the child lists of all containers, as tiles keep no link to their parent. If several
// list the child, the first one the map yields is returned.
std::optional<TileId> Store::parent_of(TileId child) const {
    for (const auto& [id, node] : nodes_) {
        const auto* c = std::get_if<Container>(&node);
        if (!c) continue;
        const auto kids = children_of(*c);
        if (std::find(kids.begin(), kids.end(), child) != kids.end()) return id;
    }
    return std::nullopt;
}

// Adds only the slot that marks the id as a pane; the pane's content is not stored here.
TileId Store::insert_pane_slot() {
    const TileId id{next_id_++};
    nodes_.emplace(id, PaneSlot{});
    return id;
}

TileId Store::insert_container(Container container) {
    const TileId id{next_id_++};
    nodes_.emplace(id, std::move(container));
    return id;
}

TileId Store::insert_tab_tile(std::vector<TileId> children) {
    Tabs tabs;
    // The first child is read before the list is moved from, as nothing can be relied on in it
    // afterwards.
    if (!children.empty()) tabs.active = children.front();
    tabs.children = std::move(children);
    return insert_container(std::move(tabs));
}

TileId Store::insert_horizontal_tile(std::vector<TileId> children) {
    // Counted before the move: the braces are evaluated left to right, so `children` has already
    // been moved from when the shares are built.
    const std::size_t n = children.size();
    return insert_container(Linear{Direction::Horizontal, std::move(children), std::vector<float>(n, 1.0f)});
}

TileId Store::insert_vertical_tile(std::vector<TileId> children) {
    const std::size_t n = children.size();
    return insert_container(Linear{Direction::Vertical, std::move(children), std::vector<float>(n, 1.0f)});
}

TileId Store::insert_grid_tile(std::vector<TileId> children) {
    Grid grid;
    // Each child gets a cell of its own, in order.
    for (TileId c : children) grid.cells.emplace_back(c);
    return insert_container(std::move(grid));
}

namespace {

// The share for a newcomer, so that it gets the size of an average child: beside shares 1 and 3 it
// gets 2, a third of the new total of 6. An empty list counts as 1, which also avoids dividing by
// zero.
float mean_share(const Linear& linear) {
    if (linear.shares.empty()) return 1.0f;
    return std::accumulate(linear.shares.begin(), linear.shares.end(), 0.0f) /
           static_cast<float>(linear.shares.size());
}

// Child and share go in at the same place so that the two lists stay parallel; they must be of
// equal length on entry. An index past the end appends.
void insert_into_linear(Linear& linear, std::size_t index, TileId child, float share) {
    index = std::min(index, linear.children.size());
    linear.children.insert(linear.children.begin() + static_cast<std::ptrdiff_t>(index), child);
    linear.shares.insert(linear.shares.begin() + static_cast<std::ptrdiff_t>(index), share);
}

} // namespace

// Fails only when the id is not that of a container. The child is not checked, so it can be
// unknown, already listed or even an ancestor; `simplify` takes out gone ids and cycles later.
bool Store::add_child(TileId container_id, TileId child) {
    Container* c = container(container_id);
    if (!c) return false;
    if (auto* tabs = std::get_if<Tabs>(c)) {
        tabs->children.push_back(child);
        // A group that already shows a tab goes on showing it.
        if (!tabs->active) tabs->active = child;
    } else if (auto* linear = std::get_if<Linear>(c)) {
        insert_into_linear(*linear, linear->children.size(), child, mean_share(*linear));
    } else {
        std::get<Grid>(*c).cells.emplace_back(child);
    }
    return true;
}

// Removes this one node. Its children stay in the store, and containers that list the id go on
// listing it until `simplify` drops it. An unknown id is ignored.
void Store::remove(TileId id) {
    auto it = nodes_.find(id);
    if (it == nodes_.end()) return;
    // Called while the node is still in the map; containers have no pane content to drop.
    if (std::holds_alternative<PaneSlot>(it->second)) drop_pane(id);
    nodes_.erase(it);
}

namespace {

// Depth-first search that tests a tile before its children. On success `path` runs from the
// starting tile to the match; on failure each tile takes itself off again, so `path` ends as it
// began. `seen` covers the whole search, not just the current branch, so a tile is tested at most
// once and a cycle ends.
bool walk(const Store& store, TileId tile, const std::function<bool(TileId)>& test, std::vector<TileId>& path,
          std::unordered_set<TileId, TileIdHash>& seen) {
    if (!store.contains(tile) || !seen.insert(tile).second) return false;
    path.push_back(tile);
    if (test(tile)) return true;
    if (const Container* c = store.container(tile))
        for (TileId child : children_of(*c))
            if (walk(store, child, test, path, seen)) return true;
    path.pop_back();
    return false;
}

} // namespace

std::vector<TileId> tree_order(const Store& store, std::optional<TileId> root) {
    std::vector<TileId> order;
    if (!root) return order;
    std::vector<TileId> path;
    std::unordered_set<TileId, TileIdHash> seen;
    // The test records each tile and refuses it, which drives the search through the whole tree.
    // Parents come before their children, and hidden tabs are included.
    walk(store, *root, [&](TileId t) {
        order.push_back(t);
        return false;
    }, path, seen);
    return order;
}

std::optional<std::vector<TileId>> path_to(const Store& store, std::optional<TileId> root,
                                           const std::function<bool(TileId)>& test) {
    if (!root) return std::nullopt;
    std::vector<TileId> path;
    std::unordered_set<TileId, TileIdHash> seen;
    if (!walk(store, *root, test, path, seen)) return std::nullopt;
    return path;
}

bool make_active(Store& store, std::optional<TileId> root, const std::function<bool(TileId)>& test) {
    auto path = path_to(store, root, test);
    if (!path) return false;
    // The last tile on the path is the match itself and has no next step. Steps that are no tab
    // group are passed over. A match at the root changes nothing and still returns true.
    for (std::size_t i = 0; i + 1 < path->size(); ++i)
        if (Tabs* tabs = store.tabs((*path)[i])) tabs->active = (*path)[i + 1];
    return true;
}

// A tile counts as within itself, provided it is in the store. Callers rely on this to refuse a
// move onto the moved tile.
bool is_within(const Store& store, TileId tile, TileId ancestor) {
    return path_to(store, ancestor, [&](TileId t) { return t == tile; }).has_value();
}

namespace {

// Puts `replacement` in `old`'s place among the container's children (and as its active tab).
void replace_in(Container& c, TileId old, TileId replacement) {
    if (auto* tabs = std::get_if<Tabs>(&c)) {
        std::replace(tabs->children.begin(), tabs->children.end(), old, replacement);
        if (tabs->active == old) tabs->active = replacement;
    } else if (auto* linear = std::get_if<Linear>(&c)) {
        // The new child inherits the share, as the share list is not touched.
        std::replace(linear->children.begin(), linear->children.end(), old, replacement);
    } else {
        for (auto& cell : std::get<Grid>(c).cells)
            if (cell == old) cell = replacement;
    }
}

// What tidying does with one tile: keep it, drop it, or put another tile in its place.
struct Outcome {
    // Detach: the parent drops the child but the tile stays (a child that is its own ancestor).
    enum Kind { Keep, Remove, Replace, Detach } kind = Keep;
    // Read only for Replace.
    TileId with{};
};

// Tidies a subtree from the bottom up. Each call reports what should become of its tile, and the
// caller, which owns the child list, carries it out; at the root that caller is `simplify`. Shares
// must match children in length beforehand.
class Simplifier {
  public:
    Simplifier(Store& store, const SimplifyOptions& options) : store_(store), options_(options) {}

    Outcome tile(TileId id, bool parent_is_tabs) {
        if (!store_.contains(id)) return {Outcome::Remove};
        if (store_.is_pane(id)) return {Outcome::Keep};
        // Holds only the tiles between the root and this one, so meeting one again means a cycle.
        // Such a tile is still being worked on further up the call stack, so it must be detached
        // and not removed.
        if (!on_path_.insert(id).second) return {Outcome::Detach};
        const Outcome out = container(id, parent_is_tabs);
        on_path_.erase(id);
        return out;
    }

  private:
    Outcome container(TileId id, bool parent_is_tabs) {
        // Children first, each tidied in the light of this container's kind.
        const bool is_tabs = store_.tabs(id) != nullptr;
        // Loops over a copy, as the branches below change the container's own list.
        for (TileId child : children_of(*store_.container(id))) {
            const Outcome out = tile(child, is_tabs);
            if (out.kind == Outcome::Remove) {
                drop_child(id, child);
                store_.remove(child);
            } else if (out.kind == Outcome::Detach) {
                drop_child(id, child);
            } else if (out.kind == Outcome::Replace) {
                replace_child(id, child, out.with);
                // The child has already let go of the tile that replaces it, and removal takes
                // only the one node.
                store_.remove(child);
            }
        }
        // Joining comes after the children are tidied, so a nested split has already absorbed its
        // own and one level is enough. Wrapping comes last and so also covers panes that joining
        // brought up.
        Container& c = *store_.container(id);
        if (auto* linear = std::get_if<Linear>(&c); linear && options_.join_nested_linear_containers)
            join_nested(*linear);
        if (options_.all_panes_must_have_tabs && !is_tabs) wrap_panes(id);

        // The children are read again, since joining and wrapping may have changed the list.
        Container& now = *store_.container(id);
        const auto kids = children_of(now);
        if (is_tabs) {
            if (kids.empty() && options_.prune_empty_tabs) return {Outcome::Remove};
            if (kids.size() == 1 && options_.prune_single_child_tabs) {
                const bool lone_pane = store_.is_pane(kids.front());
                // A pane keeps a tab group of its own unless it already sits in one above.
                if (!(options_.all_panes_must_have_tabs && lone_pane && !parent_is_tabs))
                    return take_child(id, kids.front());
            }
        } else {
            if (kids.empty() && options_.prune_empty_containers) return {Outcome::Remove};
            if (kids.size() == 1 && options_.prune_single_child_containers) return take_child(id, kids.front());
        }
        return {Outcome::Keep};
    }

    // The container goes and its only child takes its place; the child must survive the removal.
    Outcome take_child(TileId id, TileId child) {
        drop_child(id, child);
        return {Outcome::Replace, child};
    }

    void drop_child(TileId parent, TileId child) {
        Container& c = *store_.container(parent);
        if (auto* tabs = std::get_if<Tabs>(&c)) {
            auto it = std::find(tabs->children.begin(), tabs->children.end(), child);
            if (it == tabs->children.end()) return;
            const auto index = static_cast<std::size_t>(it - tabs->children.begin());
            tabs->children.erase(it);
            // In a, x, b, c with b shown, removing b leaves c at place 2, and c is shown. Removing
            // c next leaves place 2 beyond the end, so the minimum picks x at place 1.
            if (tabs->active == child) {
                // The tab that takes the closed tab's place is shown, else the one before it.
                tabs->active = tabs->children.empty()
                                   ? std::nullopt
                                   : std::optional(tabs->children[std::min(index, tabs->children.size() - 1)]);
            }
        } else if (auto* linear = std::get_if<Linear>(&c)) {
            for (std::size_t i = 0; i < linear->children.size(); ++i)
                if (linear->children[i] == child) {
                    linear->children.erase(linear->children.begin() + static_cast<std::ptrdiff_t>(i));
                    // The share goes with its child; the rest keep their proportions to each
                    // other.
                    linear->shares.erase(linear->shares.begin() + static_cast<std::ptrdiff_t>(i));
                    break;
                }
        } else {
            auto& cells = std::get<Grid>(c).cells;
            std::erase(cells, std::optional(child));
        }
    }

    void replace_child(TileId parent, TileId old_child, TileId new_child) {
        replace_in(*store_.container(parent), old_child, new_child);
    }

    // Lifts the children of same-direction splits into this one. New lists are built on the side,
    // because inserting into the old ones would shift the places still to be visited.
    void join_nested(Linear& linear) {
        std::vector<TileId> children;
        std::vector<float> shares;
        for (std::size_t i = 0; i < linear.children.size(); ++i) {
            const TileId child = linear.children[i];
            const Container* cc = store_.container(child);
            const auto* inner = cc ? std::get_if<Linear>(cc) : nullptr;
            if (inner && inner->direction == linear.direction) {
                // The inner shares are scaled to add up to the share the inner split held here, so
                // sizes are kept apart from gaps. Inner shares 1 and 3 in a slot of 2 become 0.5
                // and 1.5. If they add up to zero, the slot is divided evenly.
                const float total = std::accumulate(inner->shares.begin(), inner->shares.end(), 0.0f);
                for (std::size_t j = 0; j < inner->children.size(); ++j) {
                    children.push_back(inner->children[j]);
                    const float part = total > 0.0f ? inner->shares[j] / total
                                                     : 1.0f / static_cast<float>(inner->children.size());
                    shares.push_back(linear.shares[i] * part);
                }
                // Comes after the last use of `inner`, which points into the node being removed.
                store_.remove(child);
            } else {
                children.push_back(child);
                shares.push_back(linear.shares[i]);
            }
        }
        linear.children = std::move(children);
        linear.shares = std::move(shares);
    }

    void wrap_panes(TileId id) {
        for (TileId child : children_of(*store_.container(id)))
            if (store_.is_pane(child)) {
                // The new group starts with the pane as its active tab and takes over the pane's
                // place and share.
                const TileId tabs = store_.insert_tab_tile({child});
                replace_child(id, child, tabs);
            }
    }

    Store& store_;
    const SimplifyOptions& options_;
    // Ids of the containers being tidied right now; each is taken out again when its call returns.
    std::unordered_set<TileId, TileIdHash> on_path_;
};

// Makes a linear container's shares match its children again after outside edits.
void repair_shares(Store& store) {
    // The mean is computed before the list is resized, so added shares are the average of the old
    // ones: three children with shares 1 and 3 end with 1, 3, 2. Surplus shares are cut from the
    // end.
    for (TileId id : store.ids())
        if (Container* c = store.container(id))
            if (auto* linear = std::get_if<Linear>(c); linear && linear->shares.size() != linear->children.size())
                linear->shares.resize(linear->children.size(), mean_share(*linear));
}

// Covers active tabs that are unset or no longer listed; the group falls back to its first tab, or
// to none if it is empty.
void fix_active_tabs(Store& store) {
    for (TileId id : store.ids())
        if (Tabs* tabs = store.tabs(id)) {
            const bool valid = tabs->active && std::find(tabs->children.begin(), tabs->children.end(),
                                                         *tabs->active) != tabs->children.end();
            if (!valid)
                tabs->active = tabs->children.empty() ? std::nullopt : std::optional(tabs->children.front());
        }
}

// Without a root nothing is reachable and the store is emptied.
void remove_unreachable(Store& store, std::optional<TileId> root) {
    const auto order = tree_order(store, root);
    const std::unordered_set<TileId, TileIdHash> reachable(order.begin(), order.end());
    for (TileId id : store.ids())
        if (!reachable.contains(id)) store.remove(id);
}

} // namespace

void simplify(Store& store, std::optional<TileId>& root, const SimplifyOptions& options) {
    // Has to come first: dropping and joining children index the shares in step with the child
    // list.
    repair_shares(store);
    if (root) {
        Simplifier simplifier(store, options);
        const Outcome out = simplifier.tile(*root, false);
        if (out.kind == Outcome::Remove) {
            // The old id is removed before `root` changes, as it is read from there. The same
            // order holds for the replacement below.
            store.remove(*root);
            root.reset();
        } else if (out.kind == Outcome::Replace) {
            store.remove(*root);
            root = out.with;
        }
        // Inside the walk panes are wrapped by the split or grid that holds them; a root pane has
        // none, so it is wrapped here.
        if (root && options.all_panes_must_have_tabs && store.is_pane(*root)) root = store.insert_tab_tile({*root});
    }
    // Tabs are corrected before unreachable tiles go, so this pass also visits groups that are
    // about to be removed.
    fix_active_tabs(store);
    remove_unreachable(store, root);
}

namespace {

// Takes `child` out of every container that lists it; returns the first such container and the
// child's position there.
std::optional<std::pair<TileId, std::size_t>> detach(Store& store, TileId child) {
    std::optional<std::pair<TileId, std::size_t>> first;
    for (TileId id : store.ids()) {
        Container* c = store.container(id);
        if (!c) continue;
        const auto kids = children_of(*c);
        auto it = std::find(kids.begin(), kids.end(), child);
        if (it == kids.end()) continue;
        // The position is taken before the child is erased, as the caller compares it with an
        // index counted in the old list.
        if (!first) first = {id, static_cast<std::size_t>(it - kids.begin())};
        if (auto* tabs = std::get_if<Tabs>(c)) {
            std::erase(tabs->children, child);
            // Falls back to the first tab, unlike tidying, which prefers a neighbour.
            if (tabs->active == child)
                tabs->active = tabs->children.empty() ? std::nullopt : std::optional(tabs->children.front());
        } else if (auto* linear = std::get_if<Linear>(c)) {
            // Runs backward so that erasing does not shift the places still to be checked.
            for (std::size_t i = linear->children.size(); i-- > 0;)
                if (linear->children[i] == child) {
                    linear->children.erase(linear->children.begin() + static_cast<std::ptrdiff_t>(i));
                    linear->shares.erase(linear->shares.begin() + static_cast<std::ptrdiff_t>(i));
                }
        } else {
            std::erase(std::get<Grid>(*c).cells, std::optional(child));
        }
    }
    return first;
}

// Puts `replacement` where `old` stands: in its parent (keeping its share) or as the root.
void put_in_place_of(Store& store, std::optional<TileId>& root, TileId old, TileId replacement) {
    if (root == old) {
        root = replacement;
        return;
    }
    if (const auto parent = store.parent_of(old)) replace_in(*store.container(*parent), old, replacement);
}

} // namespace

bool move_tile(Store& store, std::optional<TileId>& root, TileId moved, InsertionPoint to) {
    // All checks come before the first change, so a refused move leaves the tree as it was. The
    // root is refused because it has no container to leave.
    if (!store.contains(moved) || !store.contains(to.target) || root == moved) return false;
    // Putting a tile below itself would cut the pair off from the root as a cycle.
    if (is_within(store, to.target, moved)) return false;
    // A target outside the tree would take the moved tile out of sight with it.
    if (root && !is_within(store, to.target, *root)) return false;

    // With tabs a, b, d and a moved to index 2, a leaves place 0, the index drops to 1 and the
    // result is b, a, d.
    const auto from = detach(store, moved);
    std::size_t index = to.index;
    // Moving within one container: positions after the old place shift down by one.
    if (from && from->first == to.target && from->second < index) --index;

    // Null when the target is a pane; each case then builds a new container around it.
    Container* target = store.container(to.target);
    switch (to.kind) {
    case InsertKind::Tabs:
        if (Tabs* tabs = target ? std::get_if<Tabs>(target) : nullptr) {
            index = std::min(index, tabs->children.size());
            tabs->children.insert(tabs->children.begin() + static_cast<std::ptrdiff_t>(index), moved);
            tabs->active = moved;
        } else {
            std::vector<TileId> kids{to.target};
            // Two tiles allow just two places: index 0 puts the moved tile before the target,
            // anything higher after it.
            kids.insert(kids.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(index, 1)), moved);
            // Created empty, put in the target's place and only then filled, so that the search
            // for the target's parent cannot find the new group. The split and the grid below
            // follow the same order.
            const TileId tabs_id = store.insert_tab_tile({});
            put_in_place_of(store, root, to.target, tabs_id);
            Tabs& group = *store.tabs(tabs_id);
            group.children = std::move(kids);
            group.active = moved;
        }
        break;
    case InsertKind::Horizontal:
    case InsertKind::Vertical: {
        const Direction dir = to.kind == InsertKind::Horizontal ? Direction::Horizontal : Direction::Vertical;
        Linear* linear = target ? std::get_if<Linear>(target) : nullptr;
        if (linear && linear->direction == dir) {
            // The moved tile joins the existing split with an average share, so no further level
            // is needed.
            insert_into_linear(*linear, index, moved, mean_share(*linear));
        } else {
            std::vector<TileId> kids{to.target};
            kids.insert(kids.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(index, 1)), moved);
            const TileId split = dir == Direction::Horizontal ? store.insert_horizontal_tile({})
                                                              : store.insert_vertical_tile({});
            put_in_place_of(store, root, to.target, split);
            auto& l = std::get<Linear>(*store.container(split));
            l.children = std::move(kids);
            // Both halves start equal; the split was created without children and so without
            // shares.
            l.shares.assign(2, 1.0f);
        }
        break;
    }
    case InsertKind::Grid:
        if (Grid* grid = target ? std::get_if<Grid>(target) : nullptr) {
            // The index counts cells here, empty ones included, and is capped at the end.
            index = std::min(index, grid->cells.size());
            grid->cells.insert(grid->cells.begin() + static_cast<std::ptrdiff_t>(index), moved);
        } else {
            const TileId grid_id = store.insert_grid_tile({});
            put_in_place_of(store, root, to.target, grid_id);
            auto& g = std::get<Grid>(*store.container(grid_id));
            // In a new grid the moved tile comes second whatever the index was.
            g.cells = {to.target, moved};
        }
        break;
    }
    return true;
}

} // namespace tiles
