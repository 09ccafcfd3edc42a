// Buffers, textures, views and samplers as GL objects with immutable storage.
#include "platform/gpu/resources.h"

#include "platform/gpu/detail.h"

#include <fmt/format.h>

#include <utility>

#include <algorithm>
#include <bit>

namespace gpu {

namespace detail {

// Runs when the last Buffer handle sharing this state goes away. GL can only delete with a current
// context, so if none can be made current the name is left alone.
BufferState::~BufferState() {
    if (device->context->ensure_current()) glDeleteBuffers(1, &name);
}

// Views hold a shared reference to this state, so the texture's name outlives every view made from
// it.
TextureState::~TextureState() {
    if (device->context->ensure_current()) glDeleteTextures(1, &name);
}

// Each level halves the width, rounding down and stopping at 1: a width of 5 gives 5, 2, 1 for
// levels 0 to 2, and the max keeps level 3 from becoming 0. The level must be below 32 for the
// shift to be defined.
std::uint32_t TextureState::width_at(std::uint32_t level) const {
    return std::max(1u, descriptor.size.width >> level);
}

std::uint32_t TextureState::height_at(std::uint32_t level) const {
    if (descriptor.dimension == TextureDimension::D1) return 1;
    return std::max(1u, descriptor.size.height >> level);
}

// Only a 3D texture gets shallower with each level. Array layers are not reduced by mipmapping, so
// their count is returned unchanged.
std::uint32_t TextureState::depth_at(std::uint32_t level) const {
    if (descriptor.dimension != TextureDimension::D3) return descriptor.size.depth_or_array_layers;
    return std::max(1u, descriptor.size.depth_or_array_layers >> level);
}

// A gl_view of 0 marks a view of the whole texture, which has no GL object of its own and nothing
// to delete. The texture member is still alive here, so the device can be reached through it.
TextureViewState::~TextureViewState() {
    if (gl_view != 0 && texture->device->context->ensure_current()) glDeleteTextures(1, &gl_view);
}

SamplerState::~SamplerState() {
    if (device->context->ensure_current()) glDeleteSamplers(1, &name);
}

} // namespace detail

namespace {

using detail::fail;

// Gives the target that glTextureView needs for a view. A new enumerator needs a case here,
// because reaching std::unreachable is undefined behaviour.
GLenum gl_target(TextureViewDimension dimension) {
    switch (dimension) {
    case TextureViewDimension::D1:
        return GL_TEXTURE_1D;
    case TextureViewDimension::D2:
        return GL_TEXTURE_2D;
    case TextureViewDimension::D2Array:
        return GL_TEXTURE_2D_ARRAY;
    case TextureViewDimension::Cube:
        return GL_TEXTURE_CUBE_MAP;
    case TextureViewDimension::CubeArray:
        return GL_TEXTURE_CUBE_MAP_ARRAY;
    case TextureViewDimension::D3:
        return GL_TEXTURE_3D;
    }
    std::unreachable();
}

// The shape a view gets when its descriptor names none. It must agree with the target picked in
// create_texture, since a whole view in this shape uses the texture's own GL object. Six layers
// give D2Array, so a cube has to be asked for.
TextureViewDimension default_view_dimension(const TextureDescriptor& d) {
    switch (d.dimension) {
    case TextureDimension::D1:
        return TextureViewDimension::D1;
    case TextureDimension::D2:
        return d.size.depth_or_array_layers > 1 ? TextureViewDimension::D2Array : TextureViewDimension::D2;
    case TextureDimension::D3:
        return TextureViewDimension::D3;
    }
    std::unreachable();
}

// Compares the formats with their sRGB marking removed, so a format also counts as its own twin.
// Rgba8Unorm and Rgba8UnormSrgb match; Rgba8Unorm and Bgra8Unorm do not.
bool srgb_twins(TextureFormat a, TextureFormat b) {
    auto base = [](TextureFormat f) {
        if (f == TextureFormat::Rgba8UnormSrgb) return TextureFormat::Rgba8Unorm;
        if (f == TextureFormat::Bgra8UnormSrgb) return TextureFormat::Bgra8Unorm;
        return f;
    };
    return base(a) == base(b);
}

GLint gl_wrap(AddressMode mode) {
    switch (mode) {
    case AddressMode::ClampToEdge:
        return GL_CLAMP_TO_EDGE;
    case AddressMode::Repeat:
        return GL_REPEAT;
    case AddressMode::MirrorRepeat:
        return GL_MIRRORED_REPEAT;
    }
    std::unreachable();
}

} // namespace

// The size asked for, not the storage behind it: a buffer made with size 0 reports 0 although it
// owns 4 bytes. Like the other accessors, this needs a non-empty handle.
std::uint64_t Buffer::size() const {
    return state_->size;
}

BufferUsage Buffer::usage() const {
    return state_->usage;
}

// Checks the range and the usage first, and touches GL only once the request is known to be valid.
// The mapped flag lives in the shared state, so a mapping made through one handle blocks mapping
// through its copies too.
std::expected<std::span<const std::uint8_t>, Error>
Buffer::map_read(std::uint64_t offset, std::optional<std::uint64_t> size) const {
    if (!contains(state_->usage, BufferUsage::MapRead))
        return fail("the buffer was not made for reading back");
    if (state_->mapped) return fail("the buffer is already mapped");
    // Has to come before the subtractions below, which are unsigned and would wrap for an offset
    // past the end.
    if (offset > state_->size)
        return fail(fmt::format("map offset {} is beyond the buffer's {} bytes", offset, state_->size));
    const std::uint64_t length = size.value_or(state_->size - offset);
    // Compares against the remaining bytes instead of adding offset and length, which could
    // overflow for a huge length. With 64 bytes and offset 16, up to 48 can be mapped.
    if (length > state_->size - offset)
        return fail(fmt::format("mapping {} bytes at {} overruns the buffer's {} bytes", length, offset,
                                state_->size));
    // This applies to a defaulted size as well: mapping all of a 10-byte buffer fails because 10
    // is not a multiple of 4.
    if (offset % 8 != 0 || length % 4 != 0)
        return fail("a mapping needs an offset of 8 and a size of 4 bytes granularity");
    if (!state_->device->context->ensure_current()) return fail("the GL context is gone");
    // Blocks until the GPU has finished all earlier commands, so the mapped bytes include their
    // writes.
    glFinish();
    // GL rejects a mapping of length zero, so an empty range is answered without calling it. The
    // flag is still set, so unmap() is needed before the next map_read.
    if (length == 0) {
        state_->mapped = true;
        return std::span<const std::uint8_t>{};
    }
    // Clears errors left by earlier calls, so the one reported below belongs to the mapping.
    while (glGetError() != GL_NO_ERROR) {
    }
    void* data = glMapNamedBufferRange(state_->name, static_cast<GLintptr>(offset),
                                       static_cast<GLsizeiptr>(length), GL_MAP_READ_BIT);
    if (data == nullptr)
        return fail(fmt::format("mapping the buffer failed: {}", detail::gl_error_text(glGetError())));
    state_->mapped = true;
    return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), length);
}

