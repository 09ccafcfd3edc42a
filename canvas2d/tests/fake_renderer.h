// A renderer without a GPU for the recording tests: it keeps what it was asked to do.
#pragma once

#include "canvas2d/renderer.h"

#include <optional>
#include <vector>

namespace vexel_g::fakes {

struct FakeImage final : RendererImage {
    int serial = 0;
};

// Each call that succeeds leaves its trace here, and nothing in the renderer resets it, so counts
// and lists run over the log's whole life.
struct RendererLog {
    int allocated = 0;
    int deleted = 0;
    std::vector<std::pair<int, std::vector<std::uint8_t>>> updates; // image serial, bytes
    // One entry per non-empty render call, in step with vertices: renders[i] was drawn from
    // vertices[i].
    std::vector<std::vector<renderer::Command>> renders;
    std::vector<std::vector<Vertex>> vertices;
    // While set, every matching call fails with this error and logs nothing; the renderer never
    // clears it.
    std::optional<ErrorKind> fail_alloc, fail_update;
};

class FakeRenderer final : public renderer::Renderer {
  public:
    explicit FakeRenderer(RendererLog& log) : log_(log) {}
    std::expected<std::unique_ptr<RendererImage>, ErrorKind> alloc_image(const ImageInfo&) override {
        if (log_.fail_alloc) return std::unexpected(*log_.fail_alloc);
        auto image = std::make_unique<FakeImage>();
        // Counts up before assigning, so the first image gets 1 and a failed allocation uses up no
        // serial.
        image->serial = ++log_.allocated;
        return image;
    }
    std::expected<void, ErrorKind> update_image(RendererImage& image, const ImageSource& source, std::size_t,
                                                std::size_t) override {
        if (log_.fail_update) return std::unexpected(*log_.fail_update);
        // The cast holds only for images made by alloc_image. The bytes are copied, so the entry
        // outlasts the caller's pixels.
        log_.updates.emplace_back(static_cast<FakeImage&>(image).serial,
                                  std::vector<std::uint8_t>(source.pixels.begin(), source.pixels.end()));
        return {};
    }
    void delete_image(std::unique_ptr<RendererImage>) override { ++log_.deleted; }
    std::optional<gpu::CommandBuffer> render(const gpu::Texture&, ImageStore&, std::span<const Vertex> vertices,
                                             std::span<const renderer::Command> commands) override {
        if (commands.empty()) return std::nullopt;
        log_.renders.emplace_back(commands.begin(), commands.end());
        log_.vertices.emplace_back(vertices.begin(), vertices.end());
        return gpu::CommandBuffer{};
    }

  private:
    // Held by reference, so the log must outlive the renderer.
    RendererLog& log_;
};

} // namespace vexel_g::fakes
