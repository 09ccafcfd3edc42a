/*
 * Refines polygon meshes by Catmull-Clark subdivision and expresses the result as weights over the
 * cage's vertices. to_poly checks a mesh and builds its half-edge form; SubdivisionOperator::build
 * then derives weight rows from the connectivity level by level, multiplies them into the rows so
 * far, and refines the half-edge mesh to match. apply later evaluates the finished rows for a set
 * of positions without touching the topology again. Row order must follow the vertex numbering of
 * refine: old vertices, then edge points, then face points. Limit projection exists both as a
 * change to positions and as rows, with the same weights.
 */
#include "mesh/evaluator/subdivision.h"

#include <algorithm>
#include <cmath>

#include "mesh/fresh_memory.h"

namespace game_mesh::evaluator {

namespace {

// Marks a free slot in RowBuilder, so this value cannot be used as a column.
constexpr std::uint32_t empty_key = 0xffffffffu;

Error topology(const halfedge::Error& e) {
    return Error::topology_error(e.debug_text());
}

std::uint32_t hash_column(std::uint32_t c) {
    return c * 0x9e3779b1u;
}

// The directed edges seen so far, as one flat open-addressing table: a node-based set costs an
// allocation per corner, which dominated the conversion of a large cage.
class DirectedEdgeSet {
public:
    explicit DirectedEdgeSet(std::size_t count) {
        // Power of two, so the mask can stand in for a modulo, and at least twice the count, so a
        // probe always meets a free slot: 24 edges get 64 slots. The table never grows, so no more
        // than count edges may be inserted.
        std::size_t size = 16;
        while (size < 2 * count) size *= 2;
        keys_.assign(size, empty);
        mask_ = size - 1;
    }
    // False when the edge was already there.
    bool insert(std::uint32_t a, std::uint32_t b) {
        const std::uint64_t key = (std::uint64_t{a} << 32) | b;
        // Takes the slot from the upper half of the product, where both end vertices have had an
        // effect.
        std::size_t i = static_cast<std::size_t>((key * 0x9e3779b97f4a7c15ull) >> 32) & mask_;
        while (keys_[i] != empty) {
            if (keys_[i] == key) return false;
            i = (i + 1) & mask_;
        }
        keys_[i] = key;
        return true;
    }

private:
    // No directed edge has both ends at 2^32 - 1: such a face would already be refused.
    static constexpr std::uint64_t empty = ~std::uint64_t{0};
    std::vector<std::uint64_t> keys_;
    std::size_t mask_ = 0;
};

} // namespace

// Checks the faces before building, so an error can name the face. The range test covers only a,
// since b is tested on its own turn as a.
std::expected<halfedge::PolyMesh, Error> to_poly(const Mesh& mesh) {
    const std::uint32_t V = saturate_u32(mesh.positions.size());
    std::size_t corners = 0;
    for (const auto& face : mesh.faces) corners += face.size();
    DirectedEdgeSet seen(corners);
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        const auto& face = mesh.faces[f];
        if (face.size() < 3) return std::unexpected(Error::non_manifold(f));
        for (std::size_t i = 0; i < face.size(); ++i) {
            const std::uint32_t a = face[i], b = face[i + 1 == face.size() ? 0 : i + 1];
            if (a >= V) return std::unexpected(Error::vertex_out_of_range(f, a));
            if (a == b) return std::unexpected(Error::non_manifold(f));
            // A directed edge can belong to one face only. Faces (0, 1, 2) and (0, 1, 3) both walk
            // 0->1, so the second is refused; this catches extra faces on an edge as well as
            // flipped winding.
            if (!seen.insert(a, b)) return std::unexpected(Error::non_manifold(f));
        }
    }
    auto poly = halfedge::PolyMesh::build(mesh.positions, mesh.faces);
    if (!poly) return std::unexpected(topology(poly.error()));
    return std::move(*poly);
}

