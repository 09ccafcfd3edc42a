#include "scene/collision/collision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>

namespace collision {
namespace {

constexpr Vec3 up{0, 0, 1};
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// A square quad from two counter-clockwise triangles (normal +z when flat), centred at `centre`,
// `half` wide, tilted about the x axis by `tilt` radians.
void add_quad(std::vector<Vec3>& p, std::vector<std::uint32_t>& idx, Vec3 centre, float half, float tilt = 0) {
    auto base = static_cast<std::uint32_t>(p.size());
    float c = std::cos(tilt), s = std::sin(tilt);
    for (auto [u, v] : {std::pair{-half, -half}, {half, -half}, {half, half}, {-half, half}})
        p.push_back({centre[0] + u, centre[1] + v * c, centre[2] + v * s});
    for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) idx.push_back(base + i);
}

// A vertical wall in the plane x = `x`, facing -x.
void add_wall(std::vector<Vec3>& p, std::vector<std::uint32_t>& idx, float x, float half) {
    auto base = static_cast<std::uint32_t>(p.size());
    p.push_back({x, -half, -half});
    p.push_back({x, -half, half});
    p.push_back({x, half, half});
    p.push_back({x, half, -half});
    for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) idx.push_back(base + i);
}

CollisionWorld world_of(const std::vector<Vec3>& p, const std::vector<std::uint32_t>& idx) {
    std::vector<TriangleMesh> meshes;
    meshes.push_back(TriangleMesh::from_vertices(p, idx));
    return CollisionWorld::create(std::move(meshes));
}

CapsuleShape capsule(Vec3 start, float height_between, float radius) {
    return {start, start + Vec3{0, 0, height_between}, radius};
}

