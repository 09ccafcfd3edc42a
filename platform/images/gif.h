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

// The width and height of every image descriptor of a GIF, in file order, by the same walk.
[[nodiscard]] std::optional<std::vector<std::array<std::uint16_t, 2>>> gif_image_sizes(std::span<const std::uint8_t> bytes);

} // namespace images
