/*
 * Checks the subdivision operator, which turns a cage into rows of weights: an output point is the
 * weighted sum of the cage positions its row names. An operator built once can be applied to moved
 * positions, so the tests compare it with refining the moved cage directly, and with plainly
 * written loops for the exact bits. Others check hand-worked weights and counts, the diagonal rule
 * used by projection, and the errors for cages or sizes that are refused.
 */
#include "mesh/evaluator/subdivision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "mesh/evaluator/tests/fixtures.h"

namespace game_mesh::evaluator {
namespace {

using subdivision::Entry;
using subdivision::SubdivisionOperator;

float row_sum(const subdivision::Row& row) {
    float s = 0;
    for (const auto& [c, w] : row) s += w;
    return s;
}

// Refines and projects a cage the evaluator's own way, for comparison with the operator.
std::vector<Vec3> refine_directly(const Mesh& cage, const std::vector<Entry>& entries) {
    auto poly = to_poly(cage);
    EXPECT_TRUE(poly);
    for (const auto& e : entries) {
        if (e.levels == 0) continue;
        EXPECT_TRUE(poly->subdivide(e.levels));
        // Projection follows an entry's last level. Two entries of one level therefore project in
        // between, and the second refines points already moved, unlike one entry of two levels.
        if (e.limit == LimitSurface::Project) {
            EXPECT_TRUE(project_to_limit(*poly));
        }
    }
    const auto positions = poly->positions();
    return {positions.begin(), positions.end()};
}

void expect_near_points(const std::vector<Vec3>& a, const std::vector<Vec3>& b, float tolerance) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int k = 0; k < 3; ++k) ASSERT_NEAR(a[i][k], b[i][k], tolerance) << "vertex " << i;
}

TEST(SubdivisionOperator, CubeAtOneLevel) {
    auto op = SubdivisionOperator::build(fixtures::cube(), {{1, LimitSurface::Project}}, 1);
    ASSERT_TRUE(op);
    // 8 cage vertices, 12 edge points and 6 face points, in that order: rows 0 to 7, 8 to 19 and
    // 20 to 25. Six faces split into four quads each give the 24 faces.
    EXPECT_EQ(op->rows.size(), 26u);
    EXPECT_EQ(op->linear_rows.size(), 26u);
    ASSERT_EQ(op->faces.size(), 24u);
    for (std::size_t f = 0; f < 24; ++f) EXPECT_EQ(op->face_sources[f], f / 4);
    for (const auto& row : op->rows) {
        EXPECT_NEAR(row_sum(row), 1.0f, 1e-6f);
        // Strictly rising columns mean a cage vertex occurs once in a row, which gives rows one
        // form that == can compare.
        for (std::size_t i = 1; i < row.size(); ++i) EXPECT_LT(row[i - 1].first, row[i].first);
    }
    // Linear rows: edge points are midpoints, face points centroids.
    for (std::size_t e = 8; e < 20; ++e) {
        ASSERT_EQ(op->linear_rows[e].size(), 2u);
        EXPECT_EQ(op->linear_rows[e][0].second, 0.5f);
    }
    for (std::size_t f = 20; f < 26; ++f) {
        ASSERT_EQ(op->linear_rows[f].size(), 4u);
        EXPECT_EQ(op->linear_rows[f][0].second, 0.25f);
    }
    EXPECT_EQ(op->cage_vertex_count, 8u);
    EXPECT_EQ(op->modifier_count, 1u);
}

