/*
 * Checks the matrix functions with small transforms whose results can be worked out by hand.
 * Transforms become local matrices, which then go through inversion, parent chains and skinning.
 * Sending points through the results shows where an origin or a unit step lands.
 */
#include "mesh/evaluator/matrices.h"

#include <gtest/gtest.h>

#include <cmath>

namespace game_mesh::evaluator {
namespace {

Transform at(Vec3 t, Rotor r = {}, Vec3 s = {1, 1, 1}) {
    return Transform{t, r, s};
}

void expect_columns(const Matrix4& m, const matrix4::Columns& expected, float tol = 1e-6f) {
    const auto c = m.columns();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(c[i][j], expected[i][j], tol) << i << "," << j;
}

TEST(Matrices, LocalMatrixFromTranslationRotorAndScale) {
    expect_columns(local_matrix(at({1, 2, 3}, {}, {2, 3, 4})),
                   {{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {1, 2, 3, 1}}});
    // The rotor holds half the turn: cos and sin of 0.25 rotate by 0.5 radians, so the entries are
    // cos 0.5 = 0.8776 and sin 0.5 = 0.4794.
    const auto turn = local_matrix(at({0, 0, 0}, Rotor{std::cos(0.25f), std::sin(0.25f), 0, 0}));
    EXPECT_NEAR(turn.at(0, 0), 0.8776f, 1e-4f);
    EXPECT_NEAR(turn.at(0, 1), 0.4794f, 1e-4f);
    EXPECT_NEAR(turn.at(0, 2), 0.0f, 1e-6f);
    // The rotor is used as given, not normalised: its length 2 enters squared and scales the axes
    // by 4.
    expect_columns(local_matrix(at({0, 0, 0}, Rotor{2, 0, 0, 0})),
                   {{{4, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 1}}});
}

TEST(Matrices, InvertAffineUndoesAndRefusesSingular) {
    const auto m = local_matrix(at({1, -2, 3}, Rotor{0.8f, 0.36f, 0.48f, 0}, {2, 0.5f, 3}));
    const auto id = m * invert_affine(m);
    expect_columns(id, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, 1e-5f);
    // A y scale of 0 has no inverse, and the identity comes back in its place.
    EXPECT_EQ(invert_affine(local_matrix(at({1, 1, 1}, {}, {1, 0, 1}))), Matrix4::identity());
}

TEST(Matrices, WorldMatricesThroughParentsAndAnchors) {
    const std::vector<Transform> ts{at({1, 0, 0}, {}, {2, 2, 2}), at({1, 0, 0}), at({0, 5, 0})};
    const std::vector<std::optional<std::size_t>> parents{std::nullopt, 0, 9};
    const auto world = world_matrices(ts, parents);
    EXPECT_EQ(transform_point(world[1], {0, 0, 0}), (Vec3{3, 0, 0}));
    EXPECT_EQ(transform_point(world[2], {0, 0, 0}), (Vec3{0, 5, 0}));  // parent out of range: a root
    const auto anchored = world_matrices_anchored(ts, parents, {std::nullopt, Vec3{7, 7, 7}});
    EXPECT_EQ(transform_point(anchored[1], {0, 0, 0}), (Vec3{7, 7, 7}));
    EXPECT_EQ(transform_point(anchored[1], {1, 0, 0}), (Vec3{9, 7, 7}));  // parent's scale kept
    // A parent cycle ends instead of looping.
    EXPECT_EQ(world_matrices(ts, {1, 0, std::nullopt}).size(), 3u);
}

TEST(Matrices, SkinningNormalisesWeightsAndIgnoresMissingJoints) {
    const std::vector<Matrix4> bind{local_matrix(at({1, 0, 0})), Matrix4::identity()};
    const std::vector<Matrix4> current{local_matrix(at({1, 2, 0})), Matrix4::identity()};
    const auto skin = skinning_matrices(bind, current);
    ASSERT_EQ(skin.size(), 2u);
    // Joint 0 moves by (0, 2, 0) from bind to current. A lone weight of 0.5 is normalised to 1, so
    // the vertex takes the whole move. Joint 5 does not exist, so its weight drops out and the
    // remaining 0.25 becomes 1.
    VertexWeights half, none, beyond;
    half.influences[0] = Influence{0, 0.5f};
    beyond.influences[0] = Influence{5, 1.0f};
    beyond.influences[1] = Influence{0, 0.25f};
    const auto out = deform({{1, 1, 1}, {3, 3, 3}, {0, 0, 0}, {4, 4, 4}}, {half, none, beyond}, skin);
    // The fourth position has no weights entry, so the result ends with the shorter list.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], (Vec3{1, 3, 1}));
    EXPECT_EQ(out[1], (Vec3{3, 3, 3}));
    EXPECT_EQ(out[2], (Vec3{0, 2, 0}));
}

} // namespace
} // namespace game_mesh::evaluator
