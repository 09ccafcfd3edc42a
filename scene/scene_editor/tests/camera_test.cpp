#include "scene/scene_editor/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "base/files.h"

#include "mesh/loading/loaded.h"
#include "scene/collision/collision.h"
#include "scene/scene_editor/settings.h"
#include "scene/scene_editor/tests/built_scene.h"

namespace scene_editor::camera {
namespace {

using namespace collision;
using game_mesh::loader::LoadedObject;
using game_mesh::loader::LoadedScene;

void expect_near(const Vec3& a, const Vec3& b, float tolerance = 1e-5f) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "component " << i;
}

LoadedScene scene_of(std::vector<Vec3> positions, matrix4::Matrix4 world = matrix4::Matrix4::identity()) {
    LoadedScene s;
    LoadedObject o;
    o.positions = std::move(positions);
    o.world = world;
    s.objects.push_back(std::move(o));
    return s;
}

TEST(Camera, FramingCases) {
    Camera empty = Camera::framing(LoadedScene{});
    EXPECT_FLOAT_EQ(empty.distance, 2.5876966f);
    EXPECT_EQ(empty.target, (Vec3{0, 0, 0}));
    EXPECT_EQ(empty.yaw, -1.0f);
    EXPECT_EQ(empty.pitch, 0.3f);
    EXPECT_EQ(empty.navigation, Navigation::Fly);

    Camera point = Camera::framing(scene_of({{3, 4, 5}, {3, 4, 5}}));
    EXPECT_EQ(point.distance, 0.1f);
    EXPECT_EQ(point.target, (Vec3{3, 4, 5}));

    // A 2-unit cube moved by the world matrix, and a NaN vertex that must not spoil the bounds.
    auto world = matrix4::Matrix4::identity();
    world.m[12] = 10;
    float nan = std::numeric_limits<float>::quiet_NaN();
    Camera cube = Camera::framing(scene_of({{0, 0, 0}, {2, 2, 2}, {nan, 1, 1}}, world));
    expect_near(cube.target, {11, 1, 1});
    EXPECT_NEAR(cube.distance, std::sqrt(3.0f) / std::tan(0.45f) * 1.25f, 1e-5);
}

TEST(Camera, AFramedSceneIsSeenFromTheSideItsOneSidedFacesTurnTo) {
    // The example hero's torso and hat: upright faces wound counter-clockwise seen from -Y, drawn
    // only from that side (back faces are culled).
    const std::vector<std::array<Vec3, 3>> faces{
        {Vec3{-0.3f, 0, 0}, Vec3{0.3f, 0, 0}, Vec3{0.3f, 0, 1.2f}},
        {Vec3{-0.35f, 0, 1.2f}, Vec3{0.35f, 0, 1.2f}, Vec3{0, 0, 1.6f}}};
    std::vector<Vec3> positions;
    for (const auto& f : faces)
        positions.insert(positions.end(), f.begin(), f.end());
    const Camera c = Camera::framing(scene_of(positions));
    for (const auto& f : faces) {
        const Vec3 normal = cross(f[1] - f[0], f[2] - f[0]);
        EXPECT_GT(dot(normal, c.eye() - f[0]), 0.0f) << "the face is seen from behind";
    }
}

TEST(Camera, ViewProjectionCentresTheTargetEvenLookingStraightDown) {
    for (float pitch : {0.3f, 1.5f, -1.5f}) {
        Camera c;
        c.pitch = pitch;
        c.distance = 10;
        c.target = {1, 2, 3};
        c.size = {800, 400};
        Vec3 eye = c.eye();
        EXPECT_GT(std::hypot(eye[0] - 1, eye[1] - 2), 0.5f); // still off the vertical axis
        auto clip = c.view_projection().project(c.target);
        EXPECT_NEAR(clip[0] / clip[3], 0, 1e-5);
        EXPECT_NEAR(clip[1] / clip[3], 0, 1e-5);
        EXPECT_NEAR(clip[3], 10, 1e-4); // w is the view depth
        for (float v : c.view_projection().m) EXPECT_TRUE(std::isfinite(v));
    }
}

TEST(Camera, PickRayFollowsTheFieldOfView) {
    Camera c;
    c.yaw = 0;
    c.pitch = 0;
    c.distance = 5;
    c.size = {200, 100};
    Ray centre = c.pick_ray(0, 0);
    expect_near(centre.origin, {5, 0, 0});
    expect_near(centre.direction, {-1, 0, 0});
    // Looking along -x, right is +y; the corner (1, 1) is aspect × tan(0.45) right and tan(0.45) up.
    float t = std::tan(0.45f);
    Ray corner = c.pick_ray(1, 1);
    expect_near(corner.direction, collision::normalise(Vec3{-1, 2 * t, t}));
}

TEST(Camera, ZoomKeepsThePointUnderThePointer) {
    Camera c;
    c.distance = 8;
    c.target = {1, 1, 0};
    c.size = {640, 480};
    Ray before = c.pick_ray(0.5f, 0.25f);
    Vec3 f = collision::normalise(c.target - before.origin);
    Vec3 p = before.origin + before.direction * (collision::dot(c.target - before.origin, f) /
                                                 collision::dot(before.direction, f));
    c.zoom_towards(10, 0.5f, 0.25f);
    EXPECT_NEAR(c.distance, 4, 1e-5);
    Ray after = c.pick_ray(0.5f, 0.25f);
    expect_near(collision::normalise(p - after.origin), after.direction, 1e-4f);

    for (int i = 0; i < 200; ++i) c.zoom_towards(10, 0, 0);
    EXPECT_EQ(c.distance, 0.1f);

    // A pointer so far out that its ray runs along the target plane: only the distance changes.
    Camera side;
    side.distance = 4;
    Vec3 target = side.target;
    side.zoom_towards(10, 1e9f, 0);
    EXPECT_NEAR(side.distance, 2, 1e-6);
    EXPECT_EQ(side.target, target);
}

TEST(Camera, WalkIntegratesGravityAndMovementWithCappedFrameTime) {
    collision::CollisionWorld nothing = collision::CollisionWorld::create({});
    settings::Settings s;
    Camera c;
    c.yaw = 0;
    c.walk({1, 0}, nothing, s, 0.5f); // taken as 0.05 s
    EXPECT_NEAR(c.vertical_velocity, -9.81f * 0.05f, 1e-6);
    expect_near(c.target, {-0.15f, 0, -9.81f * 0.05f * 0.05f});
    EXPECT_FALSE(c.grounded);

    Camera diagonal, straight;
    diagonal.walk({1, 1}, nothing, s, 0.02f);
    straight.walk({1, 0}, nothing, s, 0.02f);
    auto horizontal = [](const Camera& k) { return std::hypot(k.target[0], k.target[1]); };
    EXPECT_NEAR(horizontal(diagonal) / horizontal(straight), std::sqrt(2.0f), 1e-5);

    for (int i = 0; i < 200; ++i) c.walk({0, 0}, nothing, s, 0.05f);
    EXPECT_EQ(c.vertical_velocity, -50.0f);
}

TEST(Camera, WalkTakesBoundedStepsForAnyRadius) {
    collision::CollisionWorld nothing = collision::CollisionWorld::create({});
    settings::Settings s;
    s.walk_radius = 0; // not what a loaded file can hold, but a caller may build one
    Camera c;
    c.yaw = 0;
    c.speed = 100;
    c.walk({4, 0}, nothing, s, 0.05f);
    EXPECT_NEAR(c.target[0], -100 * 3.0f * 0.05f * 4, 1e-3);
}

TEST(Camera, WalkerFallsOntoTheFloorAndStands) {
    std::vector<Vec3> p{{-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}};
    std::vector<collision::TriangleMesh> meshes;
    meshes.push_back(collision::TriangleMesh::from_vertices(p, {0, 1, 2, 0, 2, 3}));
    auto world = collision::CollisionWorld::create(std::move(meshes));
    settings::Settings s;
    Camera c;
    c.target = {0, 0, 2.2f};
    for (int i = 0; i < 100 && !c.grounded; ++i) c.walk({0, 0}, world, s, 1 / 60.0f);
    ASSERT_TRUE(c.grounded);
    EXPECT_NEAR(c.target[2], s.walk_eye_height, 1e-5);
    EXPECT_EQ(c.vertical_velocity, 0);
}

// The example project's meadow: a 10 x 10 ground at height 0 with a unit rock on it. Walks start
// where a user enters walk mode (anywhere from on the ground to above it, framed or flown there)
// and run with frame times from a fast display to a stalled one.
TEST(Camera, WalkingTheExampleMeadowNeverFallsThroughTheGround) {
    const auto text = base::read_file(std::filesystem::path(QUORLIN_SOURCE_DIR) / "examples/tiny_game/assets/meadow.mesh");
    ASSERT_TRUE(text);
    const Loaded meadow = testing::built_scene(*text);
    const settings::Settings s;
    std::mt19937 random(54);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    for (int start = 0; start < 300; ++start) {
        Camera c;
        c.target = {uniform(-4, 4), uniform(-4, 4), uniform(0, 3)};
        c.yaw = uniform(-3.2f, 3.2f);
        SCOPED_TRACE(::testing::Message() << "start " << start << " at " << c.target[0] << ", " << c.target[1] << ", "
                                          << c.target[2]);
        c.set_navigation(Navigation::Walk);
        c.stand(meadow.collision, s);
        const std::array<float, 2> movement{uniform(-1, 1) * (start % 3 == 0 ? 4.0f : 1.0f), uniform(-1, 1)};
        for (float time = 0; time < 1.5f;) {
            const float dt = start % 2 ? uniform(0.002f, 0.02f) : uniform(0.02f, 0.2f);
            c.walk(movement, meadow.collision, s, dt);
            time += dt;
            if (std::fabs(c.target[0]) > 4.7f || std::fabs(c.target[1]) > 4.7f) break; // near the edge
            ASSERT_GE(c.target[2], s.walk_eye_height - 0.05f) << "after " << time << " s";
        }
    }
}

TEST(Camera, NavigationSwitchKeepsTheOrbitDistance) {
    Camera c;
    c.distance = 7;
    c.vertical_velocity = 3;
    c.set_navigation(Navigation::Walk);
    EXPECT_EQ(c.distance, 0.1f);
    EXPECT_EQ(c.orbit_distance, 7);
    EXPECT_EQ(c.vertical_velocity, 0);
    c.set_navigation(Navigation::Fly);
    EXPECT_EQ(c.distance, 7);
}

} // namespace
} // namespace scene_editor::camera
