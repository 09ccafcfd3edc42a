// The preview's orientation gizmo: three coloured axis lines (x red, y green, z blue) drawn as
// screen-space ribbons in a 110-pixel square near the target's top-right corner. The owner writes
// `uniform_buffer` (view-projection columns, viewport, thickness; 80 bytes) before the pass runs.
#pragma once

#include "platform/gpu/gpu.h"

#include <expected>

namespace simple_particles_editor::axes {

// The gizmo's square in a target of width x height pixels: 14 pixels from the top and right
// edges, sliding towards the top left in small targets and cut to targets under 110 pixels.
struct Viewport {
    float x, y, width, height;
    friend bool operator==(const Viewport&, const Viewport&) = default;
};
[[nodiscard]] Viewport gizmo_viewport(float width, float height);

class AxisRenderer {
  public:
    [[nodiscard]] static std::expected<AxisRenderer, gpu::Error> create(const gpu::Device& device,
                                                                        gpu::TextureFormat format);
    void draw(gpu::RenderPass& pass, float width, float height) const;

    gpu::RenderPipeline pipeline;
    gpu::Buffer uniform_buffer;
    gpu::BindGroup bind_group;
    gpu::Buffer instance_buffer;

  private:
    AxisRenderer() = default;
};

} // namespace simple_particles_editor::axes
