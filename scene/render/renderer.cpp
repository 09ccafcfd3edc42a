/*
 * Draws a list of commands as instanced batches through shadow, opaque, optional outline,
 * transparent and post passes. plan_instances comes first: it groups the draws, leaves out what
 * neither camera nor light can see and fills the instance buffer, and the passes then walk
 * planned_, whose index also picks the uniform record. The lit and toon pipelines are made on
 * first need, and the size-dependent targets can be released and made again by the next frame.
 * Handles name a geometry entry and a texture entry, so several can share one upload. When
 * pipelines are refused, the draws are left out but the view is still cleared.
 */
#include "scene/render/renderer.h"

#include "scene/render/embedded_shaders.h"
#include "scene/render/primitives.h"
#include "scene/render/records.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace scene_render::renderer {

namespace {

template <class T> using Result = std::expected<T, gpu::Error>;

// Makes the layout of one texture at binding 0 with its sampler at binding 1, used for the shadow
// map, materials and post input. The texture entry names its sampler's binding, so the two numbers
// have to change together. On failure it returns an empty layout, and the caller finds out from
// `status`.
gpu::BindGroupLayout texture_layout(const gpu::Device& device, const char* label,
                                    gpu::TextureSampleType sample, gpu::SamplerBindingType sampler,
                                    Result<void>& status) {
    auto layout = device.create_bind_group_layout(
        {.label = label,
         .entries = {{.binding = 0,
                      .visibility = gpu::ShaderStage::Fragment,
                      .type = gpu::TextureBinding{.sample_type = sample, .sampler_binding = 1}},
                     {.binding = 1,
                      .visibility = gpu::ShaderStage::Fragment,
                      .type = gpu::SamplerBinding{sampler}}}});
    if (!layout) {
        if (status) status = std::unexpected(layout.error());
        return {};
    }
    return *layout;
}

// Takes the value or keeps the first failure in `status`.
template <class T> T take(Result<T>&& made, Result<void>& status) {
    // The empty T returned on failure lets a caller make several things in a row and test `status`
    // once. The first error is kept because later ones may merely follow from it, such as a
    // pipeline layout made with an empty group layout.
    if (made) return std::move(*made);
    if (status) status = std::unexpected(made.error());
    return T{};
}

gpu::PipelineLayout pipeline_layout(const gpu::Device& device, const char* label,
                                    std::vector<gpu::BindGroupLayout> groups, Result<void>& status) {
    return take(device.create_pipeline_layout({.label = label, .bind_group_layouts = std::move(groups)}),
                status);
}

// Shadow and outline pipelines differ from the scene's in their vertex input, targets and depth bias.
gpu::RenderPipeline mesh_pipeline(const gpu::Device& device, const char* label,
                                  const gpu::PipelineLayout& layout, const gpu::ShaderModule& module,
                                  bool shadow, bool mirrored, Result<void>& status) {
    gpu::RenderPipelineDescriptor d;
    d.label = label;
    d.layout = layout;
    // Shadows need positions alone; the outline shader also takes the normals, along which it
    // pushes the mesh out.
    d.vertex = {module, "vertex", {mesh::vertex_layout(!shadow), mesh::instance_layout()}};
    // A mirroring model matrix reverses the winding of every triangle, so the front face is
    // swapped with it; otherwise culling would remove the wrong side. Outlines cull front faces,
    // which leaves the far side of the pushed-out mesh to show as a rim around it.
    d.primitive = {.front_face = mirrored ? gpu::FrontFace::Cw : gpu::FrontFace::Ccw,
                   .cull_mode = shadow ? gpu::CullMode::Back : gpu::CullMode::Front};
    d.depth_stencil = gpu::DepthStencilState{.format = gpu::TextureFormat::Depth32Float,
                                             .depth_write_enabled = true,
                                             .depth_compare = gpu::CompareFunction::Less};
    // The shadow pipeline writes depth and has no fragment stage. Its bias moves the stored depth
    // away from the light, so that rounding does not make a lit surface shadow itself.
    if (shadow)
        d.depth_stencil->bias = {.constant = 2, .slope_scale = 2.0f, .clamp = 0.0f};
    else
        d.fragment = gpu::FragmentState{module, "fragment", {{.format = gpu::TextureFormat::Rgba16Float}}};
    return take(device.create_render_pipeline(d), status);
}

// The group holds the view of the scene colour, so it must be made again whenever that target is
// replaced, as make_targets does.
gpu::BindGroup post_group(const gpu::Device& device, const gpu::BindGroupLayout& layout,
                          const gpu::TextureView& scene, const gpu::Sampler& sampler, Result<void>& status) {
    return take(device.create_bind_group(
                    {.label = "post_bind_group", .layout = layout, .entries = {{0, scene}, {1, sampler}}}),
                status);
}

// `uv` sets the u and v modes alone: the material sampler repeats so that UVs outside 0 to 1 tile,
// and the post sampler clamps.
gpu::Sampler clamp_sampler(const gpu::Device& device, const char* label, gpu::AddressMode uv) {
    return device.create_sampler({.label = label,
                                  .address_mode_u = uv,
                                  .address_mode_v = uv,
                                  .address_mode_w = gpu::AddressMode::ClampToEdge,
                                  .mag_filter = gpu::FilterMode::Linear,
                                  .min_filter = gpu::FilterMode::Linear,
                                  .mipmap_filter = gpu::FilterMode::Nearest,
                                  .compare = std::nullopt});
}

void report(const gpu::Error& error) {
    std::fprintf(stderr, "3D renderer: %s\n", error.message.c_str());
}

// Every renderer of a device shares one shadow map, held while any of them draws: each frame's
// shadow pass writes it and the passes after it in the same submission read it, so the renderers
// never need it at once, and the Scene, Character and Play views pay its 16 MB once. Renderers
// live on the UI thread, as the GL context does. (The maps are the renderer's private type, held
// here untyped.)
std::vector<std::pair<std::weak_ptr<gpu::detail::DeviceState>, std::weak_ptr<void>>> shadow_maps;

// Atomic, though renderers are made on the UI thread today, so that an id stays unique whoever
// makes one.
std::atomic<std::uint64_t> next_renderer_id = 1;


} // namespace

