/*
 * Turns flat face lists into a half-edge mesh and refines it by Catmull-Clark averaging. The two
 * directions of edge e are half-edges 2e and 2e + 1, so h ^ 1 is the opposite of h, to_[h ^ 1] is
 * where h starts, and next_[h ^ 1] turns to another half-edge leaving the same vertex. A half-edge
 * with no face lies on the boundary and is odd. The build rejects input that would break these
 * rules, and refinement relies on them and preserves them for the next level.
 */
#include "platform/halfedge/halfedge.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <sys/mman.h>

namespace halfedge {

namespace {

// The flat form every build goes through: face f's corners are corners[offsets[f] .. offsets[f+1]).
struct FlatFaces {
    // One entry more than there are faces: a quad followed by a triangle gives 0, 4, 7, and no
    // faces gives a single 0.
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint32_t> corners;
};

float count_weight(std::size_t n) {
    return static_cast<float>(std::min<std::size_t>(n, 65535));
}

// The fused multiply-add rounds once per component instead of after both the product and the sum.
void add_scaled(Point& acc, const Point& p, float w) {
    for (int i = 0; i < 3; ++i) acc[i] = std::fma(w, p[i], acc[i]);
}

constexpr std::size_t huge_page = std::size_t{1} << 21;

} // namespace

// Requests under 4 MiB use operator new. Larger ones are rounded up to whole 2 MiB pages, because
// aligned_alloc wants a multiple of the alignment: 5 MiB becomes 6 MiB. The madvise result is
// ignored since it is a hint and the memory is usable without it.
void* flat_allocate(std::size_t bytes) {
    if (bytes < 2 * huge_page) return ::operator new(bytes);
    const std::size_t rounded = (bytes + huge_page - 1) / huge_page * huge_page;
    void* p = std::aligned_alloc(huge_page, rounded);
    if (!p) throw std::bad_alloc();
    madvise(p, rounded, MADV_HUGEPAGE);
    return p;
}

// `bytes` must be the size given to flat_allocate, because it alone decides which deallocator
// matches the block.
void flat_free(void* p, std::size_t bytes) {
    if (bytes < 2 * huge_page) ::operator delete(p);
    else std::free(p);
}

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
    // Names no face, because the boundary walk in the build reports this kind without one.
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

// Needs at least one offset, which build_flat supplies. The mesh is a local value, so a failed
// build hands back an error and no partial mesh.
std::expected<PolyMesh, Error> Builder::run(std::vector<Point> positions, const FlatFaces& flat) {
    const std::size_t face_count = flat.offsets.size() - 1;
    const std::size_t corner_count = flat.corners.size();
    // A corner whose edge has no second face needs two half-edges of its own, so corners stay
    // below 2^31 to keep half-edge indices within 32 bits.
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
            // The range test has to pass before the grouping below, which indexes `start` by
            // vertex.
            if (a >= V) return std::unexpected(Error{Error::Kind::VertexOutOfRange, f, a});
            // Equal neighbouring corners would make an edge from a vertex to itself.
            if (a == flat.corners[n]) return std::unexpected(Error{Error::Kind::RepeatedVertex, f, a});
            corner_face[c] = f;
            corner_next[c] = n;
        }
    }

    // Directed edges grouped by their start vertex, sorted by target, for reverse look-ups.
    std::vector<std::uint32_t> start(std::size_t{V} + 1, 0);
    // Counting one slot ahead lets the running sum turn counts into first indices. Triangles 0 1 2
    // and 0 2 3 give 0, 2, 3, 5, 6, so the corners leaving vertex 2 are out_corners[3..5).
    for (std::uint32_t a : flat.corners) ++start[a + 1];
    for (std::uint32_t v = 0; v < V; ++v) start[v + 1] += start[v];
    std::vector<std::uint32_t> out_corners(corner_count);
    {
        // The write positions advance in a copy, since `start` is still needed for look-ups.
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        for (std::uint32_t c = 0; c < corner_count; ++c) out_corners[fill[flat.corners[c]]++] = c;
    }
    auto target = [&](std::uint32_t c) { return flat.corners[corner_next[c]]; };
    std::uint32_t duplicate_face = none, duplicate_vertex = none;
    for (std::uint32_t v = 0; v < V; ++v) {
        auto first = out_corners.begin() + start[v], last = out_corners.begin() + start[v + 1];
        // Sorting by target puts repeats of a directed edge side by side, and the tie on corner
        // index puts the earlier face first.
        std::sort(first, last, [&](std::uint32_t x, std::uint32_t y) {
            const std::uint32_t tx = target(x), ty = target(y);
            return tx != ty ? tx < ty : x < y;
        });
        if (last - first < 2) continue;
        for (auto it = first; it + 1 != last; ++it) {
            // The later corner of a repeated pair is at fault. Keeping the lowest such face makes
            // the report independent of the vertex order of this scan.
            if (target(*it) == target(*(it + 1)) && corner_face[*(it + 1)] < duplicate_face) {
                duplicate_face = corner_face[*(it + 1)];
                duplicate_vertex = v;
            }
        }
    }
    // From here on a directed edge belongs to one corner at most, so an edge has at most two faces
    // and they run along it in opposite directions.
    if (duplicate_face != none)
        return std::unexpected(Error{Error::Kind::ComplexEdge, duplicate_face, duplicate_vertex});
    auto find_corner = [&](std::uint32_t from, std::uint32_t to) -> std::uint32_t {
        auto first = out_corners.begin() + start[from], last = out_corners.begin() + start[from + 1];
        auto it = std::lower_bound(first, last, to,
                                   [&](std::uint32_t c, std::uint32_t t) { return target(c) < t; });
        return it != last && target(*it) == to ? *it : none;
    };

    PolyMesh mesh;
    mesh.positions_.assign(positions.begin(), positions.end());
    std::vector<std::uint32_t> corner_halfedge(corner_count, none);
    mesh.to_.reserve(corner_count + corner_count / 4 + 8);
    mesh.face_.reserve(mesh.to_.capacity());
    for (std::uint32_t c = 0; c < corner_count; ++c) {
        // This corner was already paired when its reverse came up earlier.
        if (corner_halfedge[c] != none) continue;
        const std::uint32_t a = flat.corners[c], b = target(c);
        // The corner met first takes the even half-edge, and its opposite is odd whether or not a
        // face uses it. In triangles 0 1 2 and 0 2 3, corner 2 (2 -> 0) becomes half-edge 4, and
        // corner 3 (0 -> 2) becomes 5.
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
    // Boundary half-edges have no corner to supply a successor, so they keep `none` until the fans
    // are linked below.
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
        // A boundary vertex records a boundary half-edge in place of the one taken from its
        // corners, so its rotation starts at the open side.
        mesh.outgoing_[v] = boundary[i].second;
        for (std::size_t k = i; k < j; ++k) {
            std::uint32_t h = boundary[k].second;
            std::size_t steps = 0;
            // Turns through the faces of one fan until it meets the boundary half-edge arriving at
            // v. For triangles 0 1 2 and 0 2 3, vertex 0 starts with 9 (0 -> 3), passes 5 and
            // stops at 0, whose opposite 1 is then followed by 9.
            while (mesh.face_[h ^ 1u] != none) {
                h = mesh.next_[h ^ 1u];
                if (++steps > halfedge_count || h == none)
                    return std::unexpected(Error{Error::Kind::ComplexVertex, none, v});
            }
            // The last fan links back to the first. A lone fan therefore links to itself, while
            // two fans touching at v form one rotation that covers both.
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
            // Counts the half-edges reached by turning around v. Two closed fans sharing a tip,
            // with three edges each, give 3 here against an out_count of 6, and the vertex is
            // rejected. The bound on `seen` stops a walk that never returns to `first`.
            ++seen;
            h = mesh.next_[h ^ 1u];
        } while (h != first && h != none && seen <= out_count[v]);
        if (seen != out_count[v] || h != first)
            return std::unexpected(Error{Error::Kind::ComplexVertex, corner_face[out_corners[start[v]]], v});
    }
    return mesh;
}

