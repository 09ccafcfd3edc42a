// Rotations in `.mesh` text: three Euler angles in turns about the fixed X, then Y, then Z axes
// (rotor = Rz(c) · Ry(b) · Rx(a)). The writer uses the stable form, which looks for angles that
// survive a write and a re-read unchanged.
#pragma once

#include "mesh/model_types.h"
#include "mesh/stage.h"

namespace game_mesh::parser::euler {

[[nodiscard]] Rotor euler_turns_to_rotor(const Vec3& turns);
// The direct conversion back to turns.
[[nodiscard]] Vec3 direct(const Rotor& rotor);
// The angles the writer prints.
[[nodiscard]] Vec3 rotor_to_euler_turns(const Rotor& rotor);

} // namespace game_mesh::parser::euler
