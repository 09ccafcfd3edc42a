// Command recording with validation, and the queue that runs recordings on the GL context.
#include "platform/gpu/commands.h"

#include "platform/gpu/detail.h"

#include <fmt/format.h>

#include <utility>

#include <algorithm>
#include <array>

namespace gpu {

namespace detail {

// Puts the context back to GL's default state after a pass, a texture copy or foreign drawing.
// Code that changes another piece of context state has to restore it here too, or it leaks into
// whatever runs next. State stored inside objects, such as the buffers of a vertex array, is not
// touched; `RenderPass::end` releases those itself.
void reset_neutral_state(const Context& context) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glUseProgram(0);
    glBindVertexArray(0);
    // Disabling `GL_BLEND` without an index turns it off for all draw buffers, which undoes the
    // per-target enables of `apply_pipeline`.
    for (GLenum cap :
         {GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_CULL_FACE, GL_POLYGON_OFFSET_FILL,
          GL_FRAMEBUFFER_SRGB, GL_PRIMITIVE_RESTART_FIXED_INDEX, GL_DEPTH_CLAMP})
        glDisable(cap);
    // Clears obey the write masks as well as the scissor. A mask left closed by one pass would
    // keep the next pass's clears from reaching the attachments.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(~0u);
    glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    glFrontFace(GL_CCW);
    glCullFace(GL_BACK);
    glDepthFunc(GL_LESS);
    glDepthRange(0.0, 1.0);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ZERO);
    glBlendColor(0, 0, 0, 0);
    glStencilFunc(GL_ALWAYS, 0, ~0u);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glPolygonOffset(0, 0);
    // A null array unbinds the whole range, so no uniform buffer, texture or sampler of a finished
    // pass stays bound.
    glBindBuffersBase(GL_UNIFORM_BUFFER, 0, context.uniform_bindings, nullptr);
    glBindTextures(0, context.texture_units, nullptr);
    glBindSamplers(0, context.texture_units, nullptr);
    glActiveTexture(GL_TEXTURE0);
    for (GLenum target : {GL_PIXEL_PACK_BUFFER, GL_PIXEL_UNPACK_BUFFER, GL_ARRAY_BUFFER})
        glBindBuffer(target, 0);
    // The copies set the alignment to 1; 4 is GL's default.
    for (GLenum pack : {GL_PACK_ALIGNMENT, GL_UNPACK_ALIGNMENT})
        glPixelStorei(pack, 4);
    // Zero makes GL take the row length and image height from the size of the transfer itself.
    for (GLenum pack :
         {GL_PACK_ROW_LENGTH, GL_PACK_IMAGE_HEIGHT, GL_UNPACK_ROW_LENGTH, GL_UNPACK_IMAGE_HEIGHT})
        glPixelStorei(pack, 0);
}

// A bind group as set for a pass, with one offset for each layout entry that has a dynamic offset,
// in the order of the entries.
struct BoundGroup {
    std::shared_ptr<BindGroupState> group;
    std::vector<std::uint32_t> dynamic_offsets;
};

// The state that replayed commands hand on to one another; one instance serves a whole `submit`.
// The setters for pipeline, groups and buffers only store values here and mark them dirty, and the
// next draw sends them to GL through `apply_pipeline`. Viewport, scissor and blend constant go to
// GL at once when the pass has a framebuffer.
struct Execution {
    const Context* context = nullptr;
    // The first failure during replay. It does not stop the remaining commands; `submit` reports
    // it at the end.
    std::optional<std::string> error;
    // The running pass.
    GLuint fbo = 0;
    // Set when the target stores its bottom row first, in which case y has to be mirrored.
    bool bottom_up = false;
    bool srgb = false;
    std::uint32_t width = 0, height = 0;
    // x, y, width, height, minimum depth and maximum depth, with y counted from the top.
    std::array<float, 6> viewport{};
    std::optional<std::array<std::uint32_t, 4>> scissor;
    std::shared_ptr<RenderPipelineState> pipeline;
    // True while GL may differ from the pipeline, groups and buffers stored here.
    bool state_dirty = true;
    // The size is matched by the check for index 8 in `set_bind_group`; the two have to change
    // together.
    std::array<BoundGroup, 8> groups;
    struct VertexBuffer {
        std::shared_ptr<BufferState> buffer;
        std::uint64_t offset = 0;
    };
    // The size is matched by the check for slot 32 in `set_vertex_buffer`.
    std::array<VertexBuffer, 32> vertex;
    std::shared_ptr<BufferState> index;
    IndexFormat index_format = IndexFormat::Uint16;
    std::uint64_t index_offset = 0;
    std::uint32_t stencil_reference = 0;
    std::array<float, 4> blend_constant{};
    // Attachments whose contents are not wanted after the pass; collected when it opens and
    // invalidated when it ends.
    std::vector<GLenum> discards;
    // The vertex arrays the pass bound buffers to, with their buffer slots: let go of at its end.
    std::vector<std::pair<GLuint, std::uint32_t>> arrays;

    // Keeps the first message, since later failures are often consequences of it.
    void fail(std::string message) {
        if (!error) error = std::move(message);
    }
};

} // namespace detail

