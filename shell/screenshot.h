// Reads back the image a window is about to present: one read-back buffer, one texture-to-buffer
// copy with 256-byte rows, a blocking map, then tightly packed RGBA rows, which go to the image
// writer (the format picked from the path's extension) or to a tool that asked for the picture.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/input/events.h"

namespace gpu {
class Device;
class Queue;
class Texture;
} // namespace gpu

namespace gui_control::screenshot {

// Width x 4 rounded up to the next multiple of 256.
[[nodiscard]] constexpr std::uint64_t padded_row_size(std::uint32_t width) {
    return (static_cast<std::uint64_t>(width) * 4 + 255) & ~std::uint64_t{255};
}

enum class PixelOrder { Rgba, Bgra };

// Packs mapped rows (top row first, `padded` bytes apart) into width x height x 4 RGBA bytes,
// swapping red and blue for BGRA frames. Errors are the capture's own texts.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string>
pack_rows(std::span<const std::uint8_t> mapped, std::uint32_t width, std::uint32_t height, PixelOrder order);

// The texture's pixels, or the error text to print.
[[nodiscard]] std::expected<gui::WindowImage, std::string> read_back(gpu::Device& device, gpu::Queue& queue,
                                                                     const gpu::Texture& texture);
// Nothing on success, or the error text to print.
[[nodiscard]] std::optional<std::string> write(const gui::WindowImage& image, const std::filesystem::path& path);

} // namespace gui_control::screenshot
