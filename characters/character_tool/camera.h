// The 3D view's orbit camera (Z up) and its pointer state: orbiting by drag, zooming towards the
// point under the pointer, and the view-projection the renderer and the face layer share. Pure
// maths: the view's drawing is `Viewport::render`.
#pragma once

#include <array>

#include "section_format/matrix4.h"

namespace character_editor::editor {

using Vec3 = std::array<float, 3>;

// tan(0.45): half the vertical field of view of 0.9 rad.
inline constexpr float half_fov_tan = 0.48305506f;

struct Camera {
    // Radians about +Z. A character faces -Y (its faces wind that way, and its hair is first built
    // to face a point in front of it): the camera starts there, looking at its face.
    float yaw = -1.5707964f;
    float pitch = 0.3f;    // radians of elevation, kept in -1.5..1.5
    float distance = 5.0f; // eye to target, kept in 0.1..40
    Vec3 target{0, 0, 0};

    [[nodiscard]] Vec3 eye() const;
    [[nodiscard]] matrix4::Matrix4 view_projection(std::array<float, 2> view_size) const;
};

struct Editor {
    Camera camera;
    std::array<float, 2> view_size{1, 1}; // physical pixels
    std::array<float, 2> pointer{0, 0};   // physical pixels from the view's top-left; 0 when outside

    // The camera framing a sphere of this centre and radius.
    [[nodiscard]] static Editor framing(const Vec3& centre, float radius);
    // One frame of dragging by (dx, dy) physical pixels.
    void orbit(float dx, float dy);
    // Closer for a > 0, keeping the point under the pointer in place.
    void zoom(float amount);
};

} // namespace character_editor::editor
