/*
 * Builds the GPU objects behind the preview's wind haze: a uniform buffer with its bind group, and
 * a pipeline that reads it. The first step that fails returns its error and no renderer.
 */
#include "particles/editor/wind.h"

#include "particles/editor/embedded_shaders.h"
#include "particles/editor/overlays.h"

namespace simple_particles_editor::wind {

std::expected<WindRenderer, gpu::Error> WindRenderer::create(const gpu::Device& device, gpu::TextureFormat format) {
    WindRenderer r;
    auto uniforms = overlays::make_uniforms(device, "wind", 32, gpu::ShaderStage::Fragment);
    if (!uniforms) return std::unexpected(uniforms.error());
    r.uniform_buffer = uniforms->buffer;
    r.bind_group = uniforms->bind_group;
    // Built from the uniforms' own layout, so the returned bind group fits the pipeline.
    auto layout = device.create_pipeline_layout({"wind_pipeline_layout", {uniforms->layout}});
    if (!layout) return std::unexpected(layout.error());
    auto pipeline = overlays::make_pipeline(device, format, "wind", particle_editor_shaders::wind_glsl, *layout, {});
    if (!pipeline) return std::unexpected(pipeline.error());
    r.pipeline = *pipeline;
    return r;
}

} // namespace simple_particles_editor::wind