namespace {

using detail::Execution;

using detail::fail;

GLenum gl_stencil_op(StencilOperation op) {
    switch (op) {
    case StencilOperation::Keep:
        return GL_KEEP;
    case StencilOperation::Zero:
        return GL_ZERO;
    case StencilOperation::Replace:
        return GL_REPLACE;
    case StencilOperation::Invert:
        return GL_INVERT;
    // GL's plain increment and decrement saturate at the ends of the range; the wrapping forms
    // have names of their own.
    case StencilOperation::IncrementClamp:
        return GL_INCR;
    case StencilOperation::DecrementClamp:
        return GL_DECR;
    case StencilOperation::IncrementWrap:
        return GL_INCR_WRAP;
    case StencilOperation::DecrementWrap:
        return GL_DECR_WRAP;
    }
    // Each enumerator returns above. A value outside the enum would be undefined behaviour here,
    // so a new enumerator needs its own case.
    std::unreachable();
}

// One table serves colour and alpha: in the alpha position GL reads a colour factor as that
// colour's alpha component.
GLenum gl_blend_factor(BlendFactor f) {
    switch (f) {
    case BlendFactor::Zero:
        return GL_ZERO;
    case BlendFactor::One:
        return GL_ONE;
    case BlendFactor::Src:
        return GL_SRC_COLOR;
    case BlendFactor::OneMinusSrc:
        return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha:
        return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha:
        return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::Dst:
        return GL_DST_COLOR;
    case BlendFactor::OneMinusDst:
        return GL_ONE_MINUS_DST_COLOR;
    case BlendFactor::DstAlpha:
        return GL_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha:
        return GL_ONE_MINUS_DST_ALPHA;
    case BlendFactor::SrcAlphaSaturated:
        return GL_SRC_ALPHA_SATURATE;
    case BlendFactor::Constant:
        return GL_CONSTANT_COLOR;
    case BlendFactor::OneMinusConstant:
        return GL_ONE_MINUS_CONSTANT_COLOR;
    }
    std::unreachable();
}

GLenum gl_blend_op(BlendOperation op) {
    switch (op) {
    case BlendOperation::Add:
        return GL_FUNC_ADD;
    case BlendOperation::Subtract:
        return GL_FUNC_SUBTRACT;
    case BlendOperation::ReverseSubtract:
        return GL_FUNC_REVERSE_SUBTRACT;
    // For minimum and maximum GL ignores the blend factors.
    case BlendOperation::Min:
        return GL_MIN;
    case BlendOperation::Max:
        return GL_MAX;
    }
    std::unreachable();
}

GLenum gl_mode(PrimitiveTopology t) {
    switch (t) {
    case PrimitiveTopology::PointList:
        return GL_POINTS;
    case PrimitiveTopology::LineList:
        return GL_LINES;
    case PrimitiveTopology::LineStrip:
        return GL_LINE_STRIP;
    case PrimitiveTopology::TriangleList:
        return GL_TRIANGLES;
    case PrimitiveTopology::TriangleStrip:
        return GL_TRIANGLE_STRIP;
    }
    std::unreachable();
}

// Viewport and scissor arrive with y from the top; the surface image's rows run from the bottom.
void apply_viewport(const Execution& e) {
    const auto& v = e.viewport;
    // In a target 600 high, a viewport at y 100 with height 200 starts at 600 - 100 - 200 = 300
    // when counted from the bottom.
    const float y = e.bottom_up ? static_cast<float>(e.height) - v[1] - v[3] : v[1];
    glViewportIndexedf(0, v[0], y, v[2], v[3]);
    glDepthRangef(v[4], v[5]);
    if (e.scissor) {
        const auto& s = *e.scissor;
        // The subtraction is unsigned. It cannot wrap because `set_scissor_rect` has already
        // checked that y plus height fits the pass.
        const std::uint32_t sy = e.bottom_up ? e.height - s[1] - s[3] : s[1];
        glEnable(GL_SCISSOR_TEST);
        glScissor(static_cast<GLint>(s[0]), static_cast<GLint>(sy), static_cast<GLsizei>(s[2]),
                  static_cast<GLsizei>(s[3]));
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
}

// Binds the pass's framebuffer and sets the state that depends on the kind of target. `open_pass`
// calls it once, and `external_draw` calls it before and after the foreign code.
void apply_target(const Execution& e) {
    glBindFramebuffer(GL_FRAMEBUFFER, e.fbo);
    // With the upper-left origin the top of clip space lands in row 0, which suits images stored
    // top row first. A bottom-up image keeps GL's lower-left origin, so its top lands in the last
    // row.
    if (e.bottom_up)
        glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    else
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // The switch covers the whole framebuffer, but GL encodes only writes to attachments that have
    // an sRGB format.
    if (e.srgb)
        glEnable(GL_FRAMEBUFFER_SRGB);
    else
        glDisable(GL_FRAMEBUFFER_SRGB);
    apply_viewport(e);
}

// Needs a pipeline with a depth-stencil state. GL takes the reference together with the comparison
// and read mask, so a new reference means sending the whole function again for both faces.
void apply_stencil(const detail::RenderPipelineState& p, std::uint32_t reference) {
    const DepthStencilState& ds = *p.depth_stencil;
    for (auto [face, state] :
         {std::pair{GL_FRONT, &ds.stencil_front}, std::pair{GL_BACK, &ds.stencil_back}}) {
        glStencilFuncSeparate(face, detail::gl_compare(state->compare), static_cast<GLint>(reference),
                              ds.stencil_read_mask);
        glStencilOpSeparate(face, gl_stencil_op(state->fail_op), gl_stencil_op(state->depth_fail_op),
                            gl_stencil_op(state->pass_op));
        glStencilMaskSeparate(face, ds.stencil_write_mask);
    }
}

// Brings GL in line with the stored pipeline, buffers and groups, then clears the dirty flag.
// Draws call it just before drawing, so several setters in a row cost one update. It relies on
// `ready_to_draw` having checked at recording time that the pipeline is set and that its groups
// and vertex buffers are present.
void apply_pipeline(Execution& e) {
    const detail::RenderPipelineState& p = *e.pipeline;
    glUseProgram(p.program->name);
    glBindVertexArray(p.vao);
    // The buffers are attached to the pipeline's own vertex array, not to the context, so they
    // have to be attached again whenever either the pipeline or a buffer changes.
    for (std::uint32_t slot = 0; slot < p.buffers.size(); ++slot) {
        const auto& vb = e.vertex[slot];
        glVertexArrayVertexBuffer(p.vao, slot, vb.buffer ? vb.buffer->name : 0,
                                  static_cast<GLintptr>(vb.offset),
                                  static_cast<GLsizei>(p.buffers[slot].array_stride));
    }
    glVertexArrayElementBuffer(p.vao, e.index ? e.index->name : 0);
    // Noted once per vertex array, however often the pipeline is applied in the pass; `end` uses
    // the list to detach the buffers.
    if (std::ranges::find(e.arrays, p.vao, &std::pair<GLuint, std::uint32_t>::first) == e.arrays.end())
        e.arrays.emplace_back(p.vao, static_cast<std::uint32_t>(p.buffers.size()));

    if (p.primitive.cull_mode == CullMode::None) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(p.primitive.cull_mode == CullMode::Front ? GL_FRONT : GL_BACK);
    }
    glFrontFace(p.primitive.front_face == FrontFace::Ccw ? GL_CCW : GL_CW);
    const bool strip = p.primitive.topology == PrimitiveTopology::LineStrip ||
                       p.primitive.topology == PrimitiveTopology::TriangleStrip;
    // In strips the highest index value, 0xFFFF or 0xFFFFFFFF, starts a new strip. In lists it
    // stays an ordinary index.
    if (strip)
        glEnable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
    else
        glDisable(GL_PRIMITIVE_RESTART_FIXED_INDEX);

    if (p.depth_stencil) {
        const DepthStencilState& ds = *p.depth_stencil;
        if (has_depth(ds.format)) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(detail::gl_compare(ds.depth_compare));
            glDepthMask(ds.depth_write_enabled ? GL_TRUE : GL_FALSE);
        } else {
            // With the depth test off GL does not write depth either, so the depth mask need not
            // be changed here.
            glDisable(GL_DEPTH_TEST);
        }
        if (has_stencil(ds.format)) {
            glEnable(GL_STENCIL_TEST);
            apply_stencil(p, e.stencil_reference);
        } else {
            glDisable(GL_STENCIL_TEST);
        }
        if (ds.bias.constant != 0 || ds.bias.slope_scale != 0.0f) {
            glEnable(GL_POLYGON_OFFSET_FILL);
            // The clamp can only be passed through the extension; without it the bias is applied
            // unclamped.
            if (e.context->has_polygon_offset_clamp)
                glPolygonOffsetClampEXT(ds.bias.slope_scale, static_cast<float>(ds.bias.constant),
                                        ds.bias.clamp);
            else
                glPolygonOffset(ds.bias.slope_scale, static_cast<float>(ds.bias.constant));
        } else {
            glDisable(GL_POLYGON_OFFSET_FILL);
        }
    } else {
        // An earlier pipeline in the same pass may have turned these on.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_POLYGON_OFFSET_FILL);
    }

