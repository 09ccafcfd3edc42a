// Mirroring across the vertical axis x = 0 of the stored coordinates, swapping the "_l"/"_r"
// pairs: a left eye becomes the right eye's mirror image and the other way round.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "shapes/model/shapes.h"

namespace shape_editor::mirror {

// (index of "x_l", index of "x_r") for every "_l" point, in point order, whose partner exists.
[[nodiscard]] std::vector<std::pair<std::size_t, std::size_t>> mirror_pairs(const game_shapes::Shapes& shapes);
// Swaps the pairs' positions and negates every x; a point anchored to the left or right edge
// turns to the other edge (its frames' entries with it). Names and paths stay.
void mirror_points(game_shapes::Shapes& shapes);
// Rebuilds every frame of the named animation as its mirror image; the base points stay.
void mirror_animation(game_shapes::Shapes& shapes, std::string_view name);

} // namespace shape_editor::mirror
