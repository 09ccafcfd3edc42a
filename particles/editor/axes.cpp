/*
 * Draws three unit axis lines from the origin, one instance each, in a viewport near a target's
 * top-right corner. `create` builds the uniform group, the pipeline and the instance buffer in
 * turn and returns the first error, so a caller gets a renderer only when it is complete. `draw`
 * then records them into a pass the caller has already begun.
 */
#include "particles/editor/axes.h"

#include "particles/editor/embedded_shaders.h"
#include "particles/editor/overlays.h"

#include <algorithm>
#include <array>

namespace simple_particles_editor::axes {

namespace {

// Nine packed floats; the 36-byte stride and the offsets 0, 12 and 24 in `create` depend on this
// order.
struct InstanceInput {
    std::array<float, 3> start, end, color;
};
static_assert(sizeof(InstanceInput) == 36);

constexpr std::array<InstanceInput, 3> lines{{
    {{0, 0, 0}, {1, 0, 0}, {0.9f, 0.2f, 0.2f}},
    {{0, 0, 0}, {0, 1, 0}, {0.3f, 0.85f, 0.3f}},
    {{0, 0, 0}, {0, 0, 1}, {0.35f, 0.5f, 0.95f}},
}};

} // namespace

// 124 is the 110-pixel side plus a 14-pixel margin. A 300 x 120 target gives x 176, y 10 and the
// full 110 x 110; at 100 x 50 both offsets are 0 and the size is 100 x 50.
Viewport gizmo_viewport(float width, float height) {
    float x = std::max(width - 124.0f, 0.0f);
    float y = std::min(std::max(height - 110.0f, 0.0f), 14.0f);
    // The square would reach past a target under 110 pixels, which the GPU rejects.
    return {x, y, std::clamp(width - x, 0.0f, 110.0f), std::clamp(height - y, 0.0f, 110.0f)};
}

std::expected<AxisRenderer, gpu::Error> AxisRenderer::create(const gpu::Device& device, gpu::TextureFormat format) {
    AxisRenderer r;
    auto uniforms = overlays::make_uniforms(device, "axis", 80, gpu::ShaderStage::Vertex);
    if (!uniforms) return std::unexpected(uniforms.error());
    r.uniform_buffer = uniforms->buffer;
    r.bind_group = uniforms->bind_group;
    auto layout = device.create_pipeline_layout({"axis_pipeline_layout", {uniforms->layout}});
    if (!layout) return std::unexpected(layout.error());
    using V = gpu::VertexFormat;
    gpu::VertexBufferLayout instances{
        36, gpu::VertexStepMode::Instance, {{V::Float32x3, 0, 0}, {V::Float32x3, 12, 1}, {V::Float32x3, 24, 2}}};
    auto pipeline = overlays::make_pipeline(device, format, "axis", particle_editor_shaders::axis_glsl, *layout,
                                            {instances});
    if (!pipeline) return std::unexpected(pipeline.error());
    r.pipeline = *pipeline;
    auto buffer = device.create_buffer_init({"axis_instance_buffer", 108, gpu::BufferUsage::Vertex}, gpu::bytes_of(lines));
    if (!buffer) return std::unexpected(buffer.error());
    r.instance_buffer = *buffer;
    return r;
}

void AxisRenderer::draw(gpu::RenderPass& pass, float width, float height) const {
    Viewport v = gizmo_viewport(width, height);
    // A target without width or height leaves an empty viewport, so nothing is recorded.
    if (v.width <= 0 || v.height <= 0) return;
    pass.set_viewport(v.x, v.y, v.width, v.height, 0, 1);
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, bind_group);
    pass.set_vertex_buffer(0, instance_buffer);
    // Six vertices, two triangles, for each of the three lines.
    pass.draw(6, 3, 0, 0);
}

} // namespace simple_particles_editor::axes
