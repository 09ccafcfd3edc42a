#include "platform/halfedge/halfedge.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace halfedge {

namespace {

// The flat form every build goes through: face f's corners are corners[offsets[f] .. offsets[f+1]).
struct FlatFaces {
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint32_t> corners;
};

float count_weight(std::size_t n) {
    return static_cast<float>(std::min<std::size_t>(n, 65535));
}

void add_scaled(Point& acc, const Point& p, float w) {
    for (int i = 0; i < 3; ++i) acc[i] = std::fma(w, p[i], acc[i]);
}

} // namespace

std::string Error::debug_text() const {
    switch (kind) {
    case Kind::ShortFace: return "face " + std::to_string(face) + " has fewer than three corners";
    case Kind::VertexOutOfRange:
        return "face " + std::to_string(face) + " names missing vertex " + std::to_string(vertex);
    case Kind::RepeatedVertex:
        return "face " + std::to_string(face) + " repeats vertex " + std::to_string(vertex);
    case Kind::ComplexEdge:
        return "complex edge: face " + std::to_string(face) + " reuses a directed edge from vertex " +
               std::to_string(vertex);
    case Kind::ComplexVertex:
        return "complex vertex " + std::to_string(vertex);
    case Kind::TooLarge: return "mesh too large for 32-bit indices";
    }
    return "unknown";
}

class Builder {
public:
    static std::expected<PolyMesh, Error> run(std::vector<Point> positions, const FlatFaces& flat);
};

