/*
 * Places an orbiting eye around a target from yaw, pitch and distance, and turns the result into a
 * view-projection matrix. Orbiting changes only the angles, while zooming changes the distance and
 * shifts the target. Framing starts from the default angles and leaves the view size and pointer
 * for the caller to set.
 */
#include "characters/character_tool/camera.h"

#include <algorithm>
#include <cmath>

namespace character_editor::editor {

namespace {

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// Needs a vector of non-zero length, since it divides by that length.
Vec3 normalised(const Vec3& v) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / length, v[1] / length, v[2] / length};
}

} // namespace

Vec3 Camera::eye() const {
    const float c = std::cos(pitch);
    return {target[0] + distance * std::cos(yaw) * c, target[1] + distance * std::sin(yaw) * c,
            target[2] + distance * std::sin(pitch)};
}

matrix4::Matrix4 Camera::view_projection(std::array<float, 2> view_size) const {
    const auto projection = matrix4::Matrix4::perspective(0.9f, view_size[0] / view_size[1], 0.01f, 100.0f);
    return projection * matrix4::Matrix4::look_at(eye(), target, {0, 0, 1});
}

Editor Editor::framing(const Vec3& centre, float radius) {
    Editor editor;
    // At radius / half_fov_tan the radius spans half the view's height; the factor adds a margin.
    // Radius 1 gives about 2.59.
    editor.camera.distance = std::clamp(radius / half_fov_tan * 1.25f, 0.1f, 40.0f);
    editor.camera.target = centre;
    return editor;
}

void Editor::orbit(float dx, float dy) {
    camera.yaw -= 0.006f * dx;
    // The limit stays short of a quarter turn (about 1.571), where the view direction would be
    // parallel to Z and the cross product in `zoom` would vanish.
    camera.pitch = std::clamp(camera.pitch + 0.006f * dy, -1.5f, 1.5f);
}

void Editor::zoom(float amount) {
    // Equal amounts scale equally: 10 halves the distance and -10 doubles it, before the clamp.
    const float f = std::exp2(-0.1f * amount);
    const float d0 = camera.distance;
    const float d1 = std::clamp(d0 * f, 0.1f, 40.0f);
    // Pointer to -1..1 with y turned upwards: (200, 150) in an 800 by 600 view gives (-0.5, 0.5).
    const float nx = 2 * pointer[0] / view_size[0] - 1;
    const float ny = 1 - 2 * pointer[1] / view_size[1];
    const Vec3 forward = normalised(sub(camera.target, camera.eye()));
    const Vec3 right = normalised(cross(forward, {0, 0, 1}));
    const Vec3 up = cross(right, forward);
    const float sx = half_fov_tan * (view_size[0] / view_size[1]) * nx;
    const float sy = half_fov_tan * ny;
    Vec3 p{};
    for (int i = 0; i < 3; ++i) p[i] = camera.target[i] + (right[i] * sx + up[i] * sy) * d1;
    for (int i = 0; i < 3; ++i) camera.target[i] = p[i] + (camera.target[i] - p[i]) * d1 / d0;
    camera.distance = d1;
}

} // namespace character_editor::editor
