#include "scene/scene_editor/viewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "scene/scene_editor/tests/built_scene.h"

namespace scene_editor::viewport {
namespace {

// Two cubes (-1..1) at x = 0 and x = 5, the second a child of the first; a camera looking down -x.
Loaded two_cubes() {
    Loaded l = testing::built_scene(
        "# Scenes\n\n## main\n@object Near\n@mesh Cube\n@object Far\n@mesh Cube\n@parent Near\n@at -5 0 0\n");
    testing::look_down_x(l, {800, 600}, 10);
    return l;
}

constexpr Rect rect{{0, 0}, {800, 600}};

TEST(Picking, TheNearestTriangleWins) {
    Loaded l = two_cubes();
    EXPECT_EQ(pick(l, l.camera.pick_ray(0, 0)), 0u);                      // Near hides Far
    EXPECT_EQ(pick(l, l.camera.pick_ray(0.9f, 0.9f)), std::nullopt);      // empty space
    camera::Ray from_behind{{-20, 0, 0}, {1, 0, 0}};
    EXPECT_EQ(pick(l, from_behind), 1u);
    camera::Ray inside{{0, 0, 0}, {0, 0, 1}};
    EXPECT_EQ(pick(l, inside), 0u); // no back-face culling: hit from inside
    auto t = ray_triangle({{0, 0, 5}, {0, 0, -1}}, {-1, -1, 0}, {1, -1, 0}, {0, 1, 0});
    ASSERT_TRUE(t);
    EXPECT_FLOAT_EQ(*t, 5);
    EXPECT_FALSE(ray_triangle({{0, 0, 5}, {1, 0, 0}}, {-1, -1, 0}, {1, -1, 0}, {0, 1, 0})); // parallel
}

// One flat grid mesh (50 triangles, -1..1) placed by two objects: Low in place, High moved to
// (10, 0, 3), turned a quarter and scaled 2. Both place one shape with one hierarchy, and walking and
// picking find each where it stands, through its own matrix.
TEST(Picking, AMeshPlacedTwiceIsHitWhereEachObjectStands) {
    std::string text = "# Meshes\n\n## Grid\n\n";
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) text += fmt::format("v {} {} 0\n", -1 + 0.4 * x, -1 + 0.4 * y);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) text += fmt::format("f {} {} {} {}\n", y * 6 + x, y * 6 + x + 1, y * 6 + x + 7, y * 6 + x + 6);
    text += "\n# Scenes\n\n## main\n@object Low\n@mesh Grid\n@object High\n@mesh Grid\n@at 10 0 3\n"
            "@rotate 0 0 0.25\n@scale 2\n";
    const Loaded l = testing::built_scene(text);
    ASSERT_TRUE(l.scene);
    ASSERT_EQ(l.scene->objects.size(), 2u);
    EXPECT_TRUE(l.scene->objects[0].positions.shares(l.scene->objects[1].positions)); // evaluated once
    const auto& meshes = l.collision.meshes();
    ASSERT_EQ(meshes.size(), 2u);
    EXPECT_TRUE(meshes[0].shares_shape(meshes[1]));
    ASSERT_NE(meshes[0].hierarchy(), nullptr);
    EXPECT_EQ(meshes[0].hierarchy(), meshes[1].hierarchy()); // one tree for the mesh

    struct Case {
        const char* where;
        collision::Vec3 at;                 // a point on the floor there, or where there is none
        std::optional<std::size_t> object; // what stands there
    };
    const std::vector<Case> cases{
        {"on Low", {0.3f, -0.5f, 0}, 0},
        {"on High, outside the mesh's own extent", {11.5f, 1.5f, 3}, 1},
        {"between them", {5, 0, 0}, std::nullopt},
        {"where High's mesh would lie unplaced", {-0.5f, 0.5f, 3}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.where);
        const float radius = 0.3f;
        // The foot just below the floor, so the floor reaches into the capsule's box.
        const collision::CapsuleShape capsule{{k.at[0], k.at[1], k.at[2] + radius - 0.05f},
                                              {k.at[0], k.at[1], k.at[2] + radius + 0.95f}, radius};
        const auto contact = l.collision.collide_capsule(capsule, {0, 0, 1}, {0, 0, 0});
        // Low's floor is 3 below the capsule of the last case: out of reach, so no ground there.
        const bool ground = k.object && k.at[2] == (*k.object == 0 ? 0.0f : 3.0f);
        ASSERT_EQ(contact.ground.has_value(), ground);
        if (ground) EXPECT_NEAR(contact.ground->distance, 0.05f, 1e-4f);
        EXPECT_EQ(pick(l, camera::Ray{{k.at[0], k.at[1], 20}, {0, 0, -1}}), k.object);
    }
}

