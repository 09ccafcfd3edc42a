/*
 * Computes normals and turns a polygon mesh into triangles with separate vertices per face corner.
 * Face normals come first; smooth vertex normals add them up weighted by corner angle, and
 * angle-limited corner normals add up only the faces reached across soft edges. split_corners_impl
 * picks among these by shading mode, adds UVs and cuts the faces into triangle fans. Corner
 * normals and given UVs are looked up by flattened corner number, so that number must advance over
 * skipped corners too.
 */
#include "mesh/evaluator/normals.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace game_mesh::evaluator::normals {

namespace {

constexpr float epsilon = std::numeric_limits<float>::epsilon();

Vec3 sub(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
float dot(const Vec3& a, const Vec3& b) {
    return std::fma(a[0], b[0], std::fma(a[1], b[1], a[2] * b[2]));
}
void add_scaled(Vec3& acc, const Vec3& v, float w) {
    for (int i = 0; i < 3; ++i) acc[i] = std::fma(v[i], w, acc[i]);
}

// The angle at corner i of the face, from its neighbours along the loop.
float corner_angle(std::span<const Vec3> p, std::span<const std::uint32_t> face, std::size_t i) {
    const std::size_t n = face.size();
    const Vec3 a = unit(sub(p[face[(i + n - 1) % n]], p[face[i]]));
    const Vec3 b = unit(sub(p[face[(i + 1) % n]], p[face[i]]));
    // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN.
    return std::acos(std::clamp(dot(a, b), -1.0f, 1.0f));
}

// Checks both neighbours as well, because corner_angle reads all three positions without a check
// of its own.
bool corner_inside(std::size_t count, std::span<const std::uint32_t> face, std::size_t i) {
    const std::size_t n = face.size();
    return face[i] < count && face[(i + n - 1) % n] < count && face[(i + 1) % n] < count;
}

} // namespace

Vec3 unit(const Vec3& v) {
    const float length = std::sqrt(dot(v, v));
    // The negated comparison also turns a NaN length into the zero vector.
    if (!(length >= epsilon)) return {0, 0, 0};
    return {v[0] / length, v[1] / length, v[2] / length};
}

Vec3 face_normal(std::span<const Vec3> positions, std::span<const std::uint32_t> face) {
    Vec3 sum{0, 0, 0};
    for (std::size_t i = 0; i < face.size(); ++i) {
        const std::uint32_t ci = face[i], di = face[(i + 1) % face.size()];
        if (ci >= positions.size() || di >= positions.size()) continue;
        const Vec3 &c = positions[ci], &d = positions[di];
        // Sums over the edges, so the face need not be flat or convex. For a unit square in the xy
        // plane, counter-clockwise from the origin, the sum is (0, 0, 2), twice its area along +z.
        sum[0] = std::fma(c[1] - d[1], c[2] + d[2], sum[0]);
        sum[1] = std::fma(c[2] - d[2], c[0] + d[0], sum[1]);
        sum[2] = std::fma(c[0] - d[0], c[1] + d[1], sum[2]);
    }
    return unit(sum);
}

// Weighting by angle makes the result independent of how a flat face is cut: a 90 degree corner
// counts as much as two 45 degree corners of its triangles.
std::vector<Vec3> vertex_normals(const Mesh& mesh) {
    std::vector<Vec3> sums(mesh.positions.size(), Vec3{0, 0, 0});
    for (const auto& face : mesh.faces) {
        const Vec3 n = face_normal(mesh.positions, face);
        for (std::size_t i = 0; i < face.size(); ++i)
            if (corner_inside(mesh.positions.size(), face, i))
                add_scaled(sums[face[i]], n, corner_angle(mesh.positions, face, i));
    }
    for (auto& s : sums) s = unit(s);
    return sums;
}

std::vector<Vec3> corner_normals(const Mesh& mesh, float angle_degrees) {
    const std::size_t F = mesh.faces.size();
    std::vector<Vec3> face_normals(F);
    for (std::size_t f = 0; f < F; ++f) face_normals[f] = face_normal(mesh.positions, mesh.faces[f]);

    // Undirected edge -> faces using it, in walking order (a stable sort keeps that order).
    std::vector<std::pair<std::uint64_t, std::uint32_t>> uses;
    for (std::size_t f = 0; f < F; ++f) {
        const auto& face = mesh.faces[f];
        for (std::size_t i = 0; i < face.size(); ++i) {
            const std::uint32_t a = face[i], b = face[(i + 1) % face.size()];
            const std::uint64_t key = (std::uint64_t{std::min(a, b)} << 32) | std::max(a, b);
            uses.emplace_back(key, saturate_u32(f));
        }
    }
    std::stable_sort(uses.begin(), uses.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    auto faces_of = [&](std::uint32_t a, std::uint32_t b) {
        const std::uint64_t key = (std::uint64_t{std::min(a, b)} << 32) | std::max(a, b);
        auto lo = std::lower_bound(uses.begin(), uses.end(), key,
                                   [](const auto& u, std::uint64_t k) { return u.first < k; });
        auto hi = lo;
        while (hi != uses.end() && hi->first == key) ++hi;
        return std::pair{lo, hi};
    };
    // Compared with a dot product, which falls as the angle grows: 60 degrees gives 0.5, and
    // normals whose dot is at least that count as smooth.
    const float threshold = std::cos(angle_degrees * 0.017453292f);

    std::vector<Vec3> out;
    std::vector<std::uint32_t> fan;
    for (std::size_t f = 0; f < F; ++f) {
        const auto& face = mesh.faces[f];
        for (std::size_t ci = 0; ci < face.size(); ++ci) {
            const std::uint32_t g = face[ci];
            fan.assign(1, saturate_u32(f));
            // The fan grows while it is walked, so smoothing passes from face to face. With a
            // limit of 30 degrees and faces tilted by 0, 20 and 40 degrees in turn, all three join
            // although the outer two differ by 40. Indexing stays valid when push_back
            // reallocates.
            for (std::size_t k = 0; k < fan.size(); ++k) {
                const auto& ff = mesh.faces[fan[k]];
                const auto at = std::find(ff.begin(), ff.end(), g);
                if (at == ff.end()) continue;
                const std::size_t i = static_cast<std::size_t>(at - ff.begin()), n = ff.size();
                for (std::uint32_t other : {ff[(i + n - 1) % n], ff[(i + 1) % n]}) {
                    auto [lo, hi] = faces_of(g, other);
                    // An edge used once is a border, and one used more than twice has no clear
                    // opposite side; smoothing stops at both.
                    if (hi - lo != 2) continue;
                    const std::uint32_t f0 = lo->second, f1 = (lo + 1)->second;
                    if (f0 >= F || f1 >= F) continue;
                    if (!(dot(face_normals[f0], face_normals[f1]) >= threshold)) continue;
                    for (std::uint32_t add : {f0, f1})
                        if (std::find(fan.begin(), fan.end(), add) == fan.end()) fan.push_back(add);
                }
            }
            Vec3 sum{0, 0, 0};
            for (std::uint32_t ff_index : fan) {
                const auto& ff = mesh.faces[ff_index];
                const auto at = std::find(ff.begin(), ff.end(), g);
                if (at == ff.end()) continue;
                const std::size_t i = static_cast<std::size_t>(at - ff.begin());
                // A corner with a neighbour outside the positions has no angle, so its face adds
                // nothing to the sum.
                const float angle =
                    corner_inside(mesh.positions.size(), ff, i) ? corner_angle(mesh.positions, ff, i) : 0.0f;
                add_scaled(sum, face_normals[ff_index], angle);
            }
            out.push_back(unit(sum));
        }
    }
    return out;
}

EvaluatedMesh split_corners_impl(const Mesh& mesh, std::uint32_t shading, float angle_degrees,
                                 const UvSource& uvs) {
    EvaluatedMesh out;
    std::vector<Vec3> smooth;
    if (shading == 1) smooth = vertex_normals(mesh);
    else if (shading != 0) smooth = corner_normals(mesh, angle_degrees);
    std::size_t corner = 0;
    for (const auto& face : mesh.faces) {
        const Vec3 n = face_normal(mesh.positions, face);
        const auto b = saturate_u32(out.positions.size());
        std::uint32_t emitted = 0;
        // corner advances even when a corner is skipped below, which keeps it in step with the
        // corner normals and the given UVs.
        for (std::size_t i = 0; i < face.size(); ++i, ++corner) {
            const std::uint32_t v = face[i];
            if (v >= mesh.positions.size()) continue;
            const Vec3& p = mesh.positions[v];
            out.positions.push_back(p);
            Vec3 normal = n;
            if (shading == 1 && v < smooth.size()) {
                const Vec3& s = smooth[v];
                // A zero smooth normal, as when opposing faces cancel out, falls back to the face
                // normal.
                if (s[0] != 0 || s[1] != 0 || s[2] != 0) normal = s;
            } else if (shading > 1 && corner < smooth.size()) {
                normal = smooth[corner];
            }
            out.normals.push_back(normal);
            if (const auto* given = std::get_if<std::span<const Uv>>(&uvs)) {
                // A UV list shorter than the corners is filled up with zeros.
                out.uvs.push_back(corner < given->size() ? (*given)[corner] : Uv{0, 0});
            } else {
                const float s = std::get<BoxProjection>(uvs).scale;
                const float ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
                // Drops the axis the face points along most. It uses the flat normal, so a face's
                // corners share one projection even under smooth shading. Ties go to x, then y. On
                // a face pointing along z with scale 0.5, the point (2, 3, 4) gets (1, 1.5).
                if (ax >= ay && ax >= az) out.uvs.push_back({p[1] * s, p[2] * s});
                else if (az > ay) out.uvs.push_back({p[0] * s, p[1] * s});
                else out.uvs.push_back({p[0] * s, p[2] * s});
            }
            ++emitted;
        }
        // Fans from the face's first emitted vertex: four vertices from b = 10 give 10, 11, 12 and
        // 10, 12, 13. Writing k + 1 < emitted avoids the unsigned wrap that emitted - 1 would have
        // at zero.
        for (std::uint32_t k = 1; k + 1 < emitted; ++k) out.triangles.push_back({b, b + k, b + k + 1});
    }
    return out;
}

EvaluatedMesh split_corners(const Mesh& mesh, std::uint32_t shading, float angle_degrees, float uv_scale) {
    return split_corners_impl(mesh, shading, angle_degrees, BoxProjection{uv_scale});
}

EvaluatedMesh split_corners_with_uvs(const Mesh& mesh, std::uint32_t shading, std::span<const Uv> uvs,
                                     float angle_degrees) {
    return split_corners_impl(mesh, shading, angle_degrees, uvs);
}

} // namespace game_mesh::evaluator::normals
