/*
 * Builds camera-facing geometry for strands on the CPU. For each pair of neighbouring points,
 * `hair_mesh` crosses the segment's direction with the direction to the eye and lays a quad along
 * the result. Quads share no vertices, since side and normal are worked out anew per segment. The
 * result depends on the camera position, so it must be rebuilt when the camera moves.
 */
#include "scene/render/hair.h"

#include <cmath>

namespace scene_render::hair {

namespace {

using mesh::Vec3;

Vec3 sub(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3 add_scaled(const Vec3& a, const Vec3& b, float s) {
    return {a[0] + b[0] * s, a[1] + b[1] * s, a[2] + b[2] * s};
}
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float length(const Vec3& v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}
// Zero stays zero, so a degenerate direction never turns into NaN.
Vec3 normalise(const Vec3& v) {
    const float l = length(v);
    // Written as `!(l > 0)` so that a NaN length is caught along with zero.
    if (!(l > 0) || !std::isfinite(l)) return {0, 0, 0};
    return {v[0] / l, v[1] / l, v[2] / l};
}

} // namespace

mesh::CpuMesh hair_mesh(std::span<const game_mesh::evaluator::hair::Strand> strands, const Vec3& camera,
                        float width) {
    mesh::CpuMesh m;
    for (const auto& strand : strands) {
        const auto& points = strand.points;
        const std::size_t n = points.size();
        if (n < 2) continue;
        // At least 1 here, so the divisions by it below are sound.
        const auto last = static_cast<float>(n - 1);
        for (std::size_t k = 1; k < n; ++k) {
            const Vec3& p0 = points[k - 1];
            const Vec3& p1 = points[k];
            const Vec3 middle{(p0[0] + p1[0]) / 2, (p0[1] + p1[1]) / 2, (p0[2] + p1[2]) / 2};
            const Vec3 view = normalise(sub(camera, middle));
            const Vec3 tangent = normalise(sub(p1, p0));
            // Both inputs have unit length, so the length of `side` is the sine of the angle
            // between them and nears zero as they line up.
            Vec3 side = cross(tangent, view);
            // The eye looks along the segment (or sits on it): turn the ribbon by a fixed axis instead.
            if (length(side) < 1e-4f)
                side = std::fabs(tangent[0]) < 0.9f ? cross(tangent, {1, 0, 0}) : cross(tangent, {0, 0, 1});
            side = normalise(side);
            const float v0 = static_cast<float>(k - 1) / last, v1 = static_cast<float>(k) / last;
            // Half the width, shrinking by point number rather than by distance. With three points
            // and width 0.02 the halves are 0.01, 0.005 and 0, so the strand ends in a point.
            const float w0 = width / 2 * (1 - v0), w1 = width / 2 * (1 - v1);
            const auto j = static_cast<std::uint32_t>(m.vertices.size());
            m.vertices.push_back({add_scaled(p0, side, -w0), view, {0, v0}});
            m.vertices.push_back({add_scaled(p0, side, w0), view, {1, v0}});
            m.vertices.push_back({add_scaled(p1, side, -w1), view, {0, v1}});
            m.vertices.push_back({add_scaled(p1, side, w1), view, {1, v1}});
            // Two triangles over the four vertices just added, counter-clockwise as seen from the
            // eye when `side` comes from `view`.
            m.indices.insert(m.indices.end(), {j, j + 1, j + 2, j + 1, j + 3, j + 2});
        }
    }
    return m;
}

} // namespace scene_render::hair