    for (GLuint i = 0; i < p.targets.size(); ++i) {
        const ColorTargetState& t = p.targets[i];
        if (t.blend) {
            // Blending is switched per target, because targets of one pipeline may differ in it.
            glEnablei(GL_BLEND, i);
            glBlendFuncSeparatei(
                i, gl_blend_factor(t.blend->color.src_factor), gl_blend_factor(t.blend->color.dst_factor),
                gl_blend_factor(t.blend->alpha.src_factor), gl_blend_factor(t.blend->alpha.dst_factor));
            glBlendEquationSeparatei(i, gl_blend_op(t.blend->color.operation),
                                     gl_blend_op(t.blend->alpha.operation));
        } else {
            glDisablei(GL_BLEND, i);
        }
        glColorMaski(i, contains(t.write_mask, ColorWrite::Red), contains(t.write_mask, ColorWrite::Green),
                     contains(t.write_mask, ColorWrite::Blue), contains(t.write_mask, ColorWrite::Alpha));
    }
    // `external_draw` resets the constant to zero through the neutral state; sending it here
    // brings the pass's value back with the next draw.
    glBlendColor(e.blend_constant[0], e.blend_constant[1], e.blend_constant[2], e.blend_constant[3]);

    for (std::uint32_t g = 0; g < p.layout->groups.size(); ++g) {
        const detail::BoundGroup& bound = e.groups[g];
        const auto& entries = bound.group->layout->entries;
        // Advances only at entries with a dynamic offset, in the same order in which
        // `set_bind_group` checked them.
        std::size_t dynamic = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const BindGroupLayoutEntry& le = entries[i];
            const BindingResource& r = bound.group->entries[i].resource;
            const GLuint point = detail::gl_binding_of(le, g);
            if (const auto* u = std::get_if<UniformBufferBinding>(&le.type)) {
                const auto& b = std::get<BufferBinding>(r);
                const std::uint64_t extra = u->has_dynamic_offset ? bound.dynamic_offsets[dynamic++] : 0;
                // Without an explicit size the binding runs from its base offset to the end of the
                // buffer. The dynamic offset moves the start but does not shorten the range.
                const std::uint64_t range = b.size.value_or(b.buffer.size() - b.offset);
                glBindBufferRange(GL_UNIFORM_BUFFER, point, b.buffer.state()->name,
                                  static_cast<GLintptr>(b.offset + extra), static_cast<GLsizeiptr>(range));
            } else if (const auto* t = std::get_if<TextureBinding>(&le.type)) {
                // GL pairs a sampler with a texture by unit, so the sampler goes to the texture's
                // binding point. That is why sampler entries have no branch of their own: they are
                // found through the `sampler_binding` of the texture.
                glBindTextureUnit(point, std::get<TextureView>(r).state()->sampled_name());
                // Unbinds whatever sampler an earlier group left on this unit.
                if (t->sampler_binding == fetch_only) glBindSampler(point, 0);
                for (std::size_t s = 0; s < entries.size(); ++s)
                    if (entries[s].binding == t->sampler_binding)
                        glBindSampler(point,
                                      std::get<Sampler>(bound.group->entries[s].resource).state()->name);
            }
        }
    }
    e.state_dirty = false;
}

// Attaches the single level and layer that a view describes. The plain call on an array, cube or
// 3D texture would attach all layers at once, so those go through the layer call.
void attach(GLuint fbo, GLenum attachment, const detail::TextureViewState& view) {
    // A view with its own GL texture already starts at the wanted level and layer, so both count
    // from 0 in it.
    if (view.gl_view != 0) {
        if (view.dimension == TextureViewDimension::D2 || view.dimension == TextureViewDimension::D1)
            glNamedFramebufferTexture(fbo, attachment, view.gl_view, 0);
        else
            glNamedFramebufferTextureLayer(fbo, attachment, view.gl_view, 0, 0);
        return;
    }
    // Without one the underlying texture is attached, and the view's base level and layer have to
    // be given explicitly.
    const detail::TextureState& t = *view.texture;
    if (t.target == GL_TEXTURE_2D || t.target == GL_TEXTURE_1D)
        glNamedFramebufferTexture(fbo, attachment, t.name, static_cast<GLint>(view.base_mip_level));
    else
        glNamedFramebufferTextureLayer(fbo, attachment, t.name, static_cast<GLint>(view.base_mip_level),
                                       static_cast<GLint>(view.base_array_layer));
}

GLenum depth_stencil_attachment(TextureFormat format) {
    return has_stencil(format) ? GL_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
}

// Checks a copy between a texture and linear data, for both directions: the region has to lie
// within the mip level and the data has to hold all its rows. `what` names the calling operation
// in the messages.
std::expected<void, Error> check_texel_copy(const TexelCopyTexture& t, const TexelCopyBufferLayout& layout,
                                            std::uint64_t data_size, const Extent3D& size, const char* what) {
    const detail::TextureState& s = *t.texture.state();
    if (t.mip_level >= s.descriptor.mip_level_count)
        return fail(fmt::format("{}: no mip level {}", what, t.mip_level));
    const std::uint64_t w = s.width_at(t.mip_level), h = s.height_at(t.mip_level),
                        d = s.depth_at(t.mip_level);
    // The sums are made in 64 bits. In 32 bits an origin of 4294967295 plus a width of 2 would
    // wrap to 1 and pass.
    if (std::uint64_t{t.origin.x} + size.width > w || std::uint64_t{t.origin.y} + size.height > h ||
        std::uint64_t{t.origin.z} + size.depth_or_array_layers > d)
        return fail(fmt::format("{}: the region reaches beyond the texture", what));
    const std::uint32_t texel = bytes_per_texel(s.descriptor.format);
    const std::uint64_t row = std::uint64_t{size.width} * texel;
    // Stands before the empty case, so a misaligned offset is refused even when nothing would be
    // copied.
    if (layout.offset % texel != 0)
        return fail(fmt::format("{}: the offset is not a multiple of the texel size", what));
    // An empty region needs no data. It has to leave here, because the unsigned `- 1` terms
    // further down would wrap on zero.
    if (size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0) return {};
    if (!layout.bytes_per_row && (size.height > 1 || size.depth_or_array_layers > 1))
        return fail(fmt::format("{}: bytes per row are needed for more than one row", what));
    const std::uint64_t bytes_per_row = layout.bytes_per_row.value_or(static_cast<std::uint32_t>(row));
    if (bytes_per_row < row)
        return fail(
            fmt::format("{}: {} bytes per row cannot hold a row of {} bytes", what, bytes_per_row, row));
    // GL is given the row length in texels, so the bytes have to divide evenly.
    if (bytes_per_row % texel != 0)
        return fail(fmt::format("{}: bytes per row are not a multiple of the texel size", what));
    if (!layout.rows_per_image && size.depth_or_array_layers > 1)
        return fail(fmt::format("{}: rows per image are needed for more than one layer", what));
    const std::uint64_t rows = layout.rows_per_image.value_or(size.height);
    if (rows < size.height)
        return fail(fmt::format("{}: rows per image are fewer than the rows copied", what));
    // Full images, then full rows, then only the used bytes of the last row. With rows of 40 bytes
    // spaced 256 apart, 3 rows copied, 4 rows per image and 2 layers, that is 1024 + 512 + 40 =
    // 1576 bytes.
    const std::uint64_t needed = layout.offset + bytes_per_row * rows * (size.depth_or_array_layers - 1) +
                                 bytes_per_row * (size.height - 1) + row;
    if (needed > data_size)
        return fail(fmt::format("{}: {} bytes are needed, {} are there", what, needed, data_size));
    return {};
}

