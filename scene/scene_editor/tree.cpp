/*
 * Turns the scene's flat object list and its parent links into the tree the hierarchy pane shows,
 * and tree positions back into list places. Visibility flags pick the objects, shown_tree lays
 * them out level by level in one array, and paths are followed down that array by steps or up it
 * by binary search. For a drop, preceding_sibling gives the name that move_in_scene then places
 * the object after. A tree holds object numbers, so it fits only the list order it was built from.
 */
#include "scene/scene_editor/tree.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace scene_editor::hierarchy {

namespace {

// Folds ASCII letters only; the bytes of other UTF-8 letters stay as they are, so those match only
// in the same case.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

} // namespace

std::vector<bool> visibility(const NameList& names, std::span<const std::optional<std::size_t>> parents,
                             std::span<const bool> joints, std::span<const bool> in_instance, std::string_view filter,
                             bool show_joints) {
    std::size_t n = names.size();
    std::vector<bool> shown(n, filter.empty());
    if (!filter.empty()) {
        std::string needle = lower(filter);
        for (std::size_t i = 0; i < n; ++i) {
            if (lower(names[i]).find(needle) == std::string::npos) continue;
            shown[i] = true;
            auto p = i < parents.size() ? parents[i] : std::nullopt;
            // The guard ends the climb after n steps, so parent links that form a loop cannot hang
            // it. Ancestors are marked even when their own names do not match.
            for (std::size_t guard = 0; p && *p < n && guard < n; ++guard) {
                shown[*p] = true;
                p = parents[*p];
            }
        }
    }
    // Runs after the filter so that hiding wins: a joint that matched or was marked as an ancestor
    // is still taken out. A flag span shorter than the names counts as false for the rest.
    for (std::size_t i = 0; i < n; ++i) {
        if (!show_joints && i < joints.size() && joints[i]) shown[i] = false;
        if (i < in_instance.size() && in_instance[i]) shown[i] = false;
    }
    return shown;
}

ShownTree shown_tree(std::span<const std::optional<std::size_t>> parents, const std::vector<bool>& shown) {
    const std::size_t n = shown.size();
    // Object numbers are kept in 32 bits; no scene that loads has that many.
    if (n >= std::numeric_limits<std::uint32_t>::max()) std::abort();
    auto shown_parent = [&](std::size_t i) -> std::optional<std::size_t> {
        auto p = i < parents.size() ? parents[i] : std::nullopt;
        if (p && *p < n && shown[*p]) return p;
        return std::nullopt;
    };
    // Each object's shown children in the objects' order, one list cut at `start`.
    std::vector<std::uint32_t> start(n + 1, 0);
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!shown[i]) continue;
        ++count;
        // Counted one slot late, so the running sum below turns counts into starts. If object 0
        // has children 2 and 3, and object 2 has child 7, then start begins 0, 2, 2, 3 and
        // children begins 2, 3, 7.
        if (auto p = shown_parent(i)) ++start[*p + 1];
    }
    for (std::size_t i = 0; i < n; ++i) start[i + 1] += start[i];
    std::vector<std::uint32_t> children(start[n]);
    // Write positions that move as the lists fill, while start stays intact for the layout loop.
    std::vector<std::uint32_t> filled(start.begin(), start.end() - 1);

    ShownTree tree;
    // A new ShownTree already holds the closing entry of an empty tree, which would otherwise
    // become node 0.
    tree.nodes_.clear();
    tree.nodes_.reserve(count + 1);
    for (std::size_t i = 0; i < n; ++i) {
        if (!shown[i]) continue;
        if (auto p = shown_parent(i))
            children[filled[*p]++] = static_cast<std::uint32_t>(i);
        else
            tree.nodes_.push_back({static_cast<std::uint32_t>(i), 0});
    }
    auto next = static_cast<std::uint32_t>(tree.nodes_.size());
    // The list grows while it is walked, which gives the level order. `next` equals the list's
    // size at the start of each round, so a node's children land exactly where its first_child
    // says. Objects whose parent links form a loop are not reached from the top level and so stay
    // out.
    for (std::size_t k = 0; k < tree.nodes_.size(); ++k) {
        const std::uint32_t object = tree.nodes_[k].object;
        tree.nodes_[k].first_child = next;
        for (std::uint32_t c = start[object]; c < start[object + 1]; ++c) tree.nodes_.push_back({children[c], 0});
        next += start[object + 1] - start[object];
    }
    // Closes the last node's child range, since child_count reads the entry after the node.
    tree.nodes_.push_back({0, next});
    return tree;
}

std::optional<std::size_t> ShownTree::node_at(std::span<const std::size_t> path) const {
    // Stays empty for an empty path, since the top level itself is not a node.
    std::optional<std::size_t> node;
    std::size_t first = 0, count = top_count();
    for (std::size_t step : path) {
        if (step >= count) return std::nullopt;
        node = first + step;
        first = first_child(*node);
        count = child_count(*node);
    }
    return node;
}