TEST(TriangleMesh, DropsInvalidDegenerateAndTrailingIndices) {
    std::vector<Vec3> p{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    // Seven indices: two full groups and one trailing index; then an out-of-range group and a
    // triangle with two equal corners.
    auto mesh = TriangleMesh::from_vertices(p, {0, 1, 2, 1, 3, 2, 0});
    EXPECT_EQ(mesh.triangle_count(), 2u);
    EXPECT_FLOAT_EQ(mesh.normal(0)[2], 1.0f);
    EXPECT_EQ(TriangleMesh::from_vertices(p, {0, 1, 4, 0, 0, 2}).triangle_count(), 0u);
    EXPECT_EQ(TriangleMesh::from_vertices({{0, 0, 0}, {nan, 0, 0}, {0, 1, 0}}, {0, 1, 2}).triangle_count(), 0u);
    auto none = TriangleMesh::from_vertices({}, {});
    EXPECT_FALSE(none.bounds().overlaps({{-1e30f, -1e30f, -1e30f}, {1e30f, 1e30f, 1e30f}}));
}

TEST(TriangleMesh, GivesBackEachKeptTriangleCornerForCorner) {
    // Corners named past 65,535 and a mesh that small names, each in a mesh of that many positions.
    for (const std::size_t count : {std::size_t{4}, std::size_t{65536}, std::size_t{70000}}) {
        SCOPED_TRACE(count);
        std::vector<Vec3> p(count);
        for (std::size_t i = 0; i < count; ++i) p[i] = {float(i), float(i * i % 11), float(i % 3)};
        const auto last = static_cast<std::uint32_t>(count - 1);
        const std::vector<std::uint32_t> idx{0, 1, 2, last, 1, last - 1, 0, 0, 1, 2, last, 0};
        auto mesh = TriangleMesh::from_vertices(p, idx);
        // The third triangle has two equal corners and is left out.
        const std::vector<std::array<std::uint32_t, 3>> kept{{0, 1, 2}, {last, 1, last - 1}, {2, last, 0}};
        ASSERT_EQ(mesh.triangle_count(), kept.size());
        for (std::size_t t = 0; t < kept.size(); ++t)
            EXPECT_EQ(mesh.triangle(t), (Triangle{p[kept[t][0]], p[kept[t][1]], p[kept[t][2]]})) << t;
    }
}

TEST(TriangleMesh, HierarchyFromSeventeenTrianglesGivesTheSameAnswers) {
    std::vector<Vec3> p;
    std::vector<std::uint32_t> idx;
    for (int i = 0; i < 8; ++i) add_quad(p, idx, {float(i) * 0.5f, 0, float(i) * 0.05f}, 0.25f);
    auto sixteen = TriangleMesh::from_vertices(p, idx);
    EXPECT_EQ(sixteen.hierarchy(), nullptr);
    std::vector<std::uint32_t> seventeen_idx = idx;
    // One more triangle, far away, so the answers must not change.
    p.push_back({50, 50, 50});
    p.push_back({51, 50, 50});
    p.push_back({50, 51, 50});
    auto n = static_cast<std::uint32_t>(p.size());
    seventeen_idx.insert(seventeen_idx.end(), {n - 3, n - 2, n - 1});
    auto seventeen = TriangleMesh::from_vertices(p, seventeen_idx);
    ASSERT_NE(seventeen.hierarchy(), nullptr);
    for (int i = 0; i < 8; ++i) {
        // The foot 0.02 below each floor, so the floor lies inside the capsule's box.
        Vec3 start{float(i) * 0.5f, 0, float(i) * 0.05f + 0.3f - 0.02f};
        auto a = sixteen.collide_capsule(start, start + Vec3{0, 0, 1.4f}, up, false, 0.3f);
        auto b = seventeen.collide_capsule(start, start + Vec3{0, 0, 1.4f}, up, false, 0.3f);
        ASSERT_TRUE(a && b && a->ground && b->ground);
        EXPECT_EQ(a->ground->distance, b->ground->distance);
    }
}

// A shape placed by a matrix is the mesh made of its positions placed there, triangle for triangle
// and bit for bit (those the placement leaves whole), and answers queries alike; a large one, and a
// small one whose triangles all stay whole, are shared by their placements instead of copied, a
// small one with triangles made degenerate is made whole as before.
TEST(TriangleMesh, PlacedShapeIsTheMeshOfItsPlacedPositions) {
    std::vector<Vec3> box;
    std::vector<std::uint32_t> box_idx;
    add_quad(box, box_idx, {0, 0, 0}, 0.5f);
    add_wall(box, box_idx, 0.5f, 0.5f);
    box_idx.insert(box_idx.end(), {0, 1, 99, 2}); // a corner past the positions and a trailing index
    std::vector<Vec3> strip;
    std::vector<std::uint32_t> strip_idx;
    for (int i = 0; i < 9; ++i) add_quad(strip, strip_idx, {float(i), 0, 0}, 0.5f);
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    struct Case {
        const char* name;
        Placement place;
        bool big, shared;
    };
    const std::vector<Case> cases{
        {"in place", {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}}, false, true},
        {"moved", {{{1, 0, 0, 10.5f}, {0, 1, 0, -3}, {0, 0, 1, 0.25f}}}, false, true},
        {"turned and stretched", {{{c * 2, -s, 0, 1}, {s * 2, c, 0, 2}, {0, 0, 0.5f, 3}}}, false, true},
        // Flattened: the wall's triangles become degenerate and are left out.
        {"flattened", {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}}}, false, false},
        {"of seventeen triangles or more", {{{1, 0, 0, 4}, {0, 1, 0, 0}, {0, 0, 1, 0}}}, true, true},
        {"of seventeen or more, turned and stretched", {{{c * 2, -s, 0, 1}, {s * 2, c, 0, 2}, {0, 0, 0.5f, 3}}}, true, true},
        // Squashed onto a line: every triangle degenerate, none answers.
        {"of seventeen or more, squashed", {{{1, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}}}, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const auto& p = k.big ? strip : box;
        const auto& idx = k.big ? strip_idx : box_idx;
        const auto shape = Shape::make(p, idx);
        std::vector<Vec3> moved;
        for (const Vec3& q : p) {
            Vec3 out;
            for (std::size_t r = 0; r < 3; ++r)
                out[r] = std::fma(k.place[r][0], q[0], std::fma(k.place[r][1], q[1], std::fma(k.place[r][2], q[2], k.place[r][3])));
            moved.push_back(out);
        }
        const auto made = TriangleMesh::from_vertices(moved, idx);
        const auto a = TriangleMesh::placed(shape, k.place);
        const auto b = TriangleMesh::placed(shape, k.place);
        EXPECT_EQ(a.shares_shape(b), k.shared);
        EXPECT_EQ(a.hierarchy() != nullptr, k.big);
        // Every placement of one shape walks the shape's one hierarchy.
        EXPECT_EQ(a.hierarchy(), b.hierarchy());
        std::vector<std::size_t> whole;
        for (std::size_t t = 0; t < a.triangle_count(); ++t) {
            const Triangle tri = a.triangle(t);
            const Vec3 n = cross(tri[1] - tri[0], tri[2] - tri[0]);
            if (dot(n, n) > 1e-12f) whole.push_back(t);
        }
        ASSERT_EQ(whole.size(), made.triangle_count());
        for (std::size_t t = 0; t < made.triangle_count(); ++t) {
            EXPECT_EQ(a.triangle(whole[t]), made.triangle(t)) << t;
            EXPECT_EQ(a.normal(whole[t]), made.normal(t)) << t;
        }
        if (!k.big) {
            EXPECT_EQ(a.bounds().min, made.bounds().min);
            EXPECT_EQ(a.bounds().max, made.bounds().max);
        } else if (made.triangle_count() > 0) {
            for (int x = 0; x < 3; ++x) {
                EXPECT_LE(a.bounds().min[x], made.bounds().min[x]);
                EXPECT_GE(a.bounds().max[x], made.bounds().max[x]);
            }
        }
        for (const Vec3& q : moved) {
            const Vec3 start = q + Vec3{0.1f, 0.05f, 0.28f};
            auto x = a.collide_capsule(start, start + Vec3{0, 0, 1}, up, false, 0.3f);
            auto y = made.collide_capsule(start, start + Vec3{0, 0, 1}, up, false, 0.3f);
            ASSERT_EQ(x.has_value(), y.has_value());
            if (!x) continue;
            EXPECT_EQ(x->push, y->push);
            ASSERT_EQ(x->ground.has_value(), y->ground.has_value());
            if (x->ground) {
                EXPECT_EQ(x->ground->distance, y->ground->distance);
            }
        }
    }
}

