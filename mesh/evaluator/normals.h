// Face, vertex and corner normals of an evaluator mesh, and its render form: one render vertex
// per face corner with a normal chosen by the shading mode (0 flat, 1 smooth, other values
// smoothing limited by an angle) and a UV given per corner or projected from the position.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "mesh/evaluator/types.h"

namespace game_mesh::evaluator::normals {

// The vector over its length, or zero when the length is below the f32 epsilon.
[[nodiscard]] Vec3 unit(const Vec3& v);
// Newell's method; pairs with an index outside the positions are skipped.
[[nodiscard]] Vec3 face_normal(std::span<const Vec3> positions, std::span<const std::uint32_t> face);
// Angle-weighted unit normals; vertices no face uses get zero.
[[nodiscard]] std::vector<Vec3> vertex_normals(const Mesh& mesh);
// One normal per corner (flattened order), smoothed across edges whose faces' normals are within
// the angle in degrees.
[[nodiscard]] std::vector<Vec3> corner_normals(const Mesh& mesh, float angle_degrees);

using Uv = std::array<float, 2>;
struct BoxProjection {
    float scale = 1;
};
using UvSource = std::variant<std::span<const Uv>, BoxProjection>;

[[nodiscard]] EvaluatedMesh split_corners_impl(const Mesh& mesh, std::uint32_t shading, float angle_degrees,
                                               const UvSource& uvs);
[[nodiscard]] EvaluatedMesh split_corners(const Mesh& mesh, std::uint32_t shading, float angle_degrees,
                                          float uv_scale);
[[nodiscard]] EvaluatedMesh split_corners_with_uvs(const Mesh& mesh, std::uint32_t shading,
                                                   std::span<const Uv> uvs, float angle_degrees);

} // namespace game_mesh::evaluator::normals
