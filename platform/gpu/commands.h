// Command recording: encoders, render passes and the command buffers the queue runs.
//
// Recording only stores commands; they run on Queue::submit, in order, after every queue write issued
// before the submit. Invalid use (a copy with unaligned rows, a draw without a pipeline, ...) is
// remembered by the encoder, and finish() answers the first such error instead of a command buffer.
//
// Foreign GL renderers: RenderPass::external_draw records a callable that runs at its place in the pass
// with the pass's framebuffer bound (GL_DRAW_FRAMEBUFFER and GL_READ_FRAMEBUFFER), the viewport covering
// the whole target, scissor test off and the pass's clip control set (lower-left for the surface image,
// upper-left with depth 0..1 for textures). A renderer written for GL's own conventions (the ImGui
// OpenGL3 backend: its scissor rectangles assume a lower-left origin) belongs in a pass on the surface
// image, where it draws upright. The callable may change any GL state; every pass, with or without external
// draws, ends by putting GL back into the neutral state: framebuffer 0, program 0, vertex array 0, blend,
// depth, stencil, scissor, cull, polygon offset and sRGB writes off, all write masks on, default clip
// control.
#pragma once

#include "platform/gpu/pipeline.h"
#include "platform/gpu/resources.h"
#include "platform/gpu/types.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace gpu {

namespace detail {
struct Recording;
struct Context;
} // namespace detail

enum class StoreOp : std::uint8_t { Store, Discard };
struct LoadClear {
    Color value{};
};
struct LoadKeep {};
using ColorLoadOp = std::variant<LoadClear, LoadKeep>;

struct RenderPassColorAttachment {
    TextureView view{};
    ColorLoadOp load = LoadClear{};
    StoreOp store = StoreOp::Store;
};
struct RenderPassDepthStencilAttachment {
    TextureView view{};
    std::optional<float> depth_clear{}; // load the old depth when absent
    StoreOp depth_store = StoreOp::Store;
    std::optional<std::uint32_t> stencil_clear{}; // load the old stencil when absent
    StoreOp stencil_store = StoreOp::Store;
};
struct RenderPassDescriptor {
    std::string label{};
    std::vector<RenderPassColorAttachment> color_attachments{};
    std::optional<RenderPassDepthStencilAttachment> depth_stencil_attachment{};
};

class CommandBuffer {
  public:
    CommandBuffer() = default;
    explicit CommandBuffer(std::shared_ptr<detail::Recording> recording) : recording_(std::move(recording)) {}
    const std::shared_ptr<detail::Recording>& recording() const { return recording_; }

  private:
    std::shared_ptr<detail::Recording> recording_{};
};

// One pass; record with its calls, then end(). Coordinates are in pixels from the target's top-left.
class RenderPass {
  public:
    void set_pipeline(const RenderPipeline& pipeline);
    // `dynamic_offsets` in binding order of the group's dynamic uniform buffers, each a multiple of
    // min_uniform_buffer_offset_alignment.
    void set_bind_group(std::uint32_t index, const BindGroup& group,
                        std::span<const std::uint32_t> dynamic_offsets = {});
    void set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset = 0);
    void set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset = 0);
    void set_viewport(float x, float y, float width, float height, float min_depth, float max_depth);
    void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
    void set_stencil_reference(std::uint32_t reference);
    void set_blend_constant(const Color& color);
    void draw(std::uint32_t vertex_count, std::uint32_t instance_count = 1, std::uint32_t first_vertex = 0,
              std::uint32_t first_instance = 0);
    void draw_indexed(std::uint32_t index_count, std::uint32_t instance_count = 1,
                      std::uint32_t first_index = 0, std::int32_t base_vertex = 0,
                      std::uint32_t first_instance = 0);
    // See the top of this file for the state the callable finds and may leave.
    void external_draw(std::function<void()> draw);
    void end();

  private:
    friend class CommandEncoder;
    RenderPass(std::shared_ptr<detail::Recording> recording, std::uint64_t serial)
        : recording_(std::move(recording)), serial_(serial) {}
    bool open(const char* call);
    std::shared_ptr<detail::Recording> recording_{};
    std::uint64_t serial_ = 0;
};

class CommandEncoder {
  public:
    CommandEncoder() = default;
    // Only one pass may be open at a time; the pass must end() before the encoder records more.
    [[nodiscard]] RenderPass begin_render_pass(const RenderPassDescriptor& descriptor);
    // bytes_per_row must be a multiple of 256 (copy_bytes_per_row_alignment) and hold a row; the
    // texture needs CopySrc usage, the buffer CopyDst. The buffer receives the top row first.
    void copy_texture_to_buffer(const TexelCopyTexture& source, const TexelCopyBuffer& destination,
                                const Extent3D& size);
    void copy_buffer_to_buffer(const Buffer& source, std::uint64_t source_offset, const Buffer& destination,
                               std::uint64_t destination_offset, std::uint64_t size);
    [[nodiscard]] std::expected<CommandBuffer, Error> finish();

    explicit CommandEncoder(std::shared_ptr<detail::Recording> recording)
        : recording_(std::move(recording)) {}

  private:
    std::shared_ptr<detail::Recording> recording_{};
};

} // namespace gpu