// The pass's attachments as the descriptor gives them, checked while recording (a fault fails the
// encoder); fills the pass's formats. Gives the first attachment, which sizes the pass, or none
// when there is nothing to size it by.
std::shared_ptr<detail::TextureViewState> check_attachments(detail::Recording& r,
                                                            const RenderPassDescriptor& d) {
    const Limits& l = r.device->limits;
    // Colour views come first and the depth-stencil view last, so the first element is a colour
    // attachment whenever there is one.
    std::vector<std::shared_ptr<detail::TextureViewState>> views;
    for (const auto& c : d.color_attachments)
        views.push_back(c.view.state());
    if (d.depth_stencil_attachment) views.push_back(d.depth_stencil_attachment->view.state());
    if (views.empty()) {
        r.fail("a render pass needs an attachment");
        return nullptr;
    }
    if (d.color_attachments.size() > l.max_color_attachments)
        r.fail("the render pass has too many colour attachments");
    for (const auto& v : views) {
        if (!v) {
            r.fail("a render pass attachment has no view");
            // A missing view ends the check, since the lines below read through it. The other
            // faults are noted and the check goes on.
            return nullptr;
        }
        if (!contains(v->texture->descriptor.usage, TextureUsage::RenderAttachment))
            r.fail("a render pass attachment was not made for rendering");
        if (v->mip_level_count != 1 || v->array_layer_count != 1)
            r.fail("a render pass attachment must be one mip level of one layer");
        // Compared at the mip level each view selects: level 1 of a 512-wide texture fits level 0
        // of a 256-wide one, heights permitting.
        if (v->texture->width_at(v->base_mip_level) !=
                views[0]->texture->width_at(views[0]->base_mip_level) ||
            v->texture->height_at(v->base_mip_level) !=
                views[0]->texture->height_at(views[0]->base_mip_level))
            r.fail("the render pass attachments differ in size");
    }
    for (const auto& c : d.color_attachments) {
        if (has_depth(c.view.format()) || has_stencil(c.view.format()))
            r.fail("a colour attachment has a depth format");
        // The order is kept because `set_pipeline` compares the formats with the pipeline's
        // targets one by one.
        r.pass.color_formats.push_back(c.view.format());
    }
    if (d.depth_stencil_attachment) {
        const TextureFormat f = d.depth_stencil_attachment->view.format();
        if (!has_depth(f) && !has_stencil(f)) r.fail("the depth-stencil attachment has a colour format");
        r.pass.depth_format = f;
    }
    return views[0];
}

// The pass as it runs: a framebuffer of the attachments (the GL target made afresh for each pass),
// the pass's own state reset, and the clears the attachments ask for.
void open_pass(Execution& e, const RenderPassDescriptor& d, bool bottom_up, bool srgb, std::uint32_t width,
               std::uint32_t height) {
    // Zero marks a pass that did not open. Draws and direct GL updates test for it, so the rest of
    // such a pass touches no attachments.
    e.fbo = 0;
    // Waits for the fence that `end` placed after the previous pass.
    if (e.context->one_pass_at_a_time) e.context->wait_for_last_pass();
    glCreateFramebuffers(1, &e.fbo);
    std::vector<GLenum> draw_buffers;
    for (std::size_t i = 0; i < d.color_attachments.size(); ++i) {
        const GLenum a = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
        attach(e.fbo, a, *d.color_attachments[i].view.state());
        draw_buffers.push_back(a);
        // Only noted here: the contents are still needed while the pass draws.
        if (d.color_attachments[i].store == StoreOp::Discard) e.discards.push_back(a);
    }
    // Draw buffer i is colour attachment i, so fragment outputs, clears and per-target blend state
    // share one index.
    glNamedFramebufferDrawBuffers(e.fbo, static_cast<GLsizei>(draw_buffers.size()), draw_buffers.data());
    // The default read buffer is colour attachment 0, which a depth-only framebuffer does not
    // have.
    if (d.color_attachments.empty()) glNamedFramebufferReadBuffer(e.fbo, GL_NONE);
    if (const auto& ds = d.depth_stencil_attachment) {
        const GLenum a = depth_stencil_attachment(ds->view.format());
        attach(e.fbo, a, *ds->view.state());
        if ((has_depth(ds->view.format()) ? ds->depth_store : ds->stencil_store) == StoreOp::Discard)
            e.discards.push_back(a);
    }
    if (glCheckNamedFramebufferStatus(e.fbo, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        e.fail(
            fmt::format("render pass \"{}\": the attachments do not form a complete framebuffer", d.label));
        glDeleteFramebuffers(1, &e.fbo);
        e.fbo = 0;
        return;
    }
    e.bottom_up = bottom_up;
    e.srgb = srgb;
    e.width = width;
    e.height = height;
    e.viewport = {0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1};
    // Together with the lines around it this keeps scissor, pipeline, stencil reference and blend
    // constant from carrying over from an earlier pass.
    e.scissor.reset();
    e.pipeline.reset();
    e.state_dirty = true;
    e.stencil_reference = 0;
    e.blend_constant = {};
    // Comes before the clears: it switches sRGB encoding to the pass's setting and, with no
    // scissor stored, turns off the scissor test that would limit them.
    apply_target(e);
    for (std::size_t i = 0; i < d.color_attachments.size(); ++i) {
        // An attachment without a clear keeps its contents.
        if (const auto* clear = std::get_if<LoadClear>(&d.color_attachments[i].load)) {
            const GLfloat c[4] = {static_cast<GLfloat>(clear->value.r), static_cast<GLfloat>(clear->value.g),
                                  static_cast<GLfloat>(clear->value.b), static_cast<GLfloat>(clear->value.a)};
            glClearNamedFramebufferfv(e.fbo, GL_COLOR, static_cast<GLint>(i), c);
        }
    }
    if (const auto& ds = d.depth_stencil_attachment) {
        // A clear value for an aspect the format lacks is ignored.
        if (ds->depth_clear && has_depth(ds->view.format())) {
            const GLfloat depth = *ds->depth_clear;
            glClearNamedFramebufferfv(e.fbo, GL_DEPTH, 0, &depth);
        }
        if (ds->stencil_clear && has_stencil(ds->view.format())) {
            const GLint stencil = static_cast<GLint>(*ds->stencil_clear);
            glClearNamedFramebufferiv(e.fbo, GL_STENCIL, 0, &stencil);
        }
    }
}

} // namespace

