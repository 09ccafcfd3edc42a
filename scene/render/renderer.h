// The 3D renderer the Scene tool, the Character tool and the Play viewport share: lit frames with a
// 2048 x 2048 shadow map, distance fog and a filmic tone-mapping pass, and toon frames with
// inverted-hull outlines. Each owner creates its own renderer for one output format and size; the
// renderers of one device draw their shadows into one map, each frame's shadow pass just before
// the passes that read it. Draws of one mesh, tint and mirroring are one GPU draw, each an
// instance of it with its own model matrix.
//
// Nothing here submits: passes are recorded into the caller's encoder, and the per-draw records and
// the instances' models are written through the queue, so they take effect at the next submission.
// Render at most one frame per submission with one renderer.
#pragma once

#include "scene/render/draw.h"
#include "scene/render/instances.h"
#include "scene/render/mesh.h"
#include "scene/render/mesh_format.h"
#include "scene/render/setup.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace scene_render::renderer {

using draw::DrawCommand;
using draw::FrameSettings;
using draw::Material;
using draw::ToonSettings;
using mesh::CpuMesh;
using mesh::MeshHandle;

// What a register_slots caller gives for a slot's material name: the tint and an optional texture.
using ResolveMaterial =
    std::function<std::pair<Material, std::optional<gpu::BindGroup>>(const std::optional<std::string>& name)>;

// Whether the mesh's box, placed by `model`, lies wholly beyond one side of the clip volume of
// `view_projection`: clipping would leave nothing of such a draw, so the passes leave it out.
[[nodiscard]] bool off_view(const mesh::Mesh& m, const matrix4::Matrix4& model,
                            const matrix4::Matrix4& view_projection);

class Renderer {
  public:
    // The renderer for views of `target_format` at `size` (sides of 0 make 1-pixel targets). The post
    // pass applies its own gamma, so the output wants a plain (not sRGB) format. Fails only when the GPU
    // refuses one of its objects; those that only drawing frames use are made by the first of them,
    // and a refusal then is said on standard error and leaves that frame's draws out.
    [[nodiscard]] static std::expected<Renderer, gpu::Error>
    create(const gpu::Device& device, const gpu::Queue& queue, gpu::TextureFormat target_format, Size size);

    // New size-dependent targets; a zero side or the current size changes nothing.
    void resize(Size size);
    // While its view is hidden: the size-dependent targets and what drawing frames use go (the
    // shadow map too, once no other renderer holds it, and the instances' models); the next frame
    // makes them again. Registered
    // meshes and textures stay.
    void release_targets();
    [[nodiscard]] Size size() const { return size_; }

    // The lit frame: prepare, shadow, scene, transparent and post passes.
    void render(gpu::CommandEncoder& encoder, const gpu::TextureView& output, const FrameSettings& settings,
                std::span<const DrawCommand> draws);
    // The toon frame: shadow, toon opaque, outlines, transparent and post passes.
    void render_toon(gpu::CommandEncoder& encoder, const gpu::TextureView& output,
                     const FrameSettings& settings, std::span<const DrawCommand> draws,
                     const ToonSettings& toon);

    // Makes now what the first lit frame that draws something would make (its targets and
    // pipelines), for a caller that spreads a large scene's first frame over two.
    void make_lit_ready() { (void)lit(); }

    // The lit frame one pass at a time, for callers that add work between passes. prepare comes first.
    void prepare(const FrameSettings& settings, std::span<const DrawCommand> draws);
    void shadow_pass(gpu::CommandEncoder& encoder, std::span<const DrawCommand> draws);
    void scene_pass(gpu::CommandEncoder& encoder, const FrameSettings& settings,
                    std::span<const DrawCommand> draws);
    void transparent_pass(gpu::CommandEncoder& encoder, std::span<const DrawCommand> draws);
    void post_pass(gpu::CommandEncoder& encoder, const gpu::TextureView& output);

    // Uploads the mesh and answers its handle (the number of meshes before it). An empty mesh still takes
    // a handle and is never drawn.
    MeshHandle register_mesh(const CpuMesh& mesh, std::optional<gpu::BindGroup> texture);
    // A new handle that draws the geometry uploaded for `of` with its own texture, so objects of
    // one shape hold their vertices once; `update_mesh` of either leaves the other as it was. An
    // unknown handle gives an empty mesh's handle.
    MeshHandle share_mesh(MeshHandle of, std::optional<gpu::BindGroup> texture);
    // Lets go of every registered mesh: handles start from 0 again. The pipelines, targets and
    // shader programs stay, so a new scene registered here draws its first frame without making
    // them (a software driver compiles each program's shaders at its first draws).
    void clear_meshes();
    // New geometry for a registered mesh, keeping its texture; an unknown handle changes nothing.
    void update_mesh(MeshHandle handle, const CpuMesh& mesh);
    // An Rgba8UnormSrgb "material_texture" of width x height from exactly width * height * 4 bytes.
    [[nodiscard]] std::expected<gpu::BindGroup, gpu::Error>
    upload_texture(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height);
    // Registers each slot mesh with the texture `resolve` gives for its material name.
    std::vector<std::pair<MeshHandle, Material>> register_slots(std::span<const mesh_format::SlotMesh> slots,
                                                                const ResolveMaterial& resolve);

