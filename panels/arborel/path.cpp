/*
 * Answers subtree questions by comparing leading indices alone, with no access to the nodes
 * themselves.
 */
#include "panels/arborel/path.h"

#include <algorithm>

namespace arborel {

bool is_prefix(std::span<const std::size_t> prefix, std::span<const std::size_t> path) {
    // The length test must come first: std::equal reads prefix.size() elements of `path`, which a
    // shorter `path` does not have.
    return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

bool can_move_into(std::span<const std::size_t> from, std::span<const std::size_t> target) {
    return !is_prefix(from, target);
}

bool can_swap(std::span<const std::size_t> a, std::span<const std::size_t> b) {
    return !is_prefix(a, b) && !is_prefix(b, a);
}

IndexPath parent_of(std::span<const std::size_t> path) {
    if (path.empty()) return {};
    return IndexPath(path.begin(), path.end() - 1);
}

} // namespace arborel
