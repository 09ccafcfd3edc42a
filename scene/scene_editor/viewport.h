// The Scene view's geometry without drawing: the transform gizmo at the primary selection (its axes,
// rings on screen, which handle the pointer is on, one frame of a drag applied to the selection),
// picking the object under the pointer, and the keyboard fly step. Screen positions are GUI points
// relative to the window; `Rect` is the view's drawing rectangle.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "scene/scene_editor/loaded.h"

namespace scene_editor::viewport {

using Point = std::array<float, 2>;
using Vec3 = std::array<float, 3>;

struct Rect {
    Point min{0, 0};
    Point max{1, 1};
};

enum class Mode : std::uint8_t { Move = 0, Rotate = 1, Scale = 2 };

struct Gizmo {
    Vec3 origin{};
    std::array<Vec3, 3> axes{};
    std::array<Vec3, 3> ends{};
    float size = 0;
};

// A world point on screen, when it lies in front of the camera.
[[nodiscard]] std::optional<Point> project(const matrix4::Matrix4& view_projection, const Rect& rect, const Vec3& p);
// Pointer position to device coordinates (y up).
[[nodiscard]] Point device_coordinates(const Rect& rect, const Point& pointer);

[[nodiscard]] std::array<Vec3, 3> frame_directions(const matrix4::Matrix4& primary, const matrix4::Matrix4& fallback);
[[nodiscard]] Gizmo gizmo_axes(const Loaded& loaded, std::size_t object, Mode mode);
[[nodiscard]] std::vector<std::vector<Point>> arc_screen(const matrix4::Matrix4& view_projection, const Rect& rect,
                                                         const camera::Camera& camera, const Gizmo& gizmo, int axis);
[[nodiscard]] std::optional<int> gizmo_axis_at(const camera::Camera& camera, const Rect& rect, const Gizmo& gizmo,
                                               Mode mode, const Point& pointer);
// One frame of dragging `axis` by the pointer's movement `delta` ending at `pointer`: the selected
// objects change in `edited`, the document the record shows (and in its own tables); true when a
// transform changed. The world matrices are the caller's to make again once the record shows it.
bool drag_gizmo(Loaded& loaded, game_mesh::Document& edited, const Rect& rect, const Gizmo& gizmo, Mode mode,
                int axis, const Point& pointer, const Point& delta);

// Möller–Trumbore without back-face culling.
[[nodiscard]] std::optional<float> ray_triangle(const camera::Ray& ray, const Vec3& c0, const Vec3& c1, const Vec3& c2);
// The nearest object under the ray; an equally near later object does not win.
[[nodiscard]] std::optional<std::size_t> pick(const Loaded& loaded, const camera::Ray& ray);

// Keyboard flight: forward, right and up are -1, 0 or 1.
void fly(camera::Camera& camera, float forward, float right, float up, float dt, bool fast);

} // namespace scene_editor::viewport