// Guards each recording call of a pass. The serial catches an object kept after its pass ended: if
// pass 1 is over and pass 2 is open, a call through the first object carries serial 1 and is
// refused instead of being recorded into pass 2. Without a recording the call is ignored and no
// fault is noted.
bool RenderPass::open(const char* call) {
    if (!recording_) return false;
    if (!recording_->pass_open || recording_->pass_serial != serial_) {
        recording_->fail(fmt::format("{} on a render pass that has ended", call));
        return false;
    }
    return true;
}

RenderPass CommandEncoder::begin_render_pass(const RenderPassDescriptor& d) {
    auto& r = *recording_;
    if (r.finished || r.pass_open) {
        r.fail(r.finished ? "begin_render_pass on a finished encoder"
                          : "begin_render_pass while a pass is open");
        // Serial 0 instead of the running one, so calls on this object are not taken for calls on
        // the pass that is already open.
        return RenderPass(recording_, 0);
    }
    // Set before the attachments are checked, so a faulty pass still has to be ended and the
    // caller's begin and end stay paired.
    r.pass_open = true;
    const std::uint64_t serial = ++r.pass_serial;
    RenderPass pass(recording_, serial);
    r.pass = {};

    const auto first = check_attachments(r, d);
    if (!first) return pass;
    const detail::TextureViewState& sized = *first;
    r.pass.width = sized.texture->width_at(sized.base_mip_level);
    r.pass.height = sized.texture->height_at(sized.base_mip_level);
    // One flag per slot the device allows, all unset; `set_vertex_buffer` sets them and
    // `ready_to_draw` reads them.
    r.pass.vertex_buffers.assign(r.device->limits.max_vertex_buffers, false);

    const bool bottom_up = sized.texture->bottom_up;
    const bool srgb = std::any_of(d.color_attachments.begin(), d.color_attachments.end(),
                                  [](const auto& c) { return is_srgb(c.view.format()); });
    const std::uint32_t width = r.pass.width, height = r.pass.height;
    // Captures copies, because the command runs only at `submit`, when the caller's descriptor may
    // be gone.
    r.commands.push_back([d, bottom_up, srgb, width, height](Execution& e) {
        open_pass(e, d, bottom_up, srgb, width, height);
    });
    return pass;
}

void RenderPass::set_pipeline(const RenderPipeline& pipeline) {
    if (!open("set_pipeline")) return;
    auto& r = *recording_;
    if (!pipeline) return r.fail("set_pipeline without a pipeline");
    const auto& p = *pipeline.state();
    // The number, the order and the formats of the colour targets all have to agree.
    bool match = p.targets.size() == r.pass.color_formats.size();
    for (std::size_t i = 0; match && i < p.targets.size(); ++i)
        match = p.targets[i].format == r.pass.color_formats[i];
    if (!match) return r.fail("the pipeline's colour targets do not match the render pass");
    // Both sides must lack a depth-stencil format or both must have the same one.
    if (p.depth_stencil.has_value() != r.pass.depth_format.has_value() ||
        (p.depth_stencil && p.depth_stencil->format != *r.pass.depth_format))
        return r.fail("the pipeline's depth-stencil format does not match the render pass");
    // Kept for the checks at draw time; the command below keeps its own reference to the
    // pipeline's state for replay.
    r.pass.pipeline = pipeline;
    r.commands.push_back([p = pipeline.state()](Execution& e) {
        e.pipeline = p;
        e.state_dirty = true;
    });
}

void RenderPass::set_bind_group(std::uint32_t index, const BindGroup& group,
                                std::span<const std::uint32_t> offsets) {
    if (!open("set_bind_group")) return;
    auto& r = *recording_;
    const Limits& l = r.device->limits;
    if (!group) return r.fail("set_bind_group without a bind group");
    // The 8 is the size of the array in `Execution` and holds even if the device reports a higher
    // limit.
    if (index >= l.max_bind_groups || index >= 8)
        return r.fail(fmt::format("bind group index {} is beyond the limit", index));
    const auto& g = *group.state();
    if (offsets.size() != g.layout->dynamic_count)
        return r.fail(fmt::format("bind group {} needs {} dynamic offsets, got {}", index,
                                  g.layout->dynamic_count, offsets.size()));
    // Walks the offsets given by the caller, one for each entry that declares a dynamic offset.
    std::size_t next = 0;
    for (std::size_t i = 0; i < g.entries.size(); ++i) {
        const auto* u = std::get_if<UniformBufferBinding>(&g.layout->entries[i].type);
        if (u == nullptr || !u->has_dynamic_offset) continue;
        const std::uint32_t offset = offsets[next++];
        const auto& b = std::get<BufferBinding>(g.entries[i].resource);
        const std::uint64_t range = b.size.value_or(b.buffer.size() - b.offset);
        if (offset % l.min_uniform_buffer_offset_alignment != 0)
            return r.fail(fmt::format("dynamic offset {} is not a multiple of {}", offset,
                                      l.min_uniform_buffer_offset_alignment));
        // For a 1024-byte buffer bound at 256 without a size the range is 768, so a dynamic offset
        // of 256 would reach 1280 and is refused. Such bindings need an explicit size to be moved.
        if (b.offset + offset + range > b.buffer.size())
            return r.fail(fmt::format("dynamic offset {} reaches beyond the buffer", offset));
    }
    // Indices skipped over stay empty, and `ready_to_draw` reports them if the pipeline uses them.
    if (r.pass.groups.size() <= index) r.pass.groups.resize(index + 1);
    r.pass.groups[index] = group.state()->layout;
    // The offsets are copied out of the span, whose storage belongs to the caller.
    r.commands.push_back([index, g = group.state(),
                          o = std::vector<std::uint32_t>(offsets.begin(), offsets.end())](Execution& e) {
        e.groups[index] = {g, o};
        e.state_dirty = true;
    });
}

void RenderPass::set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset) {
    if (!open("set_vertex_buffer")) return;
    auto& r = *recording_;
    if (slot >= r.pass.vertex_buffers.size() || slot >= 32)
        return r.fail(fmt::format("vertex buffer slot {} is beyond the limit", slot));
    if (!buffer || !contains(buffer.usage(), BufferUsage::Vertex))
        return r.fail("the vertex buffer was not made for vertices");
    // An offset equal to the size passes; it leaves no bytes to read.
    if (offset > buffer.size() || offset % 4 != 0)
        return r.fail("the vertex buffer offset is misaligned or beyond the buffer");
    r.pass.vertex_buffers[slot] = true;
    r.commands.push_back([slot, b = buffer.state(), offset](Execution& e) {
        e.vertex[slot] = {b, offset};
        e.state_dirty = true;
    });
}

void RenderPass::set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset) {
    if (!open("set_index_buffer")) return;
    auto& r = *recording_;
    if (!buffer || !contains(buffer.usage(), BufferUsage::Index))
        return r.fail("the index buffer was not made for indices");
    // The offset has to be a multiple of one index: 2 bytes for `Uint16`, otherwise 4.
    const std::uint64_t size = format == IndexFormat::Uint16 ? 2 : 4;
    if (offset > buffer.size() || offset % size != 0)
        return r.fail("the index buffer offset is misaligned or beyond the buffer");
    r.pass.index_buffer = true;
    r.commands.push_back([b = buffer.state(), format, offset](Execution& e) {
        e.index = b;
        e.index_format = format;
        e.index_offset = offset;
        e.state_dirty = true;
    });
}

