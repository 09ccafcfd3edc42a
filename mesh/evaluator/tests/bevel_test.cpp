#include "mesh/evaluator/bevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "mesh/evaluator/normals.h"
#include "mesh/evaluator/tests/fixtures.h"

namespace game_mesh::evaluator {
namespace {

// Every directed edge once, and its reverse present: a closed, consistently wound surface.
void expect_closed_and_consistent(const Mesh& m) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> directed;
    for (const auto& face : m.faces)
        for (std::size_t i = 0; i < face.size(); ++i) ++directed[{face[i], face[(i + 1) % face.size()]}];
    for (const auto& [edge, uses] : directed) {
        EXPECT_EQ(uses, 1) << edge.first << "->" << edge.second;
        EXPECT_TRUE(directed.count({edge.second, edge.first})) << edge.first << "->" << edge.second;
    }
}

TEST(Bevel, CubeCountsBySegments) {
    struct Case {
        std::uint32_t segments;
        std::size_t vertices, faces;
    };
    // Split vertices 24; profile points 24 (segs - 1); cap interiors 0, 1 centre, a ring of 3.
    for (const Case c : {Case{0, 24, 26}, Case{1, 24, 26}, Case{2, 56, 54}, Case{3, 96, 98}}) {
        auto out = bevel::bevel(fixtures::cube(), 0.1f, c.segments);
        ASSERT_TRUE(out) << out.error().text();
        EXPECT_EQ(out->positions.size(), c.vertices) << c.segments;
        EXPECT_EQ(out->faces.size(), c.faces) << c.segments;
        expect_closed_and_consistent(*out);
        // Base faces keep their order and size; caps face away from the cube's centre.
        for (std::size_t f = 0; f < 6; ++f) EXPECT_EQ(out->faces[f].size(), 4u);
        for (std::size_t f = 6; f < out->faces.size(); ++f) {
            const Vec3 n = normals::face_normal(out->positions, out->faces[f]);
            const Vec3 p = out->positions[out->faces[f][0]];
            EXPECT_GT(n[0] * p[0] + n[1] * p[1] + n[2] * p[2], 0.0f) << "face " << f;
        }
    }
}

TEST(Bevel, SplitVerticesAndProfilesLieWhereTheWidthPutsThem) {
    auto one = bevel::bevel(fixtures::cube(), 0.1f, 1);
    ASSERT_TRUE(one);
    // Face 1 is the top (z = 1): shrunk to |x| = |y| = 0.9.
    for (std::uint32_t v : one->faces[1]) {
        EXPECT_NEAR(std::fabs(one->positions[v][0]), 0.9f, 1e-6f);
        EXPECT_NEAR(std::fabs(one->positions[v][1]), 0.9f, 1e-6f);
        EXPECT_EQ(one->positions[v][2], 1.0f);
    }
    // With two segments each profile's middle point is on the quarter circle about the edge's
    // inset axis, e.g. (0.9 + w/sqrt 2, 0.9, 0.9 + w/sqrt 2) for the edge x = z = 1 at y = 0.9.
    auto two = bevel::bevel(fixtures::cube(), 0.1f, 2);
    ASSERT_TRUE(two);
    const float r = 0.1f / std::sqrt(2.0f);
    bool found = false;
    for (std::size_t i = 24; i < 48; ++i) {
        const Vec3& p = two->positions[i];
        found = found || (std::fabs(p[0] - (0.9f + r)) < 1e-5f && std::fabs(p[1] - 0.9f) < 1e-5f &&
                          std::fabs(p[2] - (0.9f + r)) < 1e-5f);
    }
    EXPECT_TRUE(found);
}

TEST(Bevel, OpenFoldGetsAStripButNoCaps) {
    Mesh fold{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, -1}, {1, 1, -1}}, {{0, 1, 2, 3}, {2, 1, 4, 5}}};
    for (std::uint32_t segs : {1u, 3u}) {
        auto out = bevel::bevel(fold, 0.25f, segs);
        ASSERT_TRUE(out) << out.error().text();
        EXPECT_EQ(out->positions.size(), 8u + 2 * (segs - 1));
        EXPECT_EQ(out->faces.size(), 2u + segs);
    }
    auto out = bevel::bevel(fold, 0.25f, 1);
    EXPECT_EQ(out->positions[out->faces[0][1]], (Vec3{0.75f, 0, 0}));
    // Flat or boundary-only meshes come back unchanged, unused vertices included.
    Mesh flat{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {5, 5, 5}},
              {{0, 1, 4, 3}, {1, 2, 5, 4}}};
    auto same = bevel::bevel(flat, 0.1f, 2);
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, flat);
}

TEST(Bevel, ErrorsInTheirOrder) {
    // A crease that stops at interior vertex 4 of a 2 x 2 grid.
    Mesh grid;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) grid.positions.push_back({float(i), float(j), 0});
    grid.positions[0][2] = -0.8f;
    grid.positions[6][2] = -0.8f;
    grid.faces = {{0, 1, 4, 3}, {3, 4, 7, 6}, {1, 2, 5, 4}, {4, 5, 8, 7}};
    // A straight corner at vertex 1 between a sharp edge and a flat one.
    Mesh tee{{{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {2, 1, 1}, {0, 1, 1}, {0, 0, 0}, {1, 0, 0}, {1, -1, 1}, {2, -1, 1}},
             {{0, 1, 2, 3, 4}, {1, 0, 5, 6}, {2, 1, 7, 8}}};
    struct Case {
        Mesh mesh;
        std::string text;
    };
    const Case cases[] = {
        {grid, "bevel: vertex 4 mixes bevelled and unbevelled interior edges"},
        {tee, "bevel: the face corner at vertex 1 is degenerate"},
        {{fixtures::quad().positions, {{0, 1, 4}}}, "face 0 references vertex 4 outside the mesh"},
        {{fixtures::mixed_patch().positions, {{0, 1, 2}, {3, 3, 4}}}, "face 1 makes the mesh non-manifold"},
        {{fixtures::quad().positions, {{2}}}, "face 0 makes the mesh non-manifold"},
        {{fixtures::quad().positions, {{0, 1, 2}, {0, 1, 3}}}, "face 1 makes the mesh non-manifold"},
    };
    for (const auto& c : cases) {
        auto out = bevel::bevel(c.mesh, 0.1f, 2);
        ASSERT_FALSE(out) << c.text;
        EXPECT_EQ(out.error().text(), c.text);
    }
}

TEST(Bevel, RandomMeshesGiveAMeshOrAnError) {
    std::mt19937 rng(5);
    for (int round = 0; round < 400; ++round) {
        Mesh m = round % 2 ? fixtures::cube() : fixtures::mixed_patch();
        for (auto& p : m.positions)
            if (rng() % 3 == 0) p[rng() % 3] += float(int(rng() % 5) - 2) * 0.5f;
        if (rng() % 4 == 0 && !m.faces.empty()) m.faces[rng() % m.faces.size()].push_back(rng() % 10);
        auto out = bevel::bevel(m, 0.05f + float(rng() % 3) * 0.1f, rng() % 4);
        if (!out) continue;
        for (const auto& face : out->faces)
            for (std::uint32_t v : face) ASSERT_LT(v, out->positions.size());
    }
}

} // namespace
} // namespace game_mesh::evaluator