TEST(CapsuleQuery, SlopesUpToSixtyDegreesAreGroundSteeperOnesPush) {
    for (auto [degrees, ground] : {std::pair{59.0f, true}, {61.0f, false}}) {
        std::vector<Vec3> p;
        std::vector<std::uint32_t> idx;
        add_quad(p, idx, {0, 0, 0}, 2.0f, degrees * 3.14159265f / 180.0f);
        auto world = world_of(p, idx);
        auto contact = world.collide_capsule(capsule({0, 0, 0.2f}, 1.4f, 0.3f), up, {0, 0, 0});
        EXPECT_EQ(contact.ground.has_value(), ground) << degrees;
        EXPECT_EQ(length(contact.push) > 0, !ground) << degrees;
    }
}

// A small room (fewer than 17 triangles) whose bounds enclose the capsule: the floor is tested
// even when it lies below the capsule's box.
TEST(CapsuleQuery, SnapsToFloorsUpToTwoTenthsBelowTheFoot) {
    for (auto [floor, distance] : {std::pair{0.4f, std::optional{-0.1f}}, {0.2f, std::optional<float>{}}}) {
        std::vector<Vec3> p;
        std::vector<std::uint32_t> idx;
        add_quad(p, idx, {0, 0, floor}, 3.0f);
        add_quad(p, idx, {0, 0, 5.0f}, 3.0f, 3.14159265f); // ceiling, facing down
        auto world = world_of(p, idx);
        auto contact = world.collide_capsule(capsule({0, 0, 1}, 0.5f, 0.5f), up, {0, 0, 0});
        ASSERT_EQ(contact.ground.has_value(), distance.has_value()) << floor;
        if (distance) {
            EXPECT_NEAR(contact.ground->distance, *distance, 1e-6);
        }
    }
}

TEST(CapsuleQuery, FloorOutsideTheCapsuleBoxIsNotTested) {
    std::vector<Vec3> p;
    std::vector<std::uint32_t> idx;
    add_quad(p, idx, {0, 0, 0.4f}, 3.0f); // 0.1 below the foot at 0.5
    auto contact = world_of(p, idx).collide_capsule(capsule({0, 0, 1}, 0.5f, 0.5f), up, {0, 0, 0});
    EXPECT_FALSE(contact.ground.has_value());
}