    // What a draw would cost and where it lies: the triangles of its mesh, the centre of the mesh's
    // box placed by its model, and whether any of that box lies inside the clip volume of
    // `view_projection`. None for a draw that draws nothing (an unknown handle, an empty mesh).
    // `group` is equal for draws the frame draws as one (instance_key's hash).
    struct Extent {
        std::size_t triangles = 0;
        mesh::Vec3 centre{};
        bool in_view = false;
        std::uint64_t group = 0;
    };
    [[nodiscard]] std::optional<Extent> extent(const DrawCommand& draw, const matrix4::Matrix4& view_projection) const;
    // The triangles of the draw's mesh; 0 for a draw that draws nothing.
    [[nodiscard]] std::size_t triangles(const DrawCommand& draw) const {
        const mesh::Mesh* m = resolve(draw.mesh);
        return m ? std::min<std::size_t>(m->index_count / 3, draw.triangles) : 0;
    }

    // What the draw shares with the draws it can be drawn with as instances of one GPU draw; none
    // for a draw that draws nothing.
    [[nodiscard]] std::optional<instances::Key> instance_key(const DrawCommand& draw) const;

    // What the last frame prepared: its GPU draws (at most max_draws) and their instances, those
    // the camera sees and those the light sees (each pass leaves the others out).
    struct FrameCounts {
        std::size_t draws = 0, seen = 0, cast = 0;
    };
    [[nodiscard]] const FrameCounts& frame_counts() const { return counts_; }

    // Room for this many handles, for a caller about to register a large scene's meshes.
    void reserve_meshes(std::size_t handles) { meshes_.reserve(handles); }
    [[nodiscard]] std::size_t mesh_count() const { return meshes_.size(); }
    // Whether the two handles draw one upload.
    [[nodiscard]] bool same_upload(MeshHandle a, MeshHandle b) const {
        return a < meshes_.size() && b < meshes_.size() && meshes_[a].geometry == meshes_[b].geometry;
    }
    [[nodiscard]] const gpu::Device& device() const { return device_; }

