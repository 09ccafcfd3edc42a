#include "canvas2d/gpu_renderer.h"

#include "canvas2d/embedded_shaders.h"

#include "base/hash.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>
#include <tuple>
#include <unordered_map>

namespace vexel_g::renderer {

namespace {

constexpr std::uint64_t uniform_stride = 256; // the device's minimum uniform offset alignment

gpu::BlendFactor gpu_factor(BlendFactor f) {
    switch (f) {
    case BlendFactor::Zero:
        return gpu::BlendFactor::Zero;
    case BlendFactor::One:
        return gpu::BlendFactor::One;
    case BlendFactor::SrcColor:
        return gpu::BlendFactor::Src;
    case BlendFactor::OneMinusSrcColor:
        return gpu::BlendFactor::OneMinusSrc;
    case BlendFactor::DstColor:
        return gpu::BlendFactor::Dst;
    case BlendFactor::OneMinusDstColor:
        return gpu::BlendFactor::OneMinusDst;
    case BlendFactor::SrcAlpha:
        return gpu::BlendFactor::SrcAlpha;
    case BlendFactor::OneMinusSrcAlpha:
        return gpu::BlendFactor::OneMinusSrcAlpha;
    case BlendFactor::DstAlpha:
        return gpu::BlendFactor::DstAlpha;
    case BlendFactor::OneMinusDstAlpha:
        return gpu::BlendFactor::OneMinusDstAlpha;
    case BlendFactor::SrcAlphaSaturate:
        return gpu::BlendFactor::SrcAlphaSaturated;
    }
    return gpu::BlendFactor::One;
}

gpu::BlendState blend_state(const CompositeOperation& c) {
    return {{gpu_factor(c.src_rgb), gpu_factor(c.dst_rgb), gpu::BlendOperation::Add},
            {gpu_factor(c.src_alpha), gpu_factor(c.dst_alpha), gpu::BlendOperation::Add}};
}

gpu::BlendState replace_blend() {
    return {{gpu::BlendFactor::One, gpu::BlendFactor::Zero, gpu::BlendOperation::Add},
            {gpu::BlendFactor::One, gpu::BlendFactor::Zero, gpu::BlendOperation::Add}};
}

struct Stencil {
    gpu::StencilFaceState front{}, back{};
    std::uint32_t read_mask = 0xffffffff, write_mask = 0xffffffff;
};

gpu::StencilFaceState face(gpu::CompareFunction compare, gpu::StencilOperation fail, gpu::StencilOperation pass) {
    return {compare, fail, fail, pass};
}

Stencil both(gpu::StencilFaceState f, std::uint32_t mask = 0xffffffff) {
    return {f, f, mask, mask};
}

// A texture and its sampler flags, as one side of a bind group.
struct TextureChoice {
    gpu::Texture texture;
    std::uint32_t flags = 0;
};

} // namespace

const gpu::Texture* image_texture(const ImageStore& images, ImageId id) {
    const ImageStore::Entry* e = images.get(id);
    return e == nullptr ? nullptr : &static_cast<const GpuImage&>(*e->image).texture;
}

GpuRenderOutput GpuRenderOutput::from(const gpu::Texture& texture) {
    return {texture.create_view(), texture.format(), texture.width(), texture.height()};
}

// One render call: the pass on the current target, the uniform blocks and bind groups of the flush.
struct Flush {
    GpuRenderer& r;
    ImageStore& images;
    gpu::CommandEncoder encoder;
    std::optional<gpu::RenderPass> pass;
    GpuRenderOutput output;
    gpu::TextureView view{};
    gpu::TextureFormat format{};
    std::uint32_t width = 0, height = 0;
    gpu::Texture stencil{}; // of the current target, or none
    bool to_texture = false;
    gpu::BindGroup viewport_group{};
    std::array<std::uint32_t, 2> viewport_size{0, 0};
    // The uniform buffer of the flush, made as large as the last flush needed and replaced by one
    // twice as large when the blocks outgrow it: sizing it by the commands cost a block per draw.
    // A buffer outgrown stays for the draws already bound to it, and takes the blocks it holds.
    gpu::Buffer uniforms{};
    std::size_t uniform_capacity = 0; // blocks
    std::vector<std::pair<gpu::Buffer, std::size_t>> outgrown{};
    std::optional<gpu::Error> refused{};
    std::vector<float> blocks{};
    // Offsets of the blocks by a hash of their bytes; equal hashes are told apart by the bytes.
    std::unordered_multimap<std::uint64_t, std::uint32_t> block_offsets{};
    std::map<std::array<const void*, 3>, gpu::BindGroup> groups{};
    // The textures of the draw being staged, for its group when its block outgrew the buffer.
    TextureChoice next_paint{}, next_glyph{};
    std::span<const Vertex> vertices{};

    // Draws are staged per command and emitted in batches: commands whose pixels do not meet may be
    // drawn in any order, so within such a batch the draws of equal state go out together. Every change
    // of pipeline, uniform block or textures costs the software rasteriser a copy of its whole shader
    // state, while the pixels stay those of drawing the commands one after the other.
    struct Step {
        gpu::RenderPipeline pipeline;
        const gpu::BindGroup* group = nullptr;
        std::uint32_t offset = 0;
        std::uint32_t state = 0; // the pipeline's key, numbered
        bool strip = false;
        VertexRange range{};
        [[nodiscard]] auto key() const { return std::tuple{state, group, offset}; }
    };
    // A solid colour draw may leave its colour to its vertices: its record then drops the colour (and
    // the paint matrix, which a solid colour never reads), so that draws differing only in colour share
    // one record and merge into one draw. Both offsets are found when first needed.
    struct SolidColour {
        Params params{};
        std::array<float, 4> colour{};
        std::optional<std::uint32_t> shared_offset{}, own_offset{};
    };
    std::optional<SolidColour> solid{};
    std::vector<std::array<float, 4>> colours{};
    std::vector<std::uint8_t> coloured{};
    std::size_t coloured_end = 0; // one past the last vertex given a colour
    std::vector<std::uint32_t> indices{};
    struct Staged {
        std::uint32_t layer = 0;
        std::size_t first = 0, count = 0; // into steps
    };
    Step next{};
    std::unordered_map<std::string, std::uint32_t> state_ids{};
    // Reused for every draw's keys, so that looking a pipeline up allocates nothing.
    std::string key{};
    std::string last_key{};
    gpu::RenderPipeline last_pipeline{};
    std::optional<std::uint32_t> last_state{};
    std::vector<Step> steps{};
    std::size_t open_step = 0; // first step of the command being staged
    std::vector<Staged> staged{};
    // The footprint grid: per cell of cell_size pixels, the highest layer of a staged command that may
    // touch it. A command goes one layer above every command it may meet.
    static constexpr int cell_size = 4;
    std::vector<std::uint32_t> cell_layer{}, cell_stamp{};
    std::vector<std::uint32_t> touched{};
    std::vector<VertexRange> marked{};
    std::uint32_t stamp = 0, top_layer = 0;
    int cells_x = 0, cells_y = 0;
    // What the pass has bound, so that unchanged state is not set again.
    const void* bound_pipeline = nullptr;
    const gpu::BindGroup* bound_group = nullptr;
    std::uint32_t bound_offset = 0;
    std::size_t draws = 0; // issued to the pass

