// Plain values shared by the GPU interface: errors, formats, usage flags, extents, colours and the
// device limits table. Names follow the WebGPU model so that renderers read like WebGPU code.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

namespace gpu {

// Every fallible GPU call answers this; the message is complete text for a status line or stderr.
struct Error {
    std::string message{};
};

enum class TextureFormat : std::uint8_t {
    R8Unorm,
    Rgba8Unorm,
    Rgba8UnormSrgb,
    Bgra8Unorm,
    Bgra8UnormSrgb,
    Rgba16Float,
    Depth32Float,
    Stencil8,
};

[[nodiscard]] bool is_srgb(TextureFormat format);
[[nodiscard]] bool is_bgra(TextureFormat format);
[[nodiscard]] bool has_depth(TextureFormat format);
[[nodiscard]] bool has_stencil(TextureFormat format);
// Bytes of one texel as copies and queue writes lay it out.
[[nodiscard]] std::uint32_t bytes_per_texel(TextureFormat format);
// True for the formats with four 8-bit channels (the ones an RGBA8 image can be made from).
[[nodiscard]] bool is_four_channel_8bit(TextureFormat format);
// Exchanges the first and third byte of every 4-byte pixel (BGRA <-> RGBA); a trailing partial pixel
// is left alone.
void swap_red_blue(std::span<std::uint8_t> pixels);

// Texture-to-buffer and buffer-to-texture copies need rows padded to this many bytes.
inline constexpr std::uint32_t copy_bytes_per_row_alignment = 256;
// Row size of `width` texels of `bytes_per_texel` bytes, rounded up to the copy row alignment.
[[nodiscard]] std::uint64_t padded_bytes_per_row(std::uint64_t width, std::uint32_t bytes_per_texel);

// Usage flags; combine with |, test with contains(set, flag).
enum class BufferUsage : std::uint32_t {
    None = 0,
    MapRead = 1 << 0,
    MapWrite = 1 << 1,
    CopySrc = 1 << 2,
    CopyDst = 1 << 3,
    Index = 1 << 4,
    Vertex = 1 << 5,
    Uniform = 1 << 6,
};
enum class TextureUsage : std::uint32_t {
    None = 0,
    CopySrc = 1 << 0,
    CopyDst = 1 << 1,
    TextureBinding = 1 << 2,
    RenderAttachment = 1 << 4,
};
enum class ShaderStage : std::uint32_t { None = 0, Vertex = 1 << 0, Fragment = 1 << 1 };

// Flag enums opt in to | and contains() here.
template <class E> inline constexpr bool is_flag_enum = false;
template <> inline constexpr bool is_flag_enum<BufferUsage> = true;
template <> inline constexpr bool is_flag_enum<TextureUsage> = true;
template <> inline constexpr bool is_flag_enum<ShaderStage> = true;
template <class E>
concept FlagEnum = is_flag_enum<E>;
template <FlagEnum E> constexpr E operator|(E a, E b) {
    return static_cast<E>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
template <FlagEnum E> constexpr bool contains(E set, E flags) {
    return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(flags)) ==
           static_cast<std::uint32_t>(flags);
}

struct Extent3D {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t depth_or_array_layers = 1;
};
struct Origin3D {
    std::uint32_t x = 0, y = 0, z = 0;
};
struct Color {
    double r = 0, g = 0, b = 0, a = 1;
};

// The WebGPU limit names. Limits outside the standard set are zero, except max_non_sampler_bindings.
struct Limits {
    std::uint32_t max_texture_dimension_1d = 0, max_texture_dimension_2d = 0, max_texture_dimension_3d = 0;
    std::uint32_t max_texture_array_layers = 0, max_bind_groups = 0, max_bindings_per_bind_group = 0;
    std::uint32_t max_dynamic_uniform_buffers_per_pipeline_layout = 0;
    std::uint32_t max_dynamic_storage_buffers_per_pipeline_layout = 0;
    std::uint32_t max_sampled_textures_per_shader_stage = 0, max_samplers_per_shader_stage = 0;
    std::uint32_t max_storage_buffers_per_shader_stage = 0, max_storage_textures_per_shader_stage = 0;
    std::uint32_t max_uniform_buffers_per_shader_stage = 0, max_uniform_buffer_binding_size = 0;
    std::uint32_t max_storage_buffer_binding_size = 0, max_vertex_buffers = 0;
    std::uint64_t max_buffer_size = 0;
    std::uint32_t max_vertex_attributes = 0, max_vertex_buffer_array_stride = 0;
    std::uint32_t max_inter_stage_shader_variables = 0;
    std::uint32_t min_uniform_buffer_offset_alignment = 0, min_storage_buffer_offset_alignment = 0;
    std::uint32_t max_color_attachments = 0, max_color_attachment_bytes_per_sample = 0;
    std::uint32_t max_compute_workgroup_storage_size = 0, max_compute_invocations_per_workgroup = 0;
    std::uint32_t max_compute_workgroup_size_x = 0, max_compute_workgroup_size_y = 0;
    std::uint32_t max_compute_workgroup_size_z = 0, max_compute_workgroups_per_dimension = 0;
    // Outside the standard set.
    std::uint32_t max_immediate_size = 0, max_binding_array_elements_per_shader_stage = 0;
    std::uint32_t max_binding_array_sampler_elements_per_shader_stage = 0;
    std::uint32_t max_task_mesh_workgroups_per_dimension = 0, max_mesh_output_layers = 0;
    std::uint32_t max_acceleration_structures_per_shader_stage = 0, max_multiview_view_count = 0;
    std::uint32_t max_non_sampler_bindings = 0;

    // The conservative WebGL2-class set (texture dimensions 2048, 2048, 256).
    [[nodiscard]] static Limits downlevel_webgl2();
    // These limits with the three texture dimensions taken from `other` (an adapter's limits).
    [[nodiscard]] Limits using_resolution(const Limits& other) const;
    bool operator==(const Limits&) const = default;
};

} // namespace gpu
