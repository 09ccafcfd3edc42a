// Object matrices and skinning: an object's local matrix (translation x rotation x scale), the
// inverse of an affine matrix, world matrices through parent links (with anchored objects pinned
// to their anchor points), skinning matrices and linear-blend deformation.
#pragma once

#include <optional>
#include <vector>

#include "mesh/document.h"
#include "section_format/matrix4.h"

namespace game_mesh::evaluator {

using matrix4::Matrix4;

[[nodiscard]] Matrix4 local_matrix(const Transform& transform);
// Identity when the 3 x 3 block cannot be inverted; the bottom row is taken as (0, 0, 0, 1).
[[nodiscard]] Matrix4 invert_affine(const Matrix4& m);
[[nodiscard]] Vec3 transform_point(const Matrix4& m, const Vec3& p);

[[nodiscard]] std::vector<Matrix4> world_matrices(const std::vector<Transform>& transforms,
                                                  const std::vector<std::optional<std::size_t>>& parents);
[[nodiscard]] std::vector<Matrix4> world_matrices_anchored(const std::vector<Transform>& transforms,
                                                           const std::vector<std::optional<std::size_t>>& parents,
                                                           const std::vector<std::optional<Vec3>>& anchors);
// current[j] x inverse(bind[j]) for as many joints as the shorter list has.
[[nodiscard]] std::vector<Matrix4> skinning_matrices(const std::vector<Matrix4>& bind,
                                                     const std::vector<Matrix4>& current);
// As many positions as the shorter of positions and weights; a vertex without usable weight
// stays where it is.
[[nodiscard]] std::vector<Vec3> deform(const std::vector<Vec3>& positions, const std::vector<VertexWeights>& weights,
                                       const std::vector<Matrix4>& matrices);

} // namespace game_mesh::evaluator