std::expected<PolyMesh, Error> Builder::run(std::vector<Point> positions, const FlatFaces& flat) {
    const std::size_t face_count = flat.offsets.size() - 1;
    const std::size_t corner_count = flat.corners.size();
    if (positions.size() >= none || corner_count >= (std::size_t{1} << 31) || face_count >= none)
        return std::unexpected(Error{Error::Kind::TooLarge});
    const auto V = static_cast<std::uint32_t>(positions.size());

    // Validate, and find each corner's face and next corner.
    std::vector<std::uint32_t> corner_face(corner_count), corner_next(corner_count);
    for (std::uint32_t f = 0; f < face_count; ++f) {
        const std::uint32_t begin = flat.offsets[f], end = flat.offsets[f + 1];
        if (end - begin < 3) return std::unexpected(Error{Error::Kind::ShortFace, f});
        for (std::uint32_t c = begin; c < end; ++c) {
            const std::uint32_t n = c + 1 == end ? begin : c + 1;
            const std::uint32_t a = flat.corners[c];
            if (a >= V) return std::unexpected(Error{Error::Kind::VertexOutOfRange, f, a});
            if (a == flat.corners[n]) return std::unexpected(Error{Error::Kind::RepeatedVertex, f, a});
            corner_face[c] = f;
            corner_next[c] = n;
        }
    }

    // Directed edges grouped by their start vertex, sorted by target, for reverse look-ups.
    std::vector<std::uint32_t> start(std::size_t{V} + 1, 0);
    for (std::uint32_t a : flat.corners) ++start[a + 1];
    for (std::uint32_t v = 0; v < V; ++v) start[v + 1] += start[v];
    std::vector<std::uint32_t> out_corners(corner_count);
    {
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        for (std::uint32_t c = 0; c < corner_count; ++c) out_corners[fill[flat.corners[c]]++] = c;
    }
    auto target = [&](std::uint32_t c) { return flat.corners[corner_next[c]]; };
    std::uint32_t duplicate_face = none, duplicate_vertex = none;
    for (std::uint32_t v = 0; v < V; ++v) {
        auto first = out_corners.begin() + start[v], last = out_corners.begin() + start[v + 1];
        std::sort(first, last, [&](std::uint32_t x, std::uint32_t y) {
            const std::uint32_t tx = target(x), ty = target(y);
            return tx != ty ? tx < ty : x < y;
        });
        if (last - first < 2) continue;
        for (auto it = first; it + 1 != last; ++it) {
            if (target(*it) == target(*(it + 1)) && corner_face[*(it + 1)] < duplicate_face) {
                duplicate_face = corner_face[*(it + 1)];
                duplicate_vertex = v;
            }
        }
    }
    if (duplicate_face != none)
        return std::unexpected(Error{Error::Kind::ComplexEdge, duplicate_face, duplicate_vertex});
    auto find_corner = [&](std::uint32_t from, std::uint32_t to) -> std::uint32_t {
        auto first = out_corners.begin() + start[from], last = out_corners.begin() + start[from + 1];
        auto it = std::lower_bound(first, last, to,
                                   [&](std::uint32_t c, std::uint32_t t) { return target(c) < t; });
        return it != last && target(*it) == to ? *it : none;
    };

    PolyMesh mesh;
    mesh.positions_ = std::move(positions);
    std::vector<std::uint32_t> corner_halfedge(corner_count, none);
    mesh.to_.reserve(corner_count + corner_count / 4 + 8);
    mesh.face_.reserve(mesh.to_.capacity());
    for (std::uint32_t c = 0; c < corner_count; ++c) {
        if (corner_halfedge[c] != none) continue;
        const std::uint32_t a = flat.corners[c], b = target(c);
        const auto h = static_cast<std::uint32_t>(mesh.to_.size());
        const std::uint32_t r = find_corner(b, a);
        corner_halfedge[c] = h;
        mesh.to_.push_back(b);
        mesh.face_.push_back(corner_face[c]);
        mesh.to_.push_back(a);
        if (r != none) {
            corner_halfedge[r] = h + 1;
            mesh.face_.push_back(corner_face[r]);
        } else {
            mesh.face_.push_back(none);
        }
    }
    const std::size_t halfedge_count = mesh.to_.size();
    mesh.next_.assign(halfedge_count, none);
    mesh.face_first_.resize(face_count);
    for (std::uint32_t c = 0; c < corner_count; ++c)
        mesh.next_[corner_halfedge[c]] = corner_halfedge[corner_next[c]];
    for (std::uint32_t f = 0; f < face_count; ++f)
        mesh.face_first_[f] = corner_halfedge[flat.offsets[f]];

    // Boundary half-edges by start vertex; each starts a fan whose end is linked to the next fan.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> boundary;
    for (std::uint32_t h = 1; h < halfedge_count; h += 2)
        if (mesh.face_[h] == none) boundary.emplace_back(mesh.to_[h ^ 1u], h);
    std::sort(boundary.begin(), boundary.end());
    mesh.outgoing_.assign(V, none);
    for (std::uint32_t v = 0; v < V; ++v)
        if (start[v] != start[v + 1]) mesh.outgoing_[v] = corner_halfedge[out_corners[start[v]]];
    for (std::size_t i = 0; i < boundary.size();) {
        std::size_t j = i;
        while (j < boundary.size() && boundary[j].first == boundary[i].first) ++j;
        const std::uint32_t v = boundary[i].first;
        mesh.outgoing_[v] = boundary[i].second;
        for (std::size_t k = i; k < j; ++k) {
            std::uint32_t h = boundary[k].second;
            std::size_t steps = 0;
            while (mesh.face_[h ^ 1u] != none) {
                h = mesh.next_[h ^ 1u];
                if (++steps > halfedge_count || h == none)
                    return std::unexpected(Error{Error::Kind::ComplexVertex, none, v});
            }
            mesh.next_[h ^ 1u] = boundary[k + 1 < j ? k + 1 : i].second;
        }
        i = j;
    }

    // Every outgoing half-edge of a vertex must lie on the one rotation from its recorded one.
    std::vector<std::uint32_t> out_count(V, 0);
    for (std::size_t h = 0; h < halfedge_count; ++h) ++out_count[mesh.to_[h ^ 1u]];
    for (std::uint32_t v = 0; v < V; ++v) {
        const std::uint32_t first = mesh.outgoing_[v];
        if (first == none) continue;
        std::uint32_t h = first, seen = 0;
        do {
            ++seen;
            h = mesh.next_[h ^ 1u];
        } while (h != first && h != none && seen <= out_count[v]);
        if (seen != out_count[v] || h != first)
            return std::unexpected(Error{Error::Kind::ComplexVertex, corner_face[out_corners[start[v]]], v});
    }
    return mesh;
}

std::expected<PolyMesh, Error> PolyMesh::build(std::vector<Point> positions,
                                               std::span<const std::vector<std::uint32_t>> faces) {
    FlatFaces flat;
    flat.offsets.reserve(faces.size() + 1);
    flat.offsets.push_back(0);
    std::size_t total = 0;
    for (const auto& face : faces) {
        total += face.size();
        if (total >= (std::size_t{1} << 31)) return std::unexpected(Error{Error::Kind::TooLarge});
        flat.offsets.push_back(static_cast<std::uint32_t>(total));
    }
    flat.corners.reserve(total);
    for (const auto& face : faces) flat.corners.insert(flat.corners.end(), face.begin(), face.end());
    return Builder::run(std::move(positions), flat);
}

