/*
 * Stacks the chosen layer images into one canvas, decoding files on demand and reusing decoded
 * ones through an optional cache. For each layer, composite stats the file, asks the cache by path
 * and stamp, decodes on a miss and passes the image to draw_over, which leaves pixels it can
 * neither skip nor copy to blend_over. The cache numbers its composites: images touched in the
 * current run carry the current number, which is what protects them when end_composite evicts.
 */
#include "characters/sprite_layers/compositing.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

#include "base/files.h"
#include "platform/images/images.h"

namespace mirrel::compositing {

namespace {

// Cuts the fraction off instead of rounding: 0.5 becomes 127.5 and then 127. The clamp keeps the
// cast in range when float error pushes a value slightly past either end.
std::uint8_t to_byte(float value) {
    return static_cast<std::uint8_t>(std::clamp(value * 255.0f, 0.0f, 255.0f));
}

} // namespace

void blend_over(const std::uint8_t* source, std::uint8_t* destination) {
    const std::uint8_t alpha = source[3];
    // Leaving on zero alpha also guarantees that out_alpha is above zero, so the division below is
    // defined.
    if (alpha == 0) return;
    if (alpha == 255) {
        std::copy(source, source + 4, destination);
        return;
    }
    const float sa = static_cast<float>(alpha) / 255.0f;
    const float da = static_cast<float>(destination[3]) / 255.0f;
    // sa + da - sa·da, written so that an opaque layer gives exactly 1.
    const float out_alpha = 1.0f - (1.0f - sa) * (1.0f - da);
    for (int c = 0; c < 3; ++c) {
        const float sc = static_cast<float>(source[c]) / 255.0f;
        const float dc = static_cast<float>(destination[c]) / 255.0f;
        // Straight alpha has to be weighted by coverage and divided out again. With sa and da both
        // about 0.5, out_alpha is 0.75 and the weights are 0.5 and 0.25, so the source gives two
        // thirds of the colour.
        destination[c] = to_byte((sc * sa + dc * da * (1.0f - sa)) / out_alpha);
    }
    destination[3] = to_byte(out_alpha);
}

// A changed stamp counts as a miss; the stale entry stays in place until keep overwrites it under
// the same path.
const RgbaImage* ImageCache::find(const std::string& path, const Stamp& stamp) {
    auto found = entries_.find(path);
    if (found == entries_.end() || !(found->second.stamp == stamp)) return nullptr;
    // Stamping a hit with the current number shields it from eviction when this composite ends.
    found->second.used = composite_;
    return &found->second.image;
}

// The returned reference survives later insertions, because unordered_map does not move its
// elements when it rehashes. It ends when the entry is erased.
const RgbaImage& ImageCache::keep(const std::string& path, const Stamp& stamp, RgbaImage image) {
    Entry& entry = entries_[path];
    entry = Entry{stamp, std::move(image), composite_};
    return entry.image;
}

void ImageCache::end_composite() {
    std::size_t bytes = 0;
    for (const auto& [path, entry] : entries_) bytes += entry.image.pixels.size();
    // With a cap of 100 bytes, run 5 and two images, one of 60 bytes used in run 4 and one of 50
    // used in run 5, the total of 110 drops the older one and stops at 50.
    while (bytes > byte_cap_) {
        auto oldest = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->second.used == composite_) continue;
            if (oldest == entries_.end() || it->second.used < oldest->second.used) oldest = it;
        }
        // What remains belongs to this composite, so the cache stays above its cap rather than
        // lose it.
        if (oldest == entries_.end()) break;
        bytes -= oldest->second.image.pixels.size();
        entries_.erase(oldest);
    }
    // Advanced only after trimming: the loop recognises this run's images by their number being
    // equal to the counter.
    ++composite_;
}