void RenderPass::set_viewport(float x, float y, float width, float height, float min_depth, float max_depth) {
    if (!open("set_viewport")) return;
    auto& r = *recording_;
    // Written as the negation of what is allowed, so that a NaN, which fails every comparison, is
    // refused as well.
    if (!(x >= 0 && y >= 0 && width >= 0 && height >= 0 && x + width <= static_cast<float>(r.pass.width) &&
          y + height <= static_cast<float>(r.pass.height)))
        return r.fail("the viewport reaches beyond the render target");
    if (!(min_depth >= 0 && max_depth <= 1 && min_depth <= max_depth))
        return r.fail("the viewport depth range is not within 0..1");
    r.commands.push_back([v = std::array<float, 6>{x, y, width, height, min_depth, max_depth}](Execution& e) {
        e.viewport = v;
        // Sent at once, because `apply_pipeline` does not set the viewport. If the pass did not
        // open, the value is merely stored.
        if (e.fbo != 0) apply_viewport(e);
    });
}

void RenderPass::set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                  std::uint32_t height) {
    if (!open("set_scissor_rect")) return;
    auto& r = *recording_;
    // Summed in 64 bits so that large values cannot wrap past the check.
    if (std::uint64_t{x} + width > r.pass.width || std::uint64_t{y} + height > r.pass.height)
        return r.fail("the scissor rectangle reaches beyond the render target");
    r.commands.push_back([s = std::array<std::uint32_t, 4>{x, y, width, height}](Execution& e) {
        e.scissor = s;
        if (e.fbo != 0) apply_viewport(e);
    });
}

void RenderPass::set_stencil_reference(std::uint32_t reference) {
    if (!open("set_stencil_reference")) return;
    recording_->commands.push_back([reference](Execution& e) {
        e.stencil_reference = reference;
        // Sent at once only if the pipeline is already applied and uses stencil. Otherwise the
        // stored value goes out when `apply_pipeline` next runs for a pipeline with stencil.
        if (e.fbo != 0 && e.pipeline && e.pipeline->depth_stencil &&
            has_stencil(e.pipeline->depth_stencil->format) && !e.state_dirty)
            apply_stencil(*e.pipeline, reference);
    });
}

void RenderPass::set_blend_constant(const Color& c) {
    if (!open("set_blend_constant")) return;
    recording_->commands.push_back([c](Execution& e) {
        e.blend_constant = {static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b),
                            static_cast<float>(c.a)};
        if (e.fbo != 0)
            glBlendColor(e.blend_constant[0], e.blend_constant[1], e.blend_constant[2], e.blend_constant[3]);
    });
}

namespace {

// What every draw needs: a pipeline, its bind groups and its vertex buffers.
bool ready_to_draw(detail::Recording& r, const char* call) {
    // Checked at each draw and not in the setters, because pipeline, groups and buffers may be set
    // in any order and replaced between draws.
    const auto& p = r.pass.pipeline;
    if (!p) {
        r.fail(fmt::format("{} without a pipeline", call));
        return false;
    }
    const auto& groups = p.state()->layout->groups;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // Covers an index beyond those set, a gap left by a higher index, and a group whose layout
        // does not fit the one the pipeline was made with.
        if (g >= r.pass.groups.size() || !r.pass.groups[g] ||
            !r.pass.groups[g]->same_as(*groups[g].state())) {
            r.fail(fmt::format("{}: bind group {} is missing or does not fit the pipeline", call, g));
            return false;
        }
    }
    for (std::size_t slot = 0; slot < p.state()->buffers.size(); ++slot) {
        if (!r.pass.vertex_buffers[slot]) {
            r.fail(fmt::format("{}: vertex buffer {} is not set", call, slot));
            return false;
        }
    }
    return true;
}

} // namespace

void RenderPass::draw(std::uint32_t vertex_count, std::uint32_t instance_count, std::uint32_t first_vertex,
                      std::uint32_t first_instance) {
    // The order matters: `ready_to_draw` reads the state of the open pass, which belongs to this
    // object only if `open` succeeds.
    if (!open("draw") || !ready_to_draw(*recording_, "draw")) return;
    recording_->commands.push_back([=](Execution& e) {
        // The framebuffer could not be made; that failure is already noted.
        if (e.fbo == 0) return;
        if (e.state_dirty) apply_pipeline(e);
        glDrawArraysInstancedBaseInstance(
            gl_mode(e.pipeline->primitive.topology), static_cast<GLint>(first_vertex),
            static_cast<GLsizei>(vertex_count), static_cast<GLsizei>(instance_count), first_instance);
    });
}

void RenderPass::draw_indexed(std::uint32_t index_count, std::uint32_t instance_count,
                              std::uint32_t first_index, std::int32_t base_vertex,
                              std::uint32_t first_instance) {
    if (!open("draw_indexed") || !ready_to_draw(*recording_, "draw_indexed")) return;
    if (!recording_->pass.index_buffer) return recording_->fail("draw_indexed without an index buffer");
    recording_->commands.push_back([=](Execution& e) {
        if (e.fbo == 0) return;
        if (e.state_dirty) apply_pipeline(e);
        const bool u16 = e.index_format == IndexFormat::Uint16;
        const std::uint64_t size = u16 ? 2 : 4;
        // With an index offset of 100 bytes and a first index of 6 in `Uint16`, reading starts at
        // byte 112; 36 indices then need a buffer of at least 184 bytes.
        const std::uint64_t start = e.index_offset + std::uint64_t{first_index} * size;
        if (start + std::uint64_t{index_count} * size > e.index->size)
            return e.fail("draw_indexed reads beyond the index buffer");
        // The pointer argument carries a byte offset into the index buffer attached to the vertex
        // array, not an address.
        glDrawElementsInstancedBaseVertexBaseInstance(
            gl_mode(e.pipeline->primitive.topology), static_cast<GLsizei>(index_count),
            u16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
            reinterpret_cast<const void*>(static_cast<std::uintptr_t>(start)),
            static_cast<GLsizei>(instance_count), base_vertex, first_instance);
    });
}

// Runs a foreign renderer inside the pass. It gets the pass's framebuffer with a viewport over the
// whole target and no scissor, and the pass's own settings are put back afterwards. The callback
// runs during `submit`, so what it refers to has to live until then.
void RenderPass::external_draw(std::function<void()> draw) {
    if (!open("external_draw")) return;
    recording_->commands.push_back([draw = std::move(draw)](Execution& e) {
        if (e.fbo == 0) return;
        // Saved because `apply_target` reads viewport and scissor from `e`, which holds the
        // full-target values meanwhile.
        const auto scissor = e.scissor;
        const auto viewport = e.viewport;
        e.scissor.reset();
        e.viewport = {0, 0, static_cast<float>(e.width), static_cast<float>(e.height), 0, 1};
        glUseProgram(0);
        glBindVertexArray(0);
        apply_target(e);
        if (draw) draw();
        // The foreign renderer may have changed anything: take the pass's own state back.
        reset_neutral_state(*e.context);
        e.scissor = scissor;
        e.viewport = viewport;
        apply_target(e);
        // Program, vertex array and bindings are gone after the reset; the next draw has to apply
        // the pipeline again.
        e.state_dirty = true;
    });
}

