// The modifiers that only add geometry: mirror across a coordinate plane, translated copies, and
// a shell of some thickness. Each returns the new mesh with the input element every output
// vertex, corner and face came from. None welds, checks topology or fails.
#pragma once

#include <utility>

#include "mesh/evaluator/types.h"

namespace game_mesh::evaluator {

[[nodiscard]] std::pair<Mesh, ProvenanceMaps> mirror(const Mesh& mesh, Axis axis);
[[nodiscard]] std::pair<Mesh, ProvenanceMaps> array(const Mesh& mesh, std::uint32_t count, const Vec3& offset);
[[nodiscard]] std::pair<Mesh, ProvenanceMaps> solidify(const Mesh& mesh, float thickness);

// What `array` and `solidify` would make, vertices plus corners, for the budget check.
[[nodiscard]] std::uint64_t array_elements(const Mesh& mesh, std::uint32_t count);
[[nodiscard]] std::uint64_t solidify_elements(const Mesh& mesh);

} // namespace game_mesh::evaluator