// A corner counts as beyond only by a margin over rounding, since the shaders multiply in another
// order; depth is tested against -w, which holds for either depth range.
bool off_view(const mesh::Mesh& m, const matrix4::Matrix4& model, const matrix4::Matrix4& view_projection) {
    const matrix4::Matrix4 to_clip = view_projection * model;
    // Entry 2 * axis counts the corners past the negative plane of that axis, and the entry after
    // it those past the positive one. A box is off view when all eight corners lie past the same
    // plane; a large box around the camera, with corners past different planes, is kept.
    std::array<int, 6> beyond{};
    for (int c = 0; c < 8; ++c) {
        // The bits of c choose between low and high: c = 5 takes high x, low y and high z.
        const std::array<float, 4> p{(c & 1) ? m.high[0] : m.low[0], (c & 2) ? m.high[1] : m.low[1],
                                     (c & 4) ? m.high[2] : m.low[2], 1.0f};
        std::array<float, 4> q{};
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column) q[row] += to_clip.at(column, row) * p[column];
        const float w = q[3];
        for (int axis = 0; axis < 3; ++axis) {
            // For a coordinate and w both near 10 the margin is about 0.002, so a corner counts
            // from 10.002 on. A value that is not a number fails both tests, which keeps the draw.
            const float margin = 1e-4f * (std::abs(q[axis]) + std::abs(w)) + 1e-6f;
            if (q[axis] < -w - margin) ++beyond[2 * axis];
            if (q[axis] > w + margin) ++beyond[2 * axis + 1];
        }
    }
    return std::find(beyond.begin(), beyond.end(), 8) != beyond.end();
}

// Makes what every frame needs; the lit and toon parts wait for make_lit and make_toon. `status`
// is tested after each group of steps, and a failure returns the error with no renderer.
std::expected<Renderer, gpu::Error> Renderer::create(const gpu::Device& device, const gpu::Queue& queue,
                                                     gpu::TextureFormat target_format, Size size) {
    Renderer r;
    r.device_ = device;
    r.queue_ = queue;
    // Tells the shared shadow map which renderer filled it last. Unlike an address, the number is
    // not taken over by a renderer made after this one is gone.
    r.id_ = next_renderer_id++;
    Result<void> status;
    namespace shaders = scene_render_shaders;

    // 1. Texture layouts, the material sampler and the default white texture.
    r.shadow_map_layout_ = texture_layout(device, "shadow_map_layout", gpu::TextureSampleType::Depth,
                                          gpu::SamplerBindingType::Comparison, status);
    r.material_texture_layout_ =
        texture_layout(device, "material_texture_layout", gpu::TextureSampleType::Float,
                       gpu::SamplerBindingType::Filtering, status);
    r.material_sampler_ = clamp_sampler(device, "material_sampler", gpu::AddressMode::Repeat);
    r.default_texture_ =
        take(setup::default_texture(device, queue, r.material_texture_layout_, r.material_sampler_), status);
    if (!status) return std::unexpected(status.error());

    // 2. Size-dependent targets.
    r.depth_ = take(setup::depth_view(device, size), status);
    r.scene_color_ = take(setup::scene_color(device, size), status);
    if (!status) return std::unexpected(status.error());

    // 3. Post.
    const auto post_shader = device.create_shader_module({"post_shader", std::string(shaders::post_glsl)});
    r.post_layout_ = texture_layout(device, "post_layout", gpu::TextureSampleType::Float,
                                    gpu::SamplerBindingType::Filtering, status);
    r.post_sampler_ = clamp_sampler(device, "post_sampler", gpu::AddressMode::ClampToEdge);
    const auto post_layout = pipeline_layout(device, "post_pipeline_layout", {r.post_layout_}, status);
    if (!status) return std::unexpected(status.error());
    {
        // This pipeline writes to the caller's output, hence target_format; the outline pipelines
        // draw into the Rgba16Float scene colour. It has no depth state, as post_pass attaches no
        // depth.
        gpu::RenderPipelineDescriptor d;
        d.label = "post_pipeline";
        d.layout = post_layout;
        d.vertex = {post_shader, "vertex", {}};
        d.fragment = gpu::FragmentState{post_shader, "fragment", {{.format = target_format}}};
        r.post_pipeline_ = take(device.create_render_pipeline(d), status);
    }
    r.post_bind_group_ = post_group(device, r.post_layout_, r.scene_color_, r.post_sampler_, status);
    if (!status) return std::unexpected(status.error());

    // 4. Built-in meshes, untextured.
    const std::array<mesh::CpuMesh, 4> builtins{
        primitives::capsule(0.5f, 1.0f), primitives::cuboid({1, 1, 1}),
        primitives::arc(1.0f, std::numbers::pi_v<float> / 2), primitives::billboard_quad()};
    // resolve uses the mesh kind as an index into builtins_, so the order of the array above has
    // to match the values of DrawMesh::Kind.
    for (std::size_t i = 0; i < builtins.size(); ++i)
        r.builtins_[i] =
            take(mesh::upload(device, builtins[i].vertices, builtins[i].indices, std::nullopt), status);
    if (!status) return std::unexpected(status.error());

    r.size_ = size;
    return r;
}