void RenderPass::end() {
    if (!open("end")) return;
    // From here on `open` refuses this pass, and the encoder accepts copies or another pass.
    recording_->pass_open = false;
    recording_->commands.push_back([](Execution& e) {
        if (e.fbo != 0) {
            // Has to come before the framebuffer is deleted, since the attachments are named
            // through it.
            if (!e.discards.empty())
                glInvalidateNamedFramebufferData(e.fbo, static_cast<GLsizei>(e.discards.size()),
                                                 e.discards.data());
            reset_neutral_state(*e.context);
            // A pipeline's vertex array would keep the last buffers drawn from: the driver keeps a
            // buffer's storage, however large, for as long as any vertex array names it.
            for (const auto& [vao, slots] : e.arrays) {
                for (std::uint32_t slot = 0; slot < slots; ++slot) glVertexArrayVertexBuffer(vao, slot, 0, 0, 0);
                glVertexArrayElementBuffer(vao, 0);
            }
            glDeleteFramebuffers(1, &e.fbo);
            // The fence marks the end of this pass's GPU work, and the next `open_pass` waits for
            // it. The previous fence is deleted first, so one is kept at a time.
            if (e.context->one_pass_at_a_time) {
                if (e.context->last_pass != nullptr) glDeleteSync(e.context->last_pass);
                e.context->last_pass = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            }
        }
        // Done even if the pass did not open, so the next one starts without old bindings and the
        // references to buffers and groups are let go.
        e.fbo = 0;
        e.discards.clear();
        e.arrays.clear();
        e.pipeline.reset();
        e.groups = {};
        e.vertex = {};
        e.index.reset();
    });
}

void CommandEncoder::copy_texture_to_buffer(const TexelCopyTexture& source,
                                            const TexelCopyBuffer& destination, const Extent3D& size) {
    auto& r = *recording_;
    // Copies are recorded between passes only.
    if (r.finished || r.pass_open)
        return r.fail(r.finished ? "copy on a finished encoder" : "copy while a render pass is open");
    if (!source.texture || !destination.buffer)
        return r.fail("copy_texture_to_buffer needs a texture and a buffer");
    if (!contains(source.texture.usage(), TextureUsage::CopySrc))
        return r.fail("the texture was not made as a copy source");
    if (!contains(destination.buffer.usage(), BufferUsage::CopyDst))
        return r.fail("the buffer was not made as a copy destination");
    const TexelCopyBufferLayout& layout = destination.layout;
    // This row alignment is asked for here but not in `write_texture`, which shares the other
    // checks.
    if (layout.bytes_per_row && *layout.bytes_per_row % copy_bytes_per_row_alignment != 0)
        return r.fail(fmt::format("copy_texture_to_buffer: {} bytes per row are not a multiple of {}",
                                  *layout.bytes_per_row, copy_bytes_per_row_alignment));
    if (auto ok = check_texel_copy(source, layout, destination.buffer.size(), size, "copy_texture_to_buffer");
        !ok)
        return r.fail(ok.error().message);
    // An empty copy that passed the checks is valid and records nothing.
    if (size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0) return;

    const TextureFormat format = source.texture.format();
    const std::uint32_t texel = bytes_per_texel(format);
    const std::uint32_t bytes_per_row = layout.bytes_per_row.value_or(size.width * texel);
    const std::uint32_t rows = layout.rows_per_image.value_or(size.height);
    r.commands.push_back([source, destination, size, bytes_per_row, rows, texel](Execution& e) {
        const detail::TextureState& t = *source.texture.state();
        const detail::BufferState& b = *destination.buffer.state();
        // Checked at replay, because the buffer may have been mapped after the copy was recorded.
        if (b.mapped) return e.fail("copy_texture_to_buffer into a mapped buffer");
        const detail::GlFormat f = detail::gl_format(t.descriptor.format);
        // While a pack buffer is bound, GL takes the destination pointer as a byte offset into it;
        // the `at` helper makes that form.
        glBindBuffer(GL_PIXEL_PACK_BUFFER, b.name);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // GL counts the row length in texels: 256 bytes per row at 4 bytes a texel is 64.
        // `check_texel_copy` made sure that it divides evenly.
        glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(bytes_per_row / texel));
        glPixelStorei(GL_PACK_IMAGE_HEIGHT, static_cast<GLint>(rows));
        const std::uint64_t offset = destination.layout.offset;
        // Bytes left from an offset to the end of the buffer, which GL uses as the bound for its
        // write. The parameter is a signed 32-bit number, so larger values are capped.
        const auto room = [&](std::uint64_t at) {
            return static_cast<GLsizei>(std::min<std::uint64_t>(b.size - at, INT32_MAX));
        };
        const auto at = [](std::uint64_t o) {
            return reinterpret_cast<void*>(static_cast<std::uintptr_t>(o));
        };
        const auto level = static_cast<GLint>(source.mip_level);
        if (t.bottom_up) {
            // Stored bottom row first: read the rows in reverse so the buffer starts with the top row.
            const std::uint32_t h = t.height_at(source.mip_level);
            // One call per row, since GL cannot be given a negative row step. In an image 600 high
            // with origin y 10, the first row read is 600 - 1 - 10 = 589.
            for (std::uint32_t i = 0; i < size.height; ++i) {
                const std::uint64_t o = offset + std::uint64_t{i} * bytes_per_row;
                glGetTextureSubImage(t.name, level, static_cast<GLint>(source.origin.x),
                                     static_cast<GLint>(h - 1 - (source.origin.y + i)), 0,
                                     static_cast<GLsizei>(size.width), 1, 1, f.format, f.type, room(o),
                                     at(o));
            }
        } else {
            glGetTextureSubImage(t.name, level, static_cast<GLint>(source.origin.x),
                                 static_cast<GLint>(source.origin.y), static_cast<GLint>(source.origin.z),
                                 static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height),
                                 static_cast<GLsizei>(size.depth_or_array_layers), f.format, f.type,
                                 room(offset), at(offset));
        }
        if (const GLenum error = glGetError(); error != GL_NO_ERROR)
            e.fail(fmt::format("copy_texture_to_buffer failed: {}", detail::gl_error_text(error)));
        // Above all this unbinds the pack buffer; left bound, it would redirect later pixel reads
        // into itself.
        detail::reset_neutral_state(*e.context);
    });
}

