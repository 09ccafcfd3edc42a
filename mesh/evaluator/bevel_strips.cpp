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
    const float b = dot(na, nb);
    const float d = std::fma(b, -b, 1.0f);
    Vec3 q0, q1;
    if (std::fabs(d) < 1e-6f) {
        q0 = sub(p0, scale(na, s.width));
        q1 = sub(p1, scale(nb, s.width));
    } else {
        const Vec3 r = sub(p0, p1);
        const float dd = dot(scale(na, -1.0f), r), e = dot(scale(nb, -1.0f), r);
        const float t = (b * e - dd) / d, u = (e - b * dd) / d;
        q0 = sub(p0, scale(na, t));
        q1 = sub(p1, scale(nb, u));
    }
    const Vec3 pair[2] = {q0, q1};
    const Vec3 c = patch::mean(pair);
    const Vec3 U = sub(p0, c), W = sub(p1, c);
    const float lu = length(U), lw = length(W);
    float theta = 0;
    if (!(lu < 1e-9f) && !(lw < 1e-9f)) theta = std::acos(std::clamp(dot(U, W) / (lu * lw), -1.0f, 1.0f));
    std::vector<Vec3> points;
    if (s.segs <= 1) return points;
    const float S = count_weight(s.segs);
    const float sigma = std::sin(theta);
    points.reserve(s.segs - 1);
    for (std::uint32_t i = 1; i < s.segs; ++i) {
        const float t = count_weight(i) / S;
        Vec3 v;
        if (theta < 1e-5f) v = add(U, scale(sub(W, U), t));
        else v = add(scale(U, std::sin((1 - t) * theta) / sigma), scale(W, std::sin(t * theta) / sigma));
        const float radius = lu + t * (lw - lu);
        points.push_back(add(c, scale(v, radius / std::max(length(v), 1e-9f))));
    }
    return points;
}

} // namespace

void chamfer_strips(State& s) {
    const auto& faces = s.input.faces;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::uint64_t key : s.topo.bevelled_edges) {
        const auto a = static_cast<std::uint32_t>(key >> 32), b = static_cast<std::uint32_t>(key);
        if (a < b) edges.emplace_back(a, b);
    }
    std::sort(edges.begin(), edges.end());
    for (const auto& [low, high] : edges) {
        const auto ab = s.topo.half_edges.find(edge_key(low, high));
        const auto ba = s.topo.half_edges.find(edge_key(high, low));
        if (ab == s.topo.half_edges.end() || ba == s.topo.half_edges.end()) continue;
        const auto [A, kA] = ab->second;
        const auto [B, kB] = ba->second;
        if (A >= faces.size() || B >= faces.size() || kA >= faces[A].size() || kB >= faces[B].size()) continue;
        const std::size_t lenA = faces[A].size(), lenB = faces[B].size();
        auto cv = [&](std::size_t face, std::size_t corner) {
            const std::size_t c = s.topo.face_start[face] + corner;
            return c < s.corner_vertex.size() ? s.corner_vertex[c] : 0xffffffffu;
        };
        std::vector<std::uint32_t> built[2];
        bool ok[2] = {false, false};
        const std::uint32_t ends[2] = {low, high};
        for (int side = 0; side < 2; ++side) {
            const std::uint32_t first = side == 0 ? cv(A, kA) : cv(A, (kA + 1) % lenA);
            const std::uint32_t last = side == 0 ? cv(B, (kB + 1) % lenB) : cv(B, kB);
            if (first >= s.positions.size() || last >= s.positions.size()) continue;
            const auto points = profile_points(s, s.positions[first], s.positions[last], s.normals[A], s.normals[B]);
            auto& profile = built[side];
            profile.push_back(first);
            for (const auto& point : points) profile.push_back(s.push(point));
            profile.push_back(last);
            s.profiles[State::profile_key(low, high, ends[side])] = profile;
            ok[side] = true;
        }
        if (!ok[0] || !ok[1]) continue;
        const auto& pl = built[0];
        const auto& ph = built[1];
        const std::size_t n = std::min(pl.size(), ph.size());
        for (std::size_t i = 0; i + 1 < n && i < s.segs; ++i) s.faces.push_back({ph[i], pl[i], pl[i + 1], ph[i + 1]});
    }
}

} // namespace game_mesh::evaluator::bevel
