/*
 * Builds object matrices, chains them through parent links and uses them to deform skinned points.
 * A world matrix is the product of the local matrices from the root down to the object, with an
 * anchor replacing the translation on the way. For skinning, the inverse of each bind matrix is
 * combined with the current one, and deform blends the points those matrices give by vertex
 * weight. Matrices are stored by column, and at takes the column first.
 */
#include "mesh/evaluator/matrices.h"

#include <cmath>
#include <limits>

namespace game_mesh::evaluator {

namespace {

constexpr float epsilon = std::numeric_limits<float>::epsilon();

float& at(Matrix4& m, int column, int row) {
    return m.m[4 * column + row];
}

} // namespace

// Expects a rotation of unit length, since nothing normalises it here: another length scales the
// axes by its square. Each column is a rotated axis times that axis's scale, so scale acts before
// rotation. With s = xy = 0.7071 and unit scale, column 0 comes out as (0, 1, 0), a quarter turn
// from x to y.
Matrix4 local_matrix(const Transform& t) {
    const float s = t.rotation.s, xy = t.rotation.xy, xz = t.rotation.xz, yz = t.rotation.yz;
    const matrix4::Columns columns{{
        {(s * s + yz * yz - xz * xz - xy * xy) * t.scale[0], 2 * (s * xy - yz * xz) * t.scale[0],
         2 * (yz * xy + s * xz) * t.scale[0], 0},
        {-2 * (yz * xz + s * xy) * t.scale[1], (s * s - yz * yz + xz * xz - xy * xy) * t.scale[1],
         2 * (s * yz - xz * xy) * t.scale[1], 0},
        {2 * (yz * xy - s * xz) * t.scale[2], -2 * (xz * xy + s * yz) * t.scale[2],
         (s * s - yz * yz - xz * xz + xy * xy) * t.scale[2], 0},
        {t.translation[0], t.translation[1], t.translation[2], 1},
    }};
    return Matrix4::from_columns(columns);
}

Matrix4 invert_affine(const Matrix4& m) {
    // Swaps the arguments so the formulas below read as row, column.
    auto a = [&](int r, int c) { return m.at(c, r); };
    // Cofactors of column 0, then the rest of the adjugate.
    const float c00 = std::fma(a(1, 1), a(2, 2), -a(1, 2) * a(2, 1));
    const float c10 = -std::fma(a(0, 1), a(2, 2), -a(0, 2) * a(2, 1));
    const float c20 = std::fma(a(0, 1), a(1, 2), -a(0, 2) * a(1, 1));
    const float det = std::fma(a(0, 0), c00, std::fma(a(1, 0), c10, a(2, 0) * c20));
    // Written as a negated comparison so that a NaN determinant also gives identity. The test is
    // on the determinant, not the scale: a uniform scale of 0.004 has 6.4e-8, which is below
    // epsilon.
    if (!(std::fabs(det) >= epsilon)) return Matrix4::identity();
    const float c01 = -std::fma(a(1, 0), a(2, 2), -a(1, 2) * a(2, 0));
    const float c11 = std::fma(a(0, 0), a(2, 2), -a(0, 2) * a(2, 0));
    const float c21 = -std::fma(a(0, 0), a(1, 2), -a(0, 2) * a(1, 0));
    const float c02 = std::fma(a(1, 0), a(2, 1), -a(1, 1) * a(2, 0));
    const float c12 = -std::fma(a(0, 0), a(2, 1), -a(0, 1) * a(2, 0));
    const float c22 = std::fma(a(0, 0), a(1, 1), -a(0, 1) * a(1, 0));
    const float inv_det = 1.0f / det;
    // inverse(r, c) = cofactor(c, r) / det
    const float inv[3][3] = {{c00 * inv_det, c10 * inv_det, c20 * inv_det},
                             {c01 * inv_det, c11 * inv_det, c21 * inv_det},
                             {c02 * inv_det, c12 * inv_det, c22 * inv_det}};
    Matrix4 out = Matrix4::identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) at(out, c, r) = inv[r][c];
    const float t[3] = {m.at(3, 0), m.at(3, 1), m.at(3, 2)};
    // Undoes the translation after the linear part: the inverse of p -> A p + t has translation
    // -(A^-1 t).
    for (int r = 0; r < 3; ++r) at(out, 3, r) = -std::fma(inv[r][0], t[0], std::fma(inv[r][1], t[1], inv[r][2] * t[2]));
    return out;
}

