// Chamfer strips: a profile of segs + 1 vertices at each end of every bevelled edge, along an arc
// about a centre behind both faces, joined by a strip of quads.
#include <algorithm>
#include <cmath>

#include "mesh/evaluator/bevel.h"

namespace game_mesh::evaluator::bevel {

using namespace vec;

namespace {

// Interior points of the profile from p0 to p1, or nothing when an end is missing.
std::vector<Vec3> profile_points(const State& s, const Vec3& p0, const Vec3& p1, const Vec3& na, const Vec3& nb) {
    // The arc's centre is sought on the two lines running from p0 and p1 back along their face
    // normals. b is the cosine between the normals, and d, which is 1 - b * b, reaches zero when
    // the lines are parallel and have no single closest pair; each end then simply steps back by
    // the width.
    const float b = dot(na, nb);
    const float d = std::fma(b, -b, 1.0f);
    Vec3 q0, q1;
    if (std::fabs(d) < 1e-6f) {
        q0 = sub(p0, scale(na, s.width));
        q1 = sub(p1, scale(nb, s.width));
    } else {
        const Vec3 r = sub(p0, p1);
        const float dd = dot(scale(na, -1.0f), r), e = dot(scale(nb, -1.0f), r);
        // Distances along the two lines to their closest points, whose midpoint becomes the
        // centre. For normals x and y, p0 = (0, -0.1, 0) and p1 = (-0.1, 0, 0), both come to 0.1
        // and the centre is (-0.1, -0.1, 0).
        const float t = (b * e - dd) / d, u = (e - b * dd) / d;
        q0 = sub(p0, scale(na, t));
        q1 = sub(p1, scale(nb, u));
    }
    const Vec3 pair[2] = {q0, q1};
    const Vec3 c = patch::mean(pair);
    const Vec3 U = sub(p0, c), W = sub(p1, c);
    const float lu = length(U), lw = length(W);
    float theta = 0;
    // Rounding can push the cosine just past 1, where acos gives NaN, hence the clamp.
    if (!(lu < 1e-9f) && !(lw < 1e-9f)) theta = std::acos(std::clamp(dot(U, W) / (lu * lw), -1.0f, 1.0f));
    std::vector<Vec3> points;
    if (s.segs <= 1) return points;
    const float S = count_weight(s.segs);
    const float sigma = std::sin(theta);
    points.reserve(s.segs - 1);
    for (std::uint32_t i = 1; i < s.segs; ++i) {
        const float t = count_weight(i) / S;
        Vec3 v;
        // Spherical interpolation divides by sin(theta), so a nearly closed angle is interpolated
        // in a straight line instead.
        if (theta < 1e-5f) v = add(U, scale(sub(W, U), t));
        else v = add(scale(U, std::sin((1 - t) * theta) / sigma), scale(W, std::sin(t * theta) / sigma));
        // The radius slides from one end's to the other's, so the curve meets both ends even when
        // they are not equally far from the centre.
        const float radius = lu + t * (lw - lu);
        points.push_back(add(c, scale(v, radius / std::max(length(v), 1e-9f))));
    }
    return points;
}

} // namespace

void chamfer_strips(State& s) {
    const auto& faces = s.input.faces;
    const auto& topo = s.topo;
    // Each bevelled edge once, from its low-to-high corner, in the order of its two vertices.
    struct Edge {
        std::uint32_t low, high;
        std::size_t ab;
    };
    std::vector<Edge> edges;
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const auto& face = faces[f];
        for (std::size_t k = 0; k < face.size(); ++k) {
            const std::size_t c = topo.face_start[f] + k;
            const std::uint32_t a = face[k], b = face[(k + 1) % face.size()];
            if (topo.bevelled[c] && a < b) edges.push_back({a, b, c});
        }
    }
    // New vertices are numbered as they are pushed, so this order also decides the output's
    // numbering.
    std::sort(edges.begin(), edges.end(), [](const Edge& x, const Edge& y) {
        return std::pair{x.low, x.high} < std::pair{y.low, y.high};
    });
    const std::size_t profile_size = std::size_t{s.segs} + 1;
    s.profile_at.assign(2 * topo.corner_group.size(), Topology::none);
    s.profile_data.reserve(2 * edges.size() * profile_size);
    std::vector<std::uint32_t> built[2];
    for (const auto& [low, high, ab] : edges) {
        const std::size_t ba = topo.half_edge(high, low);
        if (ba == Topology::none) continue;
        const std::size_t A = topo.corner_face[ab], kA = ab - topo.face_start[A];
        const std::size_t B = topo.corner_face[ba], kB = ba - topo.face_start[B];
        const std::size_t lenA = faces[A].size(), lenB = faces[B].size();
        auto cv = [&](std::size_t face, std::size_t corner) {
            const std::size_t c = topo.face_start[face] + corner;
            // An index beyond the table becomes the largest value, which the range test below
            // rejects.
            return c < s.corner_vertex.size() ? s.corner_vertex[c] : 0xffffffffu;
        };
        bool ok[2] = {false, false};
        for (int side = 0; side < 2; ++side) {
            auto& profile = built[side];
            profile.clear();
            // Side 0 is the low end and side 1 the high end. Face B runs the edge from high to
            // low, so its corner kB sits at the high end and the one after it at the low end.
            const std::uint32_t first = side == 0 ? cv(A, kA) : cv(A, (kA + 1) % lenA);
            const std::uint32_t last = side == 0 ? cv(B, (kB + 1) % lenB) : cv(B, kB);
            if (first >= s.positions.size() || last >= s.positions.size()) continue;
            const auto points =
                profile_points(s, s.positions[first], s.positions[last], s.normals[A], s.normals[B]);
            profile.push_back(first);
            for (const auto& point : points) profile.push_back(s.push(point));
            profile.push_back(last);
            // The slot must match the one State::profile computes. A skipped side keeps `none`,
            // and the caps then get a null profile.
            s.profile_at[2 * ab + side] = s.profile_data.size();
            s.profile_data.insert(s.profile_data.end(), profile.begin(), profile.end());
            ok[side] = true;
        }
        if (!ok[0] || !ok[1]) continue;
        const auto& pl = built[0];
        const auto& ph = built[1];
        const std::size_t n = std::min(pl.size(), ph.size());
        // Each quad runs against its neighbours along shared edges, so the winding agrees with
        // both faces. With pl = {4, 20, 5} and ph = {7, 21, 6} the strip is {7, 4, 20, 21} and
        // {21, 20, 5, 6}.
        for (std::size_t i = 0; i + 1 < n && i < s.segs; ++i) s.faces.push_back({ph[i], pl[i], pl[i + 1], ph[i + 1]});
    }
}

} // namespace game_mesh::evaluator::bevel