std::expected<std::shared_ptr<Renderer::SharedShadow>, gpu::Error> Renderer::shared_shadow() const {
    // Entries whose map is gone are dropped first, so the lock below finds a live one. The list
    // holds weak pointers, so a map is freed with the last Lit that uses it.
    std::erase_if(shadow_maps, [](const auto& entry) { return entry.second.expired(); });
    for (const auto& [owner, map] : shadow_maps)
        if (owner.lock() == device_.state()) return std::static_pointer_cast<SharedShadow>(map.lock());
    auto made = setup::shadow_map(device_, shadow_map_layout_);
    if (!made) return std::unexpected(made.error());
    // The second member starts empty, so the first shadow_pass cannot take the new map for one
    // already filled.
    auto map = std::make_shared<SharedShadow>(SharedShadow{std::move(*made), std::nullopt});
    shadow_maps.emplace_back(device_.state(), map);
    return map;
}

// Returns either a complete Lit or an error, so lit_ never holds a half-built one. The shadow map
// is asked for after the uniform stores succeed, as their layouts go into the pipeline layouts
// below.
std::expected<Renderer::Lit, gpu::Error> Renderer::make_lit() const {
    const gpu::Device& device = device_;
    namespace shaders = scene_render_shaders;
    Result<void> status;
    Lit l;
    const auto scene_shader = device.create_shader_module({"scene_shader", std::string(shaders::lit_glsl)});
    const auto shadow_shader =
        device.create_shader_module({"shadow_shader", std::string(shaders::shadow_glsl)});
    l.scene_store = take(setup::uniform_store(device, "scene_uniforms", scene_record_size, draw::max_draws), status);
    l.shadow_store =
        take(setup::uniform_store(device, "shadow_uniforms", shadow_record_size, draw::max_draws), status);
    if (!status) return std::unexpected(status.error());
    auto shadow = shared_shadow();
    if (!shadow) return std::unexpected(shadow.error());
    l.shadow = std::move(*shadow);
    // The order sets the group numbers the passes bind: 0 for the draw's uniforms, 1 for the
    // shadow map, 2 for the material texture. Changing it means changing draw_one, lit_pass,
    // transparent_pass and draw_filtered too.
    const auto scene_layout =
        pipeline_layout(device, "scene_pipeline_layout",
                        {l.scene_store.layout, shadow_map_layout_, material_texture_layout_}, status);
    const auto shadow_layout = pipeline_layout(device, "shadow_pipeline_layout", {l.shadow_store.layout}, status);
    if (!status) return std::unexpected(status.error());
    l.scene = {take(setup::scene_pipeline(device, scene_layout, scene_shader, false, false), status),
               take(setup::scene_pipeline(device, scene_layout, scene_shader, false, true), status)};
    const auto transparent = take(setup::scene_pipeline(device, scene_layout, scene_shader, true, false), status);
    // Both entries are one pipeline, so the choice draw_one makes for mirrored models has no
    // effect on transparent draws.
    l.transparent = {transparent, transparent};
    l.shadow_pipelines = {
        mesh_pipeline(device, "shadow_pipeline", shadow_layout, shadow_shader, true, false, status),
        mesh_pipeline(device, "shadow_pipeline", shadow_layout, shadow_shader, true, true, status)};
    if (!status) return std::unexpected(status.error());
    return l;
}

// A Toon holds no shadow map or shadow pipelines; render_toon takes those from the Lit, so it
// needs both parts.
std::expected<Renderer::Toon, gpu::Error> Renderer::make_toon() const {
    const gpu::Device& device = device_;
    namespace shaders = scene_render_shaders;
    Result<void> status;
    Toon t;
    // The toon shader is the lit shader's own text with TOON defined in front, so an edit to
    // lit_glsl reaches both. Its pipeline layout keeps the scene's three group numbers, which lets
    // lit_pass serve either.
    const auto toon_shader =
        device.create_shader_module({"toon_shader", "#define TOON 1\n" + std::string(shaders::lit_glsl)});
    const auto outline_shader =
        device.create_shader_module({"outline_shader", std::string(shaders::outline_glsl)});
    t.toon_store = take(setup::uniform_store(device, "toon_uniforms", toon_record_size, draw::max_draws), status);
    t.outline_store =
        take(setup::uniform_store(device, "outline_uniforms", outline_record_size, draw::max_draws), status);
    if (!status) return std::unexpected(status.error());
    const auto toon_layout =
        pipeline_layout(device, "toon_pipeline_layout",
                        {t.toon_store.layout, shadow_map_layout_, material_texture_layout_}, status);
    const auto outline_layout =
        pipeline_layout(device, "outline_pipeline_layout", {t.outline_store.layout}, status);
    if (!status) return std::unexpected(status.error());
    t.toon = {take(setup::scene_pipeline(device, toon_layout, toon_shader, false, false), status),
              take(setup::scene_pipeline(device, toon_layout, toon_shader, false, true), status)};
    t.outline = {mesh_pipeline(device, "outline_pipeline", outline_layout, outline_shader, false, false, status),
                 mesh_pipeline(device, "outline_pipeline", outline_layout, outline_shader, false, true, status)};
    if (!status) return std::unexpected(status.error());
    return t;
}

