// Index paths: a tree node's address, the child positions that lead to it from the top level. The
// empty path stands for the top level itself. Paths are the tree widget's only identity for a node,
// so whatever is keyed by a path stays with the position, not with the node.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace arborel {

using IndexPath = std::vector<std::size_t>;

// Whether `prefix` leads to `path` or is `path` itself.
[[nodiscard]] bool is_prefix(std::span<const std::size_t> prefix, std::span<const std::size_t> path);

// False when `target` is `from` or lies below it: a node cannot be moved into its own subtree.
[[nodiscard]] bool can_move_into(std::span<const std::size_t> from, std::span<const std::size_t> target);

// False when either path is a prefix of the other (equal paths included).
[[nodiscard]] bool can_swap(std::span<const std::size_t> a, std::span<const std::size_t> b);

// The path without its last index (the empty path for a top-level node or the top level).
[[nodiscard]] IndexPath parent_of(std::span<const std::size_t> path);

} // namespace arborel
