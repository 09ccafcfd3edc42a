// Corner caps: where three or more corner groups meet at a bevelled vertex, a polar patch of
// shrinking rings on a sphere about an apex at depth `width` behind the faces there, relaxed and
// wound to face outwards.
#include <algorithm>
#include <cmath>

#include "mesh/evaluator/bevel.h"

namespace game_mesh::evaluator::bevel {

using namespace vec;

// Interior points move in place, so a later point in a sweep already sees the new positions of
// earlier ones and the result depends on point order. Points of the first ring are read but never
// moved, because the strips already use those vertices. The faces must be built before the call,
// since neighbours come from them alone.
void patch::Patch::relax(const Vec3& apex) {
    const std::size_t ring_points = rings.empty() ? 0 : rings[0].size();
    std::vector<std::vector<std::size_t>> neighbours(points.size());
    auto link = [&](std::size_t a, std::size_t b) {
        if (a >= points.size() || b >= points.size()) return;
        auto& list = neighbours[a];
        // An edge shared by two faces is met twice; the search keeps its far end from counting
        // double in the mean.
        if (std::find(list.begin(), list.end(), b) == list.end()) list.push_back(b);
    };
    for (const auto& face : faces)
        for (std::size_t i = 0; i < face.size(); ++i) {
            const std::size_t a = face[i], b = face[(i + 1) % face.size()];
            link(a, b);
            link(b, a);
        }
    std::vector<Vec3> q;
    for (int sweep = 0; sweep < 64; ++sweep) {
        for (std::size_t i = ring_points; i < points.size(); ++i) {
            if (neighbours[i].empty()) continue;
            q.clear();
            float distance_sum = 0;
            for (std::size_t nb : neighbours[i]) {
                q.push_back(points[nb]);
                distance_sum += length(sub(points[nb], apex));
            }
            // The mean of points on a sphere falls inside it, so the mean is pushed back out to
            // the neighbours' average distance from the apex. Without this the cap would flatten
            // with each sweep.
            const float rm = distance_sum / count_weight(q.size());
            const Vec3 c = mean(q);
            const Vec3 e = sub(c, apex);
            const float le = length(e);
            // A mean that lands on the apex has no direction to scale along, so it is used as it
            // is.
            points[i] = le >= 1e-9f ? add(apex, scale(e, rm / le)) : c;
        }
    }
}

namespace {

// A face index and a position within that face; face_start of the face plus the position gives the
// flattened corner number.
struct Corner {
    std::size_t face, corner;
    friend bool operator==(const Corner&, const Corner&) = default;
};

// The closed fan of corners about v from `start`, or nothing when it reaches a boundary.
std::vector<Corner> walk_fan(const State& s, std::uint32_t v, Corner start) {
    const auto& faces = s.input.faces;
    std::vector<Corner> fan{start};
    for (;;) {
        const Corner at = fan.back();
        const auto& face = faces[at.face];
        // The edge leaving v in this face runs to w, and the neighbouring face runs it from w to
        // v. The corner after w in that face is therefore v's corner there, the next of the fan.
        const std::uint32_t w = face[(at.corner + 1) % face.size()];
        const std::size_t edge = s.topo.half_edge(w, v);
        if (edge == Topology::none) return {};
        const std::size_t h = s.topo.corner_face[edge], i = edge - s.topo.face_start[h];
        const Corner next{h, (i + 1) % faces[h].size()};
        if (next == start) return fan;
        // Coming back to a corner other than the start would circle forever, so such a fan counts
        // as not closed.
        if (std::find(fan.begin(), fan.end(), next) != fan.end()) return {};
        fan.push_back(next);
    }
}

// Least-squares point lying `width` behind the plane through p of each normal: m sums the normals'
// outer products, q the normals times their target depth, and m x = q is solved by Cramer's rule.
// With normals along x, y and z, p = (1, 1, 1) and width 0.1, m is the identity, and both q and
// the apex are (0.9, 0.9, 0.9).
Vec3 solve_apex(const std::vector<Vec3>& normals, const Vec3& p, float width, const std::vector<Vec3>& ring) {
    float m[3][3] = {};
    float q[3] = {};
    for (const auto& n : normals) {
        const float depth = dot(n, p) - width;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) m[r][c] = std::fma(n[r], n[c], m[r][c]);
            q[r] = std::fma(n[r], depth, q[r]);
        }
    }
    auto det3 = [](const float a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const float det = det3(m);
    // Normals that span fewer than three directions leave m singular, so the mean of the ring
    // stands in for the apex.
    if (std::fabs(det) < 1e-9f) return patch::mean(ring);
    Vec3 x;
    for (int k = 0; k < 3; ++k) {
        float mk[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) mk[r][c] = c == k ? q[r] : m[r][c];
        x[k] = det3(mk) / det;
    }
    return x;
}

// Sums a term for each edge of the face, so a face that is not flat, or has a straight corner,
// still yields a usable direction.
Vec3 newell(const std::vector<Vec3>& positions, std::span<const std::uint32_t> face) {
    Vec3 sum{0, 0, 0};
    for (std::size_t i = 0; i < face.size(); ++i) {
        const Vec3 &a = positions[face[i]], &b = positions[face[(i + 1) % face.size()]];
        sum[0] += (a[1] - b[1]) * (a[2] + b[2]);
        sum[1] += (a[2] - b[2]) * (a[0] + b[0]);
        sum[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    return normalize(sum);
}

void cap_vertex(State& s, std::uint32_t v, Corner start, const std::vector<std::size_t>& faces_about) {
    const auto& faces = s.input.faces;
    const auto fan = walk_fan(s, v, start);
    if (fan.empty()) return;
    auto cv = [&](const Corner& c) { return s.corner_vertex[s.topo.face_start[c.face] + c.corner]; };
    std::vector<std::uint32_t> groups;
    for (const auto& c : fan)
        if (std::find(groups.begin(), groups.end(), cv(c)) == groups.end()) groups.push_back(cv(c));
    const std::size_t m = groups.size();
    if (m < 3) return;

    std::vector<std::uint32_t> ring;
    for (const auto& c : fan) {
        const std::uint32_t split = cv(c);
        // Neighbouring corners of one group share a split vertex, which is entered once. Crossing
        // a bevelled edge adds only the inner profile points, since the profile's ends are the
        // split vertices on either side.
        if (ring.empty() || ring.back() != split) ring.push_back(split);
        const auto& face = faces[c.face];
        const std::uint32_t w = face[(c.corner + 1) % face.size()];
        const std::uint32_t lo = std::min(v, w), hi = std::max(v, w);
        const std::uint32_t* profile = s.profile(lo, hi, v);
        if (!profile) continue;
        const std::span<const std::uint32_t> inner(profile + 1, s.segs - 1);
        // The profile runs from the low-to-high edge's face to the other one.
        if (s.topo.corner_face[s.topo.half_edge(lo, hi)] == c.face)
            ring.insert(ring.end(), inner.begin(), inner.end());
        else
            ring.insert(ring.end(), inner.rbegin(), inner.rend());
    }
    // The walk can start in the middle of a group and so end in it too, which would repeat that
    // vertex.
    if (ring.size() > 1 && ring.front() == ring.back()) ring.pop_back();

    patch::Patch patch;
    for (std::uint32_t index : ring) patch.points.push_back(s.positions[index]);
    std::vector<Vec3> normals_about;
    Vec3 ns{0, 0, 0};
    for (std::size_t f : faces_about) {
        normals_about.push_back(s.normals[f]);
        ns = add(ns, s.normals[f]);
    }
    const Vec3 apex = solve_apex(normals_about, s.input.positions[v], s.width, patch.points);
    float radius = s.width;
    if (!patch.points.empty()) {
        float sum = 0;
        for (const auto& point : patch.points) sum += length(sub(point, apex));
        radius = sum / count_weight(patch.points.size());
    }
    std::vector<std::size_t> sizes;
    // Each ring inwards has two points fewer per sector. Three groups with 4 segments give 12, 6
    // and a single hub point; with 3 segments they give 9 and 3. The segment count must be at
    // least 1, as the unsigned subtraction wraps at 0.
    const std::uint32_t half = (s.segs - 1) / 2;
    for (std::uint32_t r = 0; r <= half; ++r) sizes.push_back(m * (s.segs - 2 * r));
    if (s.segs % 2 == 0) sizes.push_back(1);
    const float k_count = count_weight(sizes.size());
    const Vec3 centre = patch::mean(patch.points);
    const Vec3 e = sub(centre, apex);
    // The target the rings shrink towards: the ring's mean pushed out to the ring's average
    // distance from the apex.
    const Vec3 hub = length(e) >= 1e-9f ? add(apex, scale(e, radius / length(e))) : centre;

    patch.rings.emplace_back();
    for (std::size_t i = 0; i < patch.points.size(); ++i) patch.rings[0].push_back(i);
    for (std::size_t r = 1; r < sizes.size(); ++r) {
        const float t = count_weight(r) / k_count;
        const std::vector<std::size_t> previous = patch.rings.back();
        const std::size_t L = previous.size();
        std::vector<std::size_t> current;
        for (std::size_t j = 0; j < sizes[r]; ++j) {
            if (L == 0) break;
            // Picks points evenly from the ring before. From 12 points to 6 it takes 0, 2, 4 and
            // so on, and with three rings moves them a third of the way to the hub. These are only
            // starting places, which relax then evens out.
            const Vec3 P = patch.points[previous[(j * L / sizes[r]) % L]];
            Vec3 x = add(P, scale(sub(hub, P), t));
            const Vec3 d = sub(x, apex);
            if (length(d) >= 1e-9f) x = add(apex, scale(d, radius / length(d)));
            current.push_back(patch.points.size());
            patch.points.push_back(x);
        }
        patch.rings.push_back(std::move(current));
    }
    for (std::size_t r = 0; r + 1 < patch.rings.size(); ++r) {
        const auto& O = patch.rings[r];
        const auto& I = patch.rings[r + 1];
        const std::size_t lo = O.size(), li = I.size();
        const std::size_t po = lo / m, pi = li / m;
        if (po < 2 || li == 0) continue;
        for (std::size_t sector = 0; sector < m; ++sector) {
            const std::size_t b = sector * po, bi = sector * pi;
            // The quad at a sector's corner takes two outer edges and one inner point, which is
            // where the ring loses its two points. For 12 outside and 6 inside in three sectors,
            // sector 0 gets O[0], O[1], I[0], O[11], then O[1], O[2], I[1], I[0] and O[2], O[3],
            // I[2], I[1].
            if (b < lo) patch.faces.push_back({O[b], O[(b + 1) % lo], I[bi % li], O[(b + lo - 1) % lo]});
            for (std::size_t j = 1; j + 2 <= po; ++j) {
                const std::size_t x = b + j;
                if (x >= lo) continue;
                patch.faces.push_back({O[x], O[(x + 1) % lo], I[(bi + j) % li], I[(bi + j - 1) % li]});
            }
        }
    }
    // An odd segment count ends in a ring of m points, closed here by one polygon; with 1 segment
    // that is the outer ring itself. An even count ends in the hub point, which the quads already
    // share.
    if (patch.rings.back().size() >= 2) patch.faces.push_back(patch.rings.back());
    patch.relax(apex);

    // Ring points keep their existing output indices, so the cap is joined to the strips without
    // duplicate vertices; only interior points are added.
    std::vector<std::uint32_t> index_map = ring;
    for (std::size_t i = ring.size(); i < patch.points.size(); ++i) index_map.push_back(s.push(patch.points[i]));
    for (const auto& face : patch.faces) {
        Face out;
        out.reserve(face.size());
        for (std::size_t entry : face)
            if (entry < index_map.size()) out.push_back(index_map[entry]);
        // Each face is compared with the summed normals of the faces about v and reversed if it
        // points the other way.
        if (dot(newell(s.positions, out), ns) < 0) std::reverse(out.begin(), out.end());
        s.faces.push_back(std::move(out));
    }
}

} // namespace

// Must run after chamfer_strips, whose profiles supply the cap's outer ring.
void corner_caps(State& s) {
    const auto& faces = s.input.faces;
    // Faces about each vertex, in face order, each face once.
    std::vector<std::vector<std::size_t>> faces_about(s.input.positions.size());
    for (std::size_t f = 0; f < faces.size(); ++f)
        for (std::uint32_t v : faces[f])
            if (v < faces_about.size() && (faces_about[v].empty() || faces_about[v].back() != f) &&
                std::find(faces_about[v].begin(), faces_about[v].end(), f) == faces_about[v].end())
                faces_about[v].push_back(f);
    // At most m * segs * segs points and faces for a cap of m groups; m is at most the distinct
    // split vertices about v. Reserved space that stays unused is never touched.
    std::size_t cap_room = 0;
    std::vector<std::uint32_t> groups;
    for (std::uint32_t v = 0; v < faces_about.size(); ++v) {
        if (!s.topo.bevelled_vertex[v]) continue;
        groups.clear();
        for (std::size_t e = s.topo.out_start[v]; e < s.topo.out_start[v + 1]; ++e) {
            const std::uint32_t split = s.corner_vertex[s.topo.out_edges[e].second];
            if (std::find(groups.begin(), groups.end(), split) == groups.end()) groups.push_back(split);
        }
        // Three groups with 4 segments reserve 49 places, while the cap itself adds 7 points and
        // 12 quads.
        if (groups.size() >= 3) cap_room += groups.size() * s.segs * s.segs + 1;
    }
    s.positions.reserve(s.positions.size() + cap_room);
    s.faces.reserve(s.faces.size() + cap_room);
    std::vector<std::uint8_t> visited(s.input.positions.size(), 0);
    for (std::size_t f = 0; f < faces.size(); ++f)
        for (std::size_t k = 0; k < faces[f].size(); ++k) {
            const std::uint32_t v = faces[f][k];
            if (visited[v] || !s.topo.bevelled_vertex[v]) continue;
            // Marked before the attempt, so a vertex whose fan is open or has too few groups is
            // not tried again from its other corners.
            visited[v] = 1;
            cap_vertex(s, v, Corner{f, k}, faces_about[v]);
        }
}

} // namespace game_mesh::evaluator::bevel
