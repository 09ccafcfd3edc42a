// From evaluated scene objects to render meshes, one per material slot, and PNG textures decoded for
// upload.
#pragma once

#include "mesh/document.h"
#include "mesh/evaluator/types.h"
#include "mesh/loading/loaded.h"
#include "scene/render/mesh.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace scene_render::mesh_format {

// One object's geometry for one material slot.
struct SlotMesh {
    mesh::CpuMesh mesh;
    std::optional<std::string> material; // the slot's or the object's material name
};

// One slot mesh per material slot that has faces, in slot order; an object without slots gives one
// over all its faces (possibly none) named after the object's material.
[[nodiscard]] std::vector<SlotMesh> object_meshes(const game_mesh::loader::LoadedObject& object);
// The chosen faces, corners split with the given per-corner UVs (or UVs projected from the positions).
[[nodiscard]] mesh::CpuMesh
slot_mesh(const game_mesh::loader::LoadedObject& object, std::span<const std::size_t> corner_offsets,
          std::span<const std::size_t> faces, float smoothing_angle, float uv_box_scale,
          std::optional<std::span<const std::array<float, 2>>> uvs, std::uint32_t shading);
// Vertex i from position, normal and UV i; triangles naming a vertex past those are dropped.
[[nodiscard]] mesh::CpuMesh interleave(const game_mesh::evaluator::EvaluatedMesh& render_mesh);

struct DecodedTexture {
    std::vector<std::uint8_t> pixels; // RGBA8, rows top to bottom
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
// Images past this many pixels are refused before anything is allocated (64 MiB of RGBA).
inline constexpr std::uint64_t png_pixel_budget = std::uint64_t{1} << 24;
// Palette, low-depth grey and transparency expanded, 16-bit channels stripped to 8, then RGBA. Also
// refuses a side past `max_side` (the device's largest texture).
[[nodiscard]] std::expected<DecodedTexture, std::string> decode_png(std::span<const std::uint8_t> bytes,
                                                                    std::uint32_t max_side = 16384);

// The texture path of the first material named `name`, when it has one.
[[nodiscard]] std::optional<std::string>
resolve_material_texture(std::span<const game_mesh::Material> materials, std::string_view name);

} // namespace scene_render::mesh_format