TEST(SubdivisionOperator, SingleQuadKeepsItsBoundaryRule) {
    auto op = SubdivisionOperator::build(fixtures::quad(), {{1, LimitSurface::Project}}, 1);
    ASSERT_TRUE(op);
    ASSERT_EQ(op->rows.size(), 9u);
    // Vertex 0 has boundary neighbours 1 and 3: (4v + a + b) / 6.
    const subdivision::Row expected{{0, 4.0f / 6}, {1, 1.0f / 6}, {3, 1.0f / 6}};
    // The opposite corner 2 has no entry although it shares the face, since the boundary rule
    // looks along the boundary alone.
    ASSERT_EQ(op->rows[0].size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(op->rows[0][i].first, expected[i].first);
        EXPECT_NEAR(op->rows[0][i].second, expected[i].second, 1e-6f);
    }
    for (std::size_t e = 4; e < 8; ++e) {
        ASSERT_EQ(op->rows[e].size(), 2u);
        EXPECT_NEAR(op->rows[e][0].second, 0.5f, 1e-7f);
    }
    // Only the face point is interior; projection moves nothing on the boundary.
    auto keep = SubdivisionOperator::build(fixtures::quad(), {{1, LimitSurface::Keep}}, 1);
    for (std::size_t v = 0; v < 8; ++v) EXPECT_EQ(op->rows[v], keep->rows[v]);
}

TEST(SubdivisionOperator, ZeroLevelsGiveIdentityWithoutValidating) {
    // A two-corner face is refused once a level is asked for. With 0 levels the mesh passes
    // through, and each vertex gets a row with weight 1 on itself.
    Mesh bad{{{0, 0, 0}, {1, 0, 0}}, {{0, 1}}};
    auto op = SubdivisionOperator::build(bad, {{0, LimitSurface::Project}}, 1);
    ASSERT_TRUE(op);
    EXPECT_EQ(op->rows, (subdivision::Rows{{{0, 1.0f}}, {{1, 1.0f}}}));
    EXPECT_EQ(op->faces, bad.faces);
    auto with_zero = SubdivisionOperator::build(fixtures::cube(), {{0, LimitSurface::Project}, {1, LimitSurface::Project}}, 2);
    auto alone = SubdivisionOperator::build(fixtures::cube(), {{1, LimitSurface::Project}}, 1);
    EXPECT_EQ(with_zero->rows, alone->rows);
    EXPECT_EQ(with_zero->faces, alone->faces);
}

TEST(SubdivisionOperator, ApplyOnDeformedCagesMatchesDirectRefinement) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    const std::vector<std::vector<Entry>> runs{
        {{1, LimitSurface::Project}},
        {{2, LimitSurface::Keep}},
        {{1, LimitSurface::Project}, {1, LimitSurface::Project}},
        {{2, LimitSurface::Project}},
    };
    for (const Mesh& cage : {fixtures::cube(), fixtures::mixed_patch()}) {
        for (const auto& run : runs) {
            // Built from the cage at rest but applied to jittered positions, which works because
            // the weights depend on connectivity and not on where the points are.
            auto op = SubdivisionOperator::build(cage, run, 1);
            ASSERT_TRUE(op);
            Mesh deformed = cage;
            for (auto& p : deformed.positions)
                for (auto& x : p) x += jitter(rng);
            expect_near_points(op->apply(deformed.positions), refine_directly(deformed, run), 2e-5f);
            auto direct = to_poly(deformed);
            // Projection moves points but leaves the faces alone, so refining by the summed
            // levels, 1 + 1 = 2 for the third run, must give the operator's faces.
            ASSERT_TRUE(direct->subdivide(run[0].levels + (run.size() > 1 ? run[1].levels : 0)));
            EXPECT_EQ(from_poly(*direct)->faces, op->faces);
        }
    }
    // The unused vertex of the patch keeps its place.
    auto op = SubdivisionOperator::build(fixtures::mixed_patch(), {{2, LimitSurface::Project}}, 1);
    EXPECT_EQ(op->rows[8], (subdivision::Row{{8, 1.0f}}));
}

