/*
 * Tests the mesh through its public interface on shapes small enough to work out by hand. A closed
 * cube covers counts, face loops, vertex rotations and one refined level; two triangles touching
 * at a point cover the boundary rule; then come refused inputs and seeded random face lists. Since
 * refine works in place, a test reads what it needs of the parent level first.
 */
#include "platform/halfedge/halfedge.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using halfedge::Error;
using halfedge::Point;
using halfedge::PolyMesh;
using Faces = std::vector<std::vector<std::uint32_t>>;

// Centred on the origin with coordinates of 1 and -1, so the middle of each face has two zero
// coordinates and refined positions are simple fractions. Vertex 6 is (1, 1, 1).
std::vector<Point> cube_positions() {
    return {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
            {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
}
// The winding is consistent: the two faces at an edge walk it in opposite directions, as 0 to 1 in
// the third face and 1 to 0 in the first. Reversing one face would repeat directed edges and get
// the mesh refused as ComplexEdge.
Faces cube_faces() {
    return {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
}

TEST(HalfEdge, CubeHasItsCountsLoopsAndRotations) {
    auto faces = cube_faces();
    auto mesh = PolyMesh::build(cube_positions(), faces);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->vertex_count(), 8u);
    EXPECT_EQ(mesh->edge_count(), 12u);
    EXPECT_EQ(mesh->face_count(), 6u);
    // Compares the order and the starting corner too, so a face's first half-edge must leave the
    // first corner listed for it.
    for (std::uint32_t f = 0; f < 6; ++f) EXPECT_EQ(mesh->face_corners(f), faces[f]);
    for (std::uint32_t v = 0; v < 8; ++v) {
        EXPECT_EQ(mesh->valence(v), 3u);
        mesh->for_each_outgoing(v, [&](std::uint32_t h) {
            EXPECT_EQ(mesh->from_vertex(h), v);
            EXPECT_NE(mesh->face(h), halfedge::none);
        });
    }
}

// The cube gives 8 + 12 + 6 = 26 vertices, 2 * 12 + 24 = 48 edges (two halves of each old edge and
// one spoke per face corner) and 24 quads, one per face corner. For vertex 6, v, F and N each have
// x = 1, so its new x is 1/3 + 1/9 + 1/9 = 5/9.
TEST(HalfEdge, RefinementNumbersVertexEdgeThenFacePoints) {
    auto faces = cube_faces();
    auto mesh = PolyMesh::build(cube_positions(), faces);
    ASSERT_TRUE(mesh);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    // The end points are saved now because after refine the same half-edge numbers belong to the
    // refined level.
    for (std::uint32_t e = 0; e < 12; ++e) edges.emplace_back(mesh->to_vertex(2 * e), mesh->to_vertex(2 * e + 1));
    ASSERT_TRUE(mesh->refine());
    EXPECT_EQ(mesh->vertex_count(), 26u);
    EXPECT_EQ(mesh->edge_count(), 48u);
    ASSERT_EQ(mesh->face_count(), 24u);
    for (std::uint32_t e = 0; e < 12; ++e) {
        // An edge point of the cube lies on the cube's edge direction, pulled in by the faces.
        const Point& p = mesh->position(8 + e);
        const auto a = cube_positions()[edges[e].first], b = cube_positions()[edges[e].second];
        // An edge point averages the two ends and the two adjacent face points. For edge 0-1, y is
        // (-1 - 1 - 1 + 0) / 4 = -0.75, while x runs from -1 to 1 and cancels to 0.
        for (int i = 0; i < 3; ++i)
            if (a[i] == b[i]) EXPECT_FLOAT_EQ(p[i], a[i] * 0.75f);
            else EXPECT_FLOAT_EQ(p[i], 0.0f);
    }
    for (std::uint32_t f = 0; f < 24; ++f) {
        auto corners = mesh->face_corners(f);
        ASSERT_EQ(corners.size(), 4u);
        int at_face_point = 0;
        // Face points start at 8 + 12 = 20, so this counts the corners that are face points.
        for (auto c : corners) at_face_point += c >= 20;
        EXPECT_EQ(at_face_point, 1);
        EXPECT_EQ(corners[2], 20 + f / 4);  // face f's quads come in its corner order
    }
    // Vertex point of a cube corner: (n-2)/n v + F/n^2 + N/n^2 with n = 3.
    EXPECT_FLOAT_EQ(mesh->position(6)[0], 5.0f / 9.0f);
}

TEST(HalfEdge, BoundaryAndIsolatedVerticesFollowOneRule) {
    // Two triangles meeting only at vertex 0 (four boundary edges there), and an unused vertex 5.
    std::vector<Point> positions{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}, {7, 8, 9}};
    // The triangles share no edge, so the rotation about vertex 0 has to cross the boundary gaps
    // to visit both fans.
    Faces faces{{0, 1, 2}, {0, 3, 4}};
    auto mesh = PolyMesh::build(positions, faces);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->face(mesh->outgoing(0)), halfedge::none);
    EXPECT_EQ(mesh->valence(0), 4u);
    EXPECT_EQ(mesh->outgoing(5), halfedge::none);
    ASSERT_TRUE(mesh->refine());
    // Compared exactly, since an unused vertex keeps its position instead of having it computed.
    EXPECT_EQ(mesh->position(5), (Point{7, 8, 9}));
    // (v + four midpoints) / 5: midpoints (0.5,0),(0.5,0.5),(-0.5,0),(-0.5,-0.5).
    EXPECT_NEAR(mesh->position(0)[0], 0.0f, 1e-6);
    EXPECT_NEAR(mesh->position(0)[1], 0.0f, 1e-6);
    // A triangle corner with two boundary edges: (4v + a + b) / 6.
    EXPECT_NEAR(mesh->position(1)[0], (4.0f + 0 + 1) / 6.0f, 1e-6);
    // Vertex 1 has neighbours 0 and 2. The boundary rule (v + (v+a)/2 + (v+b)/2) / 3 equals (4v +
    // a + b) / 6, which gives y = (0 + 0 + 1) / 6.
    EXPECT_NEAR(mesh->position(1)[1], 1.0f / 6.0f, 1e-6);
}

