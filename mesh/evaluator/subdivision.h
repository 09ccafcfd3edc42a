// Catmull-Clark subdivision for the evaluator: conversion to and from the half-edge mesh, the
// projection onto the limit surface, and the subdivision operator, which writes a run of leading
// subdivisions (with their projections) as one sparse linear map from cage positions to
// subdivided positions, so a posed or morphed cage is re-subdivided by one product.
#pragma once

#include <cstdint>
#include <expected>
#include <utility>
#include <vector>

#include "mesh/evaluator/types.h"
#include "platform/halfedge/halfedge.h"

namespace game_mesh::evaluator {

// Validates face by face (short faces, vertices outside the mesh, repeated corners, directed
// edges used twice) before building.
[[nodiscard]] std::expected<halfedge::PolyMesh, Error> to_poly(const Mesh& mesh);
[[nodiscard]] std::expected<Mesh, Error> from_poly(const halfedge::PolyMesh& poly);

// The corner `mesh face / 2` places along the loop from v (v itself when v is no corner).
[[nodiscard]] std::uint32_t diagonal_vertex(const halfedge::PolyMesh& mesh, std::uint32_t face,
                                            std::uint32_t v);
[[nodiscard]] std::expected<Vec3, Error> limit_position(const halfedge::PolyMesh& mesh, std::uint32_t v);
// Moves every interior vertex onto the limit surface, all from the unprojected positions.
[[nodiscard]] std::expected<void, Error> project_to_limit(halfedge::PolyMesh& mesh);

// Elements (vertices plus corners) that `levels` refinements of the mesh would make, at most;
// saturates instead of overflowing.
[[nodiscard]] std::uint64_t subdivision_elements(const Mesh& mesh, std::uint64_t levels);

namespace subdivision {

using Row = std::vector<std::pair<std::uint32_t, float>>;
using Rows = std::vector<Row>;

// A row under construction: a hash map from column to weight, reused from row to row.
class RowBuilder {
public:
    void add(std::uint32_t column, float weight);
    [[nodiscard]] Row drain();

private:
    void grow();
    std::vector<std::uint32_t> keys_;
    std::vector<float> weights_;
    std::vector<std::uint32_t> used_;
};

void accumulate(RowBuilder& row, std::uint32_t column, float weight);
// The pairs sorted by ascending column; the builder is left empty.
[[nodiscard]] Row drain_row(RowBuilder& row);

[[nodiscard]] Rows face_point_stencils(const halfedge::PolyMesh& mesh);
[[nodiscard]] Rows edge_point_stencils(const halfedge::PolyMesh& mesh, const Rows& face_rows);
[[nodiscard]] Rows vertex_point_stencils(const halfedge::PolyMesh& mesh, const Rows& face_rows,
                                         const Rows& edge_rows);
[[nodiscard]] Rows limit_stencil(const halfedge::PolyMesh& mesh);
[[nodiscard]] Rows compose(const Rows& outer, const Rows& inner);
[[nodiscard]] std::vector<std::uint32_t> child_provenance(const halfedge::PolyMesh& refined,
                                                          std::uint32_t base,
                                                          const std::vector<std::uint32_t>& previous);

struct Entry {
    std::uint32_t levels = 0;
    LimitSurface limit = LimitSurface::Project;
};

class SubdivisionOperator {
public:
    // Refuses a run whose output would pass `budget` bytes, as the evaluator defers it.
    [[nodiscard]] static std::expected<SubdivisionOperator, Error> build(
        const Mesh& cage, const std::vector<Entry>& entries, unsigned modifier_count,
        std::uint64_t budget = scene_budget);
    // One output per row; columns past the positions are skipped.
    [[nodiscard]] std::vector<Vec3> apply(const std::vector<Vec3>& positions) const;

    Rows rows;
    Rows linear_rows;
    std::vector<Face> faces;
    std::vector<std::uint32_t> face_sources;
    std::size_t cage_vertex_count = 0;
    unsigned modifier_count = 0;
};

} // namespace subdivision

using subdivision::SubdivisionOperator;

} // namespace game_mesh::evaluator
