/*
 * Builds mirrored, repeated and thickened meshes, and records for the output elements which input
 * element they came from. Mirror and solidify share one step that copies the faces and appends
 * them again in reverse winding with remapped vertices; solidify then closes the open borders with
 * quads. Corners are numbered through the faces in order, so the code carries a running base as it
 * passes from face to face. The provenance lists must be appended in the same order as the
 * geometry, because only position links the two. Indices saturate at the 32-bit limit instead of
 * wrapping.
 */
#include "mesh/evaluator/modifiers.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "mesh/evaluator/normals.h"

namespace game_mesh::evaluator {

namespace {

std::size_t corner_count(const Mesh& mesh) {
    std::size_t c = 0;
    for (const auto& face : mesh.faces) c += face.size();
    return c;
}

std::vector<std::uint32_t> iota_u32(std::size_t n) {
    std::vector<std::uint32_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = saturate_u32(i);
    return v;
}

// The start vertex fills the high half, so a->b and b->a are different keys.
std::uint64_t edge_key(std::uint32_t a, std::uint32_t b) {
    return (std::uint64_t{a} << 32) | b;
}

// The directed edges of all faces, sorted: a lookup is a binary search, with no node allocated per
// edge as a hash set does (the shell's border test over a large mesh was mostly that).
std::vector<std::uint64_t> directed_edges(const Mesh& mesh) {
    std::vector<std::uint64_t> edges;
    edges.reserve(corner_count(mesh));
    for (const auto& face : mesh.faces)
        for (std::size_t i = 0; i < face.size(); ++i) edges.push_back(edge_key(face[i], face[(i + 1) % face.size()]));
    // The binary search in has_edge needs this order.
    std::sort(edges.begin(), edges.end());
    return edges;
}

bool has_edge(const std::vector<std::uint64_t>& edges, std::uint64_t key) {
    return std::binary_search(edges.begin(), edges.end(), key);
}

} // namespace

namespace {

// The mesh's faces as they are, then each again in reverse winding with its vertices remapped (a
// corner whose vertex maps to none is left out), with the provenance of both.
template <class Remap>
void add_reversed_copies(const Mesh& mesh, Mesh& out, ProvenanceMaps& prov, Remap remap) {
    out.faces = mesh.faces;
    prov.corners = iota_u32(corner_count(mesh));
    prov.faces = iota_u32(mesh.faces.size());
    std::size_t base = 0;
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        const auto& face = mesh.faces[f];
        Face reversed;
        reversed.reserve(face.size());
        // Walks backwards because a reflected or inner copy would otherwise face the wrong way.
        // For a triangle whose corners are numbered 4 to 6, the copy's sources are 6, 5, 4.
        for (std::size_t i = face.size(); i-- > 0;) {
            const std::optional<std::uint32_t> v = remap(face[i]);
            if (!v) continue;
            reversed.push_back(*v);
            prov.corners.push_back(saturate_u32(base + i));
        }
        out.faces.push_back(std::move(reversed));
        prov.faces.push_back(saturate_u32(f));
        // Advances by the input face's size, even if the copy left out corners, so later source
        // numbers stay right.
        base += face.size();
    }
}

} // namespace

std::pair<Mesh, ProvenanceMaps> mirror(const Mesh& mesh, Axis axis) {
    const int k = axis == Axis::X ? 0 : axis == Axis::Y ? 1 : 2;
    const std::size_t V = mesh.positions.size();
    Mesh out;
    ProvenanceMaps prov;
    out.positions = mesh.positions;
    prov.vertices = iota_u32(V);
    std::vector<std::uint32_t> partner(V);
    for (std::size_t i = 0; i < V; ++i) {
        const float c = mesh.positions[i][k];
        // Compares the distance between the vertex and its own reflection. At 0.0004 from the
        // plane that is 0.0008, so both halves share the vertex; at 0.0005 or more it normally
        // gets a partner of its own.
        if (2.0f * std::fabs(c) < 0.001f) {
            // Snapped onto the plane, so the shared seam lies exactly on it.
            out.positions[i][k] = 0.0f;
            partner[i] = saturate_u32(i);
        } else {
            Vec3 p = mesh.positions[i];
            p[k] = -p[k];
            partner[i] = saturate_u32(out.positions.size());
            out.positions.push_back(p);
            prov.vertices.push_back(saturate_u32(i));
        }
    }
    add_reversed_copies(mesh, out, prov, [&](std::uint32_t v) -> std::optional<std::uint32_t> {
        // partner has no entry for such an index, so the mirrored face loses that corner while the
        // original keeps it.
        if (v >= V) return std::nullopt;
        return partner[v];
    });
    return {std::move(out), std::move(prov)};
}

std::uint64_t array_elements(const Mesh& mesh, std::uint32_t count) {
    const std::uint64_t copies = count == 0 ? 1 : count;
    return copies * (mesh.positions.size() + corner_count(mesh));
}

