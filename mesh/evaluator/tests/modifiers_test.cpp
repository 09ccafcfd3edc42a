/*
 * Runs mirror, array and solidify on small meshes and checks both parts of what they return: the
 * new mesh and the maps that name the input element behind each output vertex, corner and face.
 * The input's own elements come first and the made ones follow, so the expected indices can be
 * worked out from the input sizes.
 */
#include "mesh/evaluator/modifiers.h"

#include <gtest/gtest.h>

#include "mesh/evaluator/tests/fixtures.h"

namespace game_mesh::evaluator {
namespace {

using U32s = std::vector<std::uint32_t>;

TEST(Mirror, SnapsNearPlaneVerticesAndReversesCopies) {
    auto [one, p1] = mirror(fixtures::triangle(), Axis::X);
    EXPECT_EQ(one.positions.size(), 6u);
    // The copies are vertices 3 to 5. The copied face lists them backwards because mirroring flips
    // the winding, and the corner map runs 2, 1, 0 to match.
    EXPECT_EQ(one.faces, (std::vector<game_mesh::Face>{{0, 1, 2}, {5, 4, 3}}));
    EXPECT_EQ(p1.vertices, (U32s{0, 1, 2, 0, 1, 2}));
    EXPECT_EQ(p1.faces, (U32s{0, 0}));
    EXPECT_EQ(p1.corners, (U32s{0, 1, 2, 2, 1, 0}));
    EXPECT_EQ(one.positions[4], (Vec3{-2, 0, 0}));

    // x = 0.0004 lies on the plane (snapped, shared); x = 0.0005 does not (2|x| is not below 0.001).
    Mesh near{{{0.0004f, 0, 0}, {0.0005f, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {{0, 3, 2, 1}}};
    auto [m, p] = mirror(near, Axis::X);
    EXPECT_EQ(m.positions[0][0], 0.0f);
    EXPECT_EQ(m.positions.size(), 7u);
    EXPECT_EQ(m.positions[4][0], -0.0005f);
    EXPECT_EQ(m.faces[1], (U32s{4, 5, 6, 0}));
    EXPECT_EQ(p.vertices, (U32s{0, 1, 2, 3, 1, 2, 3}));
}

TEST(Mirror, PlaneVerticesAreSharedAndMissingVerticesLeftOut) {
    Mesh half{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}, {0, 1, 9}}};
    auto [m, p] = mirror(half, Axis::X);
    EXPECT_EQ(m.positions.size(), 6u);
    EXPECT_EQ(m.faces[2], (U32s{3, 5, 4, 0}));
    EXPECT_EQ(m.faces[3], (U32s{4, 0}));  // corner at vertex 9 left out
    // The second face owns corners 4 to 6. Its reversed copy would start at corner 6, which is
    // left out, so 5 and 4 remain; the original keeps its three.
    EXPECT_EQ(p.corners, (U32s{0, 1, 2, 3, 4, 5, 6, 3, 2, 1, 0, 5, 4}));
    EXPECT_EQ(p.faces, (U32s{0, 1, 0, 1}));
}

TEST(Array, CopiesFollowEachOtherWithOffsets) {
    Mesh point{{{1, 0, 0}}, {}};
    auto [three, p3] = array(point, 3, {2, 0, 0});
    ASSERT_EQ(three.positions.size(), 3u);
    EXPECT_EQ(three.positions[1][0], 3.0f);
    EXPECT_EQ(three.positions[2][0], 5.0f);
    for (std::uint32_t count : {0u, 1u}) {
        auto [copy, p] = array(fixtures::quad(), count, {5, 5, 5});
        EXPECT_EQ(copy, fixtures::quad());
        EXPECT_EQ(p.vertices, (U32s{0, 1, 2, 3}));
        EXPECT_EQ(p.corners, (U32s{0, 1, 2, 3}));
        EXPECT_EQ(p.faces, (U32s{0}));
    }
    auto [two, p2] = array(fixtures::mixed_patch(), 2, {0, 0, 1});
    EXPECT_EQ(two.faces.size(), 6u);
    // The patch has 9 vertices and 12 corners, so the second copy adds 9 to the first face's
    // indices, and corner 12 maps back to 0.
    EXPECT_EQ(two.faces[3], (U32s{9, 10, 13, 12}));
    EXPECT_EQ(p2.faces, (U32s{0, 1, 2, 0, 1, 2}));
    EXPECT_EQ(p2.corners.size(), 24u);
    EXPECT_EQ(p2.corners[12], 0u);
}

TEST(Solidify, OpenMeshesGetRimsClosedOnesDoNot) {
    auto [quad, pq] = solidify(fixtures::quad(), 0.5f);
    EXPECT_EQ(quad.positions.size(), 8u);
    ASSERT_EQ(quad.faces.size(), 6u);
    EXPECT_EQ(quad.positions[4], (Vec3{0, 0, -0.5f}));  // behind the upward-facing quad
    EXPECT_EQ(quad.faces[1], (U32s{7, 6, 5, 4}));
    // The rim of edge 0 to 1 runs that edge backwards and then follows the back copies 4 and 5, so
    // neighbouring faces cross a shared edge in opposite directions.
    EXPECT_EQ(quad.faces[2], (U32s{1, 0, 4, 5}));
    EXPECT_EQ(pq.corners, (U32s{0, 1, 2, 3, 3, 2, 1, 0, 1, 0, 0, 1, 2, 1, 1, 2, 3, 2, 2, 3, 0, 3, 3, 0}));
    EXPECT_EQ(pq.vertices, (U32s{0, 1, 2, 3, 0, 1, 2, 3}));
    auto [cube, pc] = solidify(fixtures::cube(), 0.1f);
    EXPECT_EQ(cube.positions.size(), 16u);
    EXPECT_EQ(cube.faces.size(), 12u);
    auto [flat, pf] = solidify(fixtures::quad(), 0.0f);
    EXPECT_EQ(flat.positions[5], flat.positions[1]);
}

} // namespace
} // namespace game_mesh::evaluator