// Calling this without a mapping does nothing. Spans obtained from map_read must not be used
// afterwards.
void Buffer::unmap() const {
    if (!state_->mapped) return;
    state_->mapped = false;
    if (state_->device->context->ensure_current()) glUnmapNamedBuffer(state_->name);
}

// The texture getters answer from the descriptor stored at creation, so they need no GL context.
std::uint32_t Texture::width() const {
    return state_->descriptor.size.width;
}
std::uint32_t Texture::height() const {
    return state_->descriptor.size.height;
}
// Depth for a 3D texture, layer count for the others.
std::uint32_t Texture::depth_or_array_layers() const {
    return state_->descriptor.size.depth_or_array_layers;
}
std::uint32_t Texture::mip_level_count() const {
    return state_->descriptor.mip_level_count;
}
TextureDimension Texture::dimension() const {
    return state_->descriptor.dimension;
}
TextureFormat Texture::format() const {
    return state_->descriptor.format;
}
TextureUsage Texture::usage() const {
    return state_->descriptor.usage;
}
// The state keeps ownership of the name: it must not be deleted by the caller, and it lasts only
// while a handle or view holds the texture.
std::uint32_t Texture::gl_name() const {
    return state_->name;
}

// Fills in the optional fields from the texture, validates the result, and makes a GL view object
// only when the view differs from the whole texture. Returning early on an error simply drops the
// half-filled state.
std::expected<TextureView, Error> Texture::create_view(const TextureViewDescriptor& d) const {
    const TextureDescriptor& t = state_->descriptor;
    auto view = std::make_shared<detail::TextureViewState>();
    // Shares ownership, so a view stays usable after the caller drops its Texture.
    view->texture = state_;
    view->format = d.format.value_or(t.format);
    view->dimension = d.dimension.value_or(default_view_dimension(t));
    view->aspect = d.aspect;
    if (!srgb_twins(view->format, t.format)) return fail("a view can only change a format to its sRGB twin");
    // Rejecting a base level past the end first keeps the unsigned subtraction below from
    // wrapping. With 5 levels and base 2, the default count is 3 and asking for 4 fails.
    if (d.base_mip_level >= t.mip_level_count) return fail("the view's base mip level is beyond the texture");
    view->base_mip_level = d.base_mip_level;
    view->mip_level_count = d.mip_level_count.value_or(t.mip_level_count - d.base_mip_level);
    if (view->mip_level_count == 0 || view->mip_level_count > t.mip_level_count - d.base_mip_level)
        return fail("the view's mip levels are beyond the texture");
    // Depth slices are not array layers, so a 3D texture of any depth has exactly one layer here.
    const std::uint32_t layers = t.dimension == TextureDimension::D3 ? 1 : t.size.depth_or_array_layers;
    if (d.base_array_layer >= layers) return fail("the view's base array layer is beyond the texture");
    view->base_array_layer = d.base_array_layer;
    view->array_layer_count = d.array_layer_count.value_or(layers - d.base_array_layer);
    if (view->array_layer_count == 0 || view->array_layer_count > layers - d.base_array_layer)
        return fail("the view's array layers are beyond the texture");
    // Tests the requested shape against the resolved layer count. For a 4-layer texture, asking
    // for D2 without a layer count fails, because the count defaults to the remaining 4 layers; it
    // has to be set to 1.
    const bool layer_dimension_ok = [&] {
        switch (view->dimension) {
        case TextureViewDimension::D1:
            return t.dimension == TextureDimension::D1 && view->array_layer_count == 1;
        case TextureViewDimension::D2:
            return t.dimension == TextureDimension::D2 && view->array_layer_count == 1;
        case TextureViewDimension::D2Array:
            return t.dimension == TextureDimension::D2;
        case TextureViewDimension::Cube:
            return t.dimension == TextureDimension::D2 && view->array_layer_count == 6 &&
                   t.size.width == t.size.height;
        // Zero layers were rejected above, so a multiple of 6 means at least one full cube.
        case TextureViewDimension::CubeArray:
            return t.dimension == TextureDimension::D2 && view->array_layer_count % 6 == 0 &&
                   t.size.width == t.size.height;
        case TextureViewDimension::D3:
            return t.dimension == TextureDimension::D3;
        }
        return false;
    }();
    if (!layer_dimension_ok) return fail("the view's dimension does not fit the texture");

    // A view that changes nothing can use the texture's own GL name, so gl_view stays unset. Any
    // narrower range, other shape or twin format needs a separate GL object.
    const bool whole = view->format == t.format && view->dimension == default_view_dimension(t) &&
                       view->base_mip_level == 0 && view->mip_level_count == t.mip_level_count &&
                       view->base_array_layer == 0 && view->array_layer_count == layers;
    if (!whole) {
        if (!state_->device->context->ensure_current()) return fail("the GL context is gone");
        // glTextureView requires a name that has not been given a target yet, so glCreateTextures
        // would not work here. It also needs immutable storage, which create_texture allocates.
        glGenTextures(1, &view->gl_view);
        glTextureView(view->gl_view, gl_target(view->dimension), state_->name,
                      detail::gl_format(view->format).internal, view->base_mip_level, view->mip_level_count,
                      view->base_array_layer, view->array_layer_count);
        if (const GLenum e = glGetError(); e != GL_NO_ERROR)
            return fail(fmt::format("the texture view cannot be made: {}", detail::gl_error_text(e)));
    }
    return TextureView(std::move(view));
}