// Offsets must start at 0, never fall, and end at the corner count.
std::expected<PolyMesh, Error> PolyMesh::build_flat(std::vector<Point> positions,
                                                    std::vector<std::uint32_t> offsets,
                                                    std::vector<std::uint32_t> corners) {
    if (offsets.empty()) offsets.push_back(0);
    return Builder::run(std::move(positions), FlatFaces{std::move(offsets), std::move(corners)});
}

std::vector<std::uint32_t> PolyMesh::face_corners(std::uint32_t f) const {
    std::vector<std::uint32_t> corners;
    for_each_corner(f, [&](std::uint32_t v) { corners.push_back(v); });
    return corners;
}

// Connectivity refers to positions by vertex index, so a different count aborts, and the order
// must be the mesh's own vertex order.
void PolyMesh::set_positions(Flat<Point> positions) {
    if (positions.size() != positions_.size()) std::abort();
    positions_ = std::move(positions);
}

std::uint32_t PolyMesh::valence(std::uint32_t v) const {
    std::uint32_t n = 0;
    for_each_outgoing(v, [&](std::uint32_t) { ++n; });
    return n;
}

// Builds the refined level's arrays directly. Parent edge e (half-edges 2e: a -> b and 2e + 1:
// b -> a, edge point M) becomes child edges 2e (a - M: half-edges a -> M, M -> a) and 2e + 1
// (M - b: M -> b, b -> M); the corner of parent half-edge h, numbered in face and loop order,
// gives child edge 2E + corner (M -> face point, face point -> M) and the child face
// [from(h), M(h), face point, M(previous half-edge)].
std::expected<void, Error> PolyMesh::refine() {
    const std::size_t V = vertex_count(), E = edge_count(), F = face_count(), H = to_.size();
    // Boundary half-edges get no corner number, and nothing below looks one up for them.
    Flat<std::uint32_t> corner_of(H);
    std::size_t C = 0;
    for (std::uint32_t f = 0; f < F; ++f) {
        std::uint32_t h = face_first_[f];
        do {
            corner_of[h] = static_cast<std::uint32_t>(C++);
            h = next_[h];
        } while (h != face_first_[f]);
    }
    // Tested before any member changes, so a mesh too large to refine stays as it was. A single
    // quad would give 4 + 4 + 1 = 9 points and 4 * 4 + 2 * 4 = 24 half-edges.
    if (V + E + F >= none || 4 * E + 2 * C >= none) return std::unexpected(Error{Error::Kind::TooLarge});

    // Positions: face points, edge points, vertex points.
    Flat<Point> out(V + E + F);
    const std::size_t fp = V + E;
    // Face points come first because interior edge points read them, and vertex points read both.
    // The first loop counts corners and ends back at the start, where the second begins summing.
    for (std::uint32_t f = 0; f < F; ++f) {
        std::size_t n = 0;
        std::uint32_t h = face_first_[f];
        do {
            ++n;
            h = next_[h];
        } while (h != face_first_[f]);
        const float w = 1.0f / count_weight(n);
        Point p{0, 0, 0};
        do {
            add_scaled(p, positions_[to_[h ^ 1u]], w);
            h = next_[h];
        } while (h != face_first_[f]);
        out[fp + f] = p;
    }
    for (std::uint32_t e = 0; e < E; ++e) {
        const std::uint32_t a = to_[2 * e], b = to_[2 * e + 1];
        Point p{0, 0, 0};
        // A boundary edge uses its midpoint. An interior edge averages its two ends and two face
        // points: x values 0, 4, 1 and 5 give 2.5.
        if (is_boundary_edge(e)) {
            add_scaled(p, positions_[a], 0.5f);
            add_scaled(p, positions_[b], 0.5f);
        } else {
            add_scaled(p, positions_[a], 0.25f);
            add_scaled(p, positions_[b], 0.25f);
            add_scaled(p, out[fp + face_[2 * e]], 0.25f);
            add_scaled(p, out[fp + face_[2 * e + 1]], 0.25f);
        }
        out[V + e] = p;
    }
    for (std::uint32_t v = 0; v < V; ++v) {
        // A vertex without edges has nothing to average and keeps its place.
        if (outgoing_[v] == none) {
            out[v] = positions_[v];
            continue;
        }
        bool boundary = false;
        std::size_t n = 0;
        for_each_outgoing(v, [&](std::uint32_t h) {
            ++n;
            boundary = boundary || is_boundary_edge(h >> 1);
        });
        Point p{0, 0, 0};
        if (boundary) {
            p = positions_[v];
            // Averages the vertex with the edge points of its boundary edges alone. With two such
            // edges k ends at 3, so x values 0, 3 and 6 give 3.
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
            // The weights add up to one: for n = 4 the vertex counts 1/2, and the four neighbours
            // and four face points 1/16 each.
            const float inv2 = 1.0f / (nf * nf);
            add_scaled(p, positions_[v], (nf - 2.0f) / nf);
            for_each_outgoing(v, [&](std::uint32_t h) {
                if (face_[h] != none) add_scaled(p, out[fp + face_[h]], inv2);
            });
            for_each_outgoing(v, [&](std::uint32_t h) { add_scaled(p, positions_[to_[h]], inv2); });
        }
        out[v] = p;
    }

    // Child half-edge of parent half-edge h that starts at from(h), and the one that ends at to(h).
    auto first_half = [](std::uint32_t h) { return (h & 1u) ? 4 * (h >> 1) + 3 : 4 * (h >> 1); };
    auto second_half = [](std::uint32_t h) { return (h & 1u) ? 4 * (h >> 1) + 1 : 4 * (h >> 1) + 2; };
    const std::size_t H2 = 4 * E + 2 * C;
    const auto interior = static_cast<std::uint32_t>(4 * E);
    // Every child half-edge gets its face below: from its parent corner, or `none` on the boundary.
    Flat<std::uint32_t> to(H2), face(H2), next(H2);
    for (std::uint32_t e = 0; e < E; ++e) {
        const auto m = static_cast<std::uint32_t>(V + e);
        const std::uint32_t a = to_[2 * e + 1], b = to_[2 * e];
        to[4 * e] = m;
        to[4 * e + 1] = a;
        to[4 * e + 2] = b;
        to[4 * e + 3] = m;
    }
    Flat<std::uint32_t> face_first(C);
    for (std::uint32_t f = 0; f < F; ++f) {
        const auto face_point = static_cast<std::uint32_t>(fp + f);
        const std::uint32_t start = face_first_[f];
        // Each child face also needs the half-edge before its corner, and next_ runs forward only,
        // so the loop's last one is found by walking.
        std::uint32_t prev = start;
        while (next_[prev] != start) prev = next_[prev];
        std::uint32_t h = start;
        do {
            const std::uint32_t c = corner_of[h];
            // The four sides run corner to M(h), to the face point, to M(prev), and back to the
            // corner. The third is the opposite of the side made for the previous corner, which
            // joins neighbouring child faces.
            const std::uint32_t q[4] = {first_half(h), interior + 2 * c, interior + 2 * corner_of[prev] + 1,
                                        second_half(prev)};
            to[interior + 2 * c] = face_point;
            // This half-edge's target is set here, but its face and successor are filled in when
            // the next corner of the loop is handled.
            to[interior + 2 * c + 1] = static_cast<std::uint32_t>(V + (h >> 1));
            for (int i = 0; i < 4; ++i) {
                face[q[i]] = c;
                next[q[i]] = q[(i + 1) % 4];
            }
            face_first[c] = q[0];
            prev = h;
            h = next_[h];
        } while (h != start);
    }
    for (std::uint32_t h = 0; h < H; ++h)
        if (face_[h] == none) {
            // A boundary half-edge becomes two in a row, and the second leads to the first half of
            // the parent's successor, so boundary loops stay closed.
            face[first_half(h)] = face[second_half(h)] = none;
            next[first_half(h)] = second_half(h);
            next[second_half(h)] = first_half(next_[h]);
        }
    Flat<std::uint32_t> outgoing(V + E + F);
    // Taking the first half of a boundary half-edge gives a boundary one, so boundary vertices
    // still start at their open side.
    for (std::uint32_t v = 0; v < V; ++v) outgoing[v] = outgoing_[v] != none ? first_half(outgoing_[v]) : none;
    for (std::uint32_t e = 0; e < E; ++e)
        outgoing[V + e] = face_[2 * e + 1] == none ? 4 * e + 1 : 4 * e + 2;
    for (std::uint32_t f = 0; f < F; ++f) outgoing[fp + f] = interior + 2 * corner_of[face_first_[f]] + 1;

    // The old arrays are read up to this point, so all six are replaced together at the end.
    positions_ = std::move(out);
    outgoing_ = std::move(outgoing);
    to_ = std::move(to);
    face_ = std::move(face);
    next_ = std::move(next);
    face_first_ = std::move(face_first);
    return {};
}

// Stops at the first level that fails and keeps the levels already done. Zero levels change
// nothing. A cube goes from 6 faces to 24, then 96, since each corner becomes a quad.
std::expected<void, Error> PolyMesh::subdivide(std::uint32_t levels) {
    for (std::uint32_t i = 0; i < levels; ++i)
        if (auto r = refine(); !r) return r;
    return {};
}

} // namespace halfedge
