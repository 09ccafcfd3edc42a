/*
 * Adapts the scene's GPU renderer to the interface the viewport draws through. The adapter owns
 * its renderer and forwards each call to it, picking the toon or the lit path by whether toon
 * settings are given. Callers get it only from the factory at the end, as a pointer to the
 * interface.
 */
#include "characters/character_tool/view_renderer.h"

namespace character_editor::editor {

namespace {

class GpuViewRenderer final : public ViewRenderer {
  public:
    explicit GpuViewRenderer(scene_render::renderer::Renderer renderer) : renderer_(std::move(renderer)) {}

    MeshHandle register_mesh(const CpuMesh& mesh, std::optional<gpu::BindGroup> texture) override {
        return renderer_.register_mesh(mesh, std::move(texture));
    }
    void update_mesh(MeshHandle handle, const CpuMesh& mesh) override { renderer_.update_mesh(handle, mesh); }
    std::optional<gpu::BindGroup> upload_texture(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                 std::uint32_t height) override {
        auto texture = renderer_.upload_texture(pixels, width, height);
        if (!texture) return std::nullopt;
        // `*texture` names an object inside the local result, so a plain return of it would ask
        // for a copy; the move hands the bind group out.
        return std::move(*texture);
    }
    void resize(Size size) override { renderer_.resize(size); }
    void release_targets() override { renderer_.release_targets(); }
    void render(gpu::CommandEncoder& encoder, const gpu::TextureView& output, const FrameSettings& settings,
                std::span<const DrawCommand> draws, const ToonSettings* toon) override {
        if (toon) renderer_.render_toon(encoder, output, settings, draws, *toon);
        else renderer_.render(encoder, output, settings, draws);
    }

  private:
    scene_render::renderer::Renderer renderer_;
};

} // namespace

std::unique_ptr<ViewRenderer> gpu_view_renderer(scene_render::renderer::Renderer renderer) {
    return std::make_unique<GpuViewRenderer>(std::move(renderer));
}

} // namespace character_editor::editor
