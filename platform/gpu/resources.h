// GPU resources: buffers, textures with their views, and samplers.
//
// Texel orientation is WebGPU's for every texture the program creates: row 0 of the data is the top
// row, texture coordinate (0, 0) is the top-left texel, and render passes into textures put clip-space
// y = +1 at row 0 (glClipControl upper-left, depth 0..1). The window's surface image is the exception
// (see surface.h): it is stored bottom row first, as the window shows it; copies out of it still deliver
// the top row first.
#pragma once

#include "platform/gpu/types.h"

#include <expected>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <string>

namespace gpu {

namespace detail {
struct BufferState;
struct TextureState;
struct TextureViewState;
struct SamplerState;
} // namespace detail

struct BufferDescriptor {
    std::string label{};
    std::uint64_t size = 0;
    BufferUsage usage = BufferUsage::None;
};

class Buffer {
  public:
    Buffer() = default;
    explicit operator bool() const { return state_ != nullptr; }
    [[nodiscard]] std::uint64_t size() const;
    [[nodiscard]] BufferUsage usage() const;
    // Waits for all submitted work, then maps [offset, offset + size) for reading (the rest of the buffer
    // when size is absent). Needs MapRead usage and no mapping in place. Valid until unmap().
    [[nodiscard]] std::expected<std::span<const std::uint8_t>, Error>
    map_read(std::uint64_t offset = 0, std::optional<std::uint64_t> size = std::nullopt) const;
    void unmap() const;

    explicit Buffer(std::shared_ptr<detail::BufferState> state) : state_(std::move(state)) {}
    const std::shared_ptr<detail::BufferState>& state() const { return state_; }

  private:
    std::shared_ptr<detail::BufferState> state_{};
};

enum class TextureDimension : std::uint8_t { D1, D2, D3 };
enum class TextureViewDimension : std::uint8_t { D1, D2, D2Array, Cube, CubeArray, D3 };
enum class TextureAspect : std::uint8_t { All, StencilOnly, DepthOnly };

struct TextureDescriptor {
    std::string label{};
    Extent3D size{};
    std::uint32_t mip_level_count = 1;
    std::uint32_t sample_count = 1; // only 1
    TextureDimension dimension = TextureDimension::D2;
    TextureFormat format = TextureFormat::Rgba8Unorm;
    TextureUsage usage = TextureUsage::None;
};

struct TextureViewDescriptor {
    std::optional<TextureFormat> format{};           // the texture's, or its sRGB/non-sRGB twin
    std::optional<TextureViewDimension> dimension{}; // from the texture when absent
    TextureAspect aspect = TextureAspect::All;
    std::uint32_t base_mip_level = 0;
    std::optional<std::uint32_t> mip_level_count{}; // the remaining levels when absent
    std::uint32_t base_array_layer = 0;
    std::optional<std::uint32_t> array_layer_count{}; // the remaining layers when absent
};

class TextureView;

class Texture {
  public:
    Texture() = default;
    explicit operator bool() const { return state_ != nullptr; }
    [[nodiscard]] std::uint32_t width() const;
    [[nodiscard]] std::uint32_t height() const;
    [[nodiscard]] std::uint32_t depth_or_array_layers() const;
    [[nodiscard]] std::uint32_t mip_level_count() const;
    [[nodiscard]] TextureDimension dimension() const;
    [[nodiscard]] TextureFormat format() const;
    [[nodiscard]] TextureUsage usage() const;
    [[nodiscard]] std::expected<TextureView, Error>
    create_view(const TextureViewDescriptor& descriptor) const;
    // The view of the whole texture.
    [[nodiscard]] TextureView create_view() const;
    // The GL texture name, for a GUI renderer that shows the texture (e.g. as an ImGui texture id).
    [[nodiscard]] std::uint32_t gl_name() const;

    explicit Texture(std::shared_ptr<detail::TextureState> state) : state_(std::move(state)) {}
    const std::shared_ptr<detail::TextureState>& state() const { return state_; }

  private:
    std::shared_ptr<detail::TextureState> state_{};
};

class TextureView {
  public:
    TextureView() = default;
    explicit operator bool() const { return state_ != nullptr; }
    [[nodiscard]] Texture texture() const;
    [[nodiscard]] TextureFormat format() const;
    [[nodiscard]] std::uint32_t width() const; // of its base mip level
    [[nodiscard]] std::uint32_t height() const;

    explicit TextureView(std::shared_ptr<detail::TextureViewState> state) : state_(std::move(state)) {}
    const std::shared_ptr<detail::TextureViewState>& state() const { return state_; }

  private:
    std::shared_ptr<detail::TextureViewState> state_{};
};

enum class AddressMode : std::uint8_t { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode : std::uint8_t { Nearest, Linear };
enum class CompareFunction : std::uint8_t {
    Never,
    Less,
    Equal,
    LessEqual,
    Greater,
    NotEqual,
    GreaterEqual,
    Always
};

struct SamplerDescriptor {
    std::string label{};
    AddressMode address_mode_u = AddressMode::ClampToEdge;
    AddressMode address_mode_v = AddressMode::ClampToEdge;
    AddressMode address_mode_w = AddressMode::ClampToEdge;
    FilterMode mag_filter = FilterMode::Nearest;
    FilterMode min_filter = FilterMode::Nearest;
    FilterMode mipmap_filter = FilterMode::Nearest;
    float lod_min_clamp = 0.0f;
    float lod_max_clamp = 32.0f;
    std::optional<CompareFunction> compare; // a comparison sampler (shadow maps) when set
    std::uint16_t anisotropy_clamp = 1;
};

class Sampler {
  public:
    Sampler() = default;
    explicit operator bool() const { return state_ != nullptr; }

    explicit Sampler(std::shared_ptr<detail::SamplerState> state) : state_(std::move(state)) {}
    const std::shared_ptr<detail::SamplerState>& state() const { return state_; }

  private:
    std::shared_ptr<detail::SamplerState> state_{};
};

// Where a copy or a queue write lands in a texture.
struct TexelCopyTexture {
    Texture texture{};
    std::uint32_t mip_level = 0;
    Origin3D origin{};
    TextureAspect aspect = TextureAspect::All;
};
struct TexelCopyBufferLayout {
    std::uint64_t offset = 0;
    std::optional<std::uint32_t> bytes_per_row{};  // needed when more than one row is copied
    std::optional<std::uint32_t> rows_per_image{}; // needed when more than one layer is copied
};
struct TexelCopyBuffer {
    Buffer buffer{};
    TexelCopyBufferLayout layout{};
};

// A byte view of any contiguous range of plain values (array, vector, span), for queue writes and
// buffer contents.
template <std::ranges::contiguous_range R> std::span<const std::uint8_t> bytes_of(const R& values) {
    using T = std::ranges::range_value_t<R>;
    static_assert(std::is_trivially_copyable_v<T>);
    return {reinterpret_cast<const std::uint8_t*>(std::ranges::data(values)),
            std::ranges::size(values) * sizeof(T)};
}

} // namespace gpu
