// When a modifier or morph weight is applied: baked at import or build, or re-applied at every pose.
#pragma once

#include <array>

namespace game_mesh {

enum class EvaluationStage { Import = 0, Build = 1, Runtime = 2 };

// Three 32-bit floats (x, y, z): positions, offsets, translations and scales.
using Vec3 = std::array<float, 3>;

} // namespace game_mesh
