#include "mesh/evaluator/bevel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "mesh/evaluator/normals.h"

namespace game_mesh::evaluator::bevel {

using namespace vec;

Vec3 vec::normalize(const Vec3& a) {
    const float l = length(a);
    if (!(l >= std::numeric_limits<float>::epsilon())) return {0, 0, 0};
    return {a[0] / l, a[1] / l, a[2] / l};
}

Vec3 patch::mean(std::span<const Vec3> points) {
    Vec3 sum{0, 0, 0};
    for (const auto& p : points) sum = add(sum, p);
    const float n = count_weight(std::max<std::size_t>(points.size(), 1));
    return scale(sum, 1.0f / n);
}

namespace {

std::size_t find_root(std::vector<std::size_t>& parent, std::size_t x) {
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

} // namespace

std::expected<Topology, Error> topology(const Mesh& mesh, const std::vector<Vec3>& face_normals) {
    Topology topo;
    const std::size_t V = mesh.positions.size();
    std::size_t corners = 0;
    topo.face_start.reserve(mesh.faces.size());
    for (const auto& face : mesh.faces) {
        topo.face_start.push_back(corners);
        corners += face.size();
    }
    topo.half_edges.reserve(corners);
    topo.bevelled_edges.reserve(corners);
    topo.bevelled_vertices.reserve(mesh.positions.size());
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        const auto& face = mesh.faces[f];
        const std::size_t n = face.size();
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint32_t a = face[k], b = face[(k + 1) % n];
            if (a >= V) return std::unexpected(Error::vertex_out_of_range(f, a));
            if (a == b) return std::unexpected(Error::non_manifold(f));
            if (!topo.half_edges.emplace(edge_key(a, b), std::pair{f, k}).second)
                return std::unexpected(Error::non_manifold(f));
        }
    }
    // Edge selection, walked in face order so nothing depends on hash order.
    const float limit = 0.5235988f;
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        const auto& face = mesh.faces[f];
        for (std::size_t k = 0; k < face.size(); ++k) {
            const std::uint32_t a = face[k], b = face[(k + 1) % face.size()];
            if (a >= b) continue;
            const auto reverse = topo.half_edges.find(edge_key(b, a));
            if (reverse == topo.half_edges.end()) continue;
            const float c = std::clamp(dot(face_normals[f], face_normals[reverse->second.first]), -1.0f, 1.0f);
            if (std::acos(c) > limit) {
                topo.bevelled_edges.insert(edge_key(a, b));
                topo.bevelled_edges.insert(edge_key(b, a));
                topo.bevelled_vertices.insert(a);
                topo.bevelled_vertices.insert(b);
            }
        }
    }
    std::vector<std::size_t> parent(corners);
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        const auto& face = mesh.faces[f];
        for (std::size_t k = 0; k < face.size(); ++k) {
            const std::uint32_t a = face[k], b = face[(k + 1) % face.size()];
            if (topo.bevelled_edges.count(edge_key(a, b))) continue;
            const auto reverse = topo.half_edges.find(edge_key(b, a));
            if (reverse == topo.half_edges.end()) continue;
            const auto [g, j] = reverse->second;
            const std::size_t x = find_root(parent, topo.face_start[f] + k);
            const std::size_t y = find_root(parent, topo.face_start[g] + (j + 1) % mesh.faces[g].size());
            if (x != y) parent[std::max(x, y)] = std::min(x, y);
        }
    }
    topo.corner_group.resize(corners);
    for (std::size_t c = 0; c < corners; ++c) topo.corner_group[c] = find_root(parent, c);
    return topo;
}

std::uint64_t bevel_elements(const Mesh& mesh, std::uint32_t segments) {
    const double segs = std::max<std::uint32_t>(segments, 1);
    double corners = 0;
    for (const auto& face : mesh.faces) corners += static_cast<double>(face.size());
    const double total = static_cast<double>(mesh.positions.size()) +
                         corners * (1 + 3 * segs + 3 * (segs + 1) * (segs + 1));
    return total >= 1.8e19 ? ~std::uint64_t{0} : static_cast<std::uint64_t>(total);
}