  private:
    Renderer() = default;
    struct Pipelines {
        gpu::RenderPipeline plain, mirrored;
    };
    // What the shadow map was last drawn from: the light matrix and each draw's mesh and model. A
    // shadow pass over the same is skipped, since it would write the same depths again.
    // The casters are held by their count and fingerprint (instances::fold), so a scene of many
    // objects keeps no second copy of their matrices.
    struct ShadowSource {
        matrix4::Matrix4 light;
        std::size_t casters = 0;
        std::uint64_t fingerprint = 0;
        std::uint64_t meshes = 0;
        bool operator==(const ShadowSource&) const = default;
    };
    // The shadow map every renderer of a device draws into (see renderer.cpp), with the renderer
    // whose casters it holds.
    struct SharedShadow {
        ShadowMap map;
        std::optional<std::pair<std::uint64_t, ShadowSource>> drawn;
    };
    // What only frames with something to draw use, made by the first of them: a view that shows
    // nothing yet costs none of it (the shadow map alone is 16 MB that a software driver zeroes).
    struct Lit {
        UniformStore scene_store, shadow_store;
        std::shared_ptr<SharedShadow> shadow;
        Pipelines scene, transparent, shadow_pipelines;
    };
    // What only toon frames with something to draw use, made by the first of them.
    struct Toon {
        UniformStore toon_store, outline_store;
        Pipelines toon, outline;
    };
    // The device's shadow map, made when no other renderer holds it.
    [[nodiscard]] std::expected<std::shared_ptr<SharedShadow>, gpu::Error> shared_shadow() const;
    [[nodiscard]] std::expected<Lit, gpu::Error> make_lit() const;
    [[nodiscard]] std::expected<Toon, gpu::Error> make_toon() const;
    // Made on the first call; null when the GPU refused it (said once on standard error).
    [[nodiscard]] const Lit* lit();
    [[nodiscard]] const Toon* toon();
    // For a pass over `draws`: what a pass drawing something needs, made if need be, or what exists
    // already (possibly nothing) for a pass that only clears.
    [[nodiscard]] const Lit* lit_for(std::span<const DrawCommand> draws);
    [[nodiscard]] const mesh::Mesh* resolve(const draw::DrawMesh& mesh) const;
    // The texture a registered mesh was given; none for the built-in shapes.
    [[nodiscard]] const std::optional<gpu::BindGroup>& texture_of(const draw::DrawMesh& mesh) const;
    // A new handle drawing `geometry` (an index into geometry_) with `texture`.
    MeshHandle add_handle(std::size_t geometry, std::optional<gpu::BindGroup> texture);
    // The entry of `textures_` holding the texture, added when it is not there yet; 0 for none.
    [[nodiscard]] std::uint32_t texture_entry(std::optional<gpu::BindGroup> texture);
    // The frame's GPU draws: the list gathered into batches, and for each the instances each pass
    // draws (runs of the instance buffer), written there with one queue write. The outlined runs
    // (every instance) only for a toon frame.
    void plan_instances(std::span<const DrawCommand> draws, const matrix4::Matrix4& view_projection,
                        const matrix4::Matrix4& light, bool outlined);
    void write_shadow_uniforms(const Lit& lit, const matrix4::Matrix4& light_view_projection);
    void write_scene_uniforms(const Lit& lit, const FrameSettings& settings);
    // A run of the frame's instance buffer.
    struct Run {
        std::uint32_t first = 0, count = 0;
    };
    enum class Instances : std::uint8_t { Seen, Cast, Outlined };
    void draw_one(gpu::RenderPass& pass, std::size_t index, Instances which, const UniformStore& store,
                  const Pipelines& pipelines);
    // Of each GPU draw, the instances `which` names.
    void draw_filtered(gpu::RenderPass& pass, bool transparent, const UniformStore& store,
                       const Pipelines& pipelines);
    void draw_all(gpu::CommandEncoder& encoder, const gpu::RenderPassDescriptor& descriptor, Instances which,
                  const UniformStore& store, const Pipelines& pipelines);
    void lit_pass(gpu::CommandEncoder& encoder, const char* label, const FrameSettings& settings, const Lit* lit,
                  const UniformStore* store, const Pipelines* pipelines);
    [[nodiscard]] gpu::RenderPassDescriptor keep_pass(const char* label) const;
    // The size-dependent targets at `size`, replacing the current ones; false (said on standard
    // error, nothing replaced) when the GPU refused one.
    bool make_targets(Size size);
    // Makes the targets again after `release_targets`; false when the GPU refused.
    bool restore_targets();
    // What the frame's shadow pass would draw, as plan_instances found it.
    ShadowSource frame_shadow_;

    gpu::Device device_;
    gpu::Queue queue_;
    // Each handle names an upload and its own texture, so the handles of one shape share the
    // upload's record; each upload counts the handles that draw it. A scene holds a handle per
    // object and a few textures, so a handle names its texture by its entry in `textures_`.
    struct Handle {
        std::uint32_t geometry = 0;
        std::uint32_t texture = 0;
    };
    std::vector<Handle> meshes_;
    // Entry 0 is no texture; each texture given to a handle is held once, found by its state.
    std::vector<std::optional<gpu::BindGroup>> textures_ = std::vector<std::optional<gpu::BindGroup>>(1);
    std::unordered_map<const void*, std::uint32_t> texture_entries_;
    std::vector<mesh::Mesh> geometry_;
    // The frame's GPU draws, as plan_instances made them: each one's first draw (whose record it
    // takes) and its runs, and the buffer holding every run's model matrices.
    struct Planned {
        DrawCommand leader;
        std::array<Run, 3> runs{};
    };
    std::vector<Planned> planned_;
    std::vector<DrawCommand> leaders_;
    gpu::Buffer instance_buffer_;
    FrameCounts counts_{};
    std::vector<std::uint32_t> users_;
    mesh::Pool pool_;
    std::array<mesh::Mesh, 4> builtins_;
    gpu::TextureView depth_, scene_color_;
    std::optional<Lit> lit_;
    std::optional<Toon> toon_;
    bool lit_refused_ = false, toon_refused_ = false;
    bool released_ = false;
    // A count that every change of a mesh's contents raises, for telling whether the shadow map
    // still holds what a pass would draw.
    std::uint64_t mesh_changes_ = 0;
    // Tells this renderer's shadow passes from those of the others sharing the map.
    std::uint64_t id_ = 0;
    gpu::RenderPipeline post_pipeline_;
    gpu::BindGroupLayout shadow_map_layout_, material_texture_layout_, post_layout_;
    gpu::Sampler material_sampler_, post_sampler_;
    gpu::BindGroup default_texture_, post_bind_group_;
    Size size_{};
};

} // namespace scene_render::renderer
