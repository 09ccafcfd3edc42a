// The geometry payload of `# Meshes` items and of the inline geometry of objects: the polygon
// cage, skin weights, vertex groups, per-corner UV layers, material slots and morph targets.
// Plain values: indices are kept as read and checked by the evaluator, not here.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "documents/shared_optional.h"
#include "documents/shared_vector.h"
#include "documents/sparse.h"
#include "mesh/face.h"
#include "mesh/stage.h"

namespace game_mesh {

namespace ply {
class PlyError;
}

// A list of a record, shared by the record's copies until one changes it (documents/shared_vector.h),
// and an optional name held the same way.
template <class T> using List = pellock::SharedVector<T>;
using Name = pellock::SharedOptional<std::string>;

// Parts of a record that most records leave empty, held out of line (documents/sparse.h).
template <class T> using Sparse = pellock::Sparse<T>;

struct CageMesh {
    List<Vec3> positions;
    // Each face lists its vertex indices in winding order.
    List<Face> faces;

    // Fan triangles (f0, fi, fi+1) of every face in order; faces under 3 corners give nothing.
    [[nodiscard]] std::vector<std::uint32_t> triangle_indices() const;
    // A whole PLY file in memory (ascii or binary_little_endian); see mesh/ply.h.
    [[nodiscard]] static std::expected<CageMesh, ply::PlyError> from_ply(std::string_view bytes);

    friend bool operator==(const CageMesh&, const CageMesh&) = default;
};

struct Influence {
    std::uint32_t joint = 0;
    float weight = 0;
    friend bool operator==(const Influence&, const Influence&) = default;
};

// Four influence slots; filled slots come first.
struct VertexWeights {
    std::array<std::optional<Influence>, 4> influences;
    friend bool operator==(const VertexWeights&, const VertexWeights&) = default;
};

struct GroupWeight {
    std::uint32_t vertex = 0;
    float weight = 0;
    friend bool operator==(const GroupWeight&, const GroupWeight&) = default;
};

struct VertexGroup {
    std::string name;
    std::vector<GroupWeight> weights;
    friend bool operator==(const VertexGroup&, const VertexGroup&) = default;
};

// One (u, v) pair per face corner, faces in order and corners in order.
struct UvLayer {
    std::string name;
    std::vector<std::array<float, 2>> coords;
    friend bool operator==(const UvLayer&, const UvLayer&) = default;
};

struct MorphDelta {
    std::uint32_t vertex = 0;
    Vec3 offset{};
    friend bool operator==(const MorphDelta&, const MorphDelta&) = default;
};

struct MorphTarget {
    std::string name;
    std::vector<MorphDelta> deltas;
    friend bool operator==(const MorphTarget&, const MorphTarget&) = default;
};

// Flat (0), Smooth (1), or SmoothAngle (2): smoothing limited to edges under `angle` degrees.
struct Shade {
    enum class Mode { Flat = 0, Smooth = 1, SmoothAngle = 2 };
    Mode mode = Mode::Flat;
    float angle = 0;

    [[nodiscard]] static Shade flat() { return {}; }
    [[nodiscard]] static Shade smooth() { return {Mode::Smooth, 0}; }
    [[nodiscard]] static Shade smooth_angle(float degrees) { return {Mode::SmoothAngle, degrees}; }
    friend bool operator==(const Shade& a, const Shade& b) {
        return a.mode == b.mode && (a.mode != Mode::SmoothAngle || a.angle == b.angle);
    }
};

// What a mesh carries besides its cage: an external geometry file, skin weights, vertex groups, UV
// layers, material slots and morph targets. Most meshes of a scene carry none of it.
struct MeshParts {
    // External geometry file (PLY or binary glTF), exclusive with inline positions and faces.
    Name geometry;
    // Entry i belongs to vertex i.
    List<VertexWeights> skin;
    List<VertexGroup> groups;
    List<UvLayer> uv_layers;
    // Material slot names; the slot index is the position in this list.
    List<std::string> slots;
    List<std::uint32_t> face_slots;
    List<MorphTarget> morph_targets;
    friend bool operator==(const MeshParts&, const MeshParts&) = default;
};

struct MeshData {
    CageMesh cage;
    // Held only by a mesh that carries any of them (see Sparse).
    Sparse<MeshParts> held_parts;
    Shade shade;

    [[nodiscard]] const MeshParts& parts() const { return held_parts.get(); }
    [[nodiscard]] MeshParts& edit_parts() { return held_parts.edit(); }

    friend bool operator==(const MeshData&, const MeshData&) = default;
};

// The built-in mesh of that exact name ("Cube"), or none.
[[nodiscard]] std::optional<MeshData> standard_mesh(std::string_view name);

} // namespace game_mesh