TEST(CapsuleQuery, StepsAreClimbedOnlyWhenNotRising) {
    std::vector<Vec3> p;
    std::vector<std::uint32_t> idx;
    add_quad(p, idx, {0, 0, 0.3f}, 1.0f); // 0.3 above the foot at 0
    auto world = world_of(p, idx);
    auto shape = capsule({0, 0, 0.3f}, 1.4f, 0.3f);
    auto walking = world.collide_capsule(shape, up, {1, 0, 0});
    ASSERT_TRUE(walking.ground.has_value());
    EXPECT_NEAR(walking.ground->distance, 0.3f, 1e-6);
    EXPECT_FALSE(world.collide_capsule(shape, up, {0, 0, 1}).ground.has_value());
}

TEST(CapsuleQuery, HighestGroundWins) {
    std::vector<Vec3> p;
    std::vector<std::uint32_t> idx;
    add_quad(p, idx, {0, 0, 0.1f}, 1.0f);
    add_quad(p, idx, {0, 0, 0.3f}, 1.0f);
    auto contact = world_of(p, idx).collide_capsule(capsule({0, 0, 0.3f}, 1.4f, 0.3f), up, {0, 0, 0});
    ASSERT_TRUE(contact.ground.has_value());
    EXPECT_NEAR(contact.ground->distance, 0.3f, 1e-6);
}

TEST(CapsuleQuery, WallPushesOutOnceForCoplanarTriangles) {
    std::vector<Vec3> p;
    std::vector<std::uint32_t> idx;
    add_wall(p, idx, 0.2f, 2.0f); // two triangles, both reached by the capsule
    auto contact = world_of(p, idx).collide_capsule(capsule({0, 0, 0}, 0.5f, 0.3f), up, {0, 0, 0});
    EXPECT_FALSE(contact.ground.has_value());
    EXPECT_NEAR(contact.push[0], -0.1f, 1e-6);
    EXPECT_NEAR(contact.push[1], 0.0f, 1e-6);
    EXPECT_NEAR(contact.push[2], 0.0f, 1e-6);
}

TEST(CapsuleQuery, EmptyWorldAndNaNInputGiveNothing) {
    CollisionWorld empty = CollisionWorld::create({});
    auto a = empty.collide_capsule(capsule({0, 0, 0}, 1, 0.3f), up, {0, 0, -1});
    EXPECT_FALSE(a.ground.has_value());
    EXPECT_EQ(a.push, (Vec3{0, 0, 0}));
    std::vector<Vec3> p;
    std::vector<std::uint32_t> idx;
    add_quad(p, idx, {0, 0, 0}, 1.0f);
    add_wall(p, idx, 0.2f, 2.0f);
    auto world = world_of(p, idx);
    for (auto shape : {capsule({nan, 0, 0.1f}, 1, 0.3f), capsule({0, 0, 0.1f}, 1, nan)}) {
        auto r = world.collide_capsule(shape, up, {0, 0, 0});
        EXPECT_FALSE(r.ground.has_value());
        EXPECT_EQ(r.push, (Vec3{0, 0, 0}));
    }
}

TEST(Triangle, ClosestPointByRegion) {
    Triangle t{Vec3{0, 0, 0}, Vec3{2, 0, 0}, Vec3{0, 2, 0}};
    struct Case {
        Vec3 p, expected;
    };
    for (auto [p, expected] : {Case{{-1, -1, 3}, {0, 0, 0}}, Case{{3, -1, 0}, {2, 0, 0}}, Case{{-1, 3, 0}, {0, 2, 0}},
                               Case{{1, -1, 0}, {1, 0, 0}}, Case{{-1, 1, 0}, {0, 1, 0}}, Case{{2, 2, 0}, {1, 1, 0}},
                               Case{{0.5f, 0.5f, 4}, {0.5f, 0.5f, 0}}}) {
        Vec3 c = triangle::closest_point(t, p);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(c[i], expected[i], 1e-6) << p[0] << "," << p[1];
    }
    // Touching exactly gives no direction and so no push.
    EXPECT_FALSE(triangle::capsule_push(t, {0.5f, 0.5f, 0}, {0.5f, 0.5f, 1}, 0.3f).has_value());
    EXPECT_FALSE(triangle::ground_distance_at(t, {0, 0, 1}, {1, 0, 0}).has_value()); // parallel
    EXPECT_NEAR(*triangle::ground_distance_at(t, {2, 0, 1}, {0, 0, 1}), -1.0f, 1e-6);  // corner counts
}

