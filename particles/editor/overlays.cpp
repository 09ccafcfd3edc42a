/*
 * Builds the GPU objects of an overlay: a uniform group, and a pipeline that draws with it.
 * `make_uniforms` comes first, since its layout goes into the pipeline layout that the caller
 * passes to `make_pipeline`. It creates layout and buffer before the group that ties them
 * together, and stops at the first error.
 */
#include "particles/editor/overlays.h"

namespace simple_particles_editor::overlays {

std::expected<gpu::RenderPipeline, gpu::Error> make_pipeline(const gpu::Device& device, gpu::TextureFormat format,
                                                             const std::string& label, std::string_view glsl,
                                                             const gpu::PipelineLayout& layout,
                                                             std::vector<gpu::VertexBufferLayout> buffers) {
    using F = gpu::BlendFactor;
    auto module = device.create_shader_module({label + "_shader", std::string(glsl)});
    gpu::RenderPipelineDescriptor d;
    d.label = label + "_pipeline";
    d.layout = layout;
    // Both stages come from one module, so the shader text must define `vertex_main` and
    // `fragment_main`.
    d.vertex = {module, "vertex_main", std::move(buffers)};
    // Without culling, a triangle is drawn whichever way it winds on screen.
    d.primitive = {gpu::PrimitiveTopology::TriangleList, gpu::FrontFace::Ccw, gpu::CullMode::None};
    // The alpha channel takes the source with One, as SrcAlpha would square it: 0.5 over 0.5 gives
    // 0.5 + 0.5 * 0.5 = 0.75.
    gpu::BlendState blend{{F::SrcAlpha, F::OneMinusSrcAlpha, gpu::BlendOperation::Add},
                          {F::One, F::OneMinusSrcAlpha, gpu::BlendOperation::Add}};
    d.fragment = gpu::FragmentState{module, "fragment_main", {{format, blend, gpu::ColorWrite::All}}};
    return device.create_render_pipeline(d);
}

std::expected<Uniforms, gpu::Error> make_uniforms(const gpu::Device& device, std::string_view name,
                                                  std::uint64_t size, gpu::ShaderStage stage) {
    std::string n(name);
    auto layout = device.create_bind_group_layout(
        {n + "_uniform_layout", {{.binding = 0, .visibility = stage, .type = gpu::UniformBufferBinding{}}}});
    if (!layout) return std::unexpected(layout.error());
    // CopyDst lets the owner write new values into the buffer after it is created.
    auto buffer =
        device.create_buffer({n + "_uniform_buffer", size, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    if (!buffer) return std::unexpected(buffer.error());
    auto group = device.create_bind_group({n + "_bind_group", *layout, {{0, gpu::BufferBinding{*buffer}}}});
    if (!group) return std::unexpected(group.error());
    return Uniforms{*layout, *buffer, *group};
}

} // namespace simple_particles_editor::overlays