// The rules as written, one vertex and one row at a time, to hold the faster code to the bit.
std::vector<Vec3> apply_plainly(const subdivision::Rows& rows, const std::vector<Vec3>& positions) {
    std::vector<Vec3> out;
    for (const auto& row : rows) {
        // One fused multiply-add per entry, in row order: a separate multiply and add would round
        // twice and could change the last bit. A column past the positions is skipped without
        // spreading its weight over the others.
        Vec3 acc{0, 0, 0};
        for (const auto& [c, w] : row)
            if (c < positions.size())
                for (int k = 0; k < 3; ++k) acc[k] = std::fma(w, positions[c][k], acc[k]);
        out.push_back(acc);
    }
    return out;
}

// Reads from the mesh and writes to a copy, so a vertex is projected from its neighbours'
// unprojected positions and the visiting order does not matter.
std::vector<Vec3> project_plainly(const halfedge::PolyMesh& mesh) {
    std::vector<Vec3> out(mesh.positions().begin(), mesh.positions().end());
    for (std::uint32_t v = 0; v < mesh.vertex_count(); ++v) {
        const std::uint32_t first = mesh.outgoing(v);
        // Vertices without edges and boundary vertices stay put. Looking at the first outgoing
        // half-edge relies on a boundary vertex handing out one that has no face.
        if (first == halfedge::none || mesh.face(first) == halfedge::none) continue;
        std::uint64_t count = 0;
        Vec3 s1{0, 0, 0}, s2{0, 0, 0};
        mesh.for_each_outgoing(v, [&](std::uint32_t h) {
            ++count;
            for (int k = 0; k < 3; ++k) s1[k] += mesh.position(mesh.to_vertex(h))[k];
            if (mesh.face(h) != halfedge::none)
                for (int k = 0; k < 3; ++k) s2[k] += mesh.position(diagonal_vertex(mesh, mesh.face(h), v))[k];
        });
        // The weights are n * n for the vertex, 4 for each neighbour and 1 for each diagonal,
        // which add to n * (n + 5). With 4 neighbours inside the mesh that is 16 + 16 + 4 = 36.
        const float n = static_cast<float>(count);
        for (int k = 0; k < 3; ++k)
            out[v][k] = std::fma(n * n, mesh.position(v)[k], std::fma(4.0f, s1[k], s2[k])) / (n * (n + 5.0f));
    }
    return out;
}

TEST(SubdivisionOperator, ApplyAndProjectionMatchThePlainRulesBitForBit) {
    // Rows of many lengths (boundary, triangle, pentagon and unused-vertex rows), and positions one
    // short, so a column past them is skipped.
    auto op = SubdivisionOperator::build(fixtures::mixed_patch(), {{2, LimitSurface::Project}}, 1);
    ASSERT_TRUE(op);
    std::vector<Vec3> positions = fixtures::mixed_patch().positions;
    // Removes the position of the unused vertex 8. Its row names that column alone, so the result
    // there is (0, 0, 0).
    positions.pop_back();
    const auto fast = op->apply(positions), plain = apply_plainly(op->rows, positions);
    ASSERT_EQ(fast.size(), plain.size());
    for (std::size_t i = 0; i < fast.size(); ++i) EXPECT_EQ(fast[i], plain[i]) << "row " << i;
    // A face that meets one corner twice takes its diagonal from the face's first corner.
    const Mesh twice{{{0, 0, 0}, {1, 0, 0.5f}, {0, 1, 0.2f}}, {{0, 1, 0, 2}}};
    for (const Mesh& cage : {fixtures::cube(), fixtures::mixed_patch(), twice}) {
        // Level 0 keeps the repeated corner of {0, 1, 0, 2}: two places on from its first corner,
        // the diagonal of vertex 0 is vertex 0 itself.
        for (std::uint32_t levels : {0u, 1u}) {
            auto poly = to_poly(cage);
            ASSERT_TRUE(poly);
            ASSERT_TRUE(poly->subdivide(levels));
            const auto expected = project_plainly(*poly);
            ASSERT_TRUE(project_to_limit(*poly));
            const auto got = poly->positions();
            for (std::size_t v = 0; v < expected.size(); ++v) EXPECT_EQ(got[v], expected[v]) << "vertex " << v;
        }
    }
}