// Against brute force: every triangle whose box meets the query is a candidate, and the chosen
// ground lies between the highest accepted ground among those triangles and among all triangles
// (a leaf's items are candidates whenever their parent branch meets the query).
TEST(Bvh, FindsEveryOverlapOfRandomSoups) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-10, 10), offset(-1, 1);
    for (int round = 0; round < 20; ++round) {
        std::vector<Vec3> p;
        std::vector<std::uint32_t> idx;
        for (int i = 0; i < 300; ++i) {
            Vec3 c{coord(rng), coord(rng), coord(rng) * 0.2f};
            for (int k = 0; k < 3; ++k) {
                p.push_back(c + Vec3{offset(rng), offset(rng), offset(rng) * 0.2f});
                idx.push_back(static_cast<std::uint32_t>(p.size() - 1));
            }
        }
        auto mesh = TriangleMesh::from_vertices(p, idx);
        ASSERT_TRUE(mesh.hierarchy() && !mesh.hierarchy()->empty());
        for (int q = 0; q < 50; ++q) {
            Vec3 start{coord(rng), coord(rng), coord(rng) * 0.2f};
            Vec3 end = start + Vec3{0, 0, 1.4f};
            float r = 0.3f;
            Aabb box{{start[0] - r, start[1] - r, start[2] - r}, {end[0] + r, end[1] + r, end[2] + r}};
            std::vector<std::size_t> found;
            mesh.hierarchy()->collect_overlapping(box, found);
            std::set<std::size_t> got(found.begin(), found.end());
            std::optional<float> best_overlapping, best_any;
            for (std::size_t i = 0; i < mesh.triangle_count(); ++i) {
                const Triangle t = mesh.triangle(i);
                Aabb tb = Aabb::empty();
                for (const Vec3& v : t) tb.grow(v);
                bool overlapping = tb.overlaps(box);
                if (overlapping) {
                    EXPECT_TRUE(got.count(i)) << "triangle " << i << " missed";
                }
                if (dot(mesh.normal(i), up) <= 0.5f) continue;
                auto d = triangle::ground_distance_at(t, start - up * r, up);
                if (!d || *d < -0.2f || *d > 0.6f * (2 * r + 1.4f)) continue;
                if (!best_any || *d > *best_any) best_any = *d;
                if (overlapping && (!best_overlapping || *d > *best_overlapping)) best_overlapping = *d;
            }
            auto contact = mesh.collide_capsule(start, end, up, false, r);
            std::optional<float> chosen;
            if (contact && contact->ground) chosen = contact->ground->distance;
            if (best_overlapping) {
                ASSERT_TRUE(chosen.has_value());
                EXPECT_GE(*chosen, *best_overlapping);
            }
            if (chosen) {
                EXPECT_LE(*chosen, *best_any);
            }
        }
    }
}

TEST(Bvh, NaNBoxesDoNotBreakTheBuild) {
    std::vector<Aabb> boxes;
    for (int i = 0; i < 40; ++i) {
        float v = i % 3 == 0 ? nan : float(i);
        boxes.push_back({{v, 0, 0}, {v + 1, 1, 1}});
    }
    Bvh tree = Bvh::build(boxes);
    ASSERT_FALSE(tree.empty());
    std::vector<std::size_t> all;
    tree.collect_overlapping({{-100, -100, -100}, {100, 100, 100}}, all);
    std::set<std::size_t> unique(all.begin(), all.end());
    // NaN never widens a branch's box, so every finite box stays reachable.
    for (int i = 0; i < 40; ++i)
        if (i % 3 != 0) {
            EXPECT_TRUE(unique.count(std::size_t(i))) << i;
        }
    EXPECT_TRUE(Bvh::build({}).empty());
}

} // namespace
} // namespace collision
