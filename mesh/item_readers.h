// The readers of the lines inside `.mesh` items: a `# Meshes` body, one `@object` block, one
// animation clip, and the `# Textures` and `# Materials` lines. Each line carries its own
// number; the first bad line ends the read with a line error at that number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mesh/document.h"
#include "mesh/values.h"

namespace game_mesh::parser {

struct NumberedLine {
    std::string_view text;
    std::size_t line = 0;
};

// Lines numbered from 1, in order.
[[nodiscard]] std::vector<NumberedLine> number_lines(std::span<const std::string> lines);

[[nodiscard]] Result<MeshData> parse_mesh_block(std::span<const NumberedLine> lines);
[[nodiscard]] Result<Object> parse_object(std::string name, std::span<const NumberedLine> lines);
[[nodiscard]] Result<Animation> parse_clip(std::string name, std::span<const NumberedLine> lines);

[[nodiscard]] Result<Shade> parse_shade(std::size_t line, Args args);

struct SlotAssignment {
    std::size_t line = 0;
    std::uint32_t face = 0;
    std::uint32_t slot = 0;
};

// The face slot list: one entry per inline face, or, with outside geometry (a geometry file or a
// mesh reference), as long as the largest assigned face plus one.
[[nodiscard]] Result<std::vector<std::uint32_t>>
finalize_material_slots(std::span<const SlotAssignment> assignments, std::size_t face_count,
                        std::size_t slot_count, bool outside_geometry);

// Face slot lists sized from an `s` line with outside geometry stop here, so that one line
// cannot make the reader allocate without bound.
inline constexpr std::uint32_t max_outside_face_slots = 1u << 24;

namespace materials {
[[nodiscard]] Result<void> parse_textures(std::span<const NumberedLine> lines,
                                          std::vector<Texture>& textures);
[[nodiscard]] Result<void> parse_materials(std::span<const NumberedLine> lines,
                                           const std::vector<Texture>& textures,
                                           std::vector<Material>& materials);
} // namespace materials

} // namespace game_mesh::parser
