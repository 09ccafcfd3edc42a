/*
 * Runs a mesh through the leading modifiers of a stack, up to the requested stage, feeding each
 * one the result of the one before. The size of each result is worked out first, and one that
 * exceeds the budget becomes an error instead of being built. Some kinds of error only stop the
 * run: the caller gets the mesh made so far, the error, and the modifiers still to be applied.
 * Other errors are returned in place of a result. Masking and hole filling are implemented here,
 * while the remaining modifiers are called from elsewhere.
 */
#include "mesh/evaluator/evaluate.h"

#include <unordered_map>
#include <unordered_set>

#include "mesh/evaluator/bevel.h"
#include "mesh/evaluator/modifiers.h"
#include "mesh/evaluator/subdivision.h"

namespace game_mesh::evaluator {

namespace {

// Errors of these kinds leave the modifier pending; with the others the whole evaluation fails.
bool defers(Error::Kind kind) {
    return kind == Error::Kind::Unsupported || kind == Error::Kind::MixedBevelEdges ||
           kind == Error::Kind::DegenerateCorner || kind == Error::Kind::OverBudget;
}

// One overload for each modifier kind, chosen by std::visit, so a new kind needs an overload here
// and in Size before this compiles. The mesh is only referenced and must outlive the call.
struct Step {
    const Mesh& mesh;

