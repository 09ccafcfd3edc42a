// Geometry from binary glTF (.glb) through tinygltf: each triangle primitive's positions (turned
// from Y-up to Z-up), its index triples, its first texture-coordinate set per face corner, its
// skin weights and material name.
// tinygltf parses the container; every accessor is checked here against its buffer view and
// buffer before a byte of it is read, and no external file or image is ever loaded.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "mesh/document.h"

namespace tinygltf {
class Model;
struct Primitive;
} // namespace tinygltf

namespace game_mesh::glb {

class GlbError {
  public:
    // "failed to read GLB: {}" with the glTF reader's message.
    struct Import {
        std::string message;
    };
    // "primitive uses unsupported mode {}; only triangle meshes are supported"
    struct UnsupportedMode {
        int mode = 0;
    };
    // "mesh primitive on node `{}` has no POSITION attribute"
    struct MissingPositions {
        std::string mesh;
    };
    // "mesh primitive on node `{}` has an unreadable index accessor"
    struct BadIndices {
        std::string mesh;
    };
    // "mesh primitive on node `{}` references vertex index {}, but it has {} vertices"
    struct IndexOutOfRange {
        std::string mesh;
        std::uint32_t index = 0;
        std::size_t vertex_count = 0;
    };
    using Kind = std::variant<Import, UnsupportedMode, MissingPositions, BadIndices, IndexOutOfRange>;

    GlbError(Kind kind) : kind_(std::move(kind)) {}
    [[nodiscard]] const Kind& kind() const { return kind_; }
    [[nodiscard]] std::string to_string() const;

  private:
    Kind kind_;
};

// "Points", "Lines", "LineLoop", "LineStrip", "Triangles", "TriangleStrip", "TriangleFan".
[[nodiscard]] std::string mode_name(int mode);

struct PrimitiveGeometry {
    std::vector<Vec3> positions;
    std::vector<Face> faces;
    // One pair per face corner; empty without TEXCOORD_0.
    std::vector<std::array<float, 2>> uvs;
    // One entry per position from JOINTS_0 and WEIGHTS_0; empty when no vertex has an influence.
    std::vector<VertexWeights> weights;
    std::optional<std::string> material;
};

// (x, y, z) of Y-up glTF to (x, -z, y).
[[nodiscard]] Vec3 convert_point(const Vec3& p);
// A glTF quaternion (x, y, z, w) to a rotor of the Z-up document; a zero quaternion gives the identity.
[[nodiscard]] Rotor convert_rotation(float x, float y, float z, float w);
// The coordinate at each corner's vertex, (0, 0) past the end of the list.
[[nodiscard]] std::vector<std::array<float, 2>>
per_corner_uvs(const std::vector<Face>& faces,
               const std::vector<std::array<float, 2>>& coords);

[[nodiscard]] std::expected<PrimitiveGeometry, GlbError> read_primitive(const tinygltf::Primitive& primitive,
                                                                        std::string_view mesh_label,
                                                                        const tinygltf::Model& model);

// What Document::mesh_geometry_from_glb returns.
[[nodiscard]] std::expected<GlbGeometry, GlbError> geometry_from_glb(std::string_view bytes);

} // namespace game_mesh::glb
