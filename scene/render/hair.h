// Hair strands as flat ribbons turned towards the eye, tapering from the root to the tip.
#pragma once

#include "mesh/evaluator/hair.h"
#include "scene/render/mesh.h"

#include <span>

namespace scene_render::hair {

// One mesh for all strands, in the strands' space; strands of fewer than two points add nothing.
[[nodiscard]] mesh::CpuMesh hair_mesh(std::span<const game_mesh::evaluator::hair::Strand> strands,
                                      const mesh::Vec3& camera, float width);

} // namespace scene_render::hair
