// The pieces a renderer is made of, each on its own: targets, the shadow map, uniform stores,
// pipelines, the default texture and the light's view-projection.
#pragma once

#include "scene/render/mesh.h"
#include "section_format/matrix4.h"

#include <cstdint>
#include <expected>
#include <string>

namespace scene_render::renderer {

struct Size {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    friend bool operator==(const Size&, const Size&) = default;
};

// A buffer of `record_count` records `record_stride` apart, selected per draw by dynamic offset.
struct UniformStore {
    gpu::Buffer buffer;
    gpu::BindGroupLayout layout;
    gpu::BindGroup bind_group;
    std::size_t record_stride = 0;
};

struct ShadowMap {
    gpu::TextureView view;
    gpu::BindGroup bind_group;
};

} // namespace scene_render::renderer

namespace scene_render::renderer::setup {

template <class T> using Result = std::expected<T, gpu::Error>;

// "depth" (Depth32Float) and "scene_color" (Rgba16Float) at the size, each side at least 1.
[[nodiscard]] Result<gpu::TextureView> depth_view(const gpu::Device& device, Size size);
[[nodiscard]] Result<gpu::TextureView> scene_color(const gpu::Device& device, Size size);
// The 2048 x 2048 "shadow_map" with "shadow_sampler" and "shadow_map_bind_group".
[[nodiscard]] Result<ShadowMap> shadow_map(const gpu::Device& device,
                                           const gpu::BindGroupLayout& shadow_map_layout);
// Buffer, layout and bind group all carry the label.
[[nodiscard]] Result<UniformStore> uniform_store(const gpu::Device& device, const std::string& label,
                                                 std::size_t record_size, std::size_t record_count);
// The scene-type pipelines (scene, transparent, toon and their mirrored variants).
[[nodiscard]] Result<gpu::RenderPipeline> scene_pipeline(const gpu::Device& device,
                                                         const gpu::PipelineLayout& layout,
                                                         const gpu::ShaderModule& module, bool transparent,
                                                         bool mirrored);
// "default_texture_bind_group": one white sRGB texel with the material sampler.
[[nodiscard]] Result<gpu::BindGroup> default_texture(const gpu::Device& device, const gpu::Queue& queue,
                                                     const gpu::BindGroupLayout& material_texture_layout,
                                                     const gpu::Sampler& material_sampler);
// Orthographic light view over an 80 x 80 square around `focus`, depth 0.1 to 100 along the light;
// `direction` has unit length.
[[nodiscard]] matrix4::Matrix4 light_view_projection(const mesh::Vec3& focus, const mesh::Vec3& direction);

} // namespace scene_render::renderer::setup
