// Canvas images: the `ImageId` slot-map key, image infos and flags, borrowed pixel sources, render
// targets and glyph textures, and the `ImageStore` that pairs each id with the renderer's texture
// record. The store and the gradient store hand every texture operation to the `Renderer`.
#pragma once

#include "canvas2d/error.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace images {
struct Image;
}

namespace vexel_g {

namespace renderer {
class Renderer;
}

// A slot index and the version it was issued with; removal bumps the slot's version.
struct ImageId {
    std::uint32_t index = 0;
    std::uint32_t version = 0;
    bool operator==(const ImageId&) const = default;
};

namespace image_flags {
inline constexpr std::uint32_t REPEAT_X = 0x2;
inline constexpr std::uint32_t REPEAT_Y = 0x4;
inline constexpr std::uint32_t FLIP_Y = 0x8;
inline constexpr std::uint32_t PREMULTIPLIED = 0x10;
inline constexpr std::uint32_t NEAREST = 0x20;
// Read as a paint, the image gives the luminance of its premultiplied colour in every channel: what a
// luminance mask passes.
inline constexpr std::uint32_t LUMINANCE = 0x40;
} // namespace image_flags

enum class PixelFormat : std::uint8_t { Rgb8 = 0, Rgba8 = 1, Gray8 = 2 };

struct ImageInfo {
    std::size_t width = 0;
    std::size_t height = 0;
    std::uint32_t flags = 0;
    PixelFormat format = PixelFormat::Rgba8;
    bool operator==(const ImageInfo&) const = default;
};

// A decoded picture of any decoder, as bytes of `channels` channels of `bytes_per_channel` each.
struct PictureView {
    std::uint32_t width = 0, height = 0;
    std::uint8_t channels = 4;
    std::uint8_t bytes_per_channel = 1;
    std::span<const std::uint8_t> bytes{};
};

// A borrowed rectangle of pixels; `stride` is in pixels, at least 1 and at least the width.
struct ImageSource {
    enum class Kind : std::uint8_t { Rgb, Rgba, Gray };
    Kind kind = Kind::Rgba;
    std::span<const std::uint8_t> pixels{};
    std::uint32_t stride = 1, width = 0, height = 0;

    // 8-bit gray, RGB and RGBA pictures; anything else is UnsupportedImageFormat, as is a picture of
    // zero width or one whose bytes are too few for its size.
    [[nodiscard]] static std::expected<ImageSource, ErrorKind> try_from(const PictureView& picture);
    [[nodiscard]] static std::expected<ImageSource, ErrorKind> try_from(const images::Image& picture);
    [[nodiscard]] PixelFormat format() const;
    [[nodiscard]] std::size_t bytes_per_pixel() const { return kind == Kind::Rgb ? 3 : kind == Kind::Rgba ? 4 : 1; }
};

struct RenderTarget {
    std::optional<ImageId> image{}; // none: the output texture of the flush
    static RenderTarget screen() { return {}; }
    static RenderTarget of_image(ImageId id) { return {id}; }
    bool operator==(const RenderTarget&) const = default;
};

// The glyph image a triangle draw masks with; `tag()` is what the uniform record carries.
struct GlyphTexture {
    enum class Kind : std::uint8_t { None = 0, AlphaMask = 1, ColorTexture = 2 };
    Kind kind = Kind::None;
    ImageId id{};
    [[nodiscard]] std::uint8_t tag() const { return static_cast<std::uint8_t>(kind); }
    [[nodiscard]] std::optional<ImageId> image() const {
        return kind == Kind::None ? std::nullopt : std::optional(id);
    }
    bool operator==(const GlyphTexture&) const = default;
};

// The renderer's record of one image's texture; each renderer knows its own subclass.
struct RendererImage {
    virtual ~RendererImage() = default;
};

class ImageStore {
  public:
    struct Entry {
        ImageInfo info;
        std::unique_ptr<RendererImage> image;
    };

    ImageId add(ImageInfo info, std::unique_ptr<RendererImage> image);
    [[nodiscard]] const Entry* get(ImageId id) const;
    std::optional<Entry> remove(ImageId id);
    // Writes `source` at (x, y) through the renderer; ImageIdNotFound for a stale id, the renderer's
    // error unchanged, and the bounds and format checked before the renderer sees the call.
    [[nodiscard]] std::expected<void, ErrorKind> update(renderer::Renderer& renderer, ImageId id,
                                                        const ImageSource& source, std::size_t x, std::size_t y);
    // Removes every image in slot order and has the renderer delete its texture.
    void clear(renderer::Renderer& renderer);
    [[nodiscard]] std::size_t size() const { return live_; }

  private:
    struct Slot {
        std::uint32_t version = 1;
        std::optional<Entry> entry;
    };
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> free_;
    std::size_t live_ = 0;
};

} // namespace vexel_g