namespace {

// The part in `slot`, made by `make` on the first call; null once the GPU refused it (said once).
template <class T, class Make> const T* made_once(std::optional<T>& slot, bool& refused, const Make& make) {
    // release_targets empties the slot but leaves `refused` alone: a released part is rebuilt on
    // the next call, while a refused one is not tried, or reported, again every frame.
    if (!slot && !refused) {
        if (auto made = make()) {
            slot = std::move(*made);
        } else {
            refused = true;
            report(made.error());
        }
    }
    return slot ? &*slot : nullptr;
}

} // namespace

const Renderer::Lit* Renderer::lit() {
    return made_once(lit_, lit_refused_, [this] { return make_lit(); });
}

const Renderer::Toon* Renderer::toon() {
    return made_once(toon_, toon_refused_, [this] { return make_toon(); });
}

const Renderer::Lit* Renderer::lit_for(std::span<const DrawCommand> draws) {
    // A frame without draws uses the lit part if there is one but does not make it, so an empty
    // view costs no pipelines and no shadow map.
    if (!draws.empty()) return lit();
    return lit_ ? &*lit_ : nullptr;
}

// Gives up what a later frame can rebuild, including this renderer's hold on the shared shadow
// map. Meshes, textures and the post pipeline stay, so handles remain valid, and size_ stays for
// restore_targets.
void Renderer::release_targets() {
    lit_.reset();
    toon_.reset();
    // The next frame plans its instances again.
    instance_buffer_ = {};
    planned_.clear();
    leaders_.clear();
    depth_ = {};
    scene_color_ = {};
    post_bind_group_ = {};
    released_ = true;
}

// The targets and the bind group are all made before a member changes, so a failure leaves the old
// set whole and still matching.
bool Renderer::make_targets(Size size) {
    auto depth = setup::depth_view(device_, size);
    auto color = setup::scene_color(device_, size);
    if (!depth || !color) {
        report(depth ? color.error() : depth.error());
        return false;
    }
    Result<void> status;
    auto group = post_group(device_, post_layout_, *color, post_sampler_, status);
    if (!status) {
        report(status.error());
        return false;
    }
    depth_ = std::move(*depth);
    scene_color_ = std::move(*color);
    post_bind_group_ = std::move(group);
    return true;
}

// Called first by the passes that use the targets. When the GPU refuses, released_ stays set and
// that pass is skipped; the next call tries again.
bool Renderer::restore_targets() {
    if (!released_) return true;
    if (!make_targets(size_)) return false;
    released_ = false;
    return true;
}

void Renderer::resize(Size size) {
    // A size with a zero side is ignored, and the old targets stay in use.
    if (size.width == 0 || size.height == 0) return;
    // Released targets are made at the next frame, at the size it draws.
    if (released_) {
        size_ = size;
        return;
    }
    // size_ changes only on success, so after a failure the same request is tried again instead of
    // being taken for the current size.
    if (size != size_ && make_targets(size)) size_ = size;
}

// Gives null for an unknown handle and for a mesh without indices, which covers refused uploads.
// The pointer leads into the renderer's own storage, so it should not be kept past a change to the
// registered meshes.
const mesh::Mesh* Renderer::resolve(const draw::DrawMesh& m) const {
    const mesh::Mesh* found = nullptr;
    if (m.kind != draw::DrawMesh::Kind::Registered)
        found = &builtins_[static_cast<std::size_t>(m.kind)];
    else if (m.handle < meshes_.size())
        found = &geometry_[meshes_[m.handle].geometry];
    return found != nullptr && found->drawable() ? found : nullptr;
}

std::optional<Renderer::Extent> Renderer::extent(const DrawCommand& d, const matrix4::Matrix4& view_projection) const {
    const mesh::Mesh* m = resolve(d.mesh);
    if (m == nullptr) return std::nullopt;
    Extent out;
    // The command can ask for fewer triangles than the mesh has: 36 indices and a limit of 5 give
    // 5. draw_one applies the same cap.
    out.triangles = std::min<std::size_t>(m->index_count / 3, d.triangles);
    // The middle of the mesh's box, which the loop below moves by the model matrix; row 3 is not
    // needed for a position.
    const std::array<float, 4> mid{(m->low[0] + m->high[0]) * 0.5f, (m->low[1] + m->high[1]) * 0.5f,
                                   (m->low[2] + m->high[2]) * 0.5f, 1.0f};
    for (int row = 0; row < 3; ++row) {
        float v = 0;
        for (int column = 0; column < 4; ++column) v += d.model.at(column, row) * mid[column];
        out.centre[row] = v;
    }
    out.in_view = !off_view(*m, d.model, view_projection);
    // The key has a value here, because instance_key returns none only when resolve fails, and
    // that was ruled out above.
    out.group = instances::hash(*instance_key(d));
    return out;
}

// Returns a reference, so the empty answer has to be a static. Texture entry 0 is empty too, and
// draw_filtered binds the default texture in either case.
const std::optional<gpu::BindGroup>& Renderer::texture_of(const draw::DrawMesh& m) const {
    static const std::optional<gpu::BindGroup> none;
    if (m.kind != draw::DrawMesh::Kind::Registered || m.handle >= meshes_.size()) return none;
    return textures_[meshes_[m.handle].texture];
}

