// The preview's wind background: a grey value-noise haze over the whole target whose opacity is
// the uniform's strength; moving its offset makes it drift. The owner writes `uniform_buffer`
// (offset, scale, strength; 32 bytes), sets `pipeline`, binds `bind_group` as group 0 and draws
// three vertices.
#pragma once

#include "platform/gpu/gpu.h"

#include <expected>

namespace simple_particles_editor::wind {

class WindRenderer {
  public:
    [[nodiscard]] static std::expected<WindRenderer, gpu::Error> create(const gpu::Device& device,
                                                                        gpu::TextureFormat format);

    gpu::RenderPipeline pipeline;
    gpu::Buffer uniform_buffer;
    gpu::BindGroup bind_group;

  private:
    WindRenderer() = default;
};

} // namespace simple_particles_editor::wind