IndexPath ShownTree::path_of(std::size_t node) const {
    IndexPath path;
    const auto starts = std::span(nodes_).first(size());
    // Child starts never decrease along the list, so a binary search finds the parent. With starts
    // 4, 6, 6, 7, 7, 8, node 7 is held by node 4: the first start above 7 is at 5, less one. Node
    // 3 also starts at 7 but has no children, so the last such node is the right one.
    while (node >= top_count()) {
        // The last node whose children start at or before this one holds it.
        auto holder = std::upper_bound(starts.begin(), starts.end(), node,
                                       [](std::size_t at, const Entry& entry) { return at < entry.first_child; });
        const auto parent = static_cast<std::size_t>(holder - starts.begin()) - 1;
        path.push_back(node - first_child(parent));
        node = parent;
    }
    path.push_back(node);
    // The steps were gathered from the node up to the top level.
    std::reverse(path.begin(), path.end());
    return path;
}

std::optional<std::size_t> tree_index(const ShownTree& tree, std::span<const std::size_t> path) {
    if (auto node = tree.node_at(path)) return tree.object(*node);
    return std::nullopt;
}

bool node_path(const ShownTree& tree, std::size_t index, IndexPath& path) {
    // A scan over the nodes, as the tree keeps no map from object to node; each call costs time in
    // the tree's size.
    for (std::size_t node = 0; node < tree.size(); ++node) {
        if (tree.object(node) != index) continue;
        path = tree.path_of(node);
        return true;
    }
    return false;
}

std::vector<IndexPath> follow_selection(std::span<const std::size_t> selection, const ShownTree& tree) {
    std::vector<IndexPath> out;
    for (auto it = selection.rbegin(); it != selection.rend(); ++it) {
        IndexPath path;
        if (node_path(tree, *it, path)) out.push_back(std::move(path));
    }
    return out;
}

std::optional<std::string> preceding_sibling(const ShownTree& tree, const NameList& names,
                                             std::span<const std::size_t> parent_path, std::size_t position,
                                             std::optional<std::string_view> moved) {
    const std::optional<std::size_t> parent = parent_path.empty() ? std::nullopt : tree.node_at(parent_path);
    // A path that no longer resolves must not be taken for the top level, which the empty path
    // stands for.
    if (!parent_path.empty() && !parent) return std::nullopt;
    const std::size_t first = parent ? tree.first_child(*parent) : 0;
    const std::size_t count = parent ? tree.child_count(*parent) : tree.top_count();
    // The position counts the moved object where it still stands. Dropping A at position 1 of A,
    // B, C meets only A itself, skips it and returns none, which means the front.
    for (std::size_t k = std::min(position, count); k > 0; --k) {
        const std::size_t object = tree.object(first + k - 1);
        if (object >= names.size()) continue;
        if (!moved || names[object] != *moved) return names[object];
    }
    if (parent && tree.object(*parent) < names.size()) return names[tree.object(*parent)];
    return std::nullopt;
}

void move_in_scene(game_mesh::Objects& objects, std::string_view name,
                   const std::optional<std::string>& after) {
    // Places only: no object is copied by the move.
    const game_mesh::Objects& seen = objects;
    auto place = [&](std::string_view n) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < seen.size(); ++i)
            if (seen[i].name == n) return i;
        return std::nullopt;
    };
    const auto from = place(name);
    if (!from) return;
    // Its place once taken out: after the first other object named `after`, else the first.
    std::size_t to = 0;
    if (after) {
        // Skipping the moved object lets it follow another object of the same name.
        for (std::size_t k = 0; k < seen.size(); ++k)
            if (k != *from && seen[k].name == *after) {
                // Taking the object out shifts later places down by one. Moving place 0 after
                // place 2 gives (2 - 1) + 1 = 2; moving place 4 after place 2 gives 3.
                to = (k < *from ? k : k - 1) + 1;
                break;
            }
    }
    // Rotating just the range between the two places keeps the order of the others; when both are
    // equal there is nothing to do.
    if (to < *from)
        objects.rotate(to, *from, *from + 1);
    else if (to > *from)
        objects.rotate(*from, *from + 1, to + 1);
}

void swap_positions_in_scene(game_mesh::Objects& objects, std::string_view a, std::string_view b) {
    const game_mesh::Objects& seen = objects;
    auto place = [&](std::string_view n) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < seen.size(); ++i)
            if (seen[i].name == n) return i;
        return std::nullopt;
    };
    const auto ia = place(a), ib = place(b);
    // Both names must be found before anything changes, so an unknown one leaves the order as it
    // was. Where names repeat, the first holder is swapped.
    if (!ia || !ib) return;
    objects.swap_places(*ia, *ib);
}

} // namespace scene_editor::hierarchy
