// The narrow face of the 3D renderer that the Character tool's viewport uses: registering and
// updating meshes, uploading textures, following the view's size and drawing a frame. The GPU
// implementation forwards to `scene_render::renderer::Renderer`; tests give a fake.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "scene/render/renderer.h"

namespace character_editor::editor {

using scene_render::renderer::CpuMesh;
using scene_render::renderer::DrawCommand;
using scene_render::renderer::FrameSettings;
using scene_render::renderer::Material;
using scene_render::renderer::MeshHandle;
using scene_render::renderer::Size;
using scene_render::renderer::ToonSettings;

class ViewRenderer {
  public:
    virtual ~ViewRenderer() = default;
    virtual MeshHandle register_mesh(const CpuMesh& mesh, std::optional<gpu::BindGroup> texture) = 0;
    virtual void update_mesh(MeshHandle handle, const CpuMesh& mesh) = 0;
    // None when the GPU refuses the texture.
    virtual std::optional<gpu::BindGroup> upload_texture(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                         std::uint32_t height) = 0;
    virtual void resize(Size size) = 0;
    // The view is hidden: its targets may go until the next frame.
    virtual void release_targets() {}
    // A toon frame when `toon` is given, else a lit one.
    virtual void render(gpu::CommandEncoder& encoder, const gpu::TextureView& output, const FrameSettings& settings,
                        std::span<const DrawCommand> draws, const ToonSettings* toon) = 0;
};

// The GPU renderer behind the interface.
[[nodiscard]] std::unique_ptr<ViewRenderer> gpu_view_renderer(scene_render::renderer::Renderer renderer);

} // namespace character_editor::editor
