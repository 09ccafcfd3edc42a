#include "scene/scene_editor/tree.h"

#include <algorithm>

namespace scene_editor::hierarchy {

namespace {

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
            for (std::size_t guard = 0; p && *p < n && guard < n; ++guard) {
                shown[*p] = true;
                p = parents[*p];
            }
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!show_joints && i < joints.size() && joints[i]) shown[i] = false;
        if (i < in_instance.size() && in_instance[i]) shown[i] = false;
    }
    return shown;
}

std::vector<TreeNode> shown_tree(std::span<const std::optional<std::size_t>> parents, const std::vector<bool>& shown) {
    const std::size_t n = shown.size();
    std::vector<std::vector<std::size_t>> children(n);
    std::vector<std::size_t> roots;
    for (std::size_t i = 0; i < n; ++i) {
        if (!shown[i]) continue;
        auto p = i < parents.size() ? parents[i] : std::nullopt;
        if (p && *p < n && shown[*p]) {
            children[*p].push_back(i);
        } else {
            roots.push_back(i);
        }
    }
    return build_tree(roots, children);
}

TreeNode tree_node(std::size_t index, const std::vector<std::vector<std::size_t>>& children) {
    TreeNode node;
    node.index = index;
    node.children.reserve(children[index].size());
    for (std::size_t c : children[index]) node.children.push_back(tree_node(c, children));
    return node;
}

std::vector<TreeNode> build_tree(std::span<const std::size_t> roots, const std::vector<std::vector<std::size_t>>& children) {
    std::vector<TreeNode> out;
    out.reserve(roots.size());
    for (std::size_t r : roots) out.push_back(tree_node(r, children));
    return out;
}

namespace {
const TreeNode* node_at(std::span<const TreeNode> nodes, std::span<const std::size_t> path) {
    const TreeNode* node = nullptr;
    std::span<const TreeNode> level = nodes;
    for (std::size_t step : path) {
        if (step >= level.size()) return nullptr;
        node = &level[step];
        level = node->children;
    }
    return node;
}
} // namespace

std::optional<std::size_t> tree_index(std::span<const TreeNode> nodes, std::span<const std::size_t> path) {
    const TreeNode* node = node_at(nodes, path);
    if (node == nullptr) return std::nullopt;
    return node->index;
}

bool node_path(std::span<const TreeNode> nodes, std::size_t index, IndexPath& path) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        path.push_back(i);
        if (nodes[i].index == index || node_path(nodes[i].children, index, path)) return true;
        path.pop_back();
    }
    return false;
}

std::vector<IndexPath> follow_selection(std::span<const std::size_t> selection, std::span<const TreeNode> nodes) {
    std::vector<IndexPath> out;
    for (auto it = selection.rbegin(); it != selection.rend(); ++it) {
        IndexPath path;
        if (node_path(nodes, *it, path)) out.push_back(std::move(path));
    }
    return out;
}

std::optional<std::string> preceding_sibling(std::span<const TreeNode> nodes, const NameList& names,
                                             std::span<const std::size_t> parent_path, std::size_t position,
                                             std::optional<std::string_view> moved) {
    const TreeNode* parent = parent_path.empty() ? nullptr : node_at(nodes, parent_path);
    if (!parent_path.empty() && parent == nullptr) return std::nullopt;
    std::span<const TreeNode> siblings = parent ? std::span<const TreeNode>(parent->children) : nodes;
    for (std::size_t k = std::min(position, siblings.size()); k > 0; --k) {
        const auto& s = siblings[k - 1];
        if (s.index >= names.size()) continue;
        if (!moved || names[s.index] != *moved) return names[s.index];
    }
    if (parent != nullptr && parent->index < names.size()) return names[parent->index];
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
        for (std::size_t k = 0; k < seen.size(); ++k)
            if (k != *from && seen[k].name == *after) {
                to = (k < *from ? k : k - 1) + 1;
                break;
            }
    }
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
    if (!ia || !ib) return;
    objects.swap_places(*ia, *ib);
}

} // namespace scene_editor::hierarchy