TextureView Texture::create_view() const {
    auto view = create_view(TextureViewDescriptor{});
    // The whole-texture view needs no GL object, so it cannot fail.
    return std::move(*view);
}

Texture TextureView::texture() const {
    return Texture(state_->texture);
}
TextureFormat TextureView::format() const {
    return state_->format;
}
// Measured at the view's first level: a 256-wide texture viewed from level 2 reports 64.
std::uint32_t TextureView::width() const {
    return state_->texture->width_at(state_->base_mip_level);
}
std::uint32_t TextureView::height() const {
    return state_->texture->height_at(state_->base_mip_level);
}

std::expected<Buffer, Error> Device::create_buffer(const BufferDescriptor& d) const {
    return create_buffer_init(d, {});
}

// Non-empty contents decide the size and override the descriptor's; empty contents leave the
// storage uninitialised. The usage is checked before GL is called.
std::expected<Buffer, Error> Device::create_buffer_init(const BufferDescriptor& descriptor,
                                                        std::span<const std::uint8_t> contents) const {
    BufferDescriptor d = descriptor;
    if (!contents.empty()) d.size = contents.size();
    if (d.size > state_->limits.max_buffer_size)
        return fail(fmt::format("a buffer of {} bytes exceeds the device limit of {} bytes", d.size,
                                state_->limits.max_buffer_size));
    if (d.usage == BufferUsage::None) return fail("a buffer needs a usage");
    // Adding CopyDst to both sides makes that flag optional: MapRead alone and MapRead with
    // CopyDst pass, while MapRead with anything else is refused.
    if (contains(d.usage, BufferUsage::MapRead) &&
        (d.usage | BufferUsage::CopyDst) != (BufferUsage::MapRead | BufferUsage::CopyDst))
        return fail("a buffer for reading back can only be a copy destination besides");
    if (contains(d.usage, BufferUsage::MapWrite))
        return fail("buffers mapped for writing are not offered; use Queue::write_buffer");
    if (!state_->context->ensure_current()) return fail("the GL context is gone");
    // The state exists before the GL name, so a failure further down releases the name through the
    // destructor.
    auto buffer = std::make_shared<detail::BufferState>();
    buffer->device = state_;
    buffer->size = d.size;
    buffer->usage = d.usage;
    glCreateBuffers(1, &buffer->name);
    if (!d.label.empty())
        glObjectLabel(GL_BUFFER, buffer->name, static_cast<GLsizei>(d.label.size()), d.label.data());
    // Immutable storage fixes these flags for good. Without the dynamic bit glNamedBufferSubData
    // would be refused, including the small upload below; without the read bit map_read could not
    // map.
    const GLbitfield flags =
        GL_DYNAMIC_STORAGE_BIT | (contains(d.usage, BufferUsage::MapRead) ? GL_MAP_READ_BIT : 0);
    while (glGetError() != GL_NO_ERROR) {
    }
    // GL refuses empty storage; a zero-sized buffer still gets a few bytes behind it.
    const GLsizeiptr storage = static_cast<GLsizeiptr>(std::max<std::uint64_t>(d.size, 4));
    if (contents.empty()) {
        glNamedBufferStorage(buffer->name, storage, nullptr, flags);
    } else {
        // GL reads as many bytes as the storage holds. For 3 bytes of contents the storage is 4,
        // so passing the pointer would read past the source; the storage is made empty and just
        // the 3 bytes are uploaded.
        glNamedBufferStorage(buffer->name, storage, contents.size() >= 4 ? contents.data() : nullptr, flags);
        if (contents.size() < 4)
            glNamedBufferSubData(buffer->name, 0, static_cast<GLsizeiptr>(contents.size()), contents.data());
    }
    if (const GLenum e = glGetError(); e != GL_NO_ERROR)
        return fail(fmt::format("a buffer of {} bytes cannot be made: {}", d.size, detail::gl_error_text(e)));
    return Buffer(std::move(buffer));
}

