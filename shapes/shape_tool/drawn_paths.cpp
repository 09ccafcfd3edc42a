/*
 * Works out every path's reach again only when the hash of the positions' bits or the list of
 * paths differs from the last build. The span it returns views a member, so a later rebuild leaves
 * it dangling.
 */
#include "shapes/shape_tool/drawn_paths.h"

#include <string_view>

#include "base/hash.h"

namespace shape_editor::drawn_paths {

std::span<const vexel_shapes::render::Reach> DrawnPaths::reach(
    const pellock::SharedList<game_shapes::ShapePath>& paths, std::span<const ga2::vector::Vector> positions) {
    const std::uint64_t hashed = base::fnv1a64(
        std::string_view(reinterpret_cast<const char*>(positions.data()), positions.size_bytes()), base::fnv1a64_offset);
    // The hash is compared first, so the paths are compared only when the positions agree.
    if (built_ && hashed == positions_ && paths == paths_) return reach_;
    reach_.clear();
    reach_.reserve(paths.size());
    for (const game_shapes::ShapePath& path : paths) reach_.push_back(vexel_shapes::render::reach_of(path, positions));
    reach_.shrink_to_fit();
    paths_ = paths;
    positions_ = hashed;
    built_ = true;
    ++builds_;
    return reach_;
}

} // namespace shape_editor::drawn_paths
