// The object tree of the Scene tool's hierarchy pane, without drawing: which objects show (filter,
// joints, instance parts), the nodes built from parent links, index paths in both directions and
// the edits that turn a tree position into a place in the scene's flat object list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mesh/document.h"
#include "scene/scene_editor/name_list.h"

namespace scene_editor::hierarchy {

using IndexPath = std::vector<std::size_t>;

// The shown objects as one flat list of nodes: the top level first, then each node's children side
// by side, the nodes' children in the order the nodes are met level by level. A node holds its
// object and where its children start; the next node's start ends them (a closing entry ends the
// last), so a long tree costs 8 bytes a node.
class ShownTree {
  public:
    [[nodiscard]] std::size_t size() const { return nodes_.size() - 1; }
    [[nodiscard]] std::size_t top_count() const { return nodes_.front().first_child; }
    [[nodiscard]] std::size_t object(std::size_t node) const { return nodes_[node].object; }
    [[nodiscard]] std::size_t first_child(std::size_t node) const { return nodes_[node].first_child; }
    [[nodiscard]] std::size_t child_count(std::size_t node) const {
        return nodes_[node + 1].first_child - nodes_[node].first_child;
    }
    // The node at a path; none for an empty path or a step out of range.
    [[nodiscard]] std::optional<std::size_t> node_at(std::span<const std::size_t> path) const;
    // The path of a node; its parent is the node whose children hold it.
    [[nodiscard]] IndexPath path_of(std::size_t node) const;

  private:
    struct Entry {
        std::uint32_t object = 0;
        std::uint32_t first_child = 0;
    };
    std::vector<Entry> nodes_{Entry{}};

    friend ShownTree shown_tree(std::span<const std::optional<std::size_t>> parents, const std::vector<bool>& shown);
};

// One flag per object: with a filter, the objects whose lower-cased name holds the lower-cased
// filter and their ancestors; joints only when shown; objects inside an instance never.
[[nodiscard]] std::vector<bool> visibility(const NameList& names,
                                           std::span<const std::optional<std::size_t>> parents,
                                           std::span<const bool> joints, std::span<const bool> in_instance,
                                           std::string_view filter, bool show_joints);
// The tree of the shown objects (one flag per object): a shown object whose parent is hidden stands
// at the root level; siblings keep the objects' order.
[[nodiscard]] ShownTree shown_tree(std::span<const std::optional<std::size_t>> parents, const std::vector<bool>& shown);

// The object at a path; none for an empty path or a step out of range.
[[nodiscard]] std::optional<std::size_t> tree_index(const ShownTree& tree, std::span<const std::size_t> path);
// `path` is left as it was when the object is not in the tree.
bool node_path(const ShownTree& tree, std::size_t index, IndexPath& path);
// The tree paths of the selected objects, most recent first; objects not in the tree are skipped.
[[nodiscard]] std::vector<IndexPath> follow_selection(std::span<const std::size_t> selection, const ShownTree& tree);
// The name the moved object follows in the flat list so it lands at `position` among the parent's
// children: the nearest earlier sibling other than the moved one, else the parent itself.
[[nodiscard]] std::optional<std::string> preceding_sibling(const ShownTree& tree, const NameList& names,
                                                           std::span<const std::size_t> parent_path,
                                                           std::size_t position,
                                                           std::optional<std::string_view> moved);

// Moves the first object named `name` right after the first other object named `after`, or to the
// front when `after` is none or names no remaining object.
void move_in_scene(game_mesh::Objects& objects, std::string_view name,
                   const std::optional<std::string>& after);
void swap_positions_in_scene(game_mesh::Objects& objects, std::string_view a, std::string_view b);

} // namespace scene_editor::hierarchy