std::optional<instances::Key> Renderer::instance_key(const DrawCommand& d) const {
    const mesh::Mesh* m = resolve(d.mesh);
    if (m == nullptr) return std::nullopt;
    instances::Key key;
    // Built-in shapes come after every upload, and textures count from 1 (0 is none).
    if (d.mesh.kind == draw::DrawMesh::Kind::Registered) {
        const Handle& h = meshes_[d.mesh.handle];
        // Geometry 3 with texture 2 gives 3 * 2^32 + 2. Two handles with the same geometry and
        // texture get the same shape, so their draws can share a batch.
        key.shape = (std::uint64_t{h.geometry} << 32) | h.texture;
    } else {
        // With 10 geometry entries, kind 1 gets 11 in the upper half. The number shifts as meshes
        // are added, so keys compare only while the mesh list stays the same.
        key.shape = ((std::uint64_t{geometry_.size()} + static_cast<std::uint64_t>(d.mesh.kind)) << 32);
    }
    // A batch takes its colour, triangle limit and winding from its leader alone, so draws that
    // differ in one of them must not be joined.
    key.color = d.material.color;
    key.triangles = d.triangles;
    key.mirrored = is_mirrored(d.model);
    key.emissive = d.mesh.kind == draw::DrawMesh::Kind::BillboardQuad;
    return key;
}