void CommandEncoder::copy_buffer_to_buffer(const Buffer& source, std::uint64_t source_offset,
                                           const Buffer& destination, std::uint64_t destination_offset,
                                           std::uint64_t size) {
    auto& r = *recording_;
    if (r.finished || r.pass_open)
        return r.fail(r.finished ? "copy on a finished encoder" : "copy while a render pass is open");
    if (!source || !destination) return r.fail("copy_buffer_to_buffer needs two buffers");
    if (!contains(source.usage(), BufferUsage::CopySrc) ||
        !contains(destination.usage(), BufferUsage::CopyDst))
        return r.fail("copy_buffer_to_buffer needs a copy source and a copy destination");
    if (source_offset % 4 != 0 || destination_offset % 4 != 0 || size % 4 != 0)
        return r.fail("copy_buffer_to_buffer needs offsets and a size in multiples of 4");
    // Compares with the space left instead of adding offset and size, a sum that could overflow
    // for huge values.
    if (source_offset > source.size() || size > source.size() - source_offset ||
        destination_offset > destination.size() || size > destination.size() - destination_offset)
        return r.fail("copy_buffer_to_buffer reaches beyond a buffer");
    // Refused even when the two ranges do not overlap.
    if (source.state() == destination.state()) return r.fail("copy_buffer_to_buffer within one buffer");
    if (size == 0) return;
    r.commands.push_back([s = source.state(), d = destination.state(), source_offset, destination_offset,
                          size](Execution& e) {
        // Whether a buffer is mapped can change between recording and submitting, so it is tested
        // only now.
        if (s->mapped || d->mapped) return e.fail("copy_buffer_to_buffer with a mapped buffer");
        glCopyNamedBufferSubData(s->name, d->name, static_cast<GLintptr>(source_offset),
                                 static_cast<GLintptr>(destination_offset), static_cast<GLsizeiptr>(size));
    });
}

// Closes the encoder and hands its recording to the command buffer. Faults noted by earlier calls
// surface here, so callers need not check each recording call.
std::expected<CommandBuffer, Error> CommandEncoder::finish() {
    auto& r = *recording_;
    if (r.finished) return fail("the encoder was already finished");
    if (r.pass_open) r.fail("a render pass was not ended");
    // Set before the error is returned: an encoder with a fault cannot be finished a second time.
    r.finished = true;
    if (r.error) return fail(*r.error);
    return CommandBuffer(recording_);
}

// Acts at once and is not recorded, so the data is in place for any command buffer submitted
// afterwards, even one recorded earlier.
std::expected<void, Error> Queue::write_buffer(const Buffer& buffer, std::uint64_t offset,
                                               std::span<const std::uint8_t> data) const {
    if (!buffer) return fail("write_buffer without a buffer");
    const auto& b = *buffer.state();
    if (!contains(b.usage, BufferUsage::CopyDst))
        return fail("write_buffer: the buffer was not made as a copy destination");
    if (offset % 4 != 0 || data.size() % 4 != 0)
        return fail("write_buffer needs an offset and a size in multiples of 4");
    // Subtracting from the size avoids overflow: with 64 bytes, 16 bytes at offset 48 fit and 20
    // do not.
    if (offset > b.size || data.size() > b.size - offset)
        return fail(fmt::format("write_buffer: {} bytes at {} reach beyond the buffer's {}", data.size(),
                                offset, b.size));
    if (b.mapped) return fail("write_buffer into a mapped buffer");
    // Empty data counts as success once the checks have passed, and needs no GL context.
    if (data.empty()) return {};
    if (!state_->context->ensure_current()) return fail("the GL context is gone");
    glNamedBufferSubData(b.name, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(data.size()),
                         data.data());
    return {};
}

// Uploads at once, like `write_buffer`. The layout describes how rows and images lie in `data`;
// its offset is added to the start of the span.
std::expected<void, Error> Queue::write_texture(const TexelCopyTexture& destination,
                                                std::span<const std::uint8_t> data,
                                                const TexelCopyBufferLayout& layout,
                                                const Extent3D& size) const {
    if (!destination.texture) return fail("write_texture without a texture");
    const auto& t = *destination.texture.state();
    if (!contains(t.descriptor.usage, TextureUsage::CopyDst))
        return fail("write_texture: the texture was not made as a copy destination");
    if (auto ok = check_texel_copy(destination, layout, data.size(), size, "write_texture"); !ok) return ok;
    if (size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0) return {};
    if (!state_->context->ensure_current()) return fail("the GL context is gone");

    const std::uint32_t texel = bytes_per_texel(t.descriptor.format);
    const std::uint32_t bytes_per_row = layout.bytes_per_row.value_or(size.width * texel);
    const detail::GlFormat f = detail::gl_format(t.descriptor.format);
    // Rows are packed to the byte. With GL's default of 4, rows of 3 bytes would be read as if
    // they were 4 apart.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(bytes_per_row / texel));
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, static_cast<GLint>(layout.rows_per_image.value_or(size.height)));
    const std::uint8_t* pixels = data.data() + layout.offset;
    const auto level = static_cast<GLint>(destination.mip_level);
    const Origin3D& o = destination.origin;
    // Clears errors left by earlier calls, so that the one read after the upload belongs to the
    // upload.
    while (glGetError() != GL_NO_ERROR) {
    }
    switch (t.target) {
    case GL_TEXTURE_1D:
        glTextureSubImage1D(t.name, level, static_cast<GLint>(o.x), static_cast<GLsizei>(size.width),
                            f.format, f.type, pixels);
        break;
    case GL_TEXTURE_2D:
        glTextureSubImage2D(t.name, level, static_cast<GLint>(o.x), static_cast<GLint>(o.y),
                            static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height), f.format,
                            f.type, pixels);
        break;
    // The remaining targets take z as a slice or layer.
    default:
        glTextureSubImage3D(t.name, level, static_cast<GLint>(o.x), static_cast<GLint>(o.y),
                            static_cast<GLint>(o.z), static_cast<GLsizei>(size.width),
                            static_cast<GLsizei>(size.height),
                            static_cast<GLsizei>(size.depth_or_array_layers), f.format, f.type, pixels);
        break;
    }
    // Read before the reset, whose own calls could add errors; the reset then runs whether or not
    // the upload worked.
    const GLenum error = glGetError();
    detail::reset_neutral_state(*state_->context);
    if (error != GL_NO_ERROR)
        return fail(fmt::format("write_texture failed: {}", detail::gl_error_text(error)));
    return {};
}

std::expected<void, Error> Queue::submit(std::span<CommandBuffer> buffers) const {
    // The whole batch is checked before anything runs, so a refused batch leaves its buffers
    // unsubmitted.
    for (const CommandBuffer& b : buffers) {
        if (!b.recording()) return fail("submit of an empty command buffer");
        if (b.recording()->submitted) return fail("a command buffer was submitted twice");
    }
    if (!state_->context->ensure_current()) return fail("the GL context is gone");
    // Shared by the batch. `end` clears the pass's bindings, so one buffer's passes do not inherit
    // them from another's.
    Execution e;
    e.context = state_->context.get();
    for (CommandBuffer& b : buffers) {
        // Marked before its commands run, so a buffer whose replay fails cannot be submitted again
        // either.
        b.recording()->submitted = true;
        // An error does not break off the loop: the later commands, including those that end
        // passes and free framebuffers, still run.
        for (const detail::Command& command : b.recording()->commands)
            command(e);
        // The commands (and the resources they hold) are not needed again.
        b.recording()->commands.clear();
    }
    // Reports the first failure of the batch; work done by the other commands stays in place.
    if (e.error) return fail(*e.error);
    return {};
}

std::expected<void, Error> Queue::submit(CommandBuffer buffer) const {
    return submit(std::span<CommandBuffer>(&buffer, 1));
}

} // namespace gpu