// Validates the size, usage, format and level count against the device limits before any GL call,
// then allocates all levels at once as immutable storage.
std::expected<Texture, Error> Device::create_texture(const TextureDescriptor& d) const {
    const Limits& l = state_->limits;
    const Extent3D& s = d.size;
    if (s.width == 0 || s.height == 0 || s.depth_or_array_layers == 0)
        return fail("a texture cannot be empty");
    if (d.sample_count != 1) return fail("multisampled textures are not offered");
    if (d.usage == TextureUsage::None) return fail("a texture needs a usage");
    switch (d.dimension) {
    case TextureDimension::D1:
        if (s.width > l.max_texture_dimension_1d || s.height != 1 || s.depth_or_array_layers != 1)
            return fail(fmt::format("a 1D texture of width {} exceeds the device limits", s.width));
        break;
    case TextureDimension::D2:
        if (s.width > l.max_texture_dimension_2d || s.height > l.max_texture_dimension_2d ||
            s.depth_or_array_layers > l.max_texture_array_layers)
            return fail(fmt::format("a texture of {} x {} x {} exceeds the device limits", s.width, s.height,
                                    s.depth_or_array_layers));
        break;
    case TextureDimension::D3:
        if (s.width > l.max_texture_dimension_3d || s.height > l.max_texture_dimension_3d ||
            s.depth_or_array_layers > l.max_texture_dimension_3d)
            return fail(fmt::format("a 3D texture of {} x {} x {} exceeds the device limits", s.width,
                                    s.height, s.depth_or_array_layers));
        break;
    }
    // Applies to formats with either part, so depth and stencil formats cannot be used for 1D or
    // 3D textures.
    const bool depth_stencil = has_depth(d.format) || has_stencil(d.format);
    if (depth_stencil && d.dimension != TextureDimension::D2)
        return fail("depth and stencil textures are 2D");
    // The longest side sets the length of the mip chain. Depth counts for 3D textures only, as
    // array layers do not shrink.
    std::uint32_t largest = std::max(s.width, d.dimension == TextureDimension::D1 ? 1u : s.height);
    if (d.dimension == TextureDimension::D3) largest = std::max(largest, s.depth_or_array_layers);
    // The bit width equals the number of halvings down to 1, plus one: 256 gives 9 levels (256 to
    // 1), and 300 also gives 9.
    const std::uint32_t max_levels = static_cast<std::uint32_t>(std::bit_width(largest));
    if (d.mip_level_count == 0 || d.mip_level_count > max_levels)
        return fail(fmt::format("{} mip levels do not fit a texture of that size", d.mip_level_count));
    if (!state_->context->ensure_current()) return fail("the GL context is gone");

    auto texture = std::make_shared<detail::TextureState>();
    texture->device = state_;
    // This copy is what the getters, the per-level size helpers and create_view work from later.
    texture->descriptor = d;
    const GLenum internal = detail::gl_format(d.format).internal;
    const auto levels = static_cast<GLsizei>(d.mip_level_count);
    while (glGetError() != GL_NO_ERROR) {
    }
    switch (d.dimension) {
    case TextureDimension::D1:
        texture->target = GL_TEXTURE_1D;
        glCreateTextures(texture->target, 1, &texture->name);
        glTextureStorage1D(texture->name, levels, internal, static_cast<GLsizei>(s.width));
        break;
    case TextureDimension::D2:
        // Same rule as default_view_dimension: more than one layer makes an array texture. Arrays
        // take their layer count as the third size of glTextureStorage3D.
        texture->target = s.depth_or_array_layers > 1 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
        glCreateTextures(texture->target, 1, &texture->name);
        if (texture->target == GL_TEXTURE_2D)
            glTextureStorage2D(texture->name, levels, internal, static_cast<GLsizei>(s.width),
                               static_cast<GLsizei>(s.height));
        else
            glTextureStorage3D(texture->name, levels, internal, static_cast<GLsizei>(s.width),
                               static_cast<GLsizei>(s.height), static_cast<GLsizei>(s.depth_or_array_layers));
        break;
    case TextureDimension::D3:
        texture->target = GL_TEXTURE_3D;
        glCreateTextures(texture->target, 1, &texture->name);
        glTextureStorage3D(texture->name, levels, internal, static_cast<GLsizei>(s.width),
                           static_cast<GLsizei>(s.height), static_cast<GLsizei>(s.depth_or_array_layers));
        break;
    }
    if (!d.label.empty())
        glObjectLabel(GL_TEXTURE, texture->name, static_cast<GLsizei>(d.label.size()), d.label.data());
    if (const GLenum e = glGetError(); e != GL_NO_ERROR)
        return fail(fmt::format("a texture of {} x {} cannot be made: {}", s.width, s.height,
                                detail::gl_error_text(e)));
    return Texture(std::move(texture));
}

