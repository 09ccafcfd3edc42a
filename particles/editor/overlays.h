// Shared by the preview overlays: the blend both use (straight alpha over the target), so the
// gizmo and the haze composite the same way as alpha particles.
#pragma once

#include "platform/gpu/gpu.h"

#include <string>
#include <vector>

namespace simple_particles_editor::overlays {

// A pipeline over one uniform group with the overlays' primitive, blend and target settings.
[[nodiscard]] std::expected<gpu::RenderPipeline, gpu::Error>
make_pipeline(const gpu::Device& device, gpu::TextureFormat format, const std::string& label, std::string_view glsl,
              const gpu::PipelineLayout& layout, std::vector<gpu::VertexBufferLayout> buffers);

// Layout with binding 0 a uniform buffer for `stage`, and its bind group over a new buffer.
struct Uniforms {
    gpu::BindGroupLayout layout;
    gpu::Buffer buffer;
    gpu::BindGroup bind_group;
};
[[nodiscard]] std::expected<Uniforms, gpu::Error> make_uniforms(const gpu::Device& device, std::string_view name,
                                                                std::uint64_t size, gpu::ShaderStage stage);

} // namespace simple_particles_editor::overlays
