// The built-in meshes every renderer uploads once: capsule, cuboid, arc and billboard quad, in their
// own space with front faces counter-clockwise seen from outside.
#pragma once

#include "scene/render/mesh.h"

namespace scene_render::primitives {

using mesh::CpuMesh;

// One latitude ring of the capsule.
struct CapsuleRing {
    float angle = 0;  // latitude in radians
    float offset = 0; // the ring centre's offset along y
};

// A unit square in the xy plane, visible from both sides.
[[nodiscard]] CpuMesh billboard_quad();
// A flat sector in the xz plane centred on +z, spanning +-sweep / 2, visible from both sides.
[[nodiscard]] CpuMesh arc(float radius, float sweep);
// A box of full edge lengths `size`, centred on the origin.
[[nodiscard]] CpuMesh cuboid(const mesh::Vec3& size);
// Axis along y; total height length + 2 radius.
[[nodiscard]] CpuMesh capsule(float radius, float length);

} // namespace scene_render::primitives
