/*
 * Checks decoded pictures into borrowed pixel sources and keeps canvas images in a slot map. An id
 * pairs a slot's index with its version at the time of adding; lookups accept it while both match,
 * and removal bumps the version so that old copies of the id fail once the slot is used again.
 * Updating and clearing rest on the same lookup and leave the texture work to the renderer passed
 * in.
 */
#include "canvas2d/image.h"

#include "canvas2d/renderer.h"
#include "platform/images/images.h"

namespace vexel_g {

std::expected<ImageSource, ErrorKind> ImageSource::try_from(const PictureView& p) {
    const ErrorKind unsupported(ErrorKind::Kind::UnsupportedImageFormat);
    // The width becomes the stride below, so refusing zero here keeps the stride at least 1. A
    // zero height passes, as it needs no bytes.
    if (p.bytes_per_channel != 1 || p.width == 0) return std::unexpected(unsupported);
    Kind kind;
    switch (p.channels) {
    case 1:
        kind = Kind::Gray;
        break;
    case 3:
        kind = Kind::Rgb;
        break;
    case 4:
        kind = Kind::Rgba;
        break;
    default:
        return std::unexpected(unsupported);
    }
    // Widening the first factor makes the product 64-bit: 65536 × 65536 gray pixels need
    // 4294967296 bytes, which 32 bits would wrap to 0.
    if (p.bytes.size() < std::uint64_t{p.width} * p.height * p.channels) return std::unexpected(unsupported);
    return ImageSource{kind, p.bytes, p.width, p.width, p.height};
}

std::expected<ImageSource, ErrorKind> ImageSource::try_from(const images::Image& picture) {
    return try_from(PictureView{picture.width, picture.height, 4, 1, picture.rgba});
}

PixelFormat ImageSource::format() const {
    switch (kind) {
    case Kind::Rgb:
        return PixelFormat::Rgb8;
    case Kind::Gray:
        return PixelFormat::Gray8;
    case Kind::Rgba:
        break;
    }
    return PixelFormat::Rgba8;
}

ImageId ImageStore::add(ImageInfo info, std::unique_ptr<RendererImage> image) {
    std::uint32_t index;
    if (!free_.empty()) {
        // The slot freed last is used first; its version was bumped on removal, so the new id
        // differs from the one it had before.
        index = free_.back();
        free_.pop_back();
    } else {
        index = static_cast<std::uint32_t>(slots_.size());
        slots_.emplace_back();
    }
    slots_[index].entry = Entry{info, std::move(image)};
    ++live_;
    return {index, slots_[index].version};
}

const ImageStore::Entry* ImageStore::get(ImageId id) const {
    if (id.index >= slots_.size()) return nullptr;
    const Slot& s = slots_[id.index];
    if (s.version != id.version || !s.entry) return nullptr;
    return &*s.entry;
}

std::optional<ImageStore::Entry> ImageStore::remove(ImageId id) {
    if (get(id) == nullptr) return std::nullopt;
    Slot& s = slots_[id.index];
    std::optional<Entry> out = std::move(s.entry);
    // Moving from an optional leaves it engaged with an emptied entry, so without this reset the
    // slot would still count as occupied.
    s.entry.reset();
    ++s.version;
    free_.push_back(id.index);
    --live_;
    return out;
}

std::expected<void, ErrorKind> ImageStore::update(renderer::Renderer& renderer, ImageId id,
                                                  const ImageSource& source, std::size_t x, std::size_t y) {
    const Entry* e = get(id);
    if (e == nullptr) return std::unexpected(ErrorKind(ErrorKind::Kind::ImageIdNotFound));
    if (x + source.width > e->info.width || y + source.height > e->info.height)
        return std::unexpected(ErrorKind(ErrorKind::Kind::ImageUpdateOutOfBounds));
    const std::size_t bpp = source.bytes_per_pixel();
    // The last row needs its width only, not a full stride: RGBA at stride 10, width 4 and height
    // 3 takes 2 × 10 × 4 + 4 × 4 = 96 bytes.
    if (source.stride < source.width ||
        (source.height > 0 && source.pixels.size() < (std::size_t{source.height} - 1) * source.stride * bpp +
                                                         std::size_t{source.width} * bpp))
        return std::unexpected(ErrorKind(ErrorKind::Kind::ImageUpdateOutOfBounds));
    // An RGB source widens to RGBA on upload, so it may update an RGBA image and vice versa.
    const bool gray_image = e->info.format == PixelFormat::Gray8;
    if (gray_image != (source.kind == ImageSource::Kind::Gray))
        return std::unexpected(ErrorKind(ErrorKind::Kind::ImageUpdateWithDifferentFormat));
    return renderer.update_image(*e->image, source, x, y);
}

void ImageStore::clear(renderer::Renderer& renderer) {
    for (std::uint32_t i = 0; i < slots_.size(); ++i) {
        // The slot's own version makes the lookup succeed wherever an entry is held; empty slots
        // answer nullopt and are passed over. Slots stay in the list, so ids from before the clear
        // remain stale.
        if (auto removed = remove({i, slots_[i].version})) renderer.delete_image(std::move(removed->image));
    }
}

} // namespace vexel_g