    gpu::BindGroup make_viewport_group(std::uint32_t w, std::uint32_t h) {
        const std::array<float, 4> size{static_cast<float>(w), static_cast<float>(h), 0, 0};
        auto buffer = r.device_.create_buffer_init(
            {.label = "Vertex Uniform Buffer for Viewport", .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst},
            gpu::bytes_of(size));
        return *r.device_.create_bind_group({.layout = r.viewport_layout_,
                                             .entries = {{0, gpu::BufferBinding{*buffer, 0, 16}}}});
    }

    void recreate_render_pass(gpu::ColorLoadOp load) {
        emit_staged();
        if (pass) pass->end();
        bound_pipeline = nullptr;
        bound_group = nullptr;
        gpu::RenderPassDescriptor d;
        d.color_attachments = {{view, load, gpu::StoreOp::Store}};
        if (stencil) d.depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{.view = stencil.create_view()};
        pass = encoder.begin_render_pass(d);
        pass->set_vertex_buffer(0, r.vertex_buffer_);
        pass->set_vertex_buffer(1, r.colour_buffer_);
        pass->set_viewport(0, 0, static_cast<float>(width), static_cast<float>(height), 0, 0);
        pass->set_bind_group(0, viewport_group);
        pass->set_stencil_reference(0);
        cells_x = static_cast<int>(width / cell_size) + 2;
        cells_y = static_cast<int>(height / cell_size) + 2;
        cell_layer.assign(static_cast<std::size_t>(cells_x) * cells_y, 0);
        cell_stamp.assign(cell_layer.size(), 0);
        stamp = top_layer = 0;
    }

    void use_size(std::uint32_t w, std::uint32_t h) {
        width = w;
        height = h;
        if (viewport_size != std::array{w, h} || !viewport_group) {
            viewport_group = make_viewport_group(w, h);
            viewport_size = {w, h};
        }
    }

    void set_render_target_screen() {
        view = output.view;
        stencil = r.stencil_buffer_;
        to_texture = false;
        format = output.format;
        use_size(output.width, output.height);
        recreate_render_pass(gpu::LoadKeep{});
    }

    void set_render_target_texture(const gpu::Texture& texture, gpu::Texture stencil_texture, gpu::ColorLoadOp load) {
        view = texture.create_view();
        stencil = std::move(stencil_texture);
        to_texture = true;
        format = texture.format();
        use_size(texture.width(), texture.height());
        recreate_render_pass(load);
    }

    // False when the id no longer resolves; the target then stays as it was.
    bool set_render_target_image(ImageId id, gpu::ColorLoadOp load) {
        const ImageStore::Entry* e = images.get(id);
        if (e == nullptr) return false;
        const auto& image = static_cast<const GpuImage&>(*e->image);
        gpu::Texture& s = r.image_stencil_buffers_[image.texture.state().get()];
        if (!s) {
            gpu::TextureDescriptor d;
            d.label = "Stencil buffer";
            d.size = {image.texture.width(), image.texture.height(), 1};
            d.format = gpu::TextureFormat::Stencil8;
            d.usage = gpu::TextureUsage::RenderAttachment;
            auto made = r.device_.create_texture(d);
            if (!made) return false;
            s = std::move(*made);
        }
        set_render_target_texture(image.texture, s, load);
        return true;
    }

    auto create_texture(const gpu::TextureDescriptor& d) { return r.device_.create_texture(d); }
    TextureChoice image_texture(std::optional<ImageId> id) {
        if (id) {
            if (const ImageStore::Entry* e = images.get(*id)) {
                const auto& image = static_cast<const GpuImage&>(*e->image);
                return {image.texture, image.info.flags};
            }
        }
        return {r.empty_texture_, 0};
    }

    gpu::Sampler sampler(std::uint32_t flags) {
        const std::uint32_t key = flags & (image_flags::REPEAT_X | image_flags::REPEAT_Y | image_flags::NEAREST);
        auto& s = r.samplers_[key];
        if (!s) {
            gpu::SamplerDescriptor d;
            d.address_mode_u = (key & image_flags::REPEAT_X) != 0 ? gpu::AddressMode::Repeat : gpu::AddressMode::ClampToEdge;
            d.address_mode_v = (key & image_flags::REPEAT_Y) != 0 ? gpu::AddressMode::Repeat : gpu::AddressMode::ClampToEdge;
            const auto filter = (key & image_flags::NEAREST) != 0 ? gpu::FilterMode::Nearest : gpu::FilterMode::Linear;
            d.mag_filter = d.min_filter = filter;
            s = r.device_.create_sampler(d);
        }
        return s;
    }

    // Appends the block unless the flush holds the same bytes already, and answers its offset.
    std::uint32_t block_offset(const Params& params) {
        const auto block = params.block();
        // A record like the one before it (the shared record of solid draws, mostly) is found at once.
        if (last_block && std::memcmp(last_block->first.data(), block.data(), sizeof block) == 0)
            return last_block->second;
        const std::uint32_t at = find_or_add_block(block);
        last_block.emplace(block, at);
        return at;
    }
    std::optional<std::pair<std::array<float, params_block_size / 4>, std::uint32_t>> last_block{};

    std::uint32_t find_or_add_block(const std::array<float, params_block_size / 4>& block) {
        const std::uint64_t hash = base::fnv1a64(std::string_view(reinterpret_cast<const char*>(block.data()), sizeof block));
        for (auto [it, end] = block_offsets.equal_range(hash); it != end; ++it)
            if (std::memcmp(blocks.data() + it->second / 4, block.data(), sizeof block) == 0) return it->second;
        const std::size_t count = blocks.size() / (uniform_stride / 4);
        if (count >= uniform_capacity) grow_uniforms();
        const auto at = static_cast<std::uint32_t>(count * uniform_stride);
        block_offsets.emplace(hash, at);
        blocks.resize(blocks.size() + uniform_stride / 4);
        std::copy(block.begin(), block.end(), blocks.end() - uniform_stride / 4);
        return at;
    }

