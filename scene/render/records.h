// Packing of the per-draw uniform records the shaders read (std140 layouts of 272, 304, 160 and 128
// bytes), one record per draw at the store's stride, everything else zero.
#pragma once

#include "scene/render/draw.h"

#include <cstdint>
#include <span>
#include <vector>

namespace scene_render::renderer {

inline constexpr std::size_t scene_record_size = 272;
inline constexpr std::size_t toon_record_size = 304;
inline constexpr std::size_t outline_record_size = 160;
inline constexpr std::size_t shadow_record_size = 128;

// The record size rounded up to a whole multiple of the uniform offset alignment.
[[nodiscard]] std::size_t record_stride(std::size_t record_size, std::uint32_t alignment);

// The frame's light direction of unit length; a zero (or non-finite) length falls back to (0, 0, -1).
[[nodiscard]] mesh::Vec3 unit_light_direction(const mesh::Vec3& direction);
// True when the model's upper-left 3 x 3 part has a negative determinant.
[[nodiscard]] bool is_mirrored(const matrix4::Matrix4& model);
// Alpha below 1; an alpha that is not a number counts as opaque.
[[nodiscard]] bool is_transparent(const draw::Material& material);

// What every record of a frame shares.
struct FrameValues {
    const draw::FrameSettings& settings;
    mesh::Vec3 light_direction; // of unit length
    matrix4::Matrix4 light_view_projection;
};

// Records of the first min(n, 512) draws, `stride` bytes apart.
[[nodiscard]] std::vector<std::uint8_t>
scene_records(const FrameValues& frame, std::span<const draw::DrawCommand> draws, std::size_t stride);
[[nodiscard]] std::vector<std::uint8_t> toon_records(const FrameValues& frame, const draw::ToonSettings& toon,
                                                     std::span<const draw::DrawCommand> draws,
                                                     std::size_t stride);
[[nodiscard]] std::vector<std::uint8_t> shadow_records(const matrix4::Matrix4& light_view_projection,
                                                       std::span<const draw::DrawCommand> draws,
                                                       std::size_t stride);
[[nodiscard]] std::vector<std::uint8_t> outline_records(const matrix4::Matrix4& view_projection,
                                                        std::span<const draw::DrawCommand> draws,
                                                        const mesh::Vec3& outline_color, float outline_width,
                                                        std::size_t stride);

} // namespace scene_render::renderer