std::expected<Mesh, Error> bevel(const Mesh& mesh, float width, std::uint32_t segments) {
    const std::uint32_t segs = std::max<std::uint32_t>(segments, 1);
    std::vector<Vec3> normals(mesh.faces.size());
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) normals[f] = normals::face_normal(mesh.positions, mesh.faces[f]);
    auto topo = topology(mesh, normals);
    if (!topo) return std::unexpected(topo.error());
    if (topo->bevelled_edges.empty()) return mesh;

    const std::size_t corners = topo->corner_group.size();
    const auto& p = mesh.positions;
    std::vector<Vec3> candidate_sum(corners, Vec3{0, 0, 0});
    std::vector<std::uint32_t> candidate_count(corners, 0);
    std::vector<std::uint8_t> touches_bevel(corners, 0), touches_plain(corners, 0);
    auto bevelled = [&](std::uint32_t a, std::uint32_t b) { return topo->bevelled_edges.count(edge_key(a, b)) != 0; };

    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        const auto& face = mesh.faces[f];
        const std::size_t n = face.size();
        const Vec3& N = normals[f];
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint32_t v = face[k];
            if (!topo->bevelled_vertices.count(v)) continue;
            const std::uint32_t prev = face[(k + n - 1) % n], next = face[(k + 1) % n];
            const Vec3 dn = normalize(sub(p[next], p[v])), dp = normalize(sub(p[prev], p[v]));
            const float s = dot(N, cross(dn, dp));
            const bool prev_bevelled = bevelled(v, prev), next_bevelled = bevelled(v, next);
            Vec3 candidate;
            if (prev_bevelled && next_bevelled && std::fabs(s) < 1e-6f) {
                candidate = add(p[v], scale(normalize(cross(N, dn)), width));
            } else if (std::fabs(s) < 1e-6f) {
                return std::unexpected(Error::degenerate_corner(v));
            } else {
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
            const std::size_t group = topo->corner_group[topo->face_start[f] + k];
            if (touches_bevel[group] && touches_plain[group])
                return std::unexpected(Error::mixed_bevel_edges(mesh.faces[f][k]));
        }

    State state{mesh, *topo, normals, width, segs, std::vector<std::uint32_t>(corners), {}, {}, {}};
    std::vector<std::uint32_t> vertex_map(p.size(), 0xffffffffu);
    std::vector<std::uint32_t> group_index(corners, 0xffffffffu);
    state.faces.reserve(mesh.faces.size() * 3);
    state.profiles.reserve(topo->bevelled_edges.size());
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        const auto& face = mesh.faces[f];
        Face out;
        out.reserve(face.size());
        for (std::size_t k = 0; k < face.size(); ++k) {
            const std::uint32_t v = face[k];
            const std::size_t c = topo->face_start[f] + k;
            std::uint32_t index;
            if (!topo->bevelled_vertices.count(v)) {
                if (vertex_map[v] == 0xffffffffu) vertex_map[v] = state.push(p[v]);
                index = vertex_map[v];
            } else {
                const std::size_t group = topo->corner_group[c];
                if (group_index[group] == 0xffffffffu) {
                    const float count = count_weight(std::max<std::uint32_t>(candidate_count[group], 1));
                    group_index[group] = state.push(scale(candidate_sum[group], 1.0f / count));
                }
                index = group_index[group];
            }
            state.corner_vertex[c] = index;
            out.push_back(index);
        }
        state.faces.push_back(std::move(out));
    }
    chamfer_strips(state);
    corner_caps(state);
    return Mesh{std::move(state.positions), std::move(state.faces)};
}

} // namespace game_mesh::evaluator::bevel