    void grow_uniforms() {
        const std::size_t capacity = std::max<std::size_t>(2 * uniform_capacity, 16);
        auto made = r.device_.create_buffer({.label = "Fragment Uniform Buffer",
                                             .size = capacity * uniform_stride,
                                             .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
        if (!made) {
            // The frame is refused at its end; the blocks past the buffer are kept until then.
            if (!refused) refused = made.error();
            uniform_capacity = capacity;
            return;
        }
        if (uniforms) outgrown.emplace_back(std::move(uniforms), uniform_capacity);
        uniforms = std::move(*made);
        uniform_capacity = capacity;
    }

    // Flags of one texture never change, so the two textures' identities (and the uniform buffer)
    // decide the group.
    const gpu::BindGroup& bind_group(const TextureChoice& paint, const TextureChoice& glyph) {
        const std::array<const void*, 3> key{paint.texture.state().get(), glyph.texture.state().get(),
                                             uniforms.state().get()};
        if (auto it = groups.find(key); it != groups.end()) return it->second;
        gpu::BindGroupDescriptor d;
        d.layout = r.draw_layout_;
        d.entries = {{0, gpu::BufferBinding{uniforms, 0, params_block_size}},
                     {1, paint.texture.create_view()},
                     {2, sampler(paint.flags)},
                     {3, glyph.texture.create_view()},
                     {4, sampler(glyph.flags)}};
        return groups.emplace(key, *r.device_.create_bind_group(d)).first->second;
    }

    // Sets `key` to the pipeline's key.
    void pipeline_key(gpu::CullMode cull, gpu::PrimitiveTopology topology, const std::optional<gpu::BlendState>& blend,
                      gpu::ColorWrite mask, const std::optional<Stencil>& stencil_state, std::uint8_t glyph,
                      ShaderType shader, Coverage coverage) {
        std::string& k = key;
        k.clear();
        const auto put = [&](auto v) { k.push_back(static_cast<char>(v)); };
        put(cull);
        put(topology);
        put(format);
        put(blend.has_value());
        if (blend) {
            for (const auto* c : {&blend->color, &blend->alpha}) {
                put(c->src_factor);
                put(c->dst_factor);
                put(c->operation);
            }
        }
        put(mask);
        put(stencil_state.has_value());
        if (stencil_state) {
            for (const auto* f : {&stencil_state->front, &stencil_state->back}) {
                put(f->compare);
                put(f->fail_op);
                put(f->depth_fail_op);
                put(f->pass_op);
            }
            for (std::uint32_t m : {stencil_state->read_mask, stencil_state->write_mask})
                for (int b = 0; b < 4; ++b)
                    put((m >> (8 * b)) & 0xff);
        }
        put(glyph);
        put(to_texture);
        put(shader);
        put(coverage);
    }

    void update_renderpass(const std::optional<gpu::BlendState>& blend, gpu::PrimitiveTopology topology,
                           std::optional<Stencil> stencil_state, gpu::CullMode cull, const Params& params,
                           const TextureChoice& paint, const TextureChoice& glyph) {
        solid.reset();
        if (params.shader_type == ShaderType::FillColor) {
            solid = SolidColour{params, params.inner_col};
        } else {
            next.offset = block_offset(params);
        }
        next.group = &bind_group(paint, glyph);
        next_paint = paint;
        next_glyph = glyph;
        next.strip = topology == gpu::PrimitiveTopology::TriangleStrip;
        const gpu::ColorWrite mask = stencil_state && !blend ? gpu::ColorWrite::None : gpu::ColorWrite::All;
        if (!stencil) stencil_state.reset();
        else if (!stencil_state) stencil_state = both(face(gpu::CompareFunction::Always, gpu::StencilOperation::Keep,
                                                           gpu::StencilOperation::Keep));
        pipeline_key(cull, topology, blend, mask, stencil_state, params.glyph_texture_type, params.shader_type,
                     params.coverage);
        // Most draws repeat the state of the one before: its pipeline is taken without a lookup.
        if (last_state && key == last_key) {
            next.pipeline = last_pipeline;
            next.state = *last_state;
            return;
        }
        auto& cached = r.pipelines_[key];
        if (!cached.pipeline) {
            gpu::RenderPipelineDescriptor d;
            d.label = "canvas";
            d.layout = r.pipeline_layout_;
            d.vertex = {r.module_, to_texture ? "vs_main_texture" : "vs_main",
                        {{16,
                          gpu::VertexStepMode::Vertex,
                          {{gpu::VertexFormat::Float32x2, 0, 0}, {gpu::VertexFormat::Float32x2, 8, 1}}},
                         {16, gpu::VertexStepMode::Vertex, {{gpu::VertexFormat::Float32x4, 0, 2}}}}};
            d.primitive = {topology, to_texture ? gpu::FrontFace::Cw : gpu::FrontFace::Ccw, cull};
            if (stencil_state) {
                gpu::DepthStencilState ds;
                ds.format = gpu::TextureFormat::Stencil8;
                ds.depth_write_enabled = false;
                ds.depth_compare = gpu::CompareFunction::Always;
                ds.stencil_front = stencil_state->front;
                ds.stencil_back = stencil_state->back;
                ds.stencil_read_mask = stencil_state->read_mask;
                ds.stencil_write_mask = stencil_state->write_mask;
                d.depth_stencil = ds;
            }
            // The pipeline serves one shader type and glyph kind (both are in its key), so the fragment
            // stage is specialised for them; the uniform record still carries the same values.
            d.fragment = gpu::FragmentState{
                r.module_,
                "fs_main",
                {{format, blend, mask}},
                {{"pipeline_shader_type", static_cast<double>(params.shader_type)},
                 {"pipeline_glyph_texture_type", static_cast<double>(params.glyph_texture_type)},
                 {"pipeline_coverage", static_cast<double>(params.coverage)}}};
            auto made = r.device_.create_render_pipeline(d);
            if (!made) {
                // The shader is linked by the test suite; a failure here is a broken build.
                std::fprintf(stderr, "canvas pipeline: %s\n", made.error().message.c_str());
                std::abort();
            }
            cached.pipeline = *made;
            r.specialisations_.try_emplace(
                {to_texture ? 1 : 0, static_cast<int>(params.shader_type), static_cast<int>(params.glyph_texture_type),
                 static_cast<int>(params.coverage)},
                cached.pipeline);
        }
        cached.used = true;
        next.pipeline = cached.pipeline;
        next.state = state_ids.try_emplace(key, static_cast<std::uint32_t>(state_ids.size())).first->second;
        last_key = key;
        last_pipeline = next.pipeline;
        last_state = next.state;
    }

    // Gives the range the solid draw's colour; false when a draw of another colour gave it one first
    // (the draw then keeps its colour in its record).
    bool colour_vertices(const VertexRange& range, const std::array<float, 4>& colour) {
        const auto [first, count] = range;
        if (first > colours.size() || count > colours.size() - first) return false;
        for (std::size_t i = first; i < first + count; ++i) {
            if (coloured[i] != 0 && std::memcmp(colours[i].data(), colour.data(), sizeof colour) != 0) return false;
            colours[i] = colour;
            coloured[i] = 1;
        }
        coloured_end = std::max(coloured_end, first + count);
        return true;
    }

    void draw(const VertexRange& range) {
        if (solid) {
            const void* buffer = uniforms.state().get();
            if (colour_vertices(range, solid->colour)) {
                if (!solid->shared_offset) {
                    Params shared = solid->params;
                    shared.inner_col = {0, 0, 0, 0};
                    shared.outer_col = {0, 0, 0, -1};
                    shared.paint_mat = {};
                    solid->shared_offset = block_offset(shared);
                }
                next.offset = *solid->shared_offset;
            } else {
                if (!solid->own_offset) solid->own_offset = block_offset(solid->params);
                next.offset = *solid->own_offset;
            }
            if (uniforms.state().get() != buffer) next.group = &bind_group(next_paint, next_glyph);
        }
        next.range = range;
        steps.push_back(next);
    }

    static constexpr std::size_t window = 12; // vertices marked together, a multiple of three
    static constexpr int small_cells = 64;     // a range whose bounds hold no more is marked whole

    // The cells the pixels of triangles among these vertices may fall in, a pixel of margin around
    // their bounds (first and last column, first and last row); none for vertices without finite
    // bounds, which may touch anything.
    std::optional<std::array<int, 4>> cells_of(std::span<const Vertex> v) const {
        float x0 = v[0].x, x1 = v[0].x, y0 = v[0].y, y1 = v[0].y;
        float sum = 0; // NaN is lost by min and max: the sum of the coordinates keeps it
        for (const Vertex& p : v) {
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
            sum += p.x + p.y;
        }
        if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1) ||
            !std::isfinite(sum))
            return std::nullopt;
        const auto cell = [](float v, int n) {
            return static_cast<int>(std::clamp(std::floor(v / cell_size), -1.0f, static_cast<float>(n - 2))) + 1;
        };
        return std::array{cell(x0 - 1, cells_x), cell(x1 + 1, cells_x), cell(y0 - 1, cells_y), cell(y1 + 1, cells_y)};
    }

