// Draws the particle system's per-effect draw lists as camera-facing textured quads, one instanced
// draw per effect, inside a render pass the caller owns. Textures are registered by name; the
// built-in soft circle serves as "circle", as "" and for any name never registered. Per frame:
// `set_camera`, `prepare`, then `draw` inside the pass.
#pragma once

#include "particles/system.h"
#include "platform/gpu/gpu.h"
#include "section_format/matrix4.h"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace simple_particles::render {

// One particle as the vertex shader reads it (48 bytes).
struct InstanceRaw {
    std::array<float, 3> position;
    float size;
    std::array<float, 4> color;
    float rotation;
    float life;
    std::array<float, 2> sheet; // columns, rows
};
static_assert(sizeof(InstanceRaw) == 48);

struct Batch {
    std::string texture;
    std::uint32_t start = 0;
    std::uint32_t count = 0;
    bool additive = false;
};

// The CPU part of `prepare`: one instance per particle and one batch per non-empty draw.
void fill_instances(std::span<const effect::EffectDraw> draws, std::vector<InstanceRaw>& instances,
                    std::vector<Batch>& batches);

// The 64 x 64 built-in circle: white, alpha falling off quadratically to 0 at radius 32.
[[nodiscard]] std::vector<std::uint8_t> circle_pixels();

class ParticleRenderer {
  public:
    // Pipelines for `colour` targets; with a depth format they also test (not write) depth.
    [[nodiscard]] static std::expected<ParticleRenderer, gpu::Error>
    create(const gpu::Device& device, const gpu::Queue& queue, gpu::TextureFormat colour,
           std::optional<gpu::TextureFormat> depth);

    // The view-projection matrix as four columns; the rest of the camera uniform stays 0.
    void set_camera(const gpu::Queue& queue, const matrix4::Columns& view_projection);
    // `rgba` holds exactly width * height * 4 bytes, rows top to bottom.
    [[nodiscard]] std::expected<void, gpu::Error> register_texture(const gpu::Device& device, const gpu::Queue& queue,
                                                                   std::string_view name,
                                                                   std::span<const std::uint8_t> rgba,
                                                                   std::uint32_t width, std::uint32_t height);
    [[nodiscard]] std::expected<void, gpu::Error> prepare(const gpu::Device& device, const gpu::Queue& queue,
                                                          std::span<const effect::EffectDraw> draws);
    void draw(gpu::RenderPass& pass) const;

    [[nodiscard]] const std::vector<InstanceRaw>& instances() const { return instances_; }
    [[nodiscard]] const std::vector<Batch>& batches() const { return batches_; }
    [[nodiscard]] std::uint64_t instance_capacity() const { return instance_capacity_; }

  private:
    ParticleRenderer() = default;

    gpu::RenderPipeline alpha_pipeline_;
    gpu::RenderPipeline additive_pipeline_;
    gpu::Buffer camera_buffer_;
    gpu::BindGroup camera_bind_group_;
    gpu::BindGroupLayout texture_layout_;
    gpu::BindGroupLayout depth_layout_;
    gpu::BindGroup depth_bind_group_;
    gpu::Sampler sampler_;
    std::map<std::string, gpu::BindGroup, std::less<>> textures_;
    gpu::Buffer instance_buffer_;
    std::uint64_t instance_capacity_ = 0;
    std::vector<InstanceRaw> instances_;
    std::vector<Batch> batches_;
};

} // namespace simple_particles::render