TEST(Gizmo, HandlesAndADragAlongOne) {
    Loaded l = two_cubes();
    l.select(1, false);
    Gizmo g = gizmo_axes(l, 1, Mode::Move);
    EXPECT_EQ(g.origin, (Vec3{-5, 0, 0}));
    EXPECT_NEAR(g.size, 0.12f * 15, 1e-4);
    // Seen down -x, the y handle points right on screen and the z handle up.
    auto o = project(l.camera.view_projection(), rect, g.origin);
    auto ey = project(l.camera.view_projection(), rect, g.ends[1]);
    ASSERT_TRUE(o && ey);
    EXPECT_GT((*ey)[0], (*o)[0]);
    Point on_y{((*o)[0] + (*ey)[0]) / 2, (*o)[1] + 2};
    EXPECT_EQ(gizmo_axis_at(l.camera, rect, g, Mode::Move, on_y), 1);
    EXPECT_EQ(gizmo_axis_at(l.camera, rect, g, Mode::Move, {10, 10}), std::nullopt);

    // Dragging along the handle's screen direction by its screen length moves by its world size.
    Point delta{(*ey)[0] - (*o)[0], (*ey)[1] - (*o)[1]};
    ASSERT_TRUE(drag_gizmo(l, l.root, rect, g, Mode::Move, 1, *ey, delta));
    l.recompute_world_of(l.selection);
    EXPECT_NEAR(l.transform_of(1).translation[1], g.size, 1e-3);
    EXPECT_NEAR(l.world_of(1).at(3, 1), g.size, 1e-3);
    const auto& authored = l.root.scenes[0].objects[1].transform;
    EXPECT_EQ(authored.translation, l.transform_of(1).translation);
    // Across the handle nothing changes.
    EXPECT_FALSE(drag_gizmo(l, l.root, rect, g, Mode::Move, 1, *ey, {0, 0}));

    // Scale never falls below 1 % in one frame nor changes sign.
    Gizmo s = gizmo_axes(l, 1, Mode::Scale);
    ASSERT_TRUE(drag_gizmo(l, l.root, rect, s, Mode::Scale, 1, *o, {-1e6f, 0}));
    EXPECT_NEAR(l.transform_of(1).scale[1], 0.01f, 1e-6);
}

TEST(Gizmo, RingsFaceTheCamera) {
    Loaded l = two_cubes();
    Gizmo g = gizmo_axes(l, 0, Mode::Rotate);
    auto vp = l.camera.view_projection();
    // Only points whose outward direction faces the eye count: the x ring, seen face-on, has none;
    // the y ring, seen edge-on, keeps its near half.
    auto x_ring = arc_screen(vp, rect, l.camera, g, 0);
    auto y_ring = arc_screen(vp, rect, l.camera, g, 1);
    std::size_t x_points = 0, y_points = 0;
    for (const auto& line : x_ring) x_points += line.size();
    for (const auto& line : y_ring) y_points += line.size();
    EXPECT_LT(y_points, 30u);
    EXPECT_GT(y_points, 20u);
    EXPECT_EQ(x_points, 0u);
}

TEST(Flying, KeysMoveTheWholeOrbit) {
    camera::Camera c;
    c.yaw = 0;
    c.pitch = 0;
    c.target = {0, 0, 0};
    c.distance = 10;
    fly(c, 1, 0, 0, 0.5f, false); // forward: towards -x, where the camera looks
    EXPECT_NEAR(c.target[0], -2, 1e-6);
    fly(c, 0, 1, 1, 0.5f, true);
    EXPECT_NEAR(c.target[1], 8, 1e-5);
    EXPECT_NEAR(c.target[2], 8, 1e-5);
    EXPECT_EQ(c.distance, 10);
}

} // namespace
} // namespace scene_editor::viewport