TEST(SubdivisionOperator, DiagonalVertexByFaceSize) {
    // The diagonal lies half the face's size further round, rounded down: 1 place in a triangle, 2
    // in a quad or pentagon. Corner 4 of the pentagon gives (4 + 2) % 5 = 1.
    auto tri = to_poly(fixtures::triangle());
    EXPECT_EQ(diagonal_vertex(*tri, 0, 0), 1u);
    EXPECT_EQ(diagonal_vertex(*tri, 0, 2), 0u);
    auto quad = to_poly(fixtures::quad());
    EXPECT_EQ(diagonal_vertex(*quad, 0, 1), 3u);
    Mesh pentagon{{{0, 0, 0}, {1, 0, 0}, {1.5f, 1, 0}, {0.5f, 2, 0}, {-0.5f, 1, 0}}, {{0, 1, 2, 3, 4}}};
    auto pent = to_poly(pentagon);
    EXPECT_EQ(diagonal_vertex(*pent, 0, 4), 1u);
    EXPECT_EQ(diagonal_vertex(*pent, 0, 9), 2u);  // not a corner: from position 0
}

TEST(SubdivisionOperator, CageErrorsAndTheBudget) {
    struct Case {
        Mesh cage;
        std::string text;
    };
    // In order: two faces run edge 0 to 1 the same way, a corner lies past the four vertices, a
    // face has two corners, and a corner repeats back to back.
    const Case cases[] = {
        {{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {0, 1, 3}}}, "face 1 makes the mesh non-manifold"},
        {{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 7}}}, "face 0 references vertex 7 outside the mesh"},
        {{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1}}}, "face 0 makes the mesh non-manifold"},
        {{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 1}}}, "face 0 makes the mesh non-manifold"},
    };
    for (const auto& c : cases) {
        auto op = SubdivisionOperator::build(c.cage, {{1, LimitSurface::Project}}, 1);
        ASSERT_FALSE(op);
        EXPECT_EQ(op.error().text(), c.text);
    }
    // After 30 levels the cube would have 24 * 4^30 corners, more than 64 bits can count, so the
    // refusal has to come from an estimate made before refining.
    auto huge = SubdivisionOperator::build(fixtures::cube(), {{30, LimitSurface::Project}}, 1);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().kind, Error::Kind::OverBudget);
    EXPECT_NE(huge.error().text().find("Subdivision { levels: 30, limit_surface: Project } would need about"),
              std::string::npos);
    // Within the whole budget but not within what is left of it.
    EXPECT_TRUE(SubdivisionOperator::build(fixtures::cube(), {{2, LimitSurface::Project}}, 1));
    // Two levels give 98 vertices and 96 quads, or 98 + 384 = 482 elements. At 160 bytes each they
    // need 77120 bytes, far over 1000 yet well within the whole 128 MiB.
    EXPECT_FALSE(SubdivisionOperator::build(fixtures::cube(), {{2, LimitSurface::Project}}, 1, 1000));
}

TEST(SubdivisionOperator, RandomCagesGiveAnOperatorOrAnError) {
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        Mesh cage;
        // The ranges make broken cages common: up to 8 vertices with indices up to 9, and faces of
        // 0 to 5 corners. An error is accepted; a built operator must return one point for each
        // row.
        cage.positions.resize(rng() % 9);
        for (auto& p : cage.positions) p = {float(rng() % 5), float(rng() % 5), float(rng() % 5)};
        cage.faces.resize(rng() % 6);
        for (auto& f : cage.faces) {
            f.resize(rng() % 6);
            for (auto& c : f) c = rng() % 10;
        }
        auto op = SubdivisionOperator::build(cage, {{static_cast<std::uint32_t>(1 + rng() % 2), LimitSurface::Project}}, 1);
        if (op) {
            EXPECT_EQ(op->apply(cage.positions).size(), op->rows.size());
        }
    }
}

} // namespace
} // namespace game_mesh::evaluator
