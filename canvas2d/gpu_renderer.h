// The canvas's renderer on the GPU interface. One render call turns a flush's commands into one command
// buffer: the vertices go up in one write, every draw's uniform block goes into one buffer per flush and
// is bound at its dynamic offset, render targets switch between the output texture and canvas images,
// fills count windings in a stencil texture and cover with anti-aliased fringes, overlap-free strokes
// use the stencil to paint each pixel once, and blurs run in two passes. It also owns the textures of
// canvas images.
#pragma once

#include <string_view>
#include "canvas2d/renderer.h"

#include "platform/gpu/gpu.h"

#include <map>
#include <memory>
#include <string>

namespace vexel_g::renderer {

// The names of the warm jobs (platform/gpu/warm.h) that draw the canvas's fills and strokes, and its
// glyphs and images, for the tools that draw on a canvas to wait on.
inline constexpr std::string_view fills_warm = "canvas fills and strokes";
inline constexpr std::string_view glyphs_warm = "canvas glyphs and images";

// The renderer's record of one canvas image.
struct GpuImage final : RendererImage {
    ImageInfo info{};
    gpu::Texture texture{};
};

// The texture of a canvas image that this renderer made, none for a stale id.
[[nodiscard]] const gpu::Texture* image_texture(const ImageStore& images, ImageId id);

// The render target of one flush.
struct GpuRenderOutput {
    gpu::TextureView view{};
    gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm;
    std::uint32_t width = 0, height = 0;
    static GpuRenderOutput from(const gpu::Texture& texture);
};

class GpuRenderer final : public Renderer {
  public:
    GpuRenderer(gpu::Device device, gpu::Queue queue);
    ~GpuRenderer() override;

    std::expected<std::unique_ptr<RendererImage>, ErrorKind> alloc_image(const ImageInfo& info) override;
    std::expected<void, ErrorKind> update_image(RendererImage& image, const ImageSource& source, std::size_t x,
                                                std::size_t y) override;
    void delete_image(std::unique_ptr<RendererImage> image) override;
    std::optional<gpu::CommandBuffer> render(const gpu::Texture& output, ImageStore& images,
                                             std::span<const Vertex> vertices, std::span<const Command> commands) override;
    void release_frame_storage() override;

    // For tests and diagnostics.
    [[nodiscard]] std::uint64_t vertex_buffer_size() const { return vertex_capacity_; }
    // Draws the last render issued.
    [[nodiscard]] std::size_t draws() const { return draws_; }
    // Bytes of the uniform buffers the last render made.
    [[nodiscard]] std::uint64_t uniform_buffer_size() const { return uniform_bytes_; }
    [[nodiscard]] std::size_t cached_pipelines() const { return pipelines_.size(); }
    [[nodiscard]] const gpu::Texture& output_stencil() const { return stencil_buffer_; }
    [[nodiscard]] std::size_t image_stencils() const { return image_stencil_buffers_.size(); }

  private:
    friend struct Flush;
    // The vertex buffer holding this render's vertices and the stencil of the output's size; the
    // device's error when it refuses one.
    std::optional<gpu::Error> fit_buffers(const GpuRenderOutput& output, std::span<const Vertex> vertices);
    struct CachedPipeline {
        gpu::RenderPipeline pipeline;
        bool used = false;
    };

    gpu::Device device_;
    gpu::Queue queue_;
    gpu::ShaderModule module_;
    gpu::Buffer vertex_buffer_;
    std::uint64_t vertex_capacity_ = 1024;
    // Per vertex, the solid colour of the draw that uses it (see Flush::draw); grows like the above.
    gpu::Buffer colour_buffer_;
    std::uint64_t colour_capacity_ = 1024;
    // Blocks the last render's uniform buffer held: the next one starts at that size.
    std::size_t uniform_blocks_ = 0;
    std::size_t draws_ = 0;
    // Buffers past this size go back to a frame's needs after this many frames needing a quarter.
    static constexpr std::uint64_t shrink_floor = std::uint64_t{1} << 20;
    static constexpr int shrink_after = 8;
    int small_frames_ = 0;
    std::uint64_t uniform_bytes_ = 0;
    gpu::Texture stencil_buffer_;
    // The flush's per-vertex colours and marks, kept from one render to the next: a drawing of
    // millions of vertices would otherwise fault in tens of megabytes of fresh pages every frame.
    std::vector<std::array<float, 4>> colours_;
    std::vector<std::uint8_t> coloured_;
    std::map<const void*, gpu::Texture> image_stencil_buffers_;
    std::array<float, 2> screen_view_{0, 0};
    gpu::BindGroupLayout viewport_layout_, draw_layout_;
    gpu::PipelineLayout pipeline_layout_;
    std::map<std::string, CachedPipeline> pipelines_;
    // One pipeline per shader specialisation (vertex stage, shader type, glyph kind, coverage) ever used, kept so
    // that its compiled program outlives the pruning of the cache above: compiling costs tens of
    // milliseconds on a software rasteriser.
    std::map<std::array<int, 4>, gpu::RenderPipeline> specialisations_;
    gpu::Texture empty_texture_;
    std::map<std::uint32_t, gpu::Sampler> samplers_;
};

} // namespace vexel_g::renderer