std::pair<Mesh, ProvenanceMaps> array(const Mesh& mesh, std::uint32_t count, const Vec3& offset) {
    const std::uint32_t copies = count == 0 ? 1 : count;
    const std::uint64_t V = mesh.positions.size();
    const std::size_t C = corner_count(mesh);
    Mesh out;
    ProvenanceMaps prov;
    out.positions.reserve(copies * V);
    out.faces.reserve(copies * mesh.faces.size());
    for (std::uint32_t k = 0; k < copies; ++k) {
        // Each copy is placed from the original by a multiple of the offset, not from the copy
        // before, so rounding does not build up. Copy 0 stays in place.
        const float factor = k >= 65536 ? 65535.0f : static_cast<float>(k);
        for (std::size_t i = 0; i < V; ++i) {
            const Vec3& p = mesh.positions[i];
            out.positions.push_back({std::fma(factor, offset[0], p[0]), std::fma(factor, offset[1], p[1]),
                                     std::fma(factor, offset[2], p[2])});
            prov.vertices.push_back(saturate_u32(i));
        }
        // Copy k's vertices follow those of the k copies before it: with 8 vertices, corner 3 of
        // copy 2 becomes 19.
        const std::uint32_t shift = saturate_u32(std::uint64_t{k} * V);
        for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
            auto face = mesh.faces[f];
            for (auto& c : face) c = saturate_u32(std::uint64_t{c} + shift);
            out.faces.push_back(std::move(face));
            prov.faces.push_back(saturate_u32(f));
        }
        for (std::size_t c = 0; c < C; ++c) prov.corners.push_back(saturate_u32(c));
    }
    return {std::move(out), std::move(prov)};
}

std::uint64_t solidify_elements(const Mesh& mesh) {
    // Both shells, and a rim quad for each border edge (a corner whose reverse edge no face has).
    const std::uint64_t shells = 2 * (mesh.positions.size() + corner_count(mesh));
    // Finds borders by the same test as solidify, so the two must change together. A lone quad
    // gives 2 * (4 + 4) for the shells and 4 * 4 for its four border edges, 32 in all. Rim quads
    // reuse shell vertices and add corners only.
    const auto edges = directed_edges(mesh);
    std::uint64_t border = 0;
    for (const auto& face : mesh.faces)
        for (std::size_t i = 0; i < face.size(); ++i)
            border += !has_edge(edges, edge_key(face[(i + 1) % face.size()], face[i]));
    return shells + 4 * border;
}

// The second shell lies against the normals for a positive thickness. Vertex i has its twin at i +
// V, which both the reversed faces and the rim rely on. A vertex with a zero normal gets a twin at
// its own position.
std::pair<Mesh, ProvenanceMaps> solidify(const Mesh& mesh, float thickness) {
    const auto normals = normals::vertex_normals(mesh);
    const std::size_t V = mesh.positions.size();
    const std::uint32_t shift = saturate_u32(V);
    Mesh out;
    ProvenanceMaps prov;
    out.positions = mesh.positions;
    for (std::size_t i = 0; i < V; ++i) {
        const Vec3 &p = mesh.positions[i], &n = normals[i];
        out.positions.push_back({std::fma(-thickness, n[0], p[0]), std::fma(-thickness, n[1], p[1]),
                                 std::fma(-thickness, n[2], p[2])});
    }
    prov.vertices = iota_u32(V);
    prov.vertices.insert(prov.vertices.end(), prov.vertices.begin(), prov.vertices.end());
    add_reversed_copies(mesh, out, prov, [&](std::uint32_t v) -> std::optional<std::uint32_t> {
        return saturate_u32(std::uint64_t{v} + shift);
    });
    std::size_t base = 0;
    const auto directed = directed_edges(mesh);
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        const auto& face = mesh.faces[f];
        const std::size_t n = face.size();
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t j = (i + 1) % n;
            const std::uint32_t a = face[i], b = face[j];
            // Only an edge walked the opposite way counts as a neighbour. Two faces that walk a
            // shared edge in the same direction, with no face walking it back, each get a rim quad
            // there.
            if (has_edge(directed, edge_key(b, a))) continue;
            const std::uint32_t ai = saturate_u32(std::uint64_t{a} + shift), bi = saturate_u32(std::uint64_t{b} + shift);
            // Runs b to a, against the face's own a to b, so the winding agrees with both shells.
            // With 4 vertices, border edge 0->1 gives the quad 1, 0, 4, 5.
            out.faces.push_back({b, a, ai, bi});
            // Twins take the same source corner as the vertex they were made from, in the order of
            // the quad above.
            for (std::size_t c : {base + j, base + i, base + i, base + j}) prov.corners.push_back(saturate_u32(c));
            prov.faces.push_back(saturate_u32(f));
        }
        base += n;
    }
    return {std::move(out), std::move(prov)};
}

} // namespace game_mesh::evaluator
