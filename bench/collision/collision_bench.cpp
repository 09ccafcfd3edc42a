// Microseconds per `collide_capsule` on a generated level of about 100,000 triangles (a rolling
// terrain with wall slabs), through the world's and the mesh's hierarchies against the same
// per-triangle tests run over every triangle; then one walk step at the top speed (speed 100,
// sprinting) against the 16.7 ms of a 60 Hz frame. Best of a few runs.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <fmt/format.h>
#include <functional>
#include <random>

#include "scene/collision/collision.h"
#include "scene/scene_editor/camera.h"
#include "scene/scene_editor/settings.h"

namespace {

using namespace collision;

// Keeps the fastest of the runs, since anything else running on the machine can only add time. The
// start value of 1e30 is replaced by the first run, and comes back unchanged if `runs` is 0.
double best_seconds(int runs, const std::function<void()>& f) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// Stays within 0.4 of zero and climbs by less than 0.16 per unit, so terrain triangles are close
// to level and take the ground branch of `brute_force`.
float height(float x, float y) { return 0.4f * std::sin(x * 0.3f) * std::cos(y * 0.25f); }

// A terrain of side x side vertices one unit apart, two triangles per cell, and upright slabs
// every eight cells; about 100,000 triangles in all.
TriangleMesh level() {
    // 222 x 222 cells x 2 = 98,568 terrain triangles, and 27 x 27 slabs x 2 = 1,458 more: 100,026.
    const std::uint32_t side = 223;
    std::vector<Vec3> p;
    std::vector<std::uint32_t> idx;
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x) p.push_back({float(x), float(y), height(float(x), float(y))});
    for (std::uint32_t y = 0; y + 1 < side; ++y)
        for (std::uint32_t x = 0; x + 1 < side; ++x) {
            // Vertices were added row by row, so the next row is `side` further on. Both triangles
            // wind counter-clockwise seen from above, which makes the two halves of a cell face
            // the same way.
            std::uint32_t a = y * side + x, b = a + 1, c = a + side, d = c + 1;
            idx.insert(idx.end(), {a, b, d, a, d, c});
        }
    for (std::uint32_t y = 4; y + 4 < side; y += 8)
        for (std::uint32_t x = 4; x + 4 < side; x += 8) {
            // Taken before the pushes, so the indices point at this slab's own four corners. A
            // slab runs from z = -1 to 3 and therefore cuts through the terrain with no gap
            // beneath it.
            auto base = static_cast<std::uint32_t>(p.size());
            float fx = float(x), fy = float(y);
            p.push_back({fx, fy, -1});
            p.push_back({fx + 2, fy, -1});
            p.push_back({fx + 2, fy, 3});
            p.push_back({fx, fy, 3});
            idx.insert(idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        }
    return TriangleMesh::from_vertices(p, idx);
}

// The same per-triangle rules as the mesh query, over every triangle.
CapsuleContact brute_force(const TriangleMesh& mesh, const CapsuleShape& c, const Vec3& up, bool rising) {
    CapsuleContact contact;
    Vec3 foot = c.start - up * c.radius;
    // 0.6 of the capsule's full height along `up`: for the queries in `main`, 0.6 x (2 x 0.3 +
    // 1.4) = 1.2.
    float limit = 0.6f * (2 * c.radius + dot(c.end - c.start, up));
    for (std::size_t i = 0; i < mesh.triangle_count(); ++i) {
        const Vec3 n = mesh.normal(i);
        // For unit vectors 0.5 is a slope of 60 degrees. A flatter triangle can only be ground and
        // a steeper one can only push, so a ground triangle out of range gives no push either.
        if (dot(n, up) > 0.5f) {
            auto t = triangle::ground_distance_at(mesh.triangle(i), foot, up);
            if (!t || *t < -0.2f || *t > limit) continue;
            // Matters only when `rising`: a distance above 0.05 is then dropped. Otherwise the two
            // halves of the test never hold together.
            if ((rising || *t <= 0) && !(*t <= 0.05f)) continue;
            if (!contact.ground || *t > contact.ground->distance) contact.ground = GroundHit{*t, n};
        } else if (auto push = triangle::capsule_push(mesh.triangle(i), c.start, c.end, c.radius)) {
            combine_push(contact.push, *push);
        }
    }
    return contact;
}

} // namespace

