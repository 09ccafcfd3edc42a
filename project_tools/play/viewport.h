// The Play tool: one `.mesh` scene shown as loaded, rendered every frame into an offscreen texture
// from an orbit camera (Z up) and shown in the pane. No animation, simulation or editing.
#pragma once

#include "mesh/loading/loaded.h"
#include "platform/gpu/device.h"
#include "scene/render/renderer.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace gui {
class Ui;
}

namespace quorlin::play {

using Vec3 = std::array<float, 3>;

// Where the camera looks and from how far, so the scene's box fits with a quarter to spare.
struct Framing {
    Vec3 target{0, 0, 0};
    float distance = 5.0f;
};
// The box of every evaluated position under its object's world matrix (objects without faces too).
[[nodiscard]] Framing frame_objects(const std::vector<game_mesh::loader::LoadedObject>& objects);

// One frame of dragging (dx, dy in points) at `ppp` pixels per point.
void orbit(float& yaw, float& pitch, float dx, float dy, float ppp);
// One frame of scrolling (`s` points, up positive): closer for s > 0.
[[nodiscard]] float zoom(float distance, float s);
[[nodiscard]] Vec3 eye(const Vec3& target, float yaw, float pitch, float distance);
// A material's texture file: relative to the scene's folder; an absolute path stands for itself.
[[nodiscard]] std::filesystem::path texture_file(const std::filesystem::path& scene, const std::string& texture);

struct Offscreen {
    std::array<std::uint32_t, 2> size{};
    gpu::Texture texture;
    gpu::TextureView view;
};

using TextureTable = std::unordered_map<std::string, gpu::BindGroup>;

// Registers the object's slot meshes: each takes the texture its material has in `textures`, which
// it removes, so a texture goes to the first slot mesh of its material only.
void register_object(scene_render::renderer::Renderer& renderer, const game_mesh::loader::LoadedObject& object,
                     TextureTable& textures, std::vector<scene_render::renderer::DrawCommand>& draws);

class PlayViewport {
  public:
    PlayViewport(gpu::Device device, gpu::Queue queue, gpu::TextureFormat target_format);

    // Loads the scene at `path`; a failure is kept in `error` and shown until an open succeeds.
    void open(const std::filesystem::path& path);
    void viewport_content(gui::Ui& ui);

    std::vector<scene_render::renderer::DrawCommand> draws;
    std::optional<scene_render::renderer::Renderer> renderer;
    std::optional<std::string> error;
    std::optional<std::filesystem::path> scene_path;
    std::optional<Offscreen> offscreen;
    float pixel_width = 1.0f, pixel_height = 1.0f;
    float yaw = -1.0f, pitch = 0.3f, distance = 5.0f;
    Vec3 target{0, 0, 0};
    std::uint64_t object_count = 0, face_count = 0;
    // Offscreen textures made so far (a new one only when the pixel size changes).
    std::uint64_t offscreen_builds = 0;
    // Renders of the scene so far: a still scene is rendered again only when the camera or the
    // pane's size changes.
    std::uint64_t renders = 0;

  private:
    void empty_state(gui::Ui& ui);
    void render_frame(std::uint32_t width, std::uint32_t height);

    gpu::Device device_;
    gpu::Queue queue_;
    gpu::TextureFormat target_format_;
    // The camera the offscreen texture was rendered from (a new texture holds nothing yet), and
    // the version that names its pixels when the pane shows it.
    std::optional<std::array<float, 6>> rendered_from_;
    std::uint64_t shown_version_ = 0;
};

} // namespace quorlin::play
