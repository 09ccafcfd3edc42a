/*
 * Bevels the sharp edges of a polygon mesh by pulling faces back from them and filling the gaps.
 * Faces and their vertices are flattened into corners: corner c of face f, at slot k, also stands
 * for the directed edge from that vertex to the face's next one. The topology step checks the
 * mesh, finds the reverse of each directed edge, marks sharp edges and groups the corners that
 * stay joined. The bevel step then gives each group at a bevelled vertex one moved vertex,
 * rebuilds the input faces on those and hands the shared state to the strip and cap steps. Faults
 * come back as errors, and a mesh without sharp edges comes back unchanged.
 */
#include "mesh/evaluator/bevel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

#include "mesh/evaluator/normals.h"

namespace game_mesh::evaluator::bevel {

using namespace vec;

Vec3 vec::normalize(const Vec3& a) {
    const float l = length(a);
    // Written as a negated comparison so a NaN length also yields the zero vector. Callers get
    // zero, not a huge or undefined direction, for edges of almost no length.
    if (!(l >= std::numeric_limits<float>::epsilon())) return {0, 0, 0};
    return {a[0] / l, a[1] / l, a[2] / l};
}

Vec3 patch::mean(std::span<const Vec3> points) {
    Vec3 sum{0, 0, 0};
    for (const auto& p : points) sum = add(sum, p);
    // Dividing by at least 1 makes the mean of no points the origin.
    const float n = count_weight(std::max<std::size_t>(points.size(), 1));
    return scale(sum, 1.0f / n);
}

namespace {

// Halves the path while climbing. Unions hang the larger root under the smaller, so the root is
// the lowest corner index of its group.
std::size_t find_root(std::vector<std::size_t>& parent, std::size_t x) {
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

} // namespace

// Finds the corner whose directed edge runs from a to b. The binary search needs each vertex's
// range of out_edges sorted by destination, so it holds only after the sorting pass in topology.
std::size_t Topology::half_edge(std::uint32_t a, std::uint32_t b) const {
    // The sum is taken in size_t, so the largest 32-bit index cannot wrap to 0; a vertex outside
    // the mesh simply has no edges.
    if (a + std::size_t{1} >= out_start.size()) return none;
    const auto first = out_edges.begin() + static_cast<std::ptrdiff_t>(out_start[a]);
    const auto last = out_edges.begin() + static_cast<std::ptrdiff_t>(out_start[a + 1]);
    const auto it = std::lower_bound(first, last, std::pair<std::uint32_t, std::size_t>{b, 0});
    return it != last && it->first == b ? it->second : none;
}

std::expected<Topology, Error> topology(const Mesh& mesh, const std::vector<Vec3>& face_normals) {
    Topology topo;
    const std::size_t V = mesh.positions.size();
    std::size_t corners = 0;
    topo.face_start.reserve(mesh.faces.size());
    for (const auto& face : mesh.faces) {
        topo.face_start.push_back(corners);
        corners += face.size();
    }
    topo.corner_face.resize(corners);
    // The first corner, in face order, whose vertex is outside the mesh or whose edge is a loop.
    std::size_t bad = corners;
    // The first fault is held back instead of returned, because a repeated edge at an earlier
    // corner must be reported in its place.
    std::optional<Error> bad_error;
    for (std::size_t f = 0; f < mesh.faces.size() && !bad_error; ++f) {
        const auto& face = mesh.faces[f];
        const std::size_t n = face.size();
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t c = topo.face_start[f] + k;
            topo.corner_face[c] = static_cast<std::uint32_t>(f);
            const std::uint32_t a = face[k], b = face[(k + 1) % n];
            if (a >= V)
                bad_error = Error::vertex_out_of_range(f, a);
            else if (a == b)
                bad_error = Error::non_manifold(f);
            if (bad_error) {
                bad = c;
                break;
            }
        }
    }
    // Outgoing edges of the corners before that one, grouped by vertex.
    topo.out_start.assign(V + 1, 0);
    // Stopping before the bad corner keeps every face[k] used as an index here within the mesh.
    // Counts go one slot up, so the running sum turns them into starts: vertices with 2, 0 and 3
    // outgoing edges give 0, 2, 2, 5.
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        const auto& face = mesh.faces[f];
        for (std::size_t k = 0; k < face.size() && topo.face_start[f] + k < bad; ++k)
            ++topo.out_start[face[k] + 1];
    }
    for (std::size_t v = 0; v < V; ++v)
        topo.out_start[v + 1] += topo.out_start[v];
    topo.out_edges.resize(topo.out_start[V]);
    {
        // The next free slot of each vertex's range, advanced as edges are placed; out_start
        // itself must stay intact for lookups.
        std::vector<std::size_t> fill(topo.out_start.begin(), topo.out_start.end() - 1);
        for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
            const auto& face = mesh.faces[f];
            const std::size_t n = face.size();
            for (std::size_t k = 0; k < n && topo.face_start[f] + k < bad; ++k)
                topo.out_edges[fill[face[k]]++] = {face[(k + 1) % n], topo.face_start[f] + k};
        }
    }
    // A directed edge met a second time makes the mesh non-manifold at that later corner; the
    // earliest such corner, or the fault found above when it comes first, is the error.
    std::size_t repeat = bad;
    for (std::size_t v = 0; v < V; ++v) {
        const auto first = topo.out_edges.begin() + static_cast<std::ptrdiff_t>(topo.out_start[v]);
        const auto last = topo.out_edges.begin() + static_cast<std::ptrdiff_t>(topo.out_start[v + 1]);
        if (last - first > 1) std::sort(first, last);
        // Equal destinations sort by corner, so the second of a pair is the later one. An edge met
        // at corners 3, 7 and 9 offers 7 and 9, and the minimum keeps 7.
        for (auto it = first; it != last && it + 1 != last; ++it)
            if (it->first == (it + 1)->first) repeat = std::min(repeat, (it + 1)->second);
    }
    if (repeat < bad) return std::unexpected(Error::non_manifold(topo.corner_face[repeat]));
    if (bad_error) return std::unexpected(*bad_error);

    // Edge selection, walked in face order.
    topo.bevelled.assign(corners, 0);
    topo.bevelled_vertex.assign(V, 0);
    // Thirty degrees in radians: faces whose normals differ by 90 degrees get a bevel between
    // them, those differing by 20 do not.
    const float limit = 0.5235988f;
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        const auto& face = mesh.faces[f];
        for (std::size_t k = 0; k < face.size(); ++k) {
            const std::uint32_t a = face[k], b = face[(k + 1) % face.size()];
            // An edge with two faces is handled once, from its low-to-high side. An edge with one
            // face has no reverse and is never bevelled.
            if (a >= b) continue;
            const std::size_t reverse = topo.half_edge(b, a);
            if (reverse == Topology::none) continue;
            // Rounding can push the dot product just past ±1, where acos gives NaN; the comparison
            // would then fail and a fully folded edge would be missed.
            const float c =
                std::clamp(dot(face_normals[f], face_normals[topo.corner_face[reverse]]), -1.0f, 1.0f);
            if (std::acos(c) > limit) {
                topo.bevelled[topo.face_start[f] + k] = 1;
                topo.bevelled[reverse] = 1;
                topo.bevelled_vertex[a] = 1;
                topo.bevelled_vertex[b] = 1;
                topo.any_bevelled = true;
            }
        }
    }
    // Joins corners around a vertex across edges that are not bevelled, so the surface stays
    // connected there; bevelled edges and open borders separate groups.
    std::vector<std::size_t> parent(corners);
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        const auto& face = mesh.faces[f];
        for (std::size_t k = 0; k < face.size(); ++k) {
            const std::uint32_t a = face[k], b = face[(k + 1) % face.size()];
            if (topo.bevelled[topo.face_start[f] + k]) continue;
            const std::size_t reverse = topo.half_edge(b, a);
            if (reverse == Topology::none) continue;
            const std::size_t g = topo.corner_face[reverse];
            const std::size_t j = reverse - topo.face_start[g];
            const std::size_t x = find_root(parent, topo.face_start[f] + k);
            // The reverse edge runs b to a at slot j of face g, so slot j + 1 is where g touches
            // a, the same vertex as slot k of f. The corners at b are joined when the loop reaches
            // the reverse edge.
            const std::size_t y = find_root(parent, topo.face_start[g] + (j + 1) % mesh.faces[g].size());
            if (x != y) parent[std::max(x, y)] = std::min(x, y);
        }
    }
    topo.corner_group.resize(corners);
    for (std::size_t c = 0; c < corners; ++c) topo.corner_group[c] = find_root(parent, c);
    return topo;
}

