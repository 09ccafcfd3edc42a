/*
 * Turns per-effect particle lists into instanced GPU draws. fill_instances flattens the lists into
 * one array and records a batch, meaning a range of that array with its texture name and blend
 * choice, for each list that has particles. prepare uploads the array, swapping in a larger buffer
 * when needed, and draw replays the batches, so batches and buffer contents must come from the
 * same prepare call. create builds what outlives a frame: layouts, both pipelines, the sampler and
 * the fallback texture. Bind group numbers are fixed throughout: 0 for the camera, 1 for the
 * texture, 2 for depth.
 */
#include "particles/render.h"

#include "particles/embedded_shaders.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace simple_particles::render {

namespace {

constexpr std::uint64_t initial_capacity = 49152; // 1024 instances
// circle_pixels hard-codes the matching half size 32 and its reciprocal 0.03125, so all three must
// change together.
constexpr std::uint32_t circle_size = 64;

// The source colour is scaled by its own alpha, so textures and tints are expected with colour not
// premultiplied. The callers choose how much of the target survives: at source alpha 0.25,
// OneMinusSrcAlpha keeps 0.75 of it and One keeps all of it.
gpu::BlendState blend(gpu::BlendFactor colour_dst, gpu::BlendFactor alpha_dst) {
    using F = gpu::BlendFactor;
    return {{F::SrcAlpha, colour_dst, gpu::BlendOperation::Add}, {F::One, alpha_dst, gpu::BlendOperation::Add}};
}

// Each entry is a format, a byte offset into InstanceRaw and a shader location. The size assertion
// in the header catches a changed struct size but not reordered fields, so these offsets must be
// kept in step by hand.
gpu::VertexBufferLayout instance_layout() {
    using V = gpu::VertexFormat;
    return {48,
            gpu::VertexStepMode::Instance,
            {{V::Float32x3, 0, 0}, {V::Float32, 12, 1}, {V::Float32x4, 16, 2}, {V::Float32, 32, 3},
             {V::Float32, 36, 4}, {V::Float32x2, 40, 5}}};
}

} // namespace

void fill_instances(std::span<const effect::EffectDraw> draws, std::vector<InstanceRaw>& instances,
                    std::vector<Batch>& batches) {
    // Sized once and overwritten: the previous frame's instances are not cleared first, so only
    // growth costs a fill.
    std::size_t total = 0;
    for (const effect::EffectDraw& d : draws) total += d.particles.size();
    instances.resize(total);
    batches.clear();
    // The raw pointer stays valid because the vector is not resized again below.
    InstanceRaw* write = instances.data();
    std::uint32_t start = 0;
    for (const effect::EffectDraw& d : draws) {
        if (d.particles.empty()) continue;
        // A sheet count of 0 is raised to 1, so a sheet of 0 by 4 reaches the shader as 1 by 4 and
        // no instance carries an empty grid.
        std::array<float, 2> sheet{static_cast<float>(std::max<std::uint32_t>(d.sheet[0], 1)),
                                   static_cast<float>(std::max<std::uint32_t>(d.sheet[1], 1))};
        for (const effect::ParticleRender& p : d.particles)
            *write++ = {p.position, p.size, p.color, p.rotation, p.life, sheet};
        const auto count = static_cast<std::uint32_t>(d.particles.size());
        // Batches keep the order of the draws and cover the array without gaps: draws of 3, 0 and
        // 5 particles give the ranges (start 0, count 3) and (start 3, count 5).
        batches.push_back({d.texture, start, count, d.blend == effect::BlendMode::Additive});
        start += count;
    }
}

std::vector<std::uint8_t> circle_pixels() {
    std::vector<std::uint8_t> rgba(circle_size * circle_size * 4);
    for (std::uint32_t y = 0; y < circle_size; ++y) {
        for (std::uint32_t x = 0; x < circle_size; ++x) {
            // Distances are taken from pixel centres, and the circle's centre lies between four
            // pixels. Those four have d of about 0.707, so the peak alpha is 243 rather than 255.
            float dx = static_cast<float>(x) + 0.5f - 32.0f, dy = static_cast<float>(y) + 0.5f - 32.0f;
            float d = std::sqrt(dx * dx + dy * dy);
            // The clamp has to come before the squaring. In a corner d is about 44.5, so the
            // unclamped value is about -0.39, which would square to a visible positive alpha.
            float fall = std::clamp(1.0f - d * 0.03125f, 0.0f, 1.0f);
            std::uint8_t* px = &rgba[(y * circle_size + x) * 4];
            // Colour stays white even where alpha is 0, so linear filtering does not blend a dark
            // fringe into the edge.
            px[0] = px[1] = px[2] = 255;
            px[3] = static_cast<std::uint8_t>(std::clamp(fall * fall * 255.0f, 0.0f, 255.0f));
        }
    }
    return rgba;
}