    void mark(const std::array<int, 4>& cells) {
        const auto [cx0, cx1, cy0, cy1] = cells;
        for (int y = cy0; y <= cy1; ++y) {
            for (int x = cx0; x <= cx1; ++x) {
                const auto i = static_cast<std::size_t>(y) * cells_x + x;
                if (cell_stamp[i] == stamp) continue;
                cell_stamp[i] = stamp;
                touched.push_back(static_cast<std::uint32_t>(i));
            }
        }
    }

    // Marks the cells a range's triangles may touch: its bounds whole when they are small, else a
    // few triangles at a time; false for a range without finite bounds.
    bool cover(std::span<const Vertex> v, bool strip) {
        if (v.size() < 3) return true;
        const auto whole = cells_of(v);
        if (!whole) return false;
        const auto [cx0, cx1, cy0, cy1] = *whole;
        if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) <= small_cells) {
            mark(*whole);
            return true;
        }
        // Windows of a strip overlap by two vertices, so that every triangle lies in one of them.
        const std::size_t stride = strip ? window - 2 : window;
        for (std::size_t t = 0; t + 2 < v.size(); t += stride) {
            const auto part = cells_of(v.subspan(t, std::min(window, v.size() - t)));
            if (!part) return false;
            mark(*part);
        }
        return true;
    }

    // Closes the command whose draws were staged since the last call and gives it its layer.
    void end_command() {
        if (open_step == steps.size()) return;
        ++stamp;
        touched.clear();
        marked.clear();
        bool bounded = true;
        for (std::size_t i = open_step; bounded && i < steps.size(); ++i) {
            // The passes of a stencil stroke draw one range three times: its cells are marked once.
            if (std::ranges::find(marked, steps[i].range) != marked.end()) continue;
            marked.push_back(steps[i].range);
            const auto [first, count] = steps[i].range;
            if (first > vertices.size() || count > vertices.size() - first) {
                bounded = false;
                break;
            }
            bounded = cover(vertices.subspan(first, count), steps[i].strip);
        }
        std::uint32_t layer = 0;
        if (bounded) {
            for (std::uint32_t c : touched)
                layer = std::max(layer, cell_layer[c]);
            ++layer;
            for (std::uint32_t c : touched)
                cell_layer[c] = layer;
        } else {
            layer = top_layer + 1;
            std::fill(cell_layer.begin(), cell_layer.end(), layer);
        }
        top_layer = std::max(top_layer, layer);
        staged.push_back({layer, open_step, steps.size() - open_step});
        open_step = steps.size();
    }

    // Consecutive draws of one pipeline and record go out as one indexed draw, strips separated by
    // the restart index: a draw costs the software rasteriser far more than its triangles.
    // A draw alone keeps its vertex range; only joined draws read indices.
    struct Merged {
        std::size_t first = 0, count = 0; // into `gathered`
        std::uint32_t first_index = 0, index_count = 0;
    };
    std::vector<const Step*> gathered{};
    std::vector<Merged> merged{};
    static constexpr std::uint32_t restart = 0xffffffff;

    void gather(const Step& step) {
        const Step* last = gathered.empty() ? nullptr : gathered.back();
        const bool joins = last != nullptr && last->state == step.state && last->group == step.group &&
                           last->offset == step.offset;
        if (!joins) merged.push_back({gathered.size(), 0});
        gathered.push_back(&step);
        ++merged.back().count;
    }

    void emit_merged() {
        for (Merged& m : merged) {
            if (m.count < 2) continue;
            m.first_index = static_cast<std::uint32_t>(indices.size());
            for (std::size_t k = m.first; k < m.first + m.count; ++k) {
                if (k > m.first && gathered[k]->strip) indices.push_back(restart);
                const auto [first, count] = gathered[k]->range;
                for (std::size_t i = 0; i < count; ++i)
                    indices.push_back(static_cast<std::uint32_t>(first + i));
            }
            m.index_count = static_cast<std::uint32_t>(indices.size()) - m.first_index;
        }
        std::optional<gpu::Buffer> index_buffer;
        if (!indices.empty()) {
            auto made = r.device_.create_buffer_init(
                {.label = "Index Buffer", .usage = gpu::BufferUsage::Index | gpu::BufferUsage::CopyDst},
                gpu::bytes_of(std::span<const std::uint32_t>(indices)));
            if (made) {
                index_buffer = std::move(*made);
                pass->set_index_buffer(*index_buffer, gpu::IndexFormat::Uint32);
            } else {
                std::fprintf(stderr, "canvas render: %s\n", made.error().message.c_str());
            }
        }
        for (const Merged& m : merged) {
            const Step& step = *gathered[m.first];
            if (bound_pipeline != step.pipeline.state().get()) {
                pass->set_pipeline(step.pipeline);
                bound_pipeline = step.pipeline.state().get();
            }
            if (bound_group != step.group || bound_offset != step.offset) {
                pass->set_bind_group(1, *step.group, std::array{step.offset});
                bound_group = step.group;
                bound_offset = step.offset;
            }
            ++draws;
            if (m.count < 2) {
                pass->draw(static_cast<std::uint32_t>(step.range.second), 1,
                           static_cast<std::uint32_t>(step.range.first));
            } else if (index_buffer) {
                pass->draw_indexed(m.index_count, 1, m.first_index, 0);
            } else {
                // No index buffer: the joined draws go out one by one.
                draws += m.count - 1;
                for (std::size_t k = m.first; k < m.first + m.count; ++k)
                    pass->draw(static_cast<std::uint32_t>(gathered[k]->range.second), 1,
                               static_cast<std::uint32_t>(gathered[k]->range.first));
            }
        }
        gathered.clear();
        merged.clear();
        indices.clear();
    }

    // Draws every staged command: layer by layer, and within a layer the k-th run of equal state of
    // each command together with the others' k-th runs, equal states next to each other.
    void emit_staged() {
        end_command();
        if (staged.empty()) return;
        std::vector<std::vector<std::size_t>> by_layer(top_layer + 1);
        for (std::size_t i = 0; i < staged.size(); ++i)
            by_layer[staged[i].layer].push_back(i);
        struct Run {
            std::tuple<std::uint32_t, const gpu::BindGroup*, std::uint32_t> key;
            std::size_t first, count;
        };
        std::vector<std::vector<Run>> runs;
        std::vector<Run> round;
        for (const auto& layer : by_layer) {
            if (layer.empty()) continue;
            runs.assign(layer.size(), {});
            std::size_t rounds = 0;
            for (std::size_t k = 0; k < layer.size(); ++k) {
                const Staged& c = staged[layer[k]];
                for (std::size_t i = c.first; i < c.first + c.count; ++i) {
                    if (runs[k].empty() || runs[k].back().key != steps[i].key())
                        runs[k].push_back({steps[i].key(), i, 0});
                    ++runs[k].back().count;
                }
                rounds = std::max(rounds, runs[k].size());
            }
            for (std::size_t r = 0; r < rounds; ++r) {
                round.clear();
                for (const auto& command : runs)
                    if (r < command.size()) round.push_back(command[r]);
                std::stable_sort(round.begin(), round.end(), [](const Run& a, const Run& b) { return a.key < b.key; });
                for (const Run& run : round)
                    for (std::size_t i = run.first; i < run.first + run.count; ++i)
                        gather(steps[i]);
            }
        }
        emit_merged();
        steps.clear();
        staged.clear();
        open_step = 0;
        std::fill(cell_layer.begin(), cell_layer.end(), 0);
        top_layer = 0;
    }
};

