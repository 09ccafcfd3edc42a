// The evaluator's value types: the polygon mesh that modifiers read and produce, the modifiers
// themselves, the result of evaluating a stack, provenance of duplicating modifiers, the render
// mesh, and the evaluator's errors with their display texts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "mesh/document.h"

namespace game_mesh::evaluator {

// Faces list vertex indices in counter-clockwise winding, any number of corners. Corner i of face
// f has the flattened index (corners of faces 0 .. f-1) + i.
struct Mesh {
    std::vector<Vec3> positions;
    std::vector<Face> faces;
    friend bool operator==(const Mesh&, const Mesh&) = default;
};

enum class LimitSurface { Project, Keep };
using Axis = game_mesh::Axis;

// The document's modifier records where the evaluator needs nothing more; subdivision adds how
// the limit surface is treated, and a mask holds the group's weights rather than its name.
struct Modifier {
    struct Subdivision {
        std::uint32_t levels = 0;
        LimitSurface limit_surface = LimitSurface::Project;
        friend bool operator==(const Subdivision&, const Subdivision&) = default;
    };
    using Mirror = ModifierSpec::Mirror;
    using Bevel = ModifierSpec::Bevel;
    using Solidify = ModifierSpec::Solidify;
    using Array = ModifierSpec::Array;
    struct Mask {
        std::vector<float> weights;
        bool invert = false;
        friend bool operator==(const Mask&, const Mask&) = default;
    };
    using FillHoles = ModifierSpec::FillHoles;
    std::variant<Subdivision, Mirror, Bevel, Solidify, Array, Mask, FillHoles> kind;

    // "Bevel { width: 0.1, segments: 2 }", "FillHoles".
    [[nodiscard]] std::string debug_text() const;
    friend bool operator==(const Modifier&, const Modifier&) = default;
};

using Stack = std::vector<std::pair<Modifier, EvaluationStage>>;

struct Error {
    enum class Kind {
        Unsupported,
        Topology,
        VertexOutOfRange,
        NonManifold,
        MixedBevelEdges,
        DegenerateCorner,
        // A modifier whose output would pass what is left of the scene's budget; deferred like
        // Unsupported.
        OverBudget,
    };
    Kind kind = Kind::Topology;
    std::optional<Modifier> modifier;  // Unsupported, OverBudget
    std::string topology;              // the half-edge mesh's own text
    std::size_t face = 0;
    std::uint32_t vertex = 0;
    std::uint64_t elements = 0;  // OverBudget: the vertices plus corners the modifier would make
    std::uint64_t budget = 0;    // OverBudget: the bytes that were left for it

    [[nodiscard]] static Error unsupported(Modifier m);
    [[nodiscard]] static Error topology_error(std::string text);
    [[nodiscard]] static Error vertex_out_of_range(std::size_t face, std::uint32_t vertex);
    [[nodiscard]] static Error non_manifold(std::size_t face);
    [[nodiscard]] static Error mixed_bevel_edges(std::uint32_t vertex);
    [[nodiscard]] static Error degenerate_corner(std::uint32_t vertex);
    [[nodiscard]] static Error over_budget(Modifier m, std::uint64_t elements, std::uint64_t budget);

    [[nodiscard]] std::string text() const;
    // OverBudget: "would need about 5.3 GiB, more than the 128 MiB a scene may hold".
    [[nodiscard]] std::string budget_text() const;
    friend bool operator==(const Error&, const Error&) = default;
};

struct EvaluationOutput {
    Mesh mesh;
    Stack pending;
    // Why the first pending entry was deferred, when a step refused it rather than the stage.
    std::optional<Error> deferred;
};

// One entry per output element: the input element it was made from.
struct ProvenanceMaps {
    std::vector<std::uint32_t> vertices;
    std::vector<std::uint32_t> corners;
    std::vector<std::uint32_t> faces;
};

struct EvaluatedMesh {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<std::array<float, 2>> uvs;
    std::vector<std::array<std::uint32_t, 3>> triangles;
};

// What a loaded scene holds for each vertex or face corner an evaluation makes, counted high: the
// mesh itself, its share of a subdivision operator's rows, and the normals, triangles and GPU
// copies the view draws it from.
inline constexpr std::uint64_t element_bytes = 160;
// The most the evaluated objects of one scene may hold together. Each modifier is checked before it
// runs, from the size of what it would make, against what the objects before it left.
inline constexpr std::uint64_t scene_budget = std::uint64_t{128} << 20;

// Vertices plus face corners.
[[nodiscard]] std::uint64_t element_count(std::size_t vertices, const std::vector<Face>& faces);
[[nodiscard]] inline std::uint64_t element_count(const Mesh& mesh) {
    return element_count(mesh.positions.size(), mesh.faces);
}
// "128 MiB", "5.3 GiB": a byte count as messages say it.
[[nodiscard]] std::string size_text(std::uint64_t bytes);
// Whether that many elements fit in `budget` bytes.
[[nodiscard]] inline bool fits(std::uint64_t elements, std::uint64_t budget) {
    return elements <= budget / element_bytes;
}
// What is left of `budget` once `elements` are held; 0 rather than less.
[[nodiscard]] inline std::uint64_t left_after(std::uint64_t budget, std::uint64_t elements) {
    return fits(elements, budget) ? budget - elements * element_bytes : 0;
}

// Saturating conversion of a count or index to u32.
[[nodiscard]] inline std::uint32_t saturate_u32(std::uint64_t n) {
    return n > 0xffffffffu ? 0xffffffffu : static_cast<std::uint32_t>(n);
}
// Counts that become weights: above 65535 counts as 65535.
[[nodiscard]] inline float count_weight(std::uint64_t n) {
    return static_cast<float>(n > 65535 ? 65535 : n);
}

} // namespace game_mesh::evaluator