std::expected<ParticleRenderer, gpu::Error> ParticleRenderer::create(const gpu::Device& device,
                                                                      const gpu::Queue& queue,
                                                                      gpu::TextureFormat colour,
                                                                      std::optional<gpu::TextureFormat> depth) {
    // Everything is assembled in this local and returned only after the last step succeeds, so a
    // caller never receives a partly built renderer.
    ParticleRenderer r;
    auto module = device.create_shader_module({"particle_shader", std::string(particle_shaders::particle_glsl)});

    auto camera_layout = device.create_bind_group_layout(
        {"particle_camera_layout",
         {{.binding = 0,
           .visibility = gpu::ShaderStage::Vertex | gpu::ShaderStage::Fragment,
           .type = gpu::UniformBufferBinding{}}}});
    if (!camera_layout) return std::unexpected(camera_layout.error());
    auto camera_buffer = device.create_buffer(
        {"particle_camera_buffer", 80, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    if (!camera_buffer) return std::unexpected(camera_buffer.error());
    r.camera_buffer_ = *camera_buffer;
    // The group refers to the buffer, not to its contents, so set_camera can rewrite the matrix
    // each frame without rebuilding the group.
    auto camera_group = device.create_bind_group(
        {"particle_camera_bind_group", *camera_layout, {{0, gpu::BufferBinding{r.camera_buffer_}}}});
    if (!camera_group) return std::unexpected(camera_group.error());
    r.camera_bind_group_ = *camera_group;

    auto texture_layout = device.create_bind_group_layout(
        {"particle_texture_layout",
         {{.binding = 0,
           .visibility = gpu::ShaderStage::Fragment,
           .type = gpu::TextureBinding{.sample_type = gpu::TextureSampleType::Float, .sampler_binding = 1}},
          {.binding = 1, .visibility = gpu::ShaderStage::Fragment, .type = gpu::SamplerBinding{}}}});
    if (!texture_layout) return std::unexpected(texture_layout.error());
    // Kept as a member because register_texture builds a group with this layout for each texture.
    r.texture_layout_ = *texture_layout;

    r.sampler_ = device.create_sampler({.mag_filter = gpu::FilterMode::Linear,
                                        .min_filter = gpu::FilterMode::Linear,
                                        .mipmap_filter = gpu::FilterMode::Nearest,
                                        .lod_min_clamp = 0,
                                        .lod_max_clamp = 32,
                                        .compare = std::nullopt,
                                        .anisotropy_clamp = 1});
    auto circle = circle_pixels();
    // Registration reads texture_layout_ and sampler_, so it must come after both are set. Failure
    // here fails the whole creation, since draw does nothing without the fallback entry.
    if (auto ok = r.register_texture(device, queue, "", circle, circle_size, circle_size); !ok) {
        return std::unexpected(ok.error());
    }
    // The same bind group is stored under a second name, so the circle is uploaded once.
    // Registering either name later replaces only that entry.
    r.textures_["circle"] = r.textures_[""];

    auto depth_layout = device.create_bind_group_layout(
        {"particle_depth_layout",
         {{.binding = 0,
           .visibility = gpu::ShaderStage::Fragment,
           .type = gpu::TextureBinding{.sample_type = gpu::TextureSampleType::Depth,
                                       .sampler_binding = gpu::fetch_only}}}});
    if (!depth_layout) return std::unexpected(depth_layout.error());
    r.depth_layout_ = *depth_layout;
    // The pipeline layout includes a depth group, so something must be bound there. A single-texel
    // depth texture fills the slot.
    auto placeholder = device.create_texture({.label = "particle_placeholder_depth",
                                              .size = {1, 1, 1},
                                              .format = gpu::TextureFormat::Depth32Float,
                                              .usage = gpu::TextureUsage::TextureBinding |
                                                       gpu::TextureUsage::RenderAttachment});
    if (!placeholder) return std::unexpected(placeholder.error());
    auto depth_group = device.create_bind_group(
        {"particle_depth_bind_group", r.depth_layout_, {{0, placeholder->create_view()}}});
    if (!depth_group) return std::unexpected(depth_group.error());
    r.depth_bind_group_ = *depth_group;

    // The position in this list is the group number that draw passes to set_bind_group.
    auto pipeline_layout = device.create_pipeline_layout(
        {"particle_pipeline_layout", {*camera_layout, r.texture_layout_, r.depth_layout_}});
    if (!pipeline_layout) return std::unexpected(pipeline_layout.error());

    auto make_pipeline = [&](std::string label, gpu::BlendState state) {
        gpu::RenderPipelineDescriptor d;
        d.label = std::move(label);
        d.layout = *pipeline_layout;
        // The only vertex buffer advances per instance, so all six vertices of a quad read the
        // same attributes.
        d.vertex = {module, "vertex_main", {instance_layout()}};
        d.primitive = {gpu::PrimitiveTopology::TriangleList, gpu::FrontFace::Ccw, gpu::CullMode::None};
        // Without a depth format the pipeline has no depth state, which must match the attachments
        // of the pass it is used in.
        if (depth) {
            gpu::DepthStencilState ds;
            ds.format = *depth;
            // Particles are tested against the scene but leave no depth, otherwise a nearly
            // transparent quad would hide the ones drawn behind it later.
            ds.depth_write_enabled = false;
            ds.depth_compare = gpu::CompareFunction::Less;
            ds.stencil_read_mask = 0;
            ds.stencil_write_mask = 0;
            d.depth_stencil = ds;
        }
        d.fragment = gpu::FragmentState{module, "fragment_main", {{colour, state, gpu::ColorWrite::All}}};
        return device.create_render_pipeline(d);
    };
    using F = gpu::BlendFactor;
    auto alpha = make_pipeline("particle_alpha_pipeline", blend(F::OneMinusSrcAlpha, F::OneMinusSrcAlpha));
    if (!alpha) return std::unexpected(alpha.error());
    auto additive = make_pipeline("particle_additive_pipeline", blend(F::One, F::One));
    if (!additive) return std::unexpected(additive.error());
    r.alpha_pipeline_ = *alpha;
    r.additive_pipeline_ = *additive;

    auto instances = device.create_buffer(
        {"particle_instance_buffer", initial_capacity, gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
    if (!instances) return std::unexpected(instances.error());
    r.instance_buffer_ = *instances;
    // Must equal the size of the current buffer, because prepare compares against it to decide
    // whether to grow.
    r.instance_capacity_ = initial_capacity;
    return r;
}

void ParticleRenderer::set_camera(const gpu::Queue& queue, const matrix4::Columns& view_projection) {
    (void)queue.write_buffer(camera_buffer_, 0, gpu::bytes_of(view_projection));
}

std::expected<void, gpu::Error> ParticleRenderer::register_texture(const gpu::Device& device,
                                                                   const gpu::Queue& queue, std::string_view name,
                                                                   std::span<const std::uint8_t> rgba,
                                                                   std::uint32_t width, std::uint32_t height) {
    // Widening before the multiplication matters: 65536 by 65536 wraps to 0 in 32 bits, and an
    // empty span would then pass.
    if (rgba.size() != std::uint64_t{width} * height * 4) {
        return std::unexpected(gpu::Error{"the texture's bytes do not match its size"});
    }
    auto texture = device.create_texture({.label = "particle_texture",
                                          .size = {width, height, 1},
                                          .format = gpu::TextureFormat::Rgba8UnormSrgb,
                                          .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst});
    if (!texture) return std::unexpected(texture.error());
    if (auto ok = queue.write_texture({.texture = *texture}, rgba, {.bytes_per_row = width * 4}, {width, height, 1});
        !ok) {
        return std::unexpected(ok.error());
    }
    auto group = device.create_bind_group(
        {"particle_texture_bind_group", texture_layout_, {{0, texture->create_view()}, {1, sampler_}}});
    if (!group) return std::unexpected(group.error());
    // The map changes only after each GPU step has succeeded, so a failed re-registration leaves
    // the earlier texture under that name in use.
    textures_.insert_or_assign(std::string(name), *group);
    return {};
}

std::expected<void, gpu::Error> ParticleRenderer::prepare(const gpu::Device& device, const gpu::Queue& queue,
                                                          std::span<const effect::EffectDraw> draws) {
    fill_instances(draws, instances_, batches_);
    // The buffer keeps its old contents here, which is harmless because the batch list is empty
    // too and draw returns early.
    if (instances_.empty()) return {};
    const std::uint64_t bytes = std::uint64_t{sizeof(InstanceRaw)} * instances_.size();
    if (bytes > instance_capacity_) {
        // Rounding up to a power of two keeps slow growth from reallocating each frame: 1025
        // instances need 49200 bytes and get 65536, enough for 1365.
        const std::uint64_t capacity = std::bit_ceil(bytes);
        auto grown = device.create_buffer(
            {"particle_instance_buffer", capacity, gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
        if (!grown) {
            // The batches already describe the new frame, which the old buffer is too small to
            // hold, so they are dropped and draw does nothing.
            batches_.clear();
            return std::unexpected(grown.error());
        }
        // Nothing is copied from the old buffer, since the whole array is uploaded below.
        instance_buffer_ = *grown;
        instance_capacity_ = capacity;
    }
    return queue.write_buffer(instance_buffer_, 0, gpu::bytes_of(instances_));
}

void ParticleRenderer::draw(gpu::RenderPass& pass) const {
    if (batches_.empty() || textures_.empty()) return;
    auto fallback = textures_.find("");
    if (fallback == textures_.end()) return;
    // Both pipelines share one layout, so these bindings stay valid when the loop switches
    // pipeline and need setting only once.
    pass.set_bind_group(0, camera_bind_group_);
    pass.set_bind_group(2, depth_bind_group_);
    pass.set_vertex_buffer(0, instance_buffer_);
    for (const Batch& b : batches_) {
        pass.set_pipeline(b.additive ? additive_pipeline_ : alpha_pipeline_);
        // Names are resolved at draw time, so a texture registered after prepare is still picked
        // up.
        auto found = textures_.find(b.texture);
        pass.set_bind_group(1, found == textures_.end() ? fallback->second : found->second);
        // The last argument is the first instance: a batch with start 3 and count 5 reads
        // instances 3 to 7.
        pass.draw(6, b.count, 0, b.start);
    }
}

} // namespace simple_particles::render
