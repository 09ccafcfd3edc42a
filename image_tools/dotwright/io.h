// Image files in and out of sprites: PNG, JPEG, GIF and BMP open as a one-frame, one-layer sprite;
// an export writes the first frame flattened, in the format the extension names.
#pragma once

#include "image_tools/dotwright/sprite.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace dotwright::io {

// png, jpg, jpeg, gif or bmp, in any letter case.
[[nodiscard]] bool handles(const std::filesystem::path& path);

// What is known of an image file before it is decoded.
struct Decoded {
    sprite::Sprite sprite;
    std::size_t images = 1; // more than one for an animated GIF
};

// The file, when it holds the format its extension names and fits the limits (pixels of one
// layer, and `max_side` when not 0), as a sprite; none on any error.
[[nodiscard]] std::optional<Decoded> decode_image(const std::filesystem::path& path, std::uint32_t max_side = 0);
// The same for bytes read from `path` (whose extension names the format).
[[nodiscard]] std::optional<Decoded> decode_bytes(std::string_view bytes, const std::filesystem::path& path,
                                                  std::uint32_t max_side = 0);
// The images the file holds: more than one for an animated GIF; 1 for any other file.
[[nodiscard]] std::size_t image_count(const std::filesystem::path& path);

// Frame 0 flattened, encoded by extension and written atomically; false for a sprite without
// frames, an extension that is no image format, or an encoding or write error.
[[nodiscard]] bool encode_image(const sprite::Sprite& sprite, const std::filesystem::path& path);

} // namespace dotwright::io
