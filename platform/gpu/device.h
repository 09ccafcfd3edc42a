// The GPU interface's entry objects over OpenGL 4.5 core: instance, adapter, device and queue.
//
// There is one GL context per process. `Instance::request_adapter` creates it on a hidden SDL window
// (SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN), so the GPU exists before any real window; every window
// created afterwards with SDL_WINDOW_OPENGL can carry it (see surface.h). The context stays current on
// the calling (UI) thread for the whole process. Handles are cheap shared references; GL objects are
// released when the last handle goes, and every object keeps the context alive until then.
//
// Environment: QUORLIN_GPU_BACKEND (comma-separated backend names; only "gl" exists, so a list without
// it fails), QUORLIN_GPU_ADAPTER (text the adapter's name must contain, any case) and
// QUORLIN_GPU_POWER_PREFERENCE ("low", "high" or "none"; GL offers one adapter per display, so the
// preference is recorded but cannot change the choice).
#pragma once

#include "platform/gpu/commands.h"
#include "platform/gpu/pipeline.h"
#include "platform/gpu/resources.h"
#include "platform/gpu/types.h"

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace gpu {

namespace detail {
struct Context;
struct DeviceState;
} // namespace detail

enum class PowerPreference : std::uint8_t { None, LowPower, HighPerformance };

struct AdapterOptions {
    PowerPreference power_preference = PowerPreference::None;
    std::optional<std::string> name; // text the adapter's name must contain (case-insensitive)
    // Options from QUORLIN_GPU_ADAPTER and QUORLIN_GPU_POWER_PREFERENCE (unset ones keep defaults).
    [[nodiscard]] static AdapterOptions from_env();
};

struct AdapterInfo {
    std::string name{};   // GL_RENDERER
    std::string vendor{}; // GL_VENDOR
    std::string driver{}; // GL_VERSION
    std::string backend = "gl";
    PowerPreference power_preference = PowerPreference::None;
};

class Device;
class Queue;

class Adapter {
  public:
    Adapter() = default;
    [[nodiscard]] const AdapterInfo& info() const;
    // What this adapter can do: texture sizes and several others come from GL.
    [[nodiscard]] const Limits& limits() const;
    // Fails when a required limit is beyond the adapter's (alignments: below it).
    [[nodiscard]] std::expected<Device, Error> request_device(const Limits& required) const;
    const std::shared_ptr<detail::Context>& context() const { return context_; }

  private:
    friend class Instance;
    std::shared_ptr<detail::Context> context_{};
};

class Instance {
  public:
    // Reads QUORLIN_GPU_BACKEND; fails when it names no backend that exists here.
    [[nodiscard]] static std::expected<Instance, Error> create();
    // Creates the GL 4.5 core context on a hidden window. Fails without a display or a driver that gives
    // GL 4.5 core (SDL falling back to its offscreen or dummy driver counts as no display, unless
    // SDL_VIDEODRIVER asked for it), or when the adapter does not match options.name.
    [[nodiscard]] std::expected<Adapter, Error> request_adapter(const AdapterOptions& options) const;

  private:
    Instance() = default;
};

// The one submission queue. Writes take effect before any later submitted work.
class Queue {
  public:
    Queue() = default;
    // `offset` and the data size must be multiples of 4 and lie inside the buffer (CopyDst usage).
    [[nodiscard]] std::expected<void, Error> write_buffer(const Buffer& buffer, std::uint64_t offset,
                                                          std::span<const std::uint8_t> data) const;
    // Rows of `layout.bytes_per_row` bytes (any multiple of the texel size), top row first.
    [[nodiscard]] std::expected<void, Error> write_texture(const TexelCopyTexture& destination,
                                                           std::span<const std::uint8_t> data,
                                                           const TexelCopyBufferLayout& layout,
                                                           const Extent3D& size) const;
    // Runs the command buffers in order; a command buffer runs at most once.
    [[nodiscard]] std::expected<void, Error> submit(std::span<CommandBuffer> buffers) const;
    [[nodiscard]] std::expected<void, Error> submit(CommandBuffer buffer) const;

  private:
    friend class Device;
    std::shared_ptr<detail::DeviceState> state_{};
};

class Device {
  public:
    Device() = default;
    [[nodiscard]] const Limits& limits() const;
    [[nodiscard]] Queue queue() const;

    // Fails for a size above limits().max_buffer_size or an invalid usage mix (MapRead goes with CopyDst
    // only).
    [[nodiscard]] std::expected<Buffer, Error> create_buffer(const BufferDescriptor& descriptor) const;
    // A buffer holding `contents` (its size); the usage needs no CopyDst.
    [[nodiscard]] std::expected<Buffer, Error>
    create_buffer_init(const BufferDescriptor& descriptor, std::span<const std::uint8_t> contents) const;
    [[nodiscard]] std::expected<Texture, Error> create_texture(const TextureDescriptor& descriptor) const;
    [[nodiscard]] Sampler create_sampler(const SamplerDescriptor& descriptor) const;
    [[nodiscard]] ShaderModule create_shader_module(const ShaderModuleDescriptor& descriptor) const;
    [[nodiscard]] std::expected<BindGroupLayout, Error>
    create_bind_group_layout(const BindGroupLayoutDescriptor& descriptor) const;
    [[nodiscard]] std::expected<BindGroup, Error>
    create_bind_group(const BindGroupDescriptor& descriptor) const;
    [[nodiscard]] std::expected<PipelineLayout, Error>
    create_pipeline_layout(const PipelineLayoutDescriptor& descriptor) const;
    // Compiles and links the shaders (programs are cached per module and entry points); the error holds
    // the GL info log.
    [[nodiscard]] std::expected<RenderPipeline, Error>
    create_render_pipeline(const RenderPipelineDescriptor& descriptor) const;
    [[nodiscard]] CommandEncoder create_command_encoder() const;

    // Blocks until all submitted work is done (glFinish); fails when the context was lost.
    [[nodiscard]] std::expected<void, Error> wait_idle() const;

    const std::shared_ptr<detail::DeviceState>& state() const { return state_; }

  private:
    friend class Adapter;
    friend class Warmer;
    std::shared_ptr<detail::DeviceState> state_{};
};

} // namespace gpu