// Size estimate for a bevel, summed in double so large counts cannot wrap. A cube with one segment
// has 8 vertices and 24 corners, giving 8 + 24 × (1 + 3 + 12) = 392.
std::uint64_t bevel_elements(const Mesh& mesh, std::uint32_t segments) {
    const double segs = std::max<std::uint32_t>(segments, 1);
    double corners = 0;
    for (const auto& face : mesh.faces) corners += static_cast<double>(face.size());
    const double total = static_cast<double>(mesh.positions.size()) +
                         corners * (1 + 3 * segs + 3 * (segs + 1) * (segs + 1));
    // The cut-off lies just under 2^64, since converting a double beyond the integer's range is
    // undefined; larger totals become the maximum value.
    return total >= 1.8e19 ? ~std::uint64_t{0} : static_cast<std::uint64_t>(total);
}

// Zero segments count as one. Fails on the faults topology finds, on a straight corner it cannot
// offset, and on a group mixing bevelled and plain corners.
std::expected<Mesh, Error> bevel(const Mesh& mesh, float width, std::uint32_t segments) {
    const std::uint32_t segs = std::max<std::uint32_t>(segments, 1);
    std::vector<Vec3> normals(mesh.faces.size());
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) normals[f] = normals::face_normal(mesh.positions, mesh.faces[f]);
    auto topo = topology(mesh, normals);
    if (!topo) return std::unexpected(topo.error());
    if (!topo->any_bevelled) return mesh;

    const std::size_t corners = topo->corner_group.size();
    const auto& p = mesh.positions;
    std::vector<Vec3> candidate_sum(corners, Vec3{0, 0, 0});
    std::vector<std::uint32_t> candidate_count(corners, 0);
    std::vector<std::uint8_t> touches_bevel(corners, 0), touches_plain(corners, 0);

    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        const auto& face = mesh.faces[f];
        const std::size_t n = face.size();
        const Vec3& N = normals[f];
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint32_t v = face[k];
            if (!topo->bevelled_vertex[v]) continue;
            const std::uint32_t prev = face[(k + n - 1) % n], next = face[(k + 1) % n];
            const Vec3 dn = normalize(sub(p[next], p[v])), dp = normalize(sub(p[prev], p[v]));
            // The signed sine of the corner's angle: positive where the face is convex, negative
            // where it is reflex, near zero where the two edges are in line.
            const float s = dot(N, cross(dn, dp));
            // The edge to prev is the previous corner's, seen from the other end.
            const std::size_t at = topo->face_start[f];
            const bool prev_bevelled = topo->bevelled[at + (k + n - 1) % n],
                       next_bevelled = topo->bevelled[at + k];
            Vec3 candidate;
            // Two bevelled edges in line have no crossing point to solve for, so the corner moves
            // straight into the face, perpendicular to the edge.
            if (prev_bevelled && next_bevelled && std::fabs(s) < 1e-6f) {
                candidate = add(p[v], scale(normalize(cross(N, dn)), width));
            } else if (std::fabs(s) < 1e-6f) {
                // With at most one bevelled edge, a straight corner would need a slide of width /
                // s, which has no usable value.
                return std::unexpected(Error::degenerate_corner(v));
            } else {
                // Dividing by the sine puts the new point at the given width from each bevelled
                // edge. With one bevelled edge the point slides along the other: at 30 degrees the
                // sine is 0.5, so it slides twice the width. A negative sine flips the direction,
                // which keeps reflex corners moving into the face. With neither edge bevelled the
                // point stays put.
                Vec3 direction{0, 0, 0};
                if (prev_bevelled && next_bevelled) direction = add(dn, dp);
                else if (prev_bevelled) direction = dn;
                else if (next_bevelled) direction = dp;
                candidate = add(p[v], scale(direction, width / s));
            }
            const std::size_t group = topo->corner_group[topo->face_start[f] + k];
            candidate_sum[group] = add(candidate_sum[group], candidate);
            ++candidate_count[group];
            if (next_bevelled || prev_bevelled) touches_bevel[group] = 1;
            else touches_plain[group] = 1;
        }
    }
    // The first corner in face order whose group mixes both kinds names the vertex.
    for (std::size_t f = 0; f < mesh.faces.size(); ++f)
        for (std::size_t k = 0; k < mesh.faces[f].size(); ++k) {
            // Between two bevelled edges, a run of two faces passes, since each corner touches one
            // of them; in a run of three the middle corner touches neither, and the group is
            // refused.
            const std::size_t group = topo->corner_group[topo->face_start[f] + k];
            if (touches_bevel[group] && touches_plain[group])
                return std::unexpected(Error::mixed_bevel_edges(mesh.faces[f][k]));
        }

    State state{mesh, *topo, normals, width, segs, std::vector<std::uint32_t>(corners), {}, {}, {}, {}};
    std::vector<std::uint32_t> vertex_map(p.size(), 0xffffffffu);
    std::vector<std::uint32_t> group_index(corners, 0xffffffffu);
    // The base faces and split vertices, then the strips and their profile points (the caps
    // reserve their own): growing these lists a step at a time would copy them onto fresh pages.
    const auto bevelled_corners =
        static_cast<std::size_t>(std::count(topo->bevelled.begin(), topo->bevelled.end(), 1));
    // Twelve bevelled edges make 24 bevelled corners; at three segments that reserves 48 inner
    // profile points and 36 strip faces. segs is at least 1, so segs - 1 cannot wrap.
    state.positions.reserve(p.size() + corners + bevelled_corners * (segs - 1));
    state.faces.reserve(mesh.faces.size() + bevelled_corners / 2 * segs);
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        const auto& face = mesh.faces[f];
        Face out;
        out.reserve(face.size());
        for (std::size_t k = 0; k < face.size(); ++k) {
            const std::uint32_t v = face[k];
            const std::size_t c = topo->face_start[f] + k;
            std::uint32_t index;
            if (!topo->bevelled_vertex[v]) {
                // Vertices are created when a face first uses them, so those no face uses are
                // dropped here, unlike in the unchanged mesh returned earlier.
                if (vertex_map[v] == 0xffffffffu) vertex_map[v] = state.push(p[v]);
                index = vertex_map[v];
            } else {
                const std::size_t group = topo->corner_group[c];
                if (group_index[group] == 0xffffffffu) {
                    const float count = count_weight(std::max<std::uint32_t>(candidate_count[group], 1));
                    // The group's corners may propose slightly different points, one per face;
                    // averaging them gives the single vertex that keeps those faces joined.
                    group_index[group] = state.push(scale(candidate_sum[group], 1.0f / count));
                }
                index = group_index[group];
            }
            state.corner_vertex[c] = index;
            out.push_back(index);
        }
        state.faces.push_back(std::move(out));
    }
    // Runs once corner_vertex is filled for every corner; at this point face f of the state is
    // still input face f.
    chamfer_strips(state);
    corner_caps(state);
    return Mesh{std::move(state.positions), std::move(state.faces)};
}

} // namespace game_mesh::evaluator::bevel
