// The Scene view's GPU side: the loaded scene's meshes registered with a renderer, the frame's draw
// list with the selection tinted, the offscreen colour and selection-mask targets, the mask pass,
// and the blit that copies the image into the pane with an orange outline around the selection.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/gpu/gpu.h"
#include "platform/gui/composed_blit.h"
#include "platform/gui/ui.h"
#include "scene/render/renderer.h"
#include "scene/scene_editor/animation.h"
#include "scene/scene_editor/loaded.h"

namespace scene_editor::render {

// The name of the warm job (platform/gpu/warm.h) that draws the view's passes, for the view to wait on.
inline constexpr std::string_view view_warm = "scene view";

using scene_render::draw::DrawCommand;
using scene_render::draw::Material;
using scene_render::mesh::MeshHandle;
using scene_render::renderer::Renderer;

// A scene of at least this many objects is uploaded in one frame and drawn from the next.
inline constexpr std::size_t draw_next_frame_objects = 512;

// One registered mesh: an object's geometry for one material slot. A large scene holds one per
// object, so the numbers are kept at 32 bits (neither objects nor meshes reach 2^32).
struct Part {
    std::uint32_t object = 0;
    std::uint32_t handle = 0;
    Material material;

    Part() = default;
    Part(std::size_t object, MeshHandle handle, Material material)
        : object(static_cast<std::uint32_t>(object)), handle(static_cast<std::uint32_t>(handle)), material(material) {}
};

// Camera-facing ribbons along one object's hair strands (world space).
struct Hair {
    std::vector<game_mesh::evaluator::hair::Strand> strands;
    std::size_t object = 0;
    MeshHandle mesh = 0;
    Material color;
    float width = 0.05f;
};

// The renderer of the build shown and its meshes. A rebuild keeps the renderer and the meshes of
// the objects it left unchanged (`carry_scene`); a new scene makes it again.
struct SceneMeshes {
    std::optional<Renderer> renderer;
    std::vector<Part> parts;
    std::vector<game_mesh::Name> slots; // each part's material name
    std::vector<game_mesh::Material> materials; // the tints were taken from these
    std::vector<Hair> hairs;
    std::array<float, 3> hair_eye{0, 0, 0};
    std::uint64_t build = 0;
    // The decoded image behind each material's texture, and its upload.
    std::unordered_map<std::string, const DecodedTexture*> images;
    std::unordered_map<std::string, gpu::BindGroup> textures;
};

// Every k-th strand (at most 8000 per object) in world space, as ribbons facing `eye`.
[[nodiscard]] std::vector<Hair> register_hair(Renderer& renderer, const Loaded& loaded, const std::array<float, 3>& eye);
// One draw per ribbon mesh; the hair of a selected object in the highlight colour.
[[nodiscard]] std::vector<DrawCommand> hair_commands(const Loaded& loaded, std::span<const Hair> hairs);
// Rebuilds every ribbon mesh to face the eye once it has moved by 5 % of the camera distance.
void face_hair_to_camera(SceneMeshes& meshes, const camera::Camera& camera);

[[nodiscard]] std::unordered_map<std::string, Material> scene_materials(std::span<const game_mesh::Material> materials);
// A renderer at `size` (the view's, so that its targets are not made twice) with the build's
// textures and meshes; none without a device. Given `into`, a renderer of the same device and
// format, that one takes them in place of its own meshes, keeping what it made for drawing.
[[nodiscard]] std::optional<SceneMeshes> register_scene(const gpu::Device& device, const gpu::Queue& queue,
                                                        gpu::TextureFormat format, const Loaded& loaded,
                                                        scene_render::renderer::Size size = {640, 360},
                                                        std::optional<Renderer> into = std::nullopt);
// The meshes of a rebuild of the build `meshes` shows: the renderer and the meshes of the objects
// whose render meshes are unchanged kept, the other objects' registered, the tints taken from the
// new materials, the hair made again. The draws are those a fresh `register_scene` gives. False,
// changing nothing, when `loaded` is no rebuild of it, its textures differ, or the renderer holds
// as many meshes no longer drawn as drawn ones (then a fresh renderer frees them).
[[nodiscard]] bool carry_scene(SceneMeshes& meshes, const Loaded& loaded);
// One draw per part; selected parts (the visible parts of the selection) in the highlight colour.
[[nodiscard]] std::vector<DrawCommand> draw_commands(const Loaded& loaded, std::span<const Part> parts);

// The triangles a frame of the view draws at most: about what the software GL driver draws, with
// the shadow pass that draws them again, well within 100 ms on a busy machine (a load of 15 to 30
// on 15 cores).
inline constexpr std::size_t frame_triangle_budget = 150'000;

// What a frame draws of the draw list, in list order, and how many draws in view it leaves out.
struct FrameDraws {
    std::vector<DrawCommand> draws;
    std::size_t in_view = 0, left_out = 0;
    std::size_t triangles = 0; // of the draws kept
    // The triangles of the one mesh drawn in part (a mesh larger than the whole budget); 0 when
    // every kept draw is drawn whole.
    std::size_t cut_from = 0;
};
// The whole list while it fits the renderer's draws (draws of one extent group, placements of one
// mesh, are instances of one) and `triangles` (each placement's counted); otherwise the draws in
// view, nearest the eye first, as many as fit (those that would pass either are left out), given back in
// list order so transparent ones blend as before; when none fits, the nearest alone, held to the
// budget's triangles.
[[nodiscard]] FrameDraws within_budget(std::vector<DrawCommand> draws,
                                       std::span<const std::optional<Renderer::Extent>> extents,
                                       const std::array<float, 3>& eye, std::size_t triangles = frame_triangle_budget);
[[nodiscard]] FrameDraws within_budget(const Renderer& renderer, std::vector<DrawCommand> draws,
                                       const matrix4::Matrix4& view_projection, const std::array<float, 3>& eye,
                                       std::size_t triangles = frame_triangle_budget);
// The line the view shows while a frame leaves draws in view out.
[[nodiscard]] std::string budget_note(const FrameDraws& frame);

// Re-uploads re-evaluated objects into their registered meshes, for the clip preview.
class RendererUpdater final : public animation::MeshUpdater {
  public:
    RendererUpdater(Renderer& renderer, std::span<const Part> parts) : renderer_(renderer), parts_(parts) {}
    void update(const game_mesh::loader::LoadedObject& object, std::span<const std::size_t> entries) override;