TEST(HalfEdge, RefusesFacesItCannotTake) {
    struct Case {
        const char* name;
        std::size_t vertices;
        Faces faces;
        Error::Kind kind;
        std::uint32_t face;
    };
    // Each list is meant to break one rule. In the repeated directed edge, both faces go from 0 to
    // 1 and the error names the second one, face 1.
    const Case cases[] = {
        {"two corners", 3, {{0, 1}}, Error::Kind::ShortFace, 0},
        {"missing vertex", 3, {{0, 1, 7}}, Error::Kind::VertexOutOfRange, 0},
        {"repeated vertex", 3, {{0, 1, 1}}, Error::Kind::RepeatedVertex, 0},
        {"directed edge twice", 4, {{0, 1, 2}, {0, 1, 3}}, Error::Kind::ComplexEdge, 1},
        // Two closed tetrahedra sharing vertex 0: no single rotation reaches both fans.
        {"two closed fans", 7,
         {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}, {0, 5, 4}, {0, 4, 6}, {0, 6, 5}, {4, 5, 6}},
         Error::Kind::ComplexVertex, 0},
    };
    for (const auto& c : cases) {
        std::vector<Point> positions(c.vertices, Point{0, 0, 0});
        auto mesh = PolyMesh::build(positions, c.faces);
        ASSERT_FALSE(mesh) << c.name;
        EXPECT_EQ(mesh.error().kind, c.kind) << c.name;
        // The face is not compared for ComplexVertex, so the 0 in that row is only a filler.
        if (c.kind != Error::Kind::ComplexVertex) {
            EXPECT_EQ(mesh.error().face, c.face) << c.name;
        }
        EXPECT_FALSE(mesh.error().debug_text().empty());
    }
}

TEST(HalfEdge, RandomFaceListsBuildOrFailAndRefineStaysConsistent) {
    // The fixed seed and plain remainders, in place of library distributions, give the same face
    // lists in each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        const std::uint32_t V = 3 + rng() % 10;
        Faces faces(rng() % 8);
        for (auto& face : faces) {
            face.resize(rng() % 6);
            // Indices run from 0 to V inclusive, and V itself is one past the last vertex.
            // Together with face sizes of 0 to 5, this mixes refused lists with ones that build.
            for (auto& c : face) c = rng() % (V + 1);
        }
        auto mesh = PolyMesh::build(std::vector<Point>(V, Point{1, 2, 3}), faces);
        if (!mesh) continue;
        ASSERT_TRUE(mesh->refine());
        // One level turns a face of any size into quads, one per corner.
        for (std::uint32_t f = 0; f < mesh->face_count(); ++f) EXPECT_EQ(mesh->face_corners(f).size(), 4u);
        for (std::uint32_t v = 0; v < mesh->vertex_count(); ++v)
            mesh->for_each_outgoing(v, [&](std::uint32_t h) { EXPECT_EQ(mesh->from_vertex(h), v); });
    }
}

} // namespace