GpuRenderer::GpuRenderer(gpu::Device device, gpu::Queue queue) : device_(std::move(device)), queue_(std::move(queue)) {
    module_ = device_.create_shader_module({.label = "canvas", .glsl = std::string(canvas_shaders::canvas_glsl)});
    gpu::TextureDescriptor empty;
    empty.label = "empty";
    empty.size = {1, 1, 1};
    empty.format = gpu::TextureFormat::Rgba8Unorm;
    empty.usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst;
    empty_texture_ = *device_.create_texture(empty);
    const std::array<std::uint8_t, 4> red{255, 0, 0, 255};
    (void)queue_.write_texture({.texture = empty_texture_}, red, {.bytes_per_row = 4}, {1, 1, 1});
    viewport_layout_ = *device_.create_bind_group_layout(
        {.label = "Bind Group Layout for Viewport uniform",
         .entries = {{0, gpu::ShaderStage::Vertex, gpu::UniformBufferBinding{}}}});
    draw_layout_ = *device_.create_bind_group_layout(
        {.entries = {{0, gpu::ShaderStage::Fragment, gpu::UniformBufferBinding{true, params_block_size}},
                     {1, gpu::ShaderStage::Fragment, gpu::TextureBinding{gpu::TextureSampleType::Float,
                                                                         gpu::TextureViewDimension::D2, 2}},
                     {2, gpu::ShaderStage::Fragment, gpu::SamplerBinding{}},
                     {3, gpu::ShaderStage::Fragment, gpu::TextureBinding{gpu::TextureSampleType::Float,
                                                                         gpu::TextureViewDimension::D2, 4}},
                     {4, gpu::ShaderStage::Fragment, gpu::SamplerBinding{}}}});
    pipeline_layout_ = *device_.create_pipeline_layout({.bind_group_layouts = {viewport_layout_, draw_layout_}});
    vertex_buffer_ = *device_.create_buffer(
        {.label = "Vertex Buffer", .size = vertex_capacity_, .usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
    colour_buffer_ = *device_.create_buffer({.label = "Vertex Colour Buffer",
                                             .size = colour_capacity_,
                                             .usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
}

GpuRenderer::~GpuRenderer() = default;

void GpuRenderer::release_frame_storage() {
    std::vector<std::array<float, 4>>().swap(colours_);
    std::vector<std::uint8_t>().swap(coloured_);
    small_frames_ = 0;
    // The driver keeps a copy of each buffer's contents for as long as the buffer lives.
    for (auto [buffer, capacity, label] : {std::tuple{&vertex_buffer_, &vertex_capacity_, "Vertex Buffer"},
                                           std::tuple{&colour_buffer_, &colour_capacity_, "Vertex Colour Buffer"}}) {
        if (*capacity <= 1024) continue;
        auto made = device_.create_buffer(
            {.label = label, .size = 1024, .usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
        if (!made) continue; // keeps the large one
        *buffer = std::move(*made);
        *capacity = 1024;
    }
}

std::expected<std::unique_ptr<RendererImage>, ErrorKind> GpuRenderer::alloc_image(const ImageInfo& info) {
    gpu::TextureDescriptor d;
    d.size = {static_cast<std::uint32_t>(info.width), static_cast<std::uint32_t>(info.height), 1};
    d.format = info.format == PixelFormat::Gray8 ? gpu::TextureFormat::R8Unorm : gpu::TextureFormat::Rgba8Unorm;
    // Copy source too, so a drawn image can be read back (tests, exports).
    d.usage = gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment |
              gpu::TextureUsage::CopySrc;
    auto texture = device_.create_texture(d);
    if (!texture) return std::unexpected(ErrorKind(ErrorKind::Kind::GeneralError, texture.error().message));
    auto image = std::make_unique<GpuImage>();
    image->info = info;
    image->texture = *texture;
    return image;
}

std::expected<void, ErrorKind> GpuRenderer::update_image(RendererImage& base, const ImageSource& source,
                                                         std::size_t x, std::size_t y) {
    auto& image = static_cast<GpuImage&>(base);
    if (source.width == 0 || source.height == 0) return {};
    const gpu::TexelCopyTexture at{.texture = image.texture,
                                   .origin = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0}};
    const gpu::Extent3D size{source.width, source.height, 1};
    std::expected<void, gpu::Error> written;
    if (source.kind == ImageSource::Kind::Rgb) {
        std::vector<std::uint8_t> rgba(std::size_t{source.width} * source.height * 4);
        for (std::uint32_t row = 0; row < source.height; ++row) {
            const std::uint8_t* in = source.pixels.data() + std::size_t{row} * source.stride * 3;
            std::uint8_t* out = rgba.data() + std::size_t{row} * source.width * 4;
            for (std::uint32_t i = 0; i < source.width; ++i) {
                out[i * 4] = in[i * 3];
                out[i * 4 + 1] = in[i * 3 + 1];
                out[i * 4 + 2] = in[i * 3 + 2];
                out[i * 4 + 3] = 255;
            }
        }
        written = queue_.write_texture(at, rgba, {.bytes_per_row = source.width * 4}, size);
    } else {
        const std::uint32_t bpp = source.kind == ImageSource::Kind::Rgba ? 4 : 1;
        const std::size_t bytes = (std::size_t{source.height} - 1) * source.stride * bpp + std::size_t{source.width} * bpp;
        written = queue_.write_texture(at, source.pixels.first(bytes), {.bytes_per_row = source.stride * bpp}, size);
    }
    if (!written) return std::unexpected(ErrorKind(ErrorKind::Kind::GeneralError, written.error().message));
    return {};
}

void GpuRenderer::delete_image(std::unique_ptr<RendererImage> base) {
    if (!base) return;
    auto& image = static_cast<GpuImage&>(*base);
    image_stencil_buffers_.erase(image.texture.state().get());
}

namespace {

// Whether the triangles of a range span the whole target: their bounds hold every pixel, and the
// range is a list of whole rectangles' triangle pairs as clear_rect records them. NaN never covers.
bool covers_target(std::span<const Vertex> vertices, const VertexRange& range, std::uint32_t width,
                   std::uint32_t height) {
    if (range.second != 6 || range.first + range.second > vertices.size()) return false;
    const auto v = vertices.subspan(range.first, 6);
    float x0 = v[0].x, y0 = v[0].y, x1 = v[0].x, y1 = v[0].y;
    for (const Vertex& p : v) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    // The two triangles are (x0,y0)(x1,y1)(x1,y0) and (x0,y0)(x0,y1)(x1,y1), as clear_rect lays them.
    const Vertex want[6] = {{x0, y0, 0, 0}, {x1, y1, 0, 0}, {x1, y0, 0, 0}, {x0, y0, 0, 0}, {x0, y1, 0, 0}, {x1, y1, 0, 0}};
    for (int i = 0; i < 6; ++i)
        if (!(v[i].x == want[i].x && v[i].y == want[i].y)) return false;
    return x0 <= 0 && y0 <= 0 && x1 >= static_cast<float>(width) && y1 >= static_cast<float>(height);
}

std::size_t blocks_needed(std::span<const Command> commands) {
    std::size_t n = 0;
    for (const Command& c : commands) {
        n += std::visit(
            [](const auto& k) -> std::size_t {
                using K = std::decay_t<decltype(k)>;
                if constexpr (std::is_same_v<K, command::SetRenderTarget>) return 0;
                else if constexpr (std::is_same_v<K, command::ConcaveFill> || std::is_same_v<K, command::StencilStroke> ||
                                   std::is_same_v<K, command::RenderFilteredImage>)
                    return 2;
                else
                    return 1;
            },
            c.cmd_type);
    }
    // A solid colour record may be needed both with its colour and without it (Flush::draw).
    return std::max<std::size_t>(2 * n, 1);
}

// What drawing one command reads besides its kind: the flush it draws into, the command, its
// textures and blend, the stencil read mask of its fill rule, and the target to return to after a
// filter has drawn into textures of its own.
struct CommandDraw {
    Flush& f;
    const Command& c;
    const RenderTarget& current;
    TextureChoice paint = f.image_texture(c.image);
    TextureChoice glyph = f.image_texture(c.glyph_texture.image());
    TextureChoice none = f.image_texture(std::nullopt);
    gpu::BlendState blend = blend_state(c.composite);
    // The winding counts take the low seven bits (the even-odd rule only the lowest); the high bit
    // marks a pixel a fill's fringe has drawn.
    bool non_zero = c.fill_rule == FillRule::NonZero;
    std::uint32_t mask = non_zero ? 0xff : 0x1;
    std::uint32_t count_mask = non_zero ? 0x7f : 0x1;
    static constexpr std::uint32_t fringe_bit = 0x80;

    static constexpr auto list = gpu::PrimitiveTopology::TriangleList;
    static constexpr auto strip = gpu::PrimitiveTopology::TriangleStrip;
    static constexpr auto back = gpu::CullMode::Back;

    void strokes() const {
        for (const Drawable& d : c.drawables)
            if (d.stroke_verts) f.draw(*d.stroke_verts);
    }

    // The loop sets targets itself: it keeps the current one.
    void operator()(const command::SetRenderTarget&) const {}

    void operator()(const command::ClearRect& k) const {
        if (!c.triangles_verts) return;
        Params p = Params::make(f.images, Transform2D::identity(), k.color, {}, {}, 0, 0, 0);
        p.shader_type = ShaderType::FillColorUnclipped;
        if (covers_target(f.vertices, *c.triangles_verts, f.width, f.height)) {
            // Every pixel gets the colour as it stands and the stencil is untouched: the pass's own
            // clear does the same without shading each pixel.
            const auto& col = p.inner_col;
            f.recreate_render_pass(gpu::LoadClear{{col[0], col[1], col[2], col[3]}});
            return;
        }
        f.update_renderpass(replace_blend(), list, std::nullopt, gpu::CullMode::None, p, none, none);
        f.draw(*c.triangles_verts);
    }

    // The record a drawable draws with: the command's, or a copy in `own` with the drawable's colour.
    static const Params& coloured(const Params& params, const Drawable& d, Params& own) {
        if (!d.colour) return params;
        own = params;
        own.inner_col = own.outer_col = *d.colour;
        return own;
    }

    void operator()(const command::ConvexFill& k) const {
        Params own{};
        for (const Drawable& d : c.drawables) {
            const Params& p = coloured(k.params, d, own);
            if (d.fill_verts) {
                f.update_renderpass(blend, d.fill_strip ? strip : list, std::nullopt, back, p, paint, glyph);
                f.draw(*d.fill_verts);
            }
            if (d.stroke_verts) {
                f.update_renderpass(blend, strip, std::nullopt, back, p, paint, glyph);
                f.draw(*d.stroke_verts);
            }
            f.end_command(); // see the stroke below
        }
    }

    // Winding counts into the stencil, the antialiased edges where it is set, then a cover pass.
    void operator()(const command::ConcaveFill& k) const {
        using gpu::CompareFunction;
        using gpu::StencilOperation;
        bool any_fill = false, any_stroke = false;
        for (const Drawable& d : c.drawables) {
            any_fill = any_fill || d.fill_verts.has_value();
            any_stroke = any_stroke || d.stroke_verts.has_value();
        }
        if (any_fill) {
            Stencil s{face(CompareFunction::Always, StencilOperation::Keep, StencilOperation::IncrementWrap),
                      face(CompareFunction::Always, StencilOperation::Keep, StencilOperation::DecrementWrap)};
            for (const Drawable& d : c.drawables) {
                if (!d.fill_verts) continue;
                f.update_renderpass(std::nullopt, d.fill_strip ? strip : list, s, gpu::CullMode::None,
                                    k.stencil_params, none, none);
                f.draw(*d.fill_verts);
            }
        }
        if (any_stroke) {
            // Each pixel outside the fill takes the fringe once: where the fringes of two edges
            // overlap (a part a pixel wide between two contours) a translucent fill would be blended
            // twice, darker than its ink.
            Stencil fringe =
                both(face(CompareFunction::Equal, StencilOperation::Keep, StencilOperation::Invert),
                     count_mask | fringe_bit);
            fringe.write_mask = fringe_bit;
            f.update_renderpass(blend, strip, fringe, back, k.fill_params, paint, glyph);
            strokes();
        }
        if (c.triangles_verts) {
            // The cover pass zeroes every bit it passes over, the fringe's marks too: with the
            // even-odd read mask of 1, a write mask of 1 would leave even winding counts behind for
            // the next fill.
            Stencil cover =
                both(face(CompareFunction::NotEqual, StencilOperation::Zero, StencilOperation::Zero), count_mask);
            cover.write_mask = 0xff;
            f.update_renderpass(blend, strip, cover, back, k.fill_params, paint, glyph);
            f.draw(*c.triangles_verts);
        }
    }

    // The canvas joins shapes of one paint into one command: each drawable is placed among the
    // others as a command of its own would be, so that shapes apart still share their draws.
    void operator()(const command::Stroke& k) const {
        Params own{};
        for (const Drawable& d : c.drawables) {
            if (!d.stroke_verts) continue;
            f.update_renderpass(blend, strip, std::nullopt, back, coloured(k.params, d, own), paint, glyph);
            f.draw(*d.stroke_verts);
            f.end_command();
        }
    }

    // Strokes drawn once each where they overlap themselves: mark, draw, then clear the stencil.
    void operator()(const command::StencilStroke& k) const {
        using gpu::CompareFunction;
        using gpu::StencilOperation;
        bool any = false;
        for (const Drawable& d : c.drawables)
            any = any || d.stroke_verts.has_value();
        if (!any) return;
        if (k.covers_once) {
            f.update_renderpass(blend, strip, std::nullopt, back, k.params1, paint, glyph);
            strokes();
            return;
        }
        f.update_renderpass(
            blend, strip,
            both(face(CompareFunction::Equal, StencilOperation::Keep, StencilOperation::IncrementClamp)),
            back, k.params2, paint, glyph);
        strokes();
        f.update_renderpass(
            blend, strip, both(face(CompareFunction::Equal, StencilOperation::Keep, StencilOperation::Keep)),
            back, k.params1, paint, glyph);
        strokes();
        f.update_renderpass(
            std::nullopt, strip,
            both(face(CompareFunction::Always, StencilOperation::Zero, StencilOperation::Zero)), back,
            k.params1, paint, glyph);
        strokes();
    }

    void operator()(const command::Triangles& k) const {
        if (!c.triangles_verts) return;
        f.update_renderpass(blend, list, std::nullopt, back, k.params, paint, glyph);
        f.draw(*c.triangles_verts);
    }

    // A Gaussian blur in two passes, horizontal into a texture of its own and vertical into the
    // target image; commands naming images that are gone, or without a source, are skipped.
    void operator()(const command::RenderFilteredImage& k) const {
        const ImageStore::Entry* source = c.image ? f.images.get(*c.image) : nullptr;
        if (source == nullptr || f.images.get(k.target_image) == nullptr) return;
        const auto& src = static_cast<const GpuImage&>(*source->image);
        const std::uint32_t w = src.texture.width(), h = src.texture.height();
        const auto& blur = std::get<GaussianBlur>(k.filter);
        Params p =
            Params::make(f.images, Transform2D::identity(),
                         paint::ImagePattern{
                             *c.image, 0, 0, static_cast<float>(w), static_cast<float>(h), 0, {1, 1, 1, 1}},
                         {}, {}, 0, 0, 0);
        p.shader_type = ShaderType::FilterImage;
        p.set_blur(blur.sigma);
        p.image_blur_filter_direction = {1, 0};
        gpu::TextureDescriptor d;
        d.label = "blur horizontal";
        d.size = {w, h, 1};
        d.format = src.texture.format();
        d.usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment;
        auto made = f.create_texture(d);
        if (!made) return; // the filtered image keeps what it held
        const gpu::Texture horizontal = std::move(*made);
        f.set_render_target_texture(horizontal, {}, gpu::LoadClear{{0, 0, 0, 0}});
        if (c.triangles_verts) {
            f.update_renderpass(blend, list, std::nullopt, back, p, {src.texture, src.info.flags}, glyph);
            f.draw(*c.triangles_verts);
        }
        f.set_render_target_image(k.target_image, gpu::LoadClear{{0, 0, 0, 0}});
        p.image_blur_filter_direction = {0, 1};
        if (c.triangles_verts) {
            f.update_renderpass(blend, list, std::nullopt, back, p, {horizontal, 0}, glyph);
            f.draw(*c.triangles_verts);
        }
        if (!current.image || !f.set_render_target_image(*current.image, gpu::LoadKeep{}))
            f.set_render_target_screen();
    }
};

} // namespace

std::optional<gpu::Error> GpuRenderer::fit_buffers(const GpuRenderOutput& output,
                                                   std::span<const Vertex> vertices) {
    const std::uint64_t bytes = vertices.size_bytes();
    // A buffer that must grow is made as large as this flush needs, from its vertices: the driver
    // clears new storage made without contents, and one rounded up to a power of two could be
    // twice the size, tens of megabytes faulted in for a large drawing's first frame.
    // After a run of frames far smaller than a large one, the buffers go back to what they need.
    const bool small = bytes < vertex_capacity_ / 4 && vertex_capacity_ > shrink_floor;
    small_frames_ = small ? small_frames_ + 1 : 0;
    const bool shrink = small_frames_ >= shrink_after;
    if (shrink) small_frames_ = 0;
    if (bytes > vertex_capacity_ || (shrink && bytes > 0)) {
        auto made = device_.create_buffer_init(
            {.label = "Main Vertex Buffer", .usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst},
            gpu::bytes_of(vertices));
        if (!made) return made.error();
        vertex_buffer_ = std::move(*made);
        vertex_capacity_ = vertex_buffer_.size();
    } else if (bytes > 0) {
        (void)queue_.write_buffer(vertex_buffer_, 0, gpu::bytes_of(vertices));
    }
    if (shrink) { // `= {}` would only clear them
        std::vector<std::array<float, 4>>().swap(colours_);
        std::vector<std::uint8_t>().swap(coloured_);
    }
    // One colour of four floats per vertex: as many bytes as the vertices.
    if (bytes > colour_capacity_ || (shrink && colour_capacity_ > std::max<std::uint64_t>(bytes, 1024))) {
        auto made = device_.create_buffer({.label = "Vertex Colour Buffer",
                                           .size = std::max<std::uint64_t>(bytes, 1024),
                                           .usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
        if (!made) return made.error();
        colour_buffer_ = std::move(*made);
        colour_capacity_ = colour_buffer_.size();
    }

    if (!stencil_buffer_ || stencil_buffer_.width() != output.width || stencil_buffer_.height() != output.height) {
        gpu::TextureDescriptor d;
        d.label = "Stencil buffer";
        d.size = {output.width, output.height, 1};
        d.format = gpu::TextureFormat::Stencil8;
        d.usage = gpu::TextureUsage::RenderAttachment;
        auto made = device_.create_texture(d);
        if (!made) return made.error();
        stencil_buffer_ = std::move(*made);
    }
    return std::nullopt;
}

std::optional<gpu::CommandBuffer> GpuRenderer::render(const gpu::Texture& output_texture, ImageStore& images,
                                                      std::span<const Vertex> vertices,
                                                      std::span<const Command> commands) {
    if (commands.empty()) return std::nullopt;
    const GpuRenderOutput output = GpuRenderOutput::from(output_texture);
    screen_view_ = {static_cast<float>(output.width), static_cast<float>(output.height)};

    // A buffer or texture the device refuses ends the frame here: drawing with it would use nothing.
    const auto refused = [](const gpu::Error& e) -> std::optional<gpu::CommandBuffer> {
        std::fprintf(stderr, "canvas render: %s\n", e.message.c_str());
        return std::nullopt;
    };
    if (auto error = fit_buffers(output, vertices)) return refused(*error);
    // One uniform buffer per flush holds every draw's block at its dynamic offset: as many as the
    // last flush held, never more than the commands could need.
    const std::size_t capacity = std::min(blocks_needed(commands), std::max<std::size_t>(uniform_blocks_, 16));
    auto uniforms = device_.create_buffer({.label = "Fragment Uniform Buffer",
                                           .size = capacity * uniform_stride,
                                           .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    if (!uniforms) return refused(uniforms.error());
    Flush f{*this, images, device_.create_command_encoder(), std::nullopt, output};
    f.uniforms = std::move(*uniforms);
    f.uniform_capacity = capacity;
    f.vertices = vertices;
    f.colours = std::move(colours_);
    f.coloured = std::move(coloured_);
    f.colours.assign(vertices.size(), {});
    f.coloured.assign(vertices.size(), 0);
    f.set_render_target_screen();

    RenderTarget current = RenderTarget::screen();
    for (const Command& c : commands) {
        f.end_command();
        if (const auto* t = std::get_if<command::SetRenderTarget>(&c.cmd_type)) {
            // A target image that is gone leaves the current target in place.
            if (!t->target.image) {
                f.set_render_target_screen();
                current = t->target;
            } else if (f.set_render_target_image(*t->target.image, gpu::LoadKeep{})) {
                current = t->target;
            }
            continue;
        }
        std::visit(CommandDraw{f, c, current}, c.cmd_type);
    }
    f.emit_staged();
    f.pass->end();
    const std::size_t block_floats = uniform_stride / 4;
    for (const auto& [buffer, held] : f.outgrown)
        (void)queue_.write_buffer(buffer, 0,
                                  gpu::bytes_of(std::span<const float>(f.blocks).first(held * block_floats)));
    if (!f.blocks.empty()) (void)queue_.write_buffer(f.uniforms, 0, gpu::bytes_of(f.blocks));
    uniform_blocks_ = f.blocks.size() / block_floats;
    draws_ = f.draws;
    uniform_bytes_ = (f.uniform_capacity + std::transform_reduce(f.outgrown.begin(), f.outgrown.end(), std::size_t{0},
                                                                 std::plus<>(), [](const auto& o) { return o.second; })) *
                     uniform_stride;
    if (f.coloured_end > 0)
        (void)queue_.write_buffer(colour_buffer_, 0,
                                  gpu::bytes_of(std::span<const std::array<float, 4>>(f.colours).first(f.coloured_end)));
    colours_ = std::move(f.colours);
    coloured_ = std::move(f.coloured);
    auto finished = f.encoder.finish();
    std::erase_if(pipelines_, [](const auto& entry) { return !entry.second.used; });
    for (auto& [key, cached] : pipelines_)
        cached.used = false;
    if (f.refused) return refused(*f.refused);
    if (!finished) return refused(finished.error());
    return *finished;
}

} // namespace vexel_g::renderer
