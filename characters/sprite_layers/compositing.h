// Stacking one chosen variant per layer of a layered sprite into one picture: the bottom layer's
// image fixes the size, every later image is drawn over it from the top-left corner, straight
// alpha, source over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "characters/sprite_layers/definition.h"

namespace mirrel::compositing {

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels; // width * height * 4, top row first, straight alpha
};

struct CompositeError {
    std::string text; // the decoder's or the file system's message
    [[nodiscard]] std::string message() const { return text; }
};

// Sprite images larger than this are refused.
inline constexpr std::size_t image_read_cap = std::size_t{256} << 20;

// Decoded images by path, kept while the file's modification time and size stay the same, so a
// choice made again needs no decoding. The images of the latest composite are always kept; the
// least recently used others go once the cache holds more than `byte_cap` bytes of pixels.
class ImageCache {
  public:
    struct Stamp {
        std::int64_t mtime_ns = 0;
        std::int64_t size = 0;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };

    explicit ImageCache(std::size_t byte_cap = std::size_t{256} << 20) : byte_cap_(byte_cap) {}

    [[nodiscard]] const RgbaImage* find(const std::string& path, const Stamp& stamp);
    const RgbaImage& keep(const std::string& path, const Stamp& stamp, RgbaImage image);
    // Ends one composite: trims the cache to its cap.
    void end_composite();
    [[nodiscard]] std::size_t size() const { return entries_.size(); }

  private:
    struct Entry {
        Stamp stamp;
        RgbaImage image;
        std::uint64_t used = 0; // the composite that used it last
    };
    std::unordered_map<std::string, Entry> entries_;
    std::size_t byte_cap_;
    std::uint64_t composite_ = 1;
};

// `choices[i]` is the chosen variant of layer i. No image when no layer contributed; a missing
// file is skipped, one that cannot be read or decoded fails the whole composite. With a cache,
// an image whose file is unchanged is not read or decoded again.
[[nodiscard]] std::expected<std::optional<RgbaImage>, CompositeError>
composite(const CharacterDefinition& definition, const std::filesystem::path& dir,
          std::span<const std::size_t> choices, ImageCache* cache = nullptr);

// One source pixel over one destination pixel.
void blend_over(const std::uint8_t* source, std::uint8_t* destination);

} // namespace mirrel::compositing