    std::expected<Mesh, Error> operator()(const Modifier::Subdivision& m) const {
        // Zero levels returns a plain copy and skips the conversion, which could fail.
        if (m.levels == 0) return mesh;
        auto poly = to_poly(mesh);
        if (!poly) return std::unexpected(poly.error());
        if (auto r = poly->subdivide(m.levels); !r) return std::unexpected(Error::topology_error(r.error().debug_text()));
        if (m.limit_surface == LimitSurface::Project)
            if (auto r = project_to_limit(*poly); !r) return std::unexpected(r.error());
        return from_poly(*poly);
    }
    std::expected<Mesh, Error> operator()(const Modifier::Mirror& m) const { return mirror(mesh, m.axis).first; }
    std::expected<Mesh, Error> operator()(const Modifier::Bevel& m) const {
        return bevel::bevel(mesh, m.width, m.segments);
    }
    std::expected<Mesh, Error> operator()(const Modifier::Solidify& m) const {
        return solidify(mesh, m.thickness).first;
    }
    std::expected<Mesh, Error> operator()(const Modifier::Array& m) const {
        return array(mesh, m.count, m.offset).first;
    }
    std::expected<Mesh, Error> operator()(const Modifier::Mask& m) const { return apply_mask(mesh, m.weights, m.invert); }
    std::expected<Mesh, Error> operator()(const Modifier::FillHoles&) const { return fill_holes(mesh); }
};

} // namespace

std::uint64_t output_elements(const Mesh& mesh, const Modifier& modifier, std::uint64_t budget) {
    // c is what remains after the vertices, the face corners. A cube with 8 vertices and 24
    // corners has 32 elements in all.
    const std::uint64_t v = mesh.positions.size(), all = element_count(mesh), c = all - v;
    struct Size {
        const Mesh& mesh;
        std::uint64_t v, c, all, budget;
        std::uint64_t operator()(const Modifier::Subdivision& m) const {
            return m.levels == 0 ? all : subdivision_elements(mesh, m.levels);
        }
        std::uint64_t operator()(const Modifier::Mirror&) const { return 2 * all; }
        std::uint64_t operator()(const Modifier::Bevel& m) const { return bevel::bevel_elements(mesh, m.segments); }
        // Counting the border takes a pass over the edges: only when the most it could be does not
        // fit and the two shells alone do.
        std::uint64_t operator()(const Modifier::Solidify&) const {
            // For a cube the upper bound is 64 + 96 = 160. With a budget of 100 the bound is too
            // large but the shells' 64 fit, so the border is counted; with 50 the shells alone are
            // enough to refuse, and 64 is returned though it is no upper bound.
            if (fits(2 * all + 4 * c, budget)) return 2 * all + 4 * c;
            return fits(2 * all, budget) ? solidify_elements(mesh) : 2 * all;
        }
        std::uint64_t operator()(const Modifier::Array& m) const { return array_elements(mesh, m.count); }
        std::uint64_t operator()(const Modifier::Mask&) const { return all; }
        // Each hole's face has one corner per border edge, and a border edge is a corner's.
        std::uint64_t operator()(const Modifier::FillHoles&) const { return v + 2 * c; }
    };
    return std::visit(Size{mesh, v, c, all, budget}, modifier.kind);
}

std::expected<EvaluationOutput, Error> evaluate(const Mesh& mesh, const Stack& modifiers, EvaluationStage stage) {
    return evaluate(mesh, modifiers, stage, scene_budget);
}

std::expected<EvaluationOutput, Error> evaluate(const Mesh& mesh, const Stack& modifiers, EvaluationStage stage,
                                                std::uint64_t budget) {
    // Stops at the first modifier past the stage, so a later one with an earlier stage also stays
    // pending and the stack's order is kept.
    std::size_t n = 0;
    while (n < modifiers.size() && modifiers[n].second <= stage) ++n;
    EvaluationOutput out;
    out.mesh = mesh;
    for (std::size_t i = 0; i < n; ++i) {
        const Modifier& modifier = modifiers[i].first;
        // Refused from its size before any of it is made; a subdivision of 0 levels makes nothing.
        const auto* s = std::get_if<Modifier::Subdivision>(&modifier.kind);
        std::expected<Mesh, Error> next;
        if (const auto makes = output_elements(out.mesh, modifier, budget); !(s && s->levels == 0) && !fits(makes, budget))
            next = std::unexpected(Error::over_budget(modifier, makes, budget));
        else
            next = std::visit(Step{out.mesh}, modifier.kind);
        if (!next) {
            if (!defers(next.error().kind)) return std::unexpected(next.error());
            // Starts with the modifier that failed and runs to the end of the stack; out.mesh
            // still holds the result of the steps before it.
            out.pending.assign(modifiers.begin() + static_cast<std::ptrdiff_t>(i), modifiers.end());
            out.deferred = std::move(next.error());
            return out;
        }
        out.mesh = std::move(*next);
    }
    out.pending.assign(modifiers.begin() + static_cast<std::ptrdiff_t>(n), modifiers.end());
    return out;
}

Mesh apply_mask(const Mesh& mesh, const std::vector<float>& weights, bool invert) {
    // A vertex with no weight counts as unselected, and so does one at exactly 0.5.
    auto selected = [&](std::uint32_t v) { return v < weights.size() && weights[v] > 0.5f; };
    Mesh out;
    std::unordered_map<std::uint32_t, std::uint32_t> renumbered;
    for (const auto& face : mesh.faces) {
        // A face stays only if all its corners are selected, or none of them when inverted. A
        // partly selected face is dropped either way: with weights {1, 1, 1, 0}, triangle 1 2 3
        // goes in both modes.
        bool keep = true;
        for (std::uint32_t v : face) {
            if (!invert && !selected(v)) keep = false;
            if (invert && selected(v)) keep = false;
        }
        if (!keep) continue;
        Face kept;
        bool inside = true;
        for (std::uint32_t v : face) {
            if (v >= mesh.positions.size()) {
                inside = false;
                break;
            }
            // Vertices are numbered by first use in a kept face, so those no such face uses are
            // left out.
            auto [it, added] = renumbered.emplace(v, saturate_u32(out.positions.size()));
            if (added) out.positions.push_back(mesh.positions[v]);
            kept.push_back(it->second);
        }
        if (inside) out.faces.push_back(std::move(kept));
    }
    return out;
}

Mesh fill_holes(const Mesh& mesh) {
    auto key = [](std::uint32_t a, std::uint32_t b) { return (std::uint64_t{a} << 32) | b; };
    std::unordered_set<std::uint64_t> directed;
    for (const auto& face : mesh.faces)
        for (std::size_t i = 0; i < face.size(); ++i) directed.insert(key(face[i], face[(i + 1) % face.size()]));
    std::unordered_map<std::uint32_t, std::uint32_t> link;
    std::vector<std::uint32_t> starts;
    for (const auto& face : mesh.faces)
        for (std::size_t i = 0; i < face.size(); ++i) {
            const std::uint32_t a = face[i], b = face[(i + 1) % face.size()];
            // An edge whose reverse occurs in no face lies on a border.
            if (directed.count(key(b, a))) continue;
            // Each vertex keeps only its first outgoing border edge. The separate list of starts
            // fixes the order of the new faces, which iterating the hash map would not.
            if (link.emplace(a, b).second) starts.push_back(a);
        }
    Mesh out = mesh;
    std::unordered_set<std::uint32_t> visited;
    for (std::uint32_t start : starts) {
        if (visited.count(start)) continue;
        std::vector<std::uint32_t> chain;
        std::uint32_t current = start;
        for (;;) {
            if (!visited.insert(current).second) break;
            chain.push_back(current);
            const auto next = link.find(current);
            if (next == link.end()) break;
            current = next->second;
            if (current == start) break;
        }
        // The chain follows the direction of the existing faces, so it is reversed to give the new
        // face matching winding. A lone triangle 0 1 2 is all border and gains the face 2 1 0.
        // Chains of fewer than three vertices enclose nothing.
        if (chain.size() > 2) out.faces.emplace_back(chain.rbegin(), chain.rend());
    }
    return out;
}

} // namespace game_mesh::evaluator
