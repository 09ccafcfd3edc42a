// The bevel modifier: sharp interior edges (faces meeting at more than 30 degrees) are cut back
// by a width, every vertex at the end of one is split into one vertex per corner group, each
// bevelled edge gets a strip of curved-profile quads, and where three or more groups meet the
// hole is closed by a relaxed spherical cap. One pure function of its inputs.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "mesh/evaluator/types.h"

namespace game_mesh::evaluator::bevel {

[[nodiscard]] inline std::uint64_t edge_key(std::uint32_t a, std::uint32_t b) {
    return (std::uint64_t{a} << 32) | b;
}

// Flat arrays indexed by corner (the flattened face-corner numbering) and by vertex: the edge of a
// corner runs from its vertex to the next corner's. Hash tables here grew slower than linearly.
struct Topology {
    static constexpr std::size_t none = ~std::size_t{0};
    std::vector<std::size_t> face_start;
    std::vector<std::uint32_t> corner_face;
    // A representative corner of each corner's group.
    std::vector<std::size_t> corner_group;
    // Each vertex's outgoing edges as (target vertex, corner), sorted, from out_start[v] to
    // out_start[v + 1].
    std::vector<std::size_t> out_start;
    std::vector<std::pair<std::uint32_t, std::size_t>> out_edges;
    // Per corner: its edge is bevelled (an edge is bevelled in both directions or in neither).
    std::vector<std::uint8_t> bevelled;
    std::vector<std::uint8_t> bevelled_vertex;
    bool any_bevelled = false;

    // The corner whose edge runs from a to b, or `none`.
    [[nodiscard]] std::size_t half_edge(std::uint32_t a, std::uint32_t b) const;
};

[[nodiscard]] std::expected<Topology, Error> topology(const Mesh& mesh, const std::vector<Vec3>& face_normals);
[[nodiscard]] std::expected<Mesh, Error> bevel(const Mesh& mesh, float width, std::uint32_t segments);

// What `bevel` could make at most, vertices plus corners, for the budget check.
[[nodiscard]] std::uint64_t bevel_elements(const Mesh& mesh, std::uint32_t segments);

namespace patch {

// Sum times 1 / n, n clamped to 1 .. 65535.
[[nodiscard]] Vec3 mean(std::span<const Vec3> points);

struct Patch {
    std::vector<Vec3> points;  // ring points first, then interior points
    std::vector<std::vector<std::size_t>> faces;
    std::vector<std::vector<std::size_t>> rings;
    // 64 sweeps moving interior points to the mean of their neighbours, on the sphere about apex.
    void relax(const Vec3& apex);
};

} // namespace patch

// Working state shared by the three phases.
struct State {
    const Mesh& input;
    const Topology& topo;
    const std::vector<Vec3>& normals;
    float width;
    std::uint32_t segs;
    std::vector<std::uint32_t> corner_vertex;
    std::vector<Vec3> positions;
    std::vector<Face> faces;
    // The profile of output indices at each end of a bevelled edge, segs + 1 entries each, found
    // by the corner of the edge's low-to-high direction and which end (low or high).
    std::vector<std::uint32_t> profile_data;
    std::vector<std::size_t> profile_at; // 2 per corner, Topology::none when there is none

    [[nodiscard]] const std::uint32_t* profile(std::uint32_t low, std::uint32_t high,
                                               std::uint32_t end) const {
        const std::size_t c = topo.half_edge(low, high);
        if (c == Topology::none) return nullptr;
        const std::size_t at = profile_at[2 * c + (end == high)];
        return at == Topology::none ? nullptr : profile_data.data() + at;
    }
    [[nodiscard]] std::uint32_t push(const Vec3& p) {
        positions.push_back(p);
        return saturate_u32(positions.size() - 1);
    }
};

void chamfer_strips(State& state);
void corner_caps(State& state);

// Vector helpers of the three phases: f32, dot products with fused multiply-add, z term first.
namespace vec {
inline Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 scale(const Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
inline float dot(const Vec3& a, const Vec3& b) { return std::fma(a[0], b[0], std::fma(a[1], b[1], a[2] * b[2])); }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline float length(const Vec3& a) { return std::sqrt(dot(a, a)); }
Vec3 normalize(const Vec3& a);
} // namespace vec

} // namespace game_mesh::evaluator::bevel