std::expected<Mesh, Error> from_poly(const halfedge::PolyMesh& poly) {
    Mesh mesh;
    const auto positions = poly.positions();
    reserve_fresh(mesh.positions, positions.size());
    mesh.positions.assign(positions.begin(), positions.end());
    reserve_fresh(mesh.faces, poly.face_count());
    for (std::uint32_t f = 0; f < poly.face_count(); ++f) {
        Face& face = mesh.faces.emplace_back();
        poly.for_each_corner(f, [&](std::uint32_t v) { face.push_back(v); });
    }
    return mesh;
}

// The corner half-way round the face from v: the opposite one in a quad, the next one in a
// triangle. In a pentagon with v at corner 3, (3 + 2) % 5 leads to corner 0. A v that is not in
// the face is treated as corner 0.
std::uint32_t diagonal_vertex(const halfedge::PolyMesh& mesh, std::uint32_t face, std::uint32_t v) {
    if (face >= mesh.face_count()) return v;
    const std::uint32_t first = mesh.face_halfedge(face);
    std::size_t m = 0, i = 0;
    bool found = false;
    std::uint32_t h = first;
    do {
        if (!found && mesh.from_vertex(h) == v) {
            i = m;
            found = true;
        }
        ++m;
        h = mesh.next(h);
    } while (h != first);
    // h is back at the first half-edge here, so the steps count from corner 0.
    for (std::size_t step = (i + m / 2) % m; step > 0; --step) h = mesh.next(h);
    return mesh.from_vertex(h);
}

namespace {

// `diagonal_vertex` of v in the face of h, an outgoing half-edge of v. On a quad (every face of a
// refined mesh) that is the corner two steps along the loop from h, with no walk from the face's
// first half-edge: should v be two corners of the quad, they are opposite, and either gives v.
std::uint32_t diagonal_from(const halfedge::PolyMesh& mesh, std::uint32_t h, std::uint32_t v) {
    const std::uint32_t h1 = mesh.next(h), h2 = mesh.next(h1), h3 = mesh.next(h2);
    if (mesh.next(h3) == h) return mesh.from_vertex(h2);
    return diagonal_vertex(mesh, mesh.face(h), v);
}

} // namespace

std::expected<Vec3, Error> limit_position(const halfedge::PolyMesh& mesh, std::uint32_t v) {
    if (v >= mesh.vertex_count() || mesh.outgoing(v) == halfedge::none)
        return std::unexpected(Error::topology_error("vertex " + std::to_string(v) + " has no edges"));
    std::uint64_t count = 0;
    Vec3 s1{0, 0, 0}, s2{0, 0, 0};
    mesh.for_each_outgoing(v, [&](std::uint32_t h) {
        ++count;
        const auto& p = mesh.position(mesh.to_vertex(h));
        for (int i = 0; i < 3; ++i) s1[i] += p[i];
        if (mesh.face(h) != halfedge::none) {
            const auto& q = mesh.position(diagonal_from(mesh, h, v));
            for (int i = 0; i < 3; ++i) s2[i] += q[i];
        }
    });
    // The weights are n * n for the vertex, 4 for each neighbour and 1 for each diagonal, over n *
    // (n + 5). For valence 4 that is 16, 4 and 1 over 36, which sums to 1. The sum holds only if
    // each outgoing half-edge has a face, so project_to_limit leaves border vertices out.
    const float n = count_weight(count);
    const float d = n * (n + 5.0f);
    const auto& p = mesh.position(v);
    Vec3 out;
    for (int i = 0; i < 3; ++i) out[i] = std::fma(n * n, p[i], std::fma(4.0f, s1[i], s2[i])) / d;
    return out;
}

