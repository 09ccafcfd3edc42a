// The object tree of the Scene tool's hierarchy pane, without drawing: which objects show (filter,
// joints, instance parts), the nodes built from parent links, index paths in both directions and
// the edits that turn a tree position into a place in the scene's flat object list.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mesh/document.h"
#include "scene/scene_editor/name_list.h"

namespace scene_editor::hierarchy {

using IndexPath = std::vector<std::size_t>;

// A shown object by its index; its name is the object's, read from the names the tree was made from.
struct TreeNode {
    std::vector<TreeNode> children;
    std::size_t index = 0;
};

// One flag per object: with a filter, the objects whose lower-cased name holds the lower-cased
// filter and their ancestors; joints only when shown; objects inside an instance never.
[[nodiscard]] std::vector<bool> visibility(const NameList& names,
                                           std::span<const std::optional<std::size_t>> parents,
                                           std::span<const bool> joints, std::span<const bool> in_instance,
                                           std::string_view filter, bool show_joints);
// The nodes of the shown objects (one flag per object): a shown object whose parent is hidden stands
// at the root level.
[[nodiscard]] std::vector<TreeNode> shown_tree(std::span<const std::optional<std::size_t>> parents,
                                               const std::vector<bool>& shown);

[[nodiscard]] TreeNode tree_node(std::size_t index, const std::vector<std::vector<std::size_t>>& children);
[[nodiscard]] std::vector<TreeNode> build_tree(std::span<const std::size_t> roots,
                                               const std::vector<std::vector<std::size_t>>& children);

// None for an empty path or a step out of range.
[[nodiscard]] std::optional<std::size_t> tree_index(std::span<const TreeNode> nodes, std::span<const std::size_t> path);
// Depth-first, pre-order; `path` is left as it was when the object is not in the tree.
bool node_path(std::span<const TreeNode> nodes, std::size_t index, IndexPath& path);
// The tree paths of the selected objects, most recent first; objects not in the tree are skipped.
[[nodiscard]] std::vector<IndexPath> follow_selection(std::span<const std::size_t> selection,
                                                      std::span<const TreeNode> nodes);
// The name the moved object follows in the flat list so it lands at `position` among the parent's
// children: the nearest earlier sibling other than the moved one, else the parent itself.
[[nodiscard]] std::optional<std::string> preceding_sibling(std::span<const TreeNode> nodes,
                                                           const NameList& names,
                                                           std::span<const std::size_t> parent_path,
                                                           std::size_t position,
                                                           std::optional<std::string_view> moved);

// Moves the first object named `name` right after the first other object named `after`, or to the
// front when `after` is none or names no remaining object.
void move_in_scene(game_mesh::Objects& objects, std::string_view name,
                   const std::optional<std::string>& after);
void swap_positions_in_scene(game_mesh::Objects& objects, std::string_view a, std::string_view b);

} // namespace scene_editor::hierarchy
