// What the canvas view keeps of the document's paths from one frame to the next: where each path's
// drawing can reach, worked out once for the paths and the positions they are drawn through, so a
// frame culls the paths out of view without visiting every step of every path. An edit (of a path or
// of a point the paths pass through, an undo, a reload) makes it stale; a pan, a zoom, a selection
// or a new size of the view does not.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "documents/shared_list.h"
#include "shapes/model/shapes.h"
#include "shapes/render/render.h"

namespace shape_editor::drawn_paths {

class DrawnPaths {
  public:
    // The reach of each path, by index, for these paths drawn through these positions: the kept one
    // while both are what they were.
    std::span<const vexel_shapes::render::Reach> reach(const pellock::SharedList<game_shapes::ShapePath>& paths,
                                                       std::span<const ga2::vector::Vector> positions);
    // How many times the reaches were worked out.
    [[nodiscard]] std::uint64_t builds() const { return builds_; }

  private:
    bool built_ = false;
    // A shared copy: equal element for element, and cheaply, while no edit changed a path.
    pellock::SharedList<game_shapes::ShapePath> paths_;
    std::uint64_t positions_ = 0; // the positions' bits, hashed: a copy would hold them twice
    std::vector<vexel_shapes::render::Reach> reach_;
    std::uint64_t builds_ = 0;
};

} // namespace shape_editor::drawn_paths