// Has no error result. If the context cannot be made current, the handle carries the descriptor
// but no GL sampler has been created for it.
Sampler Device::create_sampler(const SamplerDescriptor& d) const {
    auto sampler = std::make_shared<detail::SamplerState>();
    sampler->device = state_;
    sampler->descriptor = d;
    if (!state_->context->ensure_current()) return Sampler(std::move(sampler));
    glCreateSamplers(1, &sampler->name);
    const GLuint s = sampler->name;
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, gl_wrap(d.address_mode_u));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, gl_wrap(d.address_mode_v));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_R, gl_wrap(d.address_mode_w));
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER,
                        d.mag_filter == FilterMode::Linear ? GL_LINEAR : GL_NEAREST);
    const bool min_linear = d.min_filter == FilterMode::Linear,
               mip_linear = d.mipmap_filter == FilterMode::Linear;
    // GL packs the filter within a level and the filter between levels into one value. Linear min
    // with nearest mipmap gives GL_LINEAR_MIPMAP_NEAREST. Magnification has no mip part, so it is
    // set separately above.
    const GLint min = min_linear ? (mip_linear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                 : (mip_linear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, min);
    glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, d.lod_min_clamp);
    glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, d.lod_max_clamp);
    // Without a compare function GL's default stays in place and sampling returns the stored
    // depth; with one, it returns the result of comparing the reference value against it.
    if (d.compare) {
        glSamplerParameteri(s, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glSamplerParameteri(s, GL_TEXTURE_COMPARE_FUNC, static_cast<GLint>(detail::gl_compare(*d.compare)));
    }
    // GL's default is already 1, so the parameter is only set for larger values.
    if (d.anisotropy_clamp > 1) glSamplerParameterf(s, GL_TEXTURE_MAX_ANISOTROPY, d.anisotropy_clamp);
    if (!d.label.empty()) glObjectLabel(GL_SAMPLER, s, static_cast<GLsizei>(d.label.size()), d.label.data());
    return Sampler(std::move(sampler));
}

} // namespace gpu