namespace {

// Reads and decodes one layer's file.
std::expected<RgbaImage, CompositeError> decode_file(const std::filesystem::path& path) {
    // The path's format is checked before any reading, so an unsupported one costs no file access.
    if (auto format = images::format_for_path(path); !format) return std::unexpected(CompositeError{format.error()});
    // A FIFO or device would block the read, a huge file exhaust memory: both are refused.
    auto bytes = base::read_regular_file(path, image_read_cap);
    if (!bytes) return std::unexpected(CompositeError{bytes.error()});
    auto image = images::decode_image(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    if (!image) return std::unexpected(CompositeError{image.error()});
    return RgbaImage{image->width, image->height, std::move(image->rgba)};
}

// Sprite layers are mostly fully transparent or fully opaque: four pixels at a time are skipped
// or copied whole when their alphas agree, and only the soft edges are blended one by one.
void draw_over(const RgbaImage& image, RgbaImage& canvas) {
    // Read as a little-endian number, eight bytes hold two RGBA pixels, and this mask selects
    // bytes 3 and 7, their alphas.
    constexpr std::uint64_t alphas = 0xFF000000FF000000ull;
    // Only the overlap is drawn: a larger image is cut at the canvas edge, a smaller one leaves
    // the rest untouched.
    const std::uint32_t width = std::min(canvas.width, image.width);
    const std::uint32_t height = std::min(canvas.height, image.height);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* source = &image.pixels[std::size_t{y} * image.width * 4];
        std::uint8_t* destination = &canvas.pixels[std::size_t{y} * canvas.width * 4];
        std::uint32_t x = 0;
        for (; x + 4 <= width; x += 4) {
            std::uint64_t a, b;
            // memcpy because the pixel bytes carry no alignment promise for a 64-bit read.
            std::memcpy(&a, source + x * 4, 8);
            std::memcpy(&b, source + x * 4 + 8, 8);
            const std::uint64_t both = (a & alphas) | (b & alphas);
            if (both == 0) continue;
            if ((a & b & alphas) == alphas) {
                std::memcpy(destination + x * 4, source + x * 4, 16);
                continue;
            }
            for (std::uint32_t k = x; k < x + 4; ++k) blend_over(source + k * 4, destination + k * 4);
        }
        // The one to three pixels left over when the width is no multiple of four: at width 10,
        // pixels 8 and 9.
        for (; x < width; ++x) blend_over(source + x * 4, destination + x * 4);
    }
}

} // namespace

std::expected<std::optional<RgbaImage>, CompositeError>
composite(const CharacterDefinition& definition, const std::filesystem::path& dir,
          std::span<const std::size_t> choices, ImageCache* cache) {
    std::optional<RgbaImage> canvas;
    // Runs on every way out, the error returns included, so the cache is trimmed and its counter
    // advanced once per composite. Until then no image used by this run can be evicted.
    struct Finish {
        ImageCache* cache;
        ~Finish() {
            if (cache) cache->end_composite();
        }
    } finish{cache};
    for (std::size_t i = 0; i < definition.layers.size(); ++i) {
        const LayerGroup& layer = definition.layers[i];
        if (i >= choices.size() || choices[i] >= layer.variants.size()) continue;
        const std::string& image_path = layer.variants[choices[i]].image;
        if (image_path.empty()) continue;
        const std::filesystem::path path = dir / image_path;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) continue;
        const ImageCache::Stamp stamp{std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec,
                                      std::int64_t{st.st_size}};
        const RgbaImage* image = cache ? cache->find(path.string(), stamp) : nullptr;
        // Owns the image when there is no cache, so that the pointer stays valid until the layer
        // is drawn.
        std::optional<RgbaImage> decoded;
        if (!image) {
            auto read = decode_file(path);
            if (!read) return std::unexpected(std::move(read.error()));
            if (cache) image = &cache->keep(path.string(), stamp, std::move(*read));
            else image = &decoded.emplace(std::move(*read));
        }
        if (!canvas) {
            // A cached image is copied, since later layers are painted onto the canvas and must
            // not alter the cache; one decoded without a cache can simply be moved.
            canvas = decoded ? std::move(*decoded) : *image;
            continue;
        }
        draw_over(*image, *canvas);
    }
    return canvas;
}

} // namespace mirrel::compositing