  private:
    Renderer& renderer_;
    std::span<const Part> parts_;
};

struct Offscreen {
    std::array<std::uint32_t, 2> size{0, 0};
    gpu::Texture color;
    gpu::TextureView color_view;
    gpu::Texture mask;
    gpu::TextureView mask_view;

    // "scene_editor_viewport" in `format` and the R8 "scene_editor_mask", both at `size`.
    [[nodiscard]] static std::optional<Offscreen> create(const gpu::Device& device, gpu::TextureFormat format,
                                                         std::array<std::uint32_t, 2> size);
};

struct Mask {
    gpu::RenderPipeline pipeline;
    gpu::Buffer uniforms;
    gpu::BindGroup bind_group;

    [[nodiscard]] static std::optional<Mask> create(const gpu::Device& device);
};

// The selection's visible parts that have geometry, each with the matrix the mask pass places it
// with: all the mask is drawn from besides their geometry and the camera.
[[nodiscard]] std::vector<std::pair<std::size_t, matrix4::Matrix4>> masked_parts(const Loaded& loaded);
// Clears the mask and covers the selection's silhouette with 1 (no depth test, so hidden parts count).
// `mask` is made by the first pass with something selected: a view without a selection never
// compiles its pipeline. It covers at most `triangles` of the selection's triangles, those of the
// first selected parts: a selection larger than a frame's draws costs the frame no more than they do.
void mask_pass(const gpu::Device& device, const gpu::Queue& queue, std::optional<Mask>& mask,
               gpu::CommandEncoder& encoder, const Offscreen& offscreen, const Loaded& loaded,
               std::size_t triangles = frame_triangle_budget);

// The colour the view clears its scene to, and what the post pass makes of it in an 8-bit image:
// the view's whole picture while it has nothing to draw.
inline constexpr std::array<float, 4> clear_color{0.02f, 0.02f, 0.04f, 1.0f};
inline constexpr std::array<std::uint8_t, 4> blank_pixel{32, 32, 53, 255};

// Fills the pane's visible part with `blank_pixel`, the pixels the blit of an image of nothing
// gives, so that a view without a scene needs no renderer, offscreen targets or blit programs.
void paint_blank(const gui::PaintInfo& info);

// Draws the image with the selection's outline into a texture of its own, once per rendered image,
// and copies that into the GUI's frame; made on first use, inside the GUI's paint.
class Blit : public gui::ComposedBlit {
  public:
    Blit();
};

} // namespace scene_editor::render