int main() {
    std::vector<TriangleMesh> meshes;
    meshes.push_back(level());
    CollisionWorld world = CollisionWorld::create(std::move(meshes));
    // A reference into `world`, so that both sides test the same triangles.
    const TriangleMesh& mesh = world.meshes()[0];
    std::size_t triangles = mesh.triangle_count();

    // The fixed seed gives the same 2,000 capsules every time, and the range keeps them inside the
    // terrain's 0 to 222.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> coord(2, 216);
    std::vector<CapsuleShape> queries;
    for (int i = 0; i < 2000; ++i) {
        float x = coord(rng), y = coord(rng);
        // The lower sphere has radius 0.3, so its lowest point sits 0.05 below the terrain height.
        Vec3 start{x, y, height(x, y) + 0.3f - 0.05f};
        queries.push_back({start, start + Vec3{0, 0, 1.4f}, 0.3f});
    }
    const Vec3 up{0, 0, 1};
    std::size_t grounded = 0, brute_grounded = 0;
    double tree = best_seconds(5, [&] {
        // Reset in each run, so the printed count is that of one pass and not of all five.
        grounded = 0;
        for (const auto& q : queries) grounded += world.collide_capsule(q, up, {0, 0, -1}).ground.has_value();
    });
    // One brute-force query visits all 100,026 triangles, so 100 queries are already some ten
    // million tests a pass. The times are compared per query, each divided by its own count.
    std::size_t brute_count = 100;
    double brute = best_seconds(3, [&] {
        brute_grounded = 0;
        for (std::size_t i = 0; i < brute_count; ++i)
            brute_grounded += brute_force(mesh, queries[i], up, false).ground.has_value();
    });
    double tree_us = tree / double(queries.size()) * 1e6;
    double brute_us = brute / double(brute_count) * 1e6;
    fmt::print("level: {} triangles; {} of {} hierarchy queries and {} of {} brute-force queries found ground\n",
               triangles, grounded, queries.size(), brute_grounded, brute_count);
    fmt::print("collide_capsule through the hierarchies: {:.3f} us per query\n", tree_us);
    fmt::print("the same tests over every triangle:      {:.1f} us per query\n", brute_us);
    fmt::print("ratio: {:.0f}x faster (goal: at least 50x)\n", brute_us / tree_us);

    scene_editor::settings::Settings settings;
    scene_editor::camera::Camera camera;
    camera.speed = 100;
    camera.yaw = 0.7f;
    double walk = best_seconds(20, [&] {
        // `walk` moves the camera, so each run has to start again from the same place and at rest;
        // the last run's end position is read below.
        camera.target = {110, 110, height(110, 110) + settings.walk_eye_height};
        camera.vertical_velocity = 0;
        camera.walk({4, 0}, world, settings, 1 / 60.0f);
    });
    Vec3 moved = camera.target - Vec3{110, 110, 0};
    double frame = 1 / 60.0;
    // The sub-step count is worked out here, not read from the camera: 100 x 3 / 60 x 4 = 20
    // units, divided by half the walk radius and rounded up.
    fmt::print("one walk step covers {:.1f} units in {} sub-steps\n", std::hypot(moved[0], moved[1]),
               std::uint32_t(std::ceil(100 * 3.0f / 60 * 4 / (0.5f * settings.walk_radius))));
    fmt::print("walk step at speed 100, sprinting (dt 1/60 s): {:.3f} ms, {:.1f}% of a 16.7 ms frame "
               "({:.0f}x under it)\n",
               walk * 1e3, walk / frame * 100, frame / walk);
    return 0;
}
