#include "characters/character_tool/camera.h"

#include <cmath>
#include <gtest/gtest.h>

namespace character_editor::editor {
namespace {

TEST(Camera, framing_distance_from_the_radius) {
    const struct {
        float radius, distance;
    } cases[] = {{1, 2.5877f}, {1000, 40}, {0.001f, 0.1f}};
    for (const auto& c : cases) EXPECT_NEAR(Editor::framing({0, 0, 0}, c.radius).camera.distance, c.distance, 1e-3);
}

TEST(Camera, a_framed_character_is_seen_from_the_front_its_faces_turn_to) {
    // The example hero's torso: a quad in the XZ plane, wound counter-clockwise seen from -Y.
    const Vec3 a{-0.3f, 0, 0}, b{0.3f, 0, 0}, c{0.3f, 0, 1.2f};
    const Vec3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const Vec3 normal{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const Vec3 centre{0, 0, 0.6f};
    const Editor editor = Editor::framing(centre, 0.7f);
    const Vec3 eye = editor.camera.eye();
    const Vec3 towards_eye{eye[0] - centre[0], eye[1] - centre[1], eye[2] - centre[2]};
    const float facing = normal[0] * towards_eye[0] + normal[1] * towards_eye[1] + normal[2] * towards_eye[2];
    const float lengths = std::hypot(normal[0], normal[1], normal[2]) *
                          std::hypot(towards_eye[0], towards_eye[1], towards_eye[2]);
    // Straight in front, only raised by the pitch: a culled back face would show nothing.
    EXPECT_NEAR(facing / lengths, std::cos(editor.camera.pitch), 1e-5);
}

TEST(Camera, orbit_keeps_pitch_within_its_limits) {
    Editor editor;
    const float yaw = editor.camera.yaw;
    editor.orbit(100, 10000);
    EXPECT_EQ(editor.camera.pitch, 1.5f);
    EXPECT_FLOAT_EQ(editor.camera.yaw, yaw - 0.6f);
    editor.orbit(0, -100000);
    EXPECT_EQ(editor.camera.pitch, -1.5f);
}

TEST(Camera, zoom_towards_the_pointer) {
    const struct {
        std::array<float, 2> pointer;
        float distance, amount, distance_after;
        bool target_moves;
    } cases[] = {
        {{50, 50}, 5, 10, 2.5f, false},  // the centre: straight along the view
        {{0, 0}, 5, 10, 2.5f, true},     // a corner: the target slides towards it
        {{0, 0}, 0.1f, 10, 0.1f, false}, // at the near limit
        {{0, 0}, 40, -10, 40, false},    // at the far limit
    };
    for (const auto& c : cases) {
        Editor editor;
        editor.view_size = {100, 100};
        editor.pointer = c.pointer;
        editor.camera.distance = c.distance;
        editor.zoom(c.amount);
        EXPECT_FLOAT_EQ(editor.camera.distance, c.distance_after);
        const auto& t = editor.camera.target;
        EXPECT_EQ(std::abs(t[0]) + std::abs(t[1]) + std::abs(t[2]) > 1e-4f, c.target_moves);
    }
}

TEST(Camera, zooming_in_slides_the_target_towards_the_pointers_side) {
    Editor editor;
    editor.view_size = {200, 100};
    editor.pointer = {150, 20};
    const auto before = editor.camera.view_projection(editor.view_size);
    editor.zoom(5);
    const auto projected = before.project(editor.camera.target);
    EXPECT_GT(projected[0] / projected[3], 0); // right of centre
    EXPECT_GT(projected[1] / projected[3], 0); // above centre
}

} // namespace
} // namespace character_editor::editor
