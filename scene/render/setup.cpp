/*
 * Builds the GPU objects for drawing a scene, and the matrix that sees it from the light. Nothing
 * is kept between calls: each builder works on the device it is given and hands back either the
 * finished object or the error of the first step that failed. Within a builder the bind group
 * comes last, because it refers to the views, buffers and layouts made before it. The texture
 * formats tie functions together: scene_pipeline names the same depth and colour formats that
 * depth_view and scene_color create, so a change to one needs the other.
 */
#include "scene/render/setup.h"

#include "scene/render/records.h"

#include <algorithm>

namespace scene_render::renderer::setup {

namespace {

// Each side is raised to at least 1 because a texture cannot have an empty side: a window of 0 x
// 600 gets a 1 x 600 target.
Result<gpu::TextureView> target(const gpu::Device& device, const char* label, Size size,
                                gpu::TextureFormat format, gpu::TextureUsage usage) {
    auto texture = device.create_texture({.label = label,
                                          .size = {std::max(size.width, 1u), std::max(size.height, 1u), 1},
                                          .format = format,
                                          .usage = usage});
    if (!texture) return std::unexpected(texture.error());
    return texture->create_view();
}

} // namespace

Result<gpu::TextureView> depth_view(const gpu::Device& device, Size size) {
    return target(device, "depth", size, gpu::TextureFormat::Depth32Float,
                  gpu::TextureUsage::RenderAttachment);
}

Result<gpu::TextureView> scene_color(const gpu::Device& device, Size size) {
    // TextureBinding lets a later pass sample the result; the depth target lacks it and can be
    // used as an attachment only.
    return target(device, "scene_color", size, gpu::TextureFormat::Rgba16Float,
                  gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding);
}

Result<ShadowMap> shadow_map(const gpu::Device& device, const gpu::BindGroupLayout& shadow_map_layout) {
    auto view = target(device, "shadow_map", {2048, 2048}, gpu::TextureFormat::Depth32Float,
                       gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding);
    if (!view) return std::unexpected(view.error());
    // The compare function makes this a comparison sampler: a lookup tests a reference depth
    // against the stored ones (passing when less or equal), and linear filtering blends those
    // results, which softens shadow edges.
    const auto sampler = device.create_sampler({.label = "shadow_sampler",
                                                .mag_filter = gpu::FilterMode::Linear,
                                                .min_filter = gpu::FilterMode::Linear,
                                                .compare = gpu::CompareFunction::LessEqual});
    auto group = device.create_bind_group({.label = "shadow_map_bind_group",
                                           .layout = shadow_map_layout,
                                           .entries = {{0, *view}, {1, sampler}}});
    if (!group) return std::unexpected(group.error());
    // The moves come after the bind group is built, since building it still reads the view.
    return ShadowMap{std::move(*view), std::move(*group)};
}

Result<UniformStore> uniform_store(const gpu::Device& device, const std::string& label,
                                   std::size_t record_size, std::size_t record_count) {
    UniformStore store;
    // A dynamic offset must be a multiple of the device's alignment, so records are spaced by the
    // rounded-up size: 272 bytes at an alignment of 256 take 512, and record i starts at i * 512.
    store.record_stride = record_stride(record_size, device.limits().min_uniform_buffer_offset_alignment);
    auto buffer = device.create_buffer({.label = label,
                                        .size = record_count * store.record_stride,
                                        .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    if (!buffer) return std::unexpected(buffer.error());
    auto layout = device.create_bind_group_layout(
        {.label = label,
         .entries = {{.binding = 0,
                      .visibility = gpu::ShaderStage::Vertex | gpu::ShaderStage::Fragment,
                      .type = gpu::UniformBufferBinding{.has_dynamic_offset = true,
                                                        .min_binding_size = record_size}}}});
    if (!layout) return std::unexpected(layout.error());
    // The binding spans one record, not the whole buffer; the dynamic offset slides that window.
    // The last one still fits, as its offset plus record_size is at most record_count *
    // record_stride.
    auto group = device.create_bind_group(
        {.label = label, .layout = *layout, .entries = {{0, gpu::BufferBinding{*buffer, 0, record_size}}}});
    if (!group) return std::unexpected(group.error());
    store.buffer = std::move(*buffer);
    store.layout = std::move(*layout);
    store.bind_group = std::move(*group);
    return store;
}

Result<gpu::RenderPipeline> scene_pipeline(const gpu::Device& device, const gpu::PipelineLayout& layout,
                                           const gpu::ShaderModule& module, bool transparent, bool mirrored) {
    gpu::RenderPipelineDescriptor d;
    d.label = "scene_pipeline";
    d.layout = layout;
    d.vertex = {module, "vertex", {mesh::vertex_layout(), mesh::instance_layout()}};
    // A mirroring model matrix reverses the winding on screen, so the front face is swapped with
    // it; otherwise culling would drop the near faces and keep the far ones. Transparent surfaces
    // are not culled, so their back sides show through.
    d.primitive = {.front_face = mirrored ? gpu::FrontFace::Cw : gpu::FrontFace::Ccw,
                   .cull_mode = transparent ? gpu::CullMode::None : gpu::CullMode::Back};
    // Transparent draws are tested against depth but leave it unchanged, so one does not hide
    // another drawn later behind it.
    d.depth_stencil = gpu::DepthStencilState{.format = gpu::TextureFormat::Depth32Float,
                                             .depth_write_enabled = !transparent,
                                             .depth_compare = gpu::CompareFunction::Less};
    std::optional<gpu::BlendState> blend;
    if (transparent) blend = gpu::BlendState::alpha_blending();
    d.fragment =
        gpu::FragmentState{module, "fragment", {{.format = gpu::TextureFormat::Rgba16Float, .blend = blend}}};
    return device.create_render_pipeline(d);
}

Result<gpu::BindGroup> default_texture(const gpu::Device& device, const gpu::Queue& queue,
                                       const gpu::BindGroupLayout& material_texture_layout,
                                       const gpu::Sampler& material_sampler) {
    auto texture =
        device.create_texture({.label = "default_white_texture",
                               .size = {1, 1, 1},
                               .format = gpu::TextureFormat::Rgba8UnormSrgb,
                               .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst});
    if (!texture) return std::unexpected(texture.error());
    // Full white decodes from sRGB to 1 in linear, so multiplying a colour by this texel leaves it
    // unchanged.
    const std::array<std::uint8_t, 4> white{255, 255, 255, 255};
    if (auto written = queue.write_texture({.texture = *texture}, white, {.bytes_per_row = 4}, {1, 1, 1});
        !written)
        return std::unexpected(written.error());
    return device.create_bind_group({.label = "default_texture_bind_group",
                                     .layout = material_texture_layout,
                                     .entries = {{0, texture->create_view()}, {1, material_sampler}}});
}

matrix4::Matrix4 light_view_projection(const mesh::Vec3& focus, const mesh::Vec3& direction) {
    // Stepping 50 back against the light puts the focus near the middle of the 0.1 to 100 depth
    // range.
    const mesh::Vec3 eye{focus[0] - 50 * direction[0], focus[1] - 50 * direction[1],
                         focus[2] - 50 * direction[2]};
    // look_at needs an up vector that is not parallel to the view; within about 8 degrees of the y
    // axis, z takes over.
    const mesh::Vec3 up = std::abs(direction[1]) > 0.99f ? mesh::Vec3{0, 0, 1} : mesh::Vec3{0, 1, 0};
    const auto view = matrix4::Matrix4::look_at(eye, focus, up);
    constexpr float near = 0.1f, far = 100.0f;
    // Given by columns. The scale 0.025 is 1/40, so 40 units to a side reach the edge at 1. A
    // point at distance d has view z = -d and gets depth (d - near) / (far - near): 0 at 0.1 and 1
    // at 100. w stays 1, so there is no perspective.
    const auto projection = matrix4::Matrix4::from_columns({{{0.025f, 0, 0, 0},
                                                             {0, 0.025f, 0, 0},
                                                             {0, 0, 1 / (near - far), 0},
                                                             {0, 0, near / (near - far), 1}}});
    return projection * view;
}

} // namespace scene_render::renderer::setup