Vec3 transform_point(const Matrix4& m, const Vec3& p) {
    Vec3 out;
    for (int r = 0; r < 3; ++r)
        out[r] = std::fma(m.at(0, r), p[0], std::fma(m.at(1, r), p[1], std::fma(m.at(2, r), p[2], m.at(3, r))));
    return out;
}

std::vector<Matrix4> world_matrices(const std::vector<Transform>& transforms,
                                    const std::vector<std::optional<std::size_t>>& parents) {
    return world_matrices_anchored(transforms, parents, {});
}

std::vector<Matrix4> world_matrices_anchored(const std::vector<Transform>& transforms,
                                             const std::vector<std::optional<std::size_t>>& parents,
                                             const std::vector<std::optional<Vec3>>& anchors) {
    std::vector<Matrix4> out;
    out.reserve(transforms.size());
    std::vector<std::size_t> chain;
    for (std::size_t i = 0; i < transforms.size(); ++i) {
        // Each object walks its own chain up to the root, so parents may come after their children
        // in the list.
        chain.assign(1, i);
        for (;;) {
            const std::size_t g = chain.back();
            // The length test ends a cycle of parents: with two objects that are each other's
            // parent, the walk stops at three entries.
            if (chain.size() > transforms.size() || g >= parents.size() || !parents[g]) break;
            chain.push_back(*parents[g]);
        }
        Matrix4 m = Matrix4::identity();
        // From the root down, as a parent's matrix must stand to the left of its child's.
        for (std::size_t k = chain.size(); k-- > 0;) {
            const std::size_t index = chain[k];
            if (index >= transforms.size()) continue;
            m = m * local_matrix(transforms[index]);
            // Replaces the translation in world space but keeps the inherited rotation and scale.
            // Done inside the loop, so descendants further down the chain follow the pinned
            // position.
            if (index < anchors.size() && anchors[index]) {
                for (int r = 0; r < 3; ++r) at(m, 3, r) = (*anchors[index])[r];
            }
        }
        out.push_back(m);
    }
    return out;
}

std::vector<Matrix4> skinning_matrices(const std::vector<Matrix4>& bind, const std::vector<Matrix4>& current) {
    std::vector<Matrix4> out;
    const std::size_t n = std::min(bind.size(), current.size());
    out.reserve(n);
    // The inverse bind matrix acts first and takes a point into the joint's space; the current
    // matrix then carries it back out.
    for (std::size_t j = 0; j < n; ++j) out.push_back(current[j] * invert_affine(bind[j]));
    return out;
}

std::vector<Vec3> deform(const std::vector<Vec3>& positions, const std::vector<VertexWeights>& weights,
                         const std::vector<Matrix4>& matrices) {
    const std::size_t n = std::min(positions.size(), weights.size());
    std::vector<Vec3> out(n);
    for (std::size_t v = 0; v < n; ++v) {
        Vec3 acc{0, 0, 0};
        float sum = 0;
        for (const auto& slot : weights[v].influences) {
            if (!slot || slot->joint >= matrices.size()) continue;
            const Vec3 p = transform_point(matrices[slot->joint], positions[v]);
            for (int i = 0; i < 3; ++i) acc[i] = std::fma(p[i], slot->weight, acc[i]);
            sum += slot->weight;
        }
        // Dividing by the weight actually used makes up for skipped slots: if 0.5 and 0.3 are
        // usable and 0.2 names a joint outside the list, the sum is divided by 0.8.
        if (sum > epsilon) out[v] = {acc[0] / sum, acc[1] / sum, acc[2] / sum};
        else out[v] = positions[v];
    }
    return out;
}

} // namespace game_mesh::evaluator
