/*
 * Checks face, corner and vertex normals, the split of a mesh into one render vertex per face
 * corner, fan triangles and texture coordinates. Render vertices follow the flattened corner
 * order, so in a mesh of quads corner i of face f sits at 4 * f + i. The threshold test searches
 * for the exact angle it needs instead of writing it down.
 */
#include "mesh/evaluator/normals.h"

#include <gtest/gtest.h>

#include <cmath>

#include "mesh/evaluator/tests/fixtures.h"

namespace game_mesh::evaluator::normals {
namespace {

void expect_vec(const Vec3& a, const Vec3& b, float tol = 1e-6f) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tol);
}

TEST(Normals, CubeCornersByShadingMode) {
    const Mesh cube = fixtures::cube();
    const float d = 1.0f / std::sqrt(3.0f);
    struct Case {
        std::uint32_t shading;
        float angle;
        bool diagonal;
    };
    // Neighbouring cube faces meet at 90 degrees. Mode 1 smooths them, mode 2 does so if the angle
    // allows it, which 30 does not and 100 does, and mode 0 keeps the face normals. Cube
    // coordinates are 1 or -1, so a smoothed corner normal is p / sqrt(3).
    for (const Case c : {Case{1, 0, true}, Case{2, 30, false}, Case{2, 100, true}, Case{0, 0, false}}) {
        const auto out = split_corners(cube, c.shading, c.angle, 1);
        ASSERT_EQ(out.positions.size(), 24u);
        for (std::size_t f = 0; f < 6; ++f) {
            const Vec3 n = face_normal(cube.positions, cube.faces[f]);
            for (std::size_t i = 0; i < 4; ++i) {
                const Vec3& p = out.positions[4 * f + i];
                if (c.diagonal) expect_vec(out.normals[4 * f + i], {p[0] * d, p[1] * d, p[2] * d});
                else expect_vec(out.normals[4 * f + i], n);
            }
        }
    }
    expect_vec(face_normal(cube.positions, cube.faces[0]), {0, 0, -1});
}

TEST(Normals, SmoothnessThresholdIncludesEquality) {
    // Two quads folded by exactly 60 degrees along the x axis.
    const float c = std::cos(60.0f * 0.017453292f), s = std::sin(60.0f * 0.017453292f);
    Mesh fold{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, -c, s}, {1, -c, s}}, {{0, 1, 2, 3}, {1, 0, 4, 5}}};
    const auto n0 = face_normal(fold.positions, fold.faces[0]), n1 = face_normal(fold.positions, fold.faces[1]);
    const float dot = n0[0] * n1[0] + n0[1] * n1[1] + n0[2] * n1[2];
    // Going from the dot to degrees and back through cos can miss it by a rounding step. The first
    // loop lowers the angle until its cos is at least the dot; the second raises it until the cos
    // is no longer above.
    const float angle = std::acos(dot) / 0.017453292f;
    // Find an angle whose threshold cos equals the dot exactly, then one just below.
    float at = angle;
    while (std::cos(at * 0.017453292f) < dot) at = std::nextafter(at, 0.0f);
    while (std::cos(at * 0.017453292f) > dot) at = std::nextafter(at, 180.0f);
    ASSERT_EQ(std::cos(at * 0.017453292f), dot);
    const auto smooth = corner_normals(fold, at);
    // The second face's normal is (0, s, c), so a blended normal leans towards y, while n0 has y =
    // 0.
    EXPECT_NE(smooth[0][1], n0[1]);
    const auto sharp = corner_normals(fold, angle * 0.5f);
    expect_vec(sharp[0], n0);
    // An edge used by three faces never smooths.
    Mesh three{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0.01f}, {0, 0.01f, 1}}, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}};
    // At 179 degrees the angle alone would let these faces blend, so the third face on edge 0-1 is
    // what keeps them apart.
    const auto split = corner_normals(three, 179);
    expect_vec(split[0], face_normal(three.positions, three.faces[0]));
}

TEST(Normals, FanTrianglesUvsAndDegenerateFaces) {
    Mesh m{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {2.5f, 2, 0}, {2, 1, 0}},
           {{0, 1, 2, 3}, {4, 5, 6, 7, 8}}};
    const std::vector<Uv> uvs{{0.5f, 0.5f}};
    const auto out = split_corners_with_uvs(m, 0, uvs, 0);
    EXPECT_EQ(out.triangles, (std::vector<std::array<std::uint32_t, 3>>{
                                 {0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}, {4, 7, 8}}));
    EXPECT_EQ(out.uvs[0], (Uv{0.5f, 0.5f}));
    EXPECT_EQ(out.uvs[1], (Uv{0, 0}));
    // Box projection picks the plane by the face normal; ties go to x, then y over z.
    struct Case {
        Vec3 normal;
        Uv uv;
    };
    const Vec3 p{2, 3, 5};
    // Integer normals keep Newell's sums exact, so the ties are real ties.
    for (const Case c : {Case{{8, 8, 7}, {3, 5}}, Case{{5, 6, 6}, {2, 5}}, Case{{0, 2, 9}, {2, 3}}}) {
        // A triangle through p whose Newell normal points along c.normal.
        Vec3 u{c.normal[1], -c.normal[0], 0};
        if (u[0] == 0 && u[1] == 0) u = {1, 0, 0};
        // w is the cross product of the normal and u, so u x w points along the normal. For (0, 2,
        // 9), u = (2, 0, 0) and w = (0, 18, -4), and their product (0, 8, 36) is 4 times the
        // normal.
        const Vec3 w{c.normal[1] * u[2] - c.normal[2] * u[1], c.normal[2] * u[0] - c.normal[0] * u[2],
                     c.normal[0] * u[1] - c.normal[1] * u[0]};
        Mesh tri{{p, {p[0] + u[0], p[1] + u[1], p[2] + u[2]}, {p[0] + w[0], p[1] + w[1], p[2] + w[2]}}, {{0, 1, 2}}};
        const auto box = split_corners(tri, 0, 0, 2);
        EXPECT_EQ(box.uvs[0], (Uv{c.uv[0] * 2, c.uv[1] * 2}));
    }
    Mesh line{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1, 2}}};
    const auto flat = split_corners(line, 0, 0, 1);
    // Three points on a line span no area, and the normal comes back as zero rather than NaN.
    expect_vec(flat.normals[0], {0, 0, 0});
    EXPECT_EQ(vertex_normals(fixtures::mixed_patch())[8], (Vec3{0, 0, 0}));
}

} // namespace
} // namespace game_mesh::evaluator::normals
