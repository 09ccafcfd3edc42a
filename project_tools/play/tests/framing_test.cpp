// The Play viewport's camera arithmetic: framing a scene's box, orbiting, zooming and where a
// material's texture file is looked for.
#include "project_tools/play/viewport.h"

#include <gtest/gtest.h>

namespace {

using game_mesh::loader::LoadedObject;
using namespace quorlin::play;

// The one face names corner 0 three times: it has no area and only makes the face list non-empty,
// so `positions` must hold at least one point when `with_face` is set.
LoadedObject object_at(std::vector<game_mesh::Vec3> positions, bool with_face) {
    LoadedObject o;
    o.positions = std::move(positions);
    if (with_face) o.faces.push_back({0, 0, 0});
    return o;
}

// Expected distances are half the box's diagonal / 0.4830551 * 1.25, held within 0.1 to 40. The
// cube from -1 to 1 has the diagonal sqrt(12), so half is 1.732 and the distance about 4.48. No
// positions at all gives the same distance as a half diagonal of 1, about 2.59.
TEST(Framing, box_of_every_position_fits_with_a_quarter_to_spare) {
    struct Case {
        const char* what;
        std::vector<LoadedObject> objects;
        Vec3 target;
        float distance;
    };
    LoadedObject moved = object_at({{0, 0, 0}, {2, 0, 0}}, true);
    // The fourth column is the translation: x from 0 to 2 becomes 10 to 12 and z becomes 4, which
    // puts the centre at (11, 0, 4).
    moved.world = matrix4::Matrix4::from_columns({{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 0, 4, 1}}});
    const Case cases[] = {
        {"no positions", {}, {0, 0, 0}, 1.25f / 0.4830551f},
        {"only faceless objects count too", {object_at({{-1, -1, -1}, {1, 1, 1}}, false)}, {0, 0, 0},
         std::sqrt(12.0f) * 0.5f / 0.4830551f * 1.25f},
        {"one point stops at 0.1", {object_at({{3, 4, 5}}, true)}, {3, 4, 5}, 0.1f},
        {"a huge scene stops at 40", {object_at({{-1e6f, 0, 0}, {1e6f, 0, 0}}, true)}, {0, 0, 0}, 40.0f},
        {"positions under the world matrix", {moved}, {11, 0, 4}, 1.0f / 0.4830551f * 1.25f},
    };
    for (const auto& c : cases) {
        const Framing f = frame_objects(c.objects);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(f.target[i], c.target[i]) << c.what;
        EXPECT_FLOAT_EQ(f.distance, c.distance) << c.what;
    }
}

// Yaw and pitch are changed in place, so each drag starts where the last one ended. The limit of
// 1.5 stays short of a quarter turn (about 1.571), so the camera never stands exactly above or
// below the target.
TEST(Orbit, drags_turn_and_raise_the_camera_within_bounds) {
    float yaw = 1.0f, pitch = 0.3f;
    orbit(yaw, pitch, 100, 0, 2);
    EXPECT_NEAR(yaw, 1.0f - 1.2f, 1e-6);
    EXPECT_FLOAT_EQ(pitch, 0.3f);
    orbit(yaw, pitch, 0, 1000, 1);
    EXPECT_FLOAT_EQ(pitch, 1.5f);
    orbit(yaw, pitch, 0, -5000, 1);
    EXPECT_FLOAT_EQ(pitch, -1.5f);
}

TEST(Zoom, scrolling_up_comes_closer_within_bounds) {
    EXPECT_EQ(zoom(5, 0), 5);
    EXPECT_LT(zoom(5, 24), 5);
    EXPECT_GT(zoom(5, -24), 5);
    // Scrolling multiplies the distance instead of subtracting from it: 24 units give 5 *
    // 2^-0.048, about 4.84. The bounds are the 0.1 and 40 that framing keeps.
    EXPECT_FLOAT_EQ(zoom(5, 24), 5 * std::exp2(-0.048f));
    EXPECT_EQ(zoom(0.1f, 1e4f), 0.1f);
    EXPECT_EQ(zoom(39, -1e4f), 40.0f);
}

TEST(Eye, z_is_up) {
    const Vec3 e = eye({1, 2, 3}, 0, 0, 2);
    EXPECT_FLOAT_EQ(e[0], 3);
    EXPECT_FLOAT_EQ(e[1], 2);
    EXPECT_FLOAT_EQ(e[2], 3);
    const Vec3 top = eye({0, 0, 0}, 0, 1.5f, 1);
    EXPECT_NEAR(top[2], std::sin(1.5f), 1e-6);
}

TEST(TextureFile, relative_to_the_scene_folder_unless_absolute) {
    EXPECT_EQ(texture_file("/p/assets/a.mesh", "t/grass.png"), "/p/assets/t/grass.png");
    EXPECT_EQ(texture_file("a.mesh", "grass.png"), "grass.png");
    EXPECT_EQ(texture_file("/p/a.mesh", "/abs/grass.png"), "/abs/grass.png");
}

} // namespace