std::expected<void, Error> project_to_limit(halfedge::PolyMesh& mesh) {
    // Written into a copy that replaces the positions at the end, so every limit position is taken
    // from the unprojected mesh and a failure changes nothing.
    const auto positions = mesh.positions();
    halfedge::Flat<halfedge::Point> projected(positions.begin(), positions.end());
    for (std::uint32_t v = 0; v < mesh.vertex_count(); ++v) {
        const std::uint32_t h = mesh.outgoing(v);
        // Unused and border vertices keep their position. Testing one half-edge relies on outgoing
        // giving the faceless one at a border vertex. limit_stencil makes the same choice and must
        // stay in step.
        if (h == halfedge::none || mesh.face(h) == halfedge::none) continue;
        auto p = limit_position(mesh, v);
        if (!p) return std::unexpected(p.error());
        projected[v] = *p;
    }
    mesh.set_positions(std::move(projected));
    return {};
}

std::uint64_t subdivision_elements(const Mesh& mesh, std::uint64_t levels) {
    // Per level: V' = V + E + F with E at most C, and C' = 4C.
    double v = static_cast<double>(mesh.positions.size()), c = 0, f = static_cast<double>(mesh.faces.size());
    for (const auto& face : mesh.faces) c += static_cast<double>(face.size());
    for (std::uint64_t i = 0; i < levels && v + c < 1e18; ++i) {
        v += c + f;
        f = c;
        c *= 4;
    }
    const double total = v + c;
    // A double this large may not fit 64 bits, so it is cut to the maximum before the conversion.
    return total >= 1.8e19 ? ~std::uint64_t{0} : static_cast<std::uint64_t>(total);
}

