// Format facts and the limits tables.
#include "platform/gpu/types.h"

#include "platform/gpu/detail.h"

#include <fmt/format.h>

#include <utility>

namespace gpu {

bool is_srgb(TextureFormat format) {
    return format == TextureFormat::Rgba8UnormSrgb || format == TextureFormat::Bgra8UnormSrgb;
}

bool is_bgra(TextureFormat format) {
    return format == TextureFormat::Bgra8Unorm || format == TextureFormat::Bgra8UnormSrgb;
}

// Depth and stencil are answered separately: Stencil8 gives false here and Depth32Float gives
// false in has_stencil(), so no listed format reports both.
bool has_depth(TextureFormat format) {
    return format == TextureFormat::Depth32Float;
}

bool has_stencil(TextureFormat format) {
    return format == TextureFormat::Stencil8;
}

// Sizes are for one texel in a transfer, so the component types in gl_format() have to agree with
// them: Rgba16Float is four half floats of 2 bytes, hence 8. The switch has no default, and a new
// enumerator without a case would reach std::unreachable(), which is undefined behaviour.
std::uint32_t bytes_per_texel(TextureFormat format) {
    switch (format) {
    case TextureFormat::R8Unorm:
    case TextureFormat::Stencil8:
        return 1;
    case TextureFormat::Rgba8Unorm:
    case TextureFormat::Rgba8UnormSrgb:
    case TextureFormat::Bgra8Unorm:
    case TextureFormat::Bgra8UnormSrgb:
    case TextureFormat::Depth32Float:
        return 4;
    case TextureFormat::Rgba16Float:
        return 8;
    }
    std::unreachable();
}

bool is_four_channel_8bit(TextureFormat format) {
    switch (format) {
    case TextureFormat::Rgba8Unorm:
    case TextureFormat::Rgba8UnormSrgb:
    case TextureFormat::Bgra8Unorm:
    case TextureFormat::Bgra8UnormSrgb:
        return true;
    default:
        return false;
    }
}

void swap_red_blue(std::span<std::uint8_t> pixels) {
    // Comparing i + 4 with the size, rather than i with size - 4, keeps the unsigned arithmetic
    // from wrapping on spans shorter than 4. With 10 bytes, pixels at 0 and 4 are swapped and
    // bytes 8 and 9 stay as they are.
    for (std::size_t i = 0; i + 4 <= pixels.size(); i += 4)
        std::swap(pixels[i], pixels[i + 2]);
}

std::uint64_t padded_bytes_per_row(std::uint64_t width, std::uint32_t texel_bytes) {
    const std::uint64_t a = copy_bytes_per_row_alignment;
    // Integer division drops the remainder after a - 1 is added. A row of 100 texels of 4 bytes is
    // 400, (400 + 255) / 256 is 2, so 512 comes out; 64 such texels are exactly 256 and stay 256,
    // and a width of 0 gives 0.
    return (width * texel_bytes + a - 1) / a * a;
}

// Starts from a default Limits, so a field not assigned here keeps the zero of its initialiser. A
// limit added to the struct therefore reads as zero in this set until it gets a line.
Limits Limits::downlevel_webgl2() {
    Limits l;
    l.max_texture_dimension_1d = 2048;
    l.max_texture_dimension_2d = 2048;
    l.max_texture_dimension_3d = 256;
    l.max_texture_array_layers = 256;
    l.max_bind_groups = 4;
    l.max_bindings_per_bind_group = 1000;
    l.max_dynamic_uniform_buffers_per_pipeline_layout = 8;
    l.max_dynamic_storage_buffers_per_pipeline_layout = 0;
    l.max_sampled_textures_per_shader_stage = 16;
    l.max_samplers_per_shader_stage = 16;
    l.max_storage_buffers_per_shader_stage = 0;
    l.max_storage_textures_per_shader_stage = 0;
    l.max_uniform_buffers_per_shader_stage = 11;
    l.max_uniform_buffer_binding_size = 16384;
    l.max_storage_buffer_binding_size = 0;
    l.max_vertex_buffers = 8;
    // The 64-bit literal makes the shift a 64-bit one: 256 << 20 is 268435456 bytes, or 256 MiB.
    l.max_buffer_size = std::uint64_t{256} << 20;
    l.max_vertex_attributes = 16;
    l.max_vertex_buffer_array_stride = 255;
    l.max_inter_stage_shader_variables = 15;
    l.min_uniform_buffer_offset_alignment = 256;
    l.min_storage_buffer_offset_alignment = 256;
    l.max_color_attachments = 4;
    l.max_color_attachment_bytes_per_sample = 32;
    // No compute; the limits outside the standard set stay zero.
    l.max_non_sampler_bindings = 1'000'000;
    return l;
}

// Works on a copy, so neither operand changes. The other side's dimensions replace these even
// where they are smaller, and max_texture_array_layers stays as it is here.
Limits Limits::using_resolution(const Limits& other) const {
    Limits l = *this;
    l.max_texture_dimension_1d = other.max_texture_dimension_1d;
    l.max_texture_dimension_2d = other.max_texture_dimension_2d;
    l.max_texture_dimension_3d = other.max_texture_dimension_3d;
    return l;
}

namespace detail {

// Each entry gives the sized internal format, then the pixel format and component type used for
// transfers.
GlFormat gl_format(TextureFormat format) {
    switch (format) {
    case TextureFormat::R8Unorm:
        return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    case TextureFormat::Rgba8Unorm:
        return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case TextureFormat::Rgba8UnormSrgb:
        return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
    // GL has no BGRA storage: the texels are kept as RGBA and transfers swap through GL_BGRA, so
    // shaders and copies see exactly what a BGRA texture would give them.
    case TextureFormat::Bgra8Unorm:
        return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
    case TextureFormat::Bgra8UnormSrgb:
        return {GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE};
    case TextureFormat::Rgba16Float:
        return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
    case TextureFormat::Depth32Float:
        return {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT};
    case TextureFormat::Stencil8:
        return {GL_STENCIL_INDEX8, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE};
    }
    std::unreachable();
}

std::string gl_error_text(GLenum error) {
    switch (error) {
    case GL_INVALID_ENUM:
        return "invalid enum";
    case GL_INVALID_VALUE:
        return "invalid value";
    case GL_INVALID_OPERATION:
        return "invalid operation";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
        return "invalid framebuffer operation";
    case GL_OUT_OF_MEMORY:
        return "out of memory";
    default:
        // Unlisted codes are shown in hexadecimal, so 1283 reads "GL error 0x503".
        return fmt::format("GL error 0x{:x}", error);
    }
}

} // namespace detail
} // namespace gpu