// Has to run before the uniform writers and the passes: planned_[i], leaders_[i] and record i of
// each store describe the same batch. `outlined` also keeps the models that neither the camera nor
// the light sees.
void Renderer::plan_instances(std::span<const DrawCommand> draws, const matrix4::Matrix4& view_projection,
                              const matrix4::Matrix4& light, bool outlined) {
    std::vector<std::optional<instances::Key>> keys;
    keys.reserve(draws.size());
    for (const auto& d : draws) keys.push_back(instance_key(d));
    const auto batches = instances::gather(keys);
    planned_.clear();
    leaders_.clear();
    counts_ = {batches.size(), 0, 0};
    // What shadow_pass compares to tell whether the map still fits: the light's matrix, the number
    // of casters, a fingerprint of their draws and the count of mesh changes. The casters and
    // fingerprint are added up below.
    frame_shadow_ = {light, 0, 0, mesh_changes_};
    // Each draw's instances in one stretch of the buffer: those only the camera sees, those both
    // see, those only the light sees, then (for the outlines alone) those neither sees; so the seen
    // and cast runs overlap and no model is written twice.
    std::vector<matrix4::Matrix4> all;
    all.reserve(draws.size());
    std::array<std::vector<matrix4::Matrix4>, 4> parts;
    for (const auto& batch : batches) {
        // `resolve` is used without a null test, which relies on `gather` leaving out draws
        // without a key; those are exactly the ones it cannot resolve.
        const DrawCommand& leader = draws[batch.members.front()];
        const mesh::Mesh& m = *resolve(leader.mesh);
        for (auto& part : parts) part.clear();
        for (const std::uint32_t i : batch.members) {
            const auto& model = draws[i].model;
            // Counted before the view tests, so the shadow key covers every draw of the batch and
            // not just the visible ones.
            ++frame_shadow_.casters;
            frame_shadow_.fingerprint = instances::fold(frame_shadow_.fingerprint, draws[i]);
            const bool seen = !off_view(m, model, view_projection), cast = !off_view(m, model, light);
            // The outlines are pushed out along the normals, past the meshes' boxes.
            if (seen || cast || outlined) parts[seen ? (cast ? 1 : 0) : (cast ? 2 : 3)].push_back(model);
        }
        // With first = 10 and parts of 3, 4, 2 and 1 models, the seen run is 7 from 10, the cast
        // run 6 from 13 and the outlined run 10 from 10. The models both see sit in the middle and
        // belong to each run.
        const auto first = static_cast<std::uint32_t>(all.size());
        const auto seen_only = static_cast<std::uint32_t>(parts[0].size()),
                   both = static_cast<std::uint32_t>(parts[1].size()),
                   cast_only = static_cast<std::uint32_t>(parts[2].size()),
                   neither = static_cast<std::uint32_t>(parts[3].size());
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        // The runs stand in the order of the Instances values, since draw_one uses the value as an
        // index.
        Planned p{leader,
                  {Run{first, seen_only + both}, Run{first + seen_only, both + cast_only},
                   Run{first, seen_only + both + cast_only + neither}}};
        counts_.seen += p.runs[0].count;
        counts_.cast += p.runs[1].count;
        planned_.push_back(p);
        leaders_.push_back(leader);
    }
    // The batches stay planned with empty runs, which draw_one skips, so no buffer is needed.
    if (all.empty()) return;
    const std::uint64_t bytes = all.size() * mesh::instance_stride;
    // Made to fit the first frame (a scene's frames draw about as many); one that grows it gets room
    // for a quarter more, so frames moving over a scene make it a few times at most.
    if (!instance_buffer_ || instance_buffer_.size() < bytes) {
        // A first frame of 100 models makes 6400 bytes; a later one of 120 needs 7680 and gets
        // 9600, enough for 150. The floor of 64 matrices keeps tiny scenes from growing it again
        // and again.
        const std::uint64_t size = std::max<std::uint64_t>(instance_buffer_ ? bytes + bytes / 4 : bytes,
                                                           64 * mesh::instance_stride);
        auto made = device_.create_buffer(
            {.label = "instance_models", .size = size, .usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
        if (!made) {
            report(made.error());
            // Without room for the models nothing may be drawn from the old buffer, so the plan is
            // emptied and the passes just clear. Zero casters keep the shadow map this frame
            // clears from matching a later frame that does have them.
            planned_.clear();
            leaders_.clear();
            frame_shadow_.casters = 0;
            return;
        }
        instance_buffer_ = std::move(*made);
    }
    static_assert(sizeof(matrix4::Matrix4) == mesh::instance_stride);
    (void)queue_.write_buffer(instance_buffer_, 0, gpu::bytes_of(std::span<const matrix4::Matrix4>(all)));
}

void Renderer::write_shadow_uniforms(const Lit& l, const matrix4::Matrix4& light) {
    (void)queue_.write_buffer(l.shadow_store.buffer, 0, shadow_records(light, leaders_, l.shadow_store.record_stride));
}

// Works out the light matrix from the same settings and by the same calls as the shadow pass; if
// the two differed, shadows would fall in the wrong place. leaders_ must already hold this frame's
// plan.
void Renderer::write_scene_uniforms(const Lit& l, const FrameSettings& settings) {
    const auto dir = unit_light_direction(settings.light_direction);
    const FrameValues frame{settings, dir, setup::light_view_projection(settings.camera_position, dir)};
    (void)queue_.write_buffer(l.scene_store.buffer, 0, scene_records(frame, leaders_, l.scene_store.record_stride));
}

void Renderer::prepare(const FrameSettings& settings, std::span<const DrawCommand> draws) {
    if (draws.empty()) {
        planned_.clear();
        leaders_.clear();
        counts_ = {};
        // Keeps the last light matrix, so a run of empty frames has one shadow key and clears the
        // map once rather than each time.
        frame_shadow_ = {frame_shadow_.light, 0, 0, mesh_changes_};
        return;
    }
    const Lit* l = lit();
    // The old plan stays, but it is not drawn: the passes ask for the lit part as well and get
    // null.
    if (l == nullptr) return;
    const auto dir = unit_light_direction(settings.light_direction);
    const auto light = setup::light_view_projection(settings.camera_position, dir);
    // Comes before the two writes, which pack the leaders it gathers.
    plan_instances(draws, settings.view_projection, light, false);
    write_shadow_uniforms(*l, light);
    write_scene_uniforms(*l, settings);
}

// Draws one batch with a single call. The caller must have bound the groups above 0 that the
// pipeline's layout names.
void Renderer::draw_one(gpu::RenderPass& pass, std::size_t index, Instances which, const UniformStore& store,
                        const Pipelines& pipelines) {
    const Planned& p = planned_[index];
    const Run run = p.runs[static_cast<std::size_t>(which)];
    const mesh::Mesh* m = resolve(p.leader.mesh);
    if (run.count == 0 || m == nullptr) return;
    pass.set_pipeline(is_mirrored(p.leader.model) ? pipelines.mirrored : pipelines.plain);
    // The dynamic offset picks the batch's record: index 3 at a stride of 512 starts at byte 1536.
    const std::array<std::uint32_t, 1> offset{static_cast<std::uint32_t>(index * store.record_stride)};
    pass.set_bind_group(0, store.bind_group, offset);
    pass.set_vertex_buffer(0, m->vertices, m->vertex_offset);
    // Bound from its start for each batch; run.first in the draw call picks the batch's models.
    pass.set_vertex_buffer(1, instance_buffer_, 0);
    pass.set_index_buffer(m->indices, gpu::IndexFormat::Uint32, m->index_offset);
    // The triangle limit is multiplied in 64 bits, so a very large one cannot wrap round and come
    // out below the mesh's index count.
    pass.draw_indexed(
        static_cast<std::uint32_t>(std::min<std::uint64_t>(m->index_count, std::uint64_t{p.leader.triangles} * 3)),
        run.count, 0, 0, run.first);
}

void Renderer::draw_filtered(gpu::RenderPass& pass, bool transparent, const UniformStore& store,
                             const Pipelines& pipelines) {
    // i counts the skipped batches too, since it must remain the index of the uniform record.
    // Group 1, the shadow map, is bound by the caller.
    for (std::size_t i = 0; i < planned_.size(); ++i) {
        const auto& d = planned_[i].leader;
        if (is_transparent(d.material) != transparent) continue;
        const auto& texture = texture_of(d.mesh);
        pass.set_bind_group(2, texture ? *texture : default_texture_);
        draw_one(pass, i, Instances::Seen, store, pipelines);
    }
}

// Serves the shadow and outline passes, whose layouts have the uniform group alone, so no texture
// is bound. Nothing is filtered by alpha: transparent draws cast shadows and get outlines like the
// rest.
void Renderer::draw_all(gpu::CommandEncoder& encoder, const gpu::RenderPassDescriptor& descriptor,
                        Instances which, const UniformStore& store, const Pipelines& pipelines) {
    auto pass = encoder.begin_render_pass(descriptor);
    for (std::size_t i = 0; i < planned_.size(); ++i) draw_one(pass, i, which, store, pipelines);
    pass.end();
}

void Renderer::shadow_pass(gpu::CommandEncoder& encoder, std::span<const DrawCommand> draws) {
    // With no shadow map yet there is nothing to clear: the first pass that draws makes and clears it.
    const Lit* l = lit_for(draws);
    if (l == nullptr) return;
    auto& drawn = l->shadow->drawn;
    // The map can be shared, so the renderer's id is part of the test: two renderers drawing in
    // turn refill it each time, while one drawing an unchanged scene keeps it and skips the pass.
    if (drawn && drawn->first == id_ && drawn->second == frame_shadow_) return;
    // Noted when the commands are recorded, so the encoder has to be submitted for it to hold. The
    // pass begins even without casters, because its clear to 1, the farthest depth, is what
    // removes old shadows.
    drawn = std::pair{id_, frame_shadow_};
    draw_all(encoder,
             {.label = "shadow_pass",
              .depth_stencil_attachment =
                  gpu::RenderPassDepthStencilAttachment{.view = l->shadow->map.view, .depth_clear = 1.0f}},
             Instances::Cast, l->shadow_store, l->shadow_pipelines);
}

// Begins the pass even with nothing to draw, since its clear wipes the last frame and the passes
// after it build on what it leaves. Transparent batches are left for transparent_pass.
void Renderer::lit_pass(gpu::CommandEncoder& encoder, const char* label, const FrameSettings& settings,
                        const Lit* l, const UniformStore* store, const Pipelines* pipelines) {
    if (!restore_targets()) return;
    const auto& c = settings.clear_color;
    auto pass = encoder.begin_render_pass(
        {.label = label,
         .color_attachments = {{scene_color_, gpu::LoadClear{{c[0], c[1], c[2], c[3]}}}},
         .depth_stencil_attachment =
             gpu::RenderPassDepthStencilAttachment{.view = depth_, .depth_clear = 1.0f}});
    if (l != nullptr && store != nullptr && pipelines != nullptr) {
        pass.set_bind_group(1, l->shadow->map.bind_group);
        draw_filtered(pass, false, *store, *pipelines);
    }
    pass.end();
}

void Renderer::scene_pass(gpu::CommandEncoder& encoder, const FrameSettings& settings,
                          std::span<const DrawCommand> draws) {
    const Lit* l = lit_for(draws);
    lit_pass(encoder, "scene_pass", settings, l, l ? &l->scene_store : nullptr, l ? &l->scene : nullptr);
}

// Loads the colour and sets no depth clear, so what is drawn next is tested against the opaque
// scene. It is therefore used only after lit_pass.
gpu::RenderPassDescriptor Renderer::keep_pass(const char* label) const {
    return {.label = label,
            .color_attachments = {{scene_color_, gpu::LoadKeep{}}},
            .depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{.view = depth_}};
}

void Renderer::transparent_pass(gpu::CommandEncoder& encoder, std::span<const DrawCommand> draws) {
    if (!restore_targets()) return;
    const Lit* l = lit_for(draws);
    auto pass = encoder.begin_render_pass(keep_pass("transparent_pass"));
    if (l != nullptr) {
        pass.set_bind_group(1, l->shadow->map.bind_group);
        // Nothing here sorts by distance: the batches blend in the order in which they were
        // planned.
        draw_filtered(pass, true, l->scene_store, l->transparent);
    }
    pass.end();
}

void Renderer::post_pass(gpu::CommandEncoder& encoder, const gpu::TextureView& output) {
    if (!restore_targets()) return;
    auto pass = encoder.begin_render_pass(
        {.label = "post_pass", .color_attachments = {{output, gpu::LoadClear{{0, 0, 0, 1}}}}});
    pass.set_pipeline(post_pipeline_);
    pass.set_bind_group(0, post_bind_group_);
    // Three vertices and no vertex buffer: the shader has only the vertex number to place the one
    // triangle by.
    pass.draw(3, 1, 0, 0);
    pass.end();
}

// The order is fixed by what each step reads: the passes need the plan and uniforms, the scene
// reads the shadow map, transparent draws need the opaque depth, and the post pass reads the
// finished colour.
void Renderer::render(gpu::CommandEncoder& encoder, const gpu::TextureView& output,
                      const FrameSettings& settings, std::span<const DrawCommand> draws) {
    prepare(settings, draws);
    shadow_pass(encoder, draws);
    scene_pass(encoder, settings, draws);
    transparent_pass(encoder, draws);
    post_pass(encoder, output);
}

void Renderer::render_toon(gpu::CommandEncoder& encoder, const gpu::TextureView& output,
                           const FrameSettings& settings, std::span<const DrawCommand> draws,
                           const ToonSettings& toon_settings) {
    // With nothing to draw the frame still clears and posts, so no stale image stays on screen.
    if (draws.empty()) return render(encoder, output, settings, draws);
    // Tried before the pipelines are made, so a frame without targets ends here and leaves the
    // output untouched.
    if (!restore_targets()) return;
    const Lit* l = lit();
    const Toon* t = toon();
    // A refused part leaves the draws out but still clears the view.
    if (l == nullptr || t == nullptr) return render(encoder, output, settings, {});
    const auto dir = unit_light_direction(settings.light_direction);
    const auto light = setup::light_view_projection(settings.camera_position, dir);
    // Asks for the outlined run, as a mesh whose box is just out of view can still have its rim in
    // view.
    plan_instances(draws, settings.view_projection, light, true);
    write_shadow_uniforms(*l, light);
    const FrameValues frame{settings, dir, light};
    (void)queue_.write_buffer(t->toon_store.buffer, 0,
                              toon_records(frame, toon_settings, leaders_, t->toon_store.record_stride));
    // Needed besides the toon records because transparent_pass draws with the scene's store and
    // pipelines in toon frames too.
    write_scene_uniforms(*l, settings);
    (void)queue_.write_buffer(t->outline_store.buffer, 0,
                              outline_records(settings.view_projection, leaders_, toon_settings.outline_color,
                                              toon_settings.outline_width, t->outline_store.record_stride));
    shadow_pass(encoder, draws);
    lit_pass(encoder, "toon_scene_pass", settings, l, &t->toon_store, &t->toon);
    // Follows the toon pass so that the meshes' own depth hides most of the pushed-out shells.
    // Transparent draws come after and blend over the outlines.
    draw_all(encoder, keep_pass("outline_pass"), Instances::Outlined, t->outline_store, t->outline);
    transparent_pass(encoder, draws);
    post_pass(encoder, output);
}

// The entry in users_ must exist already. Its count tells update_mesh whether an upload may be
// replaced in place, and the raised mesh_changes_ makes the next shadow pass draw again.
MeshHandle Renderer::add_handle(std::size_t geometry, std::optional<gpu::BindGroup> texture) {
    ++mesh_changes_;
    ++users_[geometry];
    meshes_.push_back(Handle{static_cast<std::uint32_t>(geometry), texture_entry(std::move(texture))});
    return meshes_.size() - 1;
}

std::uint32_t Renderer::texture_entry(std::optional<gpu::BindGroup> texture) {
    if (!texture) return 0;
    // Bind groups are told apart by the address of their shared state: one used for many meshes
    // gets a single entry, so their draws can share batches. textures_ keeps the group alive, so
    // the address is not reused while it is a key.
    const void* state = texture->state().get();
    // The size is read before the push and is thus the index the new entry gets; with just the
    // empty entry 0 present, the first texture becomes 1.
    auto [at, added] = texture_entries_.try_emplace(state, static_cast<std::uint32_t>(textures_.size()));
    if (added) textures_.push_back(std::move(texture));
    return at->second;
}

MeshHandle Renderer::register_mesh(const CpuMesh& m, std::optional<gpu::BindGroup> texture) {
    auto uploaded = pool_.upload(device_, queue_, m.vertices, m.indices, std::nullopt);
    // A refused upload still takes a handle, so the ones after it stay in step; it is never drawn.
    if (!uploaded) report(uploaded.error());
    geometry_.push_back(uploaded ? std::move(*uploaded) : mesh::Mesh{});
    // Starts at 0 because add_handle counts the first user.
    users_.push_back(0);
    return add_handle(geometry_.size() - 1, std::move(texture));
}

MeshHandle Renderer::share_mesh(MeshHandle of, std::optional<gpu::BindGroup> texture) {
    if (of < meshes_.size()) return add_handle(meshes_[of].geometry, std::move(texture));
    // An unknown handle gets an empty geometry entry of its own, so the caller still receives a
    // new handle, which resolve skips.
    geometry_.emplace_back();
    users_.push_back(0);
    return add_handle(geometry_.size() - 1, std::move(texture));
}

// Ends the life of every handle: the next mesh registered is 0 again, so a handle kept from before
// would name a different mesh.
void Renderer::clear_meshes() {
    ++mesh_changes_;
    meshes_.clear();
    geometry_.clear();
    users_.clear();
    // Entry 0, meaning no texture, stays. The map is emptied along with the rest, or it would lead
    // to entries that are gone.
    textures_.resize(1);
    texture_entries_.clear();
    // The shared buffers go with the last mesh in them.
    pool_ = {};
}

void Renderer::update_mesh(MeshHandle handle, const CpuMesh& m) {
    if (handle >= meshes_.size()) return;
    ++mesh_changes_;
    // Gets buffers of its own, since the pool adds at the end of its buffers and repeated updates
    // would keep filling them. On failure the handle goes on drawing its old geometry.
    auto uploaded = mesh::upload(device_, m.vertices, m.indices, std::nullopt);
    if (!uploaded) return report(uploaded.error());
    // An upload only this handle draws is replaced; one shared with others stays theirs.
    std::uint32_t& geometry = meshes_[handle].geometry;
    if (users_[geometry] == 1) {
        geometry_[geometry] = std::move(*uploaded);
        return;
    }
    // If three handles share an upload, updating one leaves two users there and moves this handle
    // to a new entry with a count of 1. `geometry` refers into meshes_, which is not changed here,
    // so it is still valid after the push.
    --users_[geometry];
    geometry_.push_back(std::move(*uploaded));
    users_.push_back(1);
    geometry = static_cast<std::uint32_t>(geometry_.size() - 1);
}

std::expected<gpu::BindGroup, gpu::Error>
Renderer::upload_texture(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height) {
    // A 2 x 2 texture needs 16 bytes. The zero sides are tested separately because an empty span
    // would match them.
    if (pixels.size() != std::size_t{width} * height * 4 || width == 0 || height == 0)
        return std::unexpected(gpu::Error{"texture pixels do not match their size"});
    // The sRGB format has the GPU convert colours to linear values when they are sampled, as
    // lighting needs.
    auto texture =
        device_.create_texture({.label = "material_texture",
                                .size = {width, height, 1},
                                .format = gpu::TextureFormat::Rgba8UnormSrgb,
                                .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst});
    if (!texture) return std::unexpected(texture.error());
    if (auto written = queue_.write_texture({.texture = *texture}, pixels, {.bytes_per_row = width * 4},
                                            {width, height, 1});
        !written)
        return std::unexpected(written.error());
    // Made with the material layout, so the group fits slot 2 of the scene and toon pipelines.
    return device_.create_bind_group({.label = "material_texture_bind_group",
                                      .layout = material_texture_layout_,
                                      .entries = {{0, texture->create_view()}, {1, material_sampler_}}});
}

std::vector<std::pair<MeshHandle, Material>>
Renderer::register_slots(std::span<const mesh_format::SlotMesh> slots,
                         const ResolveMaterial& resolve_material) {
    std::vector<std::pair<MeshHandle, Material>> out;
    out.reserve(slots.size());
    // Yields one pair for each slot, in order, even where an upload fails, since register_mesh
    // still returns a handle then.
    for (const auto& slot : slots) {
        auto [material, texture] = resolve_material(slot.material);
        out.emplace_back(register_mesh(slot.mesh, std::move(texture)), material);
    }
    return out;
}

} // namespace scene_render::renderer