std::vector<std::uint32_t> PolyMesh::face_corners(std::uint32_t f) const {
    std::vector<std::uint32_t> corners;
    for_each_corner(f, [&](std::uint32_t v) { corners.push_back(v); });
    return corners;
}

std::uint32_t PolyMesh::valence(std::uint32_t v) const {
    std::uint32_t n = 0;
    for_each_outgoing(v, [&](std::uint32_t) { ++n; });
    return n;
}

std::expected<void, Error> PolyMesh::refine() {
    const std::size_t V = vertex_count(), E = edge_count(), F = face_count();
    std::size_t corner_total = 0;
    for (std::uint32_t f = 0; f < F; ++f) for_each_corner(f, [&](std::uint32_t) { ++corner_total; });
    if (V + E + F >= none || corner_total * 4 >= (std::size_t{1} << 31))
        return std::unexpected(Error{Error::Kind::TooLarge});

    std::vector<Point> out(V + E + F, Point{0, 0, 0});
    // Face points.
    for (std::uint32_t f = 0; f < F; ++f) {
        std::size_t n = 0;
        for_each_corner(f, [&](std::uint32_t) { ++n; });
        const float w = 1.0f / count_weight(n);
        Point& p = out[V + E + f];
        for_each_corner(f, [&](std::uint32_t c) { add_scaled(p, positions_[c], w); });
    }
    // Edge points.
    for (std::uint32_t e = 0; e < E; ++e) {
        const std::uint32_t a = to_[2 * e], b = to_[2 * e + 1];
        Point& p = out[V + e];
        if (is_boundary_edge(e)) {
            add_scaled(p, positions_[a], 0.5f);
            add_scaled(p, positions_[b], 0.5f);
        } else {
            add_scaled(p, positions_[a], 0.25f);
            add_scaled(p, positions_[b], 0.25f);
            add_scaled(p, out[V + E + face_[2 * e]], 0.25f);
            add_scaled(p, out[V + E + face_[2 * e + 1]], 0.25f);
        }
    }
    // Vertex points.
    for (std::uint32_t v = 0; v < V; ++v) {
        Point& p = out[v];
        if (outgoing_[v] == none) {
            p = positions_[v];
            continue;
        }
        bool boundary = false;
        std::size_t n = 0;
        for_each_outgoing(v, [&](std::uint32_t h) {
            ++n;
            if (is_boundary_edge(h >> 1)) boundary = true;
        });
        if (boundary) {
            p = positions_[v];
            float k = 1.0f;
            for_each_outgoing(v, [&](std::uint32_t h) {
                if (!is_boundary_edge(h >> 1)) return;
                k += 1.0f;
                const Point& m = out[V + (h >> 1)];
                for (int i = 0; i < 3; ++i) p[i] += m[i];
            });
            for (int i = 0; i < 3; ++i) p[i] /= k;
        } else {
            const float nf = count_weight(n);
            const float inv2 = 1.0f / (nf * nf);
            add_scaled(p, positions_[v], (nf - 2.0f) / nf);
            for_each_outgoing(v, [&](std::uint32_t h) {
                if (face_[h] != none) add_scaled(p, out[V + E + face_[h]], inv2);
            });
            for_each_outgoing(v, [&](std::uint32_t h) { add_scaled(p, positions_[to_[h]], inv2); });
        }
    }

    FlatFaces flat;
    flat.offsets.reserve(corner_total + 1);
    flat.corners.reserve(corner_total * 4);
    flat.offsets.push_back(0);
    for (std::uint32_t f = 0; f < F; ++f) {
        const auto face_point = static_cast<std::uint32_t>(V + E + f);
        const std::uint32_t first = face_first_[f];
        std::uint32_t prev = first;
        while (next_[prev] != first) prev = next_[prev];
        std::uint32_t h = first;
        do {
            flat.corners.push_back(to_[h ^ 1u]);
            flat.corners.push_back(static_cast<std::uint32_t>(V + (h >> 1)));
            flat.corners.push_back(face_point);
            flat.corners.push_back(static_cast<std::uint32_t>(V + (prev >> 1)));
            flat.offsets.push_back(static_cast<std::uint32_t>(flat.corners.size()));
            prev = h;
            h = next_[h];
        } while (h != first);
    }
    auto refined = Builder::run(std::move(out), flat);
    if (!refined) return std::unexpected(refined.error());
    *this = std::move(*refined);
    return {};
}

std::expected<void, Error> PolyMesh::subdivide(std::uint32_t levels) {
    for (std::uint32_t i = 0; i < levels; ++i)
        if (auto r = refine(); !r) return r;
    return {};
}

} // namespace halfedge