namespace subdivision {

void RowBuilder::grow() {
    const std::size_t size = keys_.empty() ? 64 : keys_.size() * 2;
    std::vector<std::uint32_t> old_used = std::move(used_);
    std::vector<std::uint32_t> old_keys = std::move(keys_);
    std::vector<float> old_weights = std::move(weights_);
    keys_.assign(size, empty_key);
    weights_.assign(size, 0.0f);
    used_.clear();
    for (std::uint32_t slot : old_used) {
        // The mask changes with the size, so each key has to be placed anew. Going through the
        // used slots keeps their first-use order and skips the free ones.
        const std::uint32_t mask = static_cast<std::uint32_t>(size - 1);
        std::uint32_t i = hash_column(old_keys[slot]) & mask;
        while (keys_[i] != empty_key) i = (i + 1) & mask;
        keys_[i] = old_keys[slot];
        weights_[i] = old_weights[slot];
        used_.push_back(i);
    }
}

void RowBuilder::add(std::uint32_t column, float weight) {
    // Keeps the table at most half full, so the probe below always ends at the column or a free
    // slot. The first table of 64 slots takes 32 columns.
    if ((used_.size() + 1) * 2 > keys_.size()) grow();
    const auto mask = static_cast<std::uint32_t>(keys_.size() - 1);
    std::uint32_t i = hash_column(column) & mask;
    while (keys_[i] != empty_key && keys_[i] != column) i = (i + 1) & mask;
    if (keys_[i] == empty_key) {
        keys_[i] = column;
        // drain leaves old weights behind in freed slots, so a new column has to start from zero.
        weights_[i] = 0.0f;
        used_.push_back(i);
    }
    weights_[i] += weight;
}

// Empties only the slots in use, so one builder serves many rows without clearing its whole table
// each time. Sorting by column makes the row's order independent of the hash and the table size.
Row RowBuilder::drain() {
    Row row;
    row.reserve(used_.size());
    for (std::uint32_t slot : used_) {
        row.emplace_back(keys_[slot], weights_[slot]);
        keys_[slot] = empty_key;
    }
    used_.clear();
    std::sort(row.begin(), row.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return row;
}

void accumulate(RowBuilder& row, std::uint32_t column, float weight) {
    row.add(column, weight);
}

Row drain_row(RowBuilder& row) {
    return row.drain();
}

Rows face_point_stencils(const halfedge::PolyMesh& mesh) {
    Rows rows(mesh.face_count());
    for (std::uint32_t f = 0; f < mesh.face_count(); ++f) {
        auto& row = rows[f];
        mesh.for_each_corner(f, [&](std::uint32_t v) { row.emplace_back(v, 0.0f); });
        // A face point is the plain average of the corners: 0.25 each in a quad. The lower bound
        // of 1 keeps an empty row from dividing by zero.
        const float w = 1.0f / count_weight(std::max<std::size_t>(row.size(), 1));
        for (auto& pair : row) pair.second = w;
    }
    return rows;
}

Rows edge_point_stencils(const halfedge::PolyMesh& mesh, const Rows& face_rows) {
    Rows rows(mesh.edge_count());
    RowBuilder r;
    for (std::uint32_t e = 0; e < mesh.edge_count(); ++e) {
        // Edge e owns half-edges 2e and 2e + 1, which point at its two ends.
        const std::uint32_t a = mesh.to_vertex(2 * e), b = mesh.to_vertex(2 * e + 1);
        if (mesh.is_boundary_edge(e)) {
            accumulate(r, a, 0.5f);
            accumulate(r, b, 0.5f);
        } else {
            // The average of both ends and both face points. Between two quads each end gets 0.25
            // + 2 * 0.0625 = 0.375 and the other four corners 0.0625 each, because the builder
            // merges repeated columns.
            accumulate(r, a, 0.25f);
            accumulate(r, b, 0.25f);
            for (std::uint32_t f : {mesh.face(2 * e), mesh.face(2 * e + 1)})
                if (f < face_rows.size())
                    for (const auto& [c, w] : face_rows[f]) accumulate(r, c, w * 0.25f);
        }
        rows[e] = drain_row(r);
    }
    return rows;
}

Rows vertex_point_stencils(const halfedge::PolyMesh& mesh, const Rows& face_rows, const Rows& edge_rows) {
    Rows rows(mesh.vertex_count());
    RowBuilder r;
    for (std::uint32_t v = 0; v < mesh.vertex_count(); ++v) {
        bool boundary = false;
        std::uint64_t n = 0;
        mesh.for_each_outgoing(v, [&](std::uint32_t h) {
            ++n;
            boundary = boundary || mesh.is_boundary_edge(h >> 1);
        });
        if (n == 0) {
            // A vertex no face uses stays where it is, as the refinement leaves it.
            rows[v] = {{v, 1.0f}};
            continue;
        }
        if (boundary) {
            accumulate(r, v, 1.0f);
            // A border vertex becomes the average of itself and the midpoints of its border edges.
            // With two such edges k is 3, so the vertex keeps 2/3 and each border neighbour gets
            // 1/6.
            float k = 1.0f;
            mesh.for_each_outgoing(v, [&](std::uint32_t h) {
                if (!mesh.is_boundary_edge(h >> 1)) return;
                k += 1.0f;
                for (const auto& [c, w] : edge_rows[h >> 1]) accumulate(r, c, w);
            });
            rows[v] = drain_row(r);
            for (auto& pair : rows[v]) pair.second /= k;
            continue;
        }
        const float nf = count_weight(n);
        const float inv2 = 1.0f / (nf * nf);
        // The rest is shared by the n face points and n neighbours at 1 / n^2 each, so the row
        // sums to 1. For valence 4 among quads, expanding the face points gives 9/16 for the
        // vertex, 3/32 for each neighbour and 1/64 for each diagonal.
        accumulate(r, v, (nf - 2.0f) / nf);
        mesh.for_each_outgoing(v, [&](std::uint32_t h) {
            const std::uint32_t f = mesh.face(h);
            if (f != halfedge::none && f < face_rows.size())
                for (const auto& [c, w] : face_rows[f]) accumulate(r, c, w * inv2);
        });
        mesh.for_each_outgoing(v, [&](std::uint32_t h) { accumulate(r, mesh.to_vertex(h), inv2); });
        rows[v] = drain_row(r);
    }
    return rows;
}

// limit_position as rows, to be applied to the vertices of the mesh as it stands. Vertices that
// project_to_limit skips get a weight of 1 on themselves.
Rows limit_stencil(const halfedge::PolyMesh& mesh) {
    Rows rows(mesh.vertex_count());
    RowBuilder r;
    for (std::uint32_t v = 0; v < mesh.vertex_count(); ++v) {
        const std::uint32_t out = mesh.outgoing(v);
        if (out == halfedge::none || mesh.face(out) == halfedge::none) {
            rows[v] = {{v, 1.0f}};
            continue;
        }
        const float n = count_weight(mesh.valence(v));
        const float d = (5.0f + n) * n;
        accumulate(r, v, n * n / d);
        mesh.for_each_outgoing(v, [&](std::uint32_t h) { accumulate(r, mesh.to_vertex(h), 4.0f / d); });
        mesh.for_each_outgoing(v, [&](std::uint32_t h) {
            if (mesh.face(h) != halfedge::none) accumulate(r, diagonal_from(mesh, h, v), 1.0f / d);
        });
        rows[v] = drain_row(r);
    }
    return rows;
}

// A sparse matrix product: the result applies inner first, then outer. An outer weight of 0.5 on
// column 7, whose inner row is 0.25 of vertex 1 and 0.75 of vertex 2, adds 0.125 and 0.375.
// Columns beyond inner are dropped.
Rows compose(const Rows& outer, const Rows& inner) {
    Rows rows(outer.size());
    RowBuilder r;
    for (std::size_t i = 0; i < outer.size(); ++i) {
        for (const auto& [c, w] : outer[i]) {
            if (c >= inner.size()) continue;
            for (const auto& [c2, w2] : inner[c]) accumulate(r, c2, w2 * w);
        }
        rows[i] = drain_row(r);
    }
    return rows;
}

// Traces each refined face to its cage face through its face point, numbered base plus the old
// face's index. For a cube base is 8 + 12 = 20, so a child with corner 22 came from face 2, and
// previous turns that into the cage face. A child without such a corner keeps source 0.
std::vector<std::uint32_t> child_provenance(const halfedge::PolyMesh& refined, std::uint32_t base,
                                            const std::vector<std::uint32_t>& previous) {
    std::vector<std::uint32_t> sources(refined.face_count(), 0);
    for (std::uint32_t f = 0; f < refined.face_count(); ++f) {
        bool found = false;
        refined.for_each_corner(f, [&](std::uint32_t v) {
            if (found || v < base) return;
            found = true;
            if (v - base < previous.size()) sources[f] = previous[v - base];
        });
    }
    return sources;
}

std::expected<SubdivisionOperator, Error> SubdivisionOperator::build(const Mesh& cage,
                                                                     const std::vector<Entry>& entries,
                                                                     unsigned modifier_count,
                                                                     std::uint64_t budget) {
    SubdivisionOperator op;
    op.cage_vertex_count = cage.positions.size();
    op.modifier_count = modifier_count;
    std::uint64_t total_levels = 0;
    for (const auto& entry : entries) total_levels += entry.levels;
    // Without any level the operator is the identity. It returns before to_poly, so a cage that is
    // not manifold is accepted here, and limit projection has no effect.
    if (total_levels == 0) {
        op.rows.resize(cage.positions.size());
        for (std::size_t i = 0; i < op.rows.size(); ++i) op.rows[i] = {{saturate_u32(i), 1.0f}};
        op.linear_rows = op.rows;
        op.faces = cage.faces;
        op.face_sources.resize(cage.faces.size());
        for (std::size_t f = 0; f < cage.faces.size(); ++f) op.face_sources[f] = saturate_u32(f);
        return op;
    }
    // Checked on the bound for all entries together before any rows are built. The error reports
    // the summed levels as one subdivision, with the last entry's limit choice.
    if (const auto elements = subdivision_elements(cage, total_levels); !fits(elements, budget)) {
        const LimitSurface limit = entries.empty() ? LimitSurface::Project : entries.back().limit;
        return std::unexpected(Error::over_budget(
            Modifier{Modifier::Subdivision{saturate_u32(total_levels), limit}}, elements, budget));
    }
    auto poly = to_poly(cage);
    if (!poly) return std::unexpected(poly.error());
    halfedge::PolyMesh& mesh = *poly;

    op.rows.resize(cage.positions.size());
    for (std::size_t i = 0; i < op.rows.size(); ++i) op.rows[i] = {{saturate_u32(i), 1.0f}};
    op.linear_rows = op.rows;
    op.face_sources.resize(cage.faces.size());
    for (std::size_t f = 0; f < cage.faces.size(); ++f) op.face_sources[f] = saturate_u32(f);

    for (const auto& entry : entries) {
        // An entry without levels is skipped whole, including its projection.
        if (entry.levels == 0) continue;
        for (std::uint32_t level = 0; level < entry.levels; ++level) {
            // All three stencils read the connectivity before refine. Edge rows need the face rows
            // and vertex rows need both, which fixes this order.
            Rows face_rows = face_point_stencils(mesh);
            Rows edge_rows = edge_point_stencils(mesh, face_rows);
            Rows level_rows = vertex_point_stencils(mesh, face_rows, edge_rows);
            Rows linear_level(mesh.vertex_count());
            // The linear variant leaves old vertices in place and puts edge points at the
            // midpoints, so it follows the cage's flat shape without smoothing.
            for (std::uint32_t v = 0; v < mesh.vertex_count(); ++v) linear_level[v] = {{v, 1.0f}};
            for (std::uint32_t e = 0; e < mesh.edge_count(); ++e)
                linear_level.push_back({{mesh.to_vertex(2 * e), 0.5f}, {mesh.to_vertex(2 * e + 1), 0.5f}});
            level_rows.reserve(level_rows.size() + edge_rows.size() + face_rows.size());
            std::move(edge_rows.begin(), edge_rows.end(), std::back_inserter(level_rows));
            // Copies the face rows, so it has to come before the move into level_rows below.
            linear_level.insert(linear_level.end(), face_rows.begin(), face_rows.end());
            std::move(face_rows.begin(), face_rows.end(), std::back_inserter(level_rows));
            // The new level's columns are the previous level's vertices; composing replaces them
            // with cage vertices, so the rows stay relative to the cage at every level.
            op.rows = compose(level_rows, op.rows);
            op.linear_rows = compose(linear_level, op.linear_rows);
            // Taken before refine, which changes both counts.
            const std::uint32_t base = saturate_u32(std::uint64_t{mesh.vertex_count()} + mesh.edge_count());
            if (auto refined = mesh.refine(); !refined) return std::unexpected(topology(refined.error()));
            op.face_sources = child_provenance(mesh, base, op.face_sources);
        }
        // Runs once after the entry's last level, so a following entry refines the projected
        // surface. linear_rows stays unprojected.
        if (entry.limit == LimitSurface::Project) {
            op.rows = compose(limit_stencil(mesh), op.rows);
            if (auto projected = project_to_limit(mesh); !projected) return std::unexpected(projected.error());
        }
    }
    auto final_mesh = from_poly(mesh);
    if (!final_mesh) return std::unexpected(final_mesh.error());
    // Only the connectivity is taken from the refined mesh; positions come from apply.
    op.faces = std::move(final_mesh->faces);
    return op;
}

// Each output vertex is the weighted sum of the given positions, so a moved cage with the same
// topology needs no new build. Cage vertices beyond the end of the list add nothing to the sum.
std::vector<Vec3> SubdivisionOperator::apply(const std::vector<Vec3>& positions) const {
    std::vector<Vec3> out(rows.size());
    const std::size_t n = positions.size();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Three named sums stay in registers; summed through an array indexed in a loop, each
        // step waited on a store and a reload.
        float x = 0, y = 0, z = 0;
        for (const auto& [c, w] : rows[i]) {
            if (c >= n) continue;
            const Vec3& p = positions[c];
            x = std::fma(w, p[0], x);
            y = std::fma(w, p[1], y);
            z = std::fma(w, p[2], z);
        }
        out[i] = {x, y, z};
    }
    return out;
}

} // namespace subdivision

} // namespace game_mesh::evaluator
