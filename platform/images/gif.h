// GIF specifics: writing one still image through giflib with our own palette, and counting the
// images of a GIF file.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace images {

// One image of width x height RGBA pixels (top row first). Up to 255 distinct colours are kept
// exactly, more are reduced by median cut; alpha below 128 becomes the transparent index.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string>
encode_gif(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);

// How many images (frames) a GIF file holds, by walking its blocks; none when it is no GIF or its
// blocks are broken.
[[nodiscard]] std::optional<std::size_t> gif_image_count(std::span<const std::uint8_t> bytes);

// Every image descriptor of a GIF, in file order, by the same walk, up to where the blocks break:
// its size and the bytes of compressed data that follow it.
struct GifImageInfo {
    std::uint16_t width = 0, height = 0;
    std::size_t data_bytes = 0;
};
struct GifLayout {
    std::vector<GifImageInfo> images;
    bool broken = false; // the walk stopped at a block it could not read
};
[[nodiscard]] std::optional<GifLayout> gif_layout(std::span<const std::uint8_t> bytes);

// At most how many pixels `data_bytes` of LZW data can give: every code takes at least two bits and
// gives at most 4,096 pixels.
[[nodiscard]] constexpr std::uint64_t gif_pixels_within(std::size_t data_bytes) {
    return std::uint64_t{data_bytes} * 4 * 4096;
}

} // namespace images
