// GL textures of straight RGBA8 pixels, shown with nearest filtering (pixel art, sprite previews) or
// linear filtering (reduced previews).
#pragma once

#include <cstdint>

namespace gui {

// Creates the texture when `id` is 0, then uploads width x height pixels: the whole image when
// the size differs from the last upload's, the pixels alone otherwise. The bound texture and the
// unpack alignment are left as they were. A GL context must be current.
void upload_pixel_texture(unsigned& id, std::uint32_t last_width, std::uint32_t last_height, std::uint32_t width,
                          std::uint32_t height, const void* rgba, const char* label = nullptr);

// A new texture of width x height straight RGBA8 pixels shown with linear filtering (a reduced
// preview of a larger picture). The bound texture and the unpack alignment are left as they were.
[[nodiscard]] unsigned upload_smooth_texture(std::uint32_t width, std::uint32_t height, const void* rgba);

// Uploads the inclusive box x0..x1, y0..y1 of an image `width` pixels wide, whose pixels start at
// `rgba`, into the same place of the texture `id`, which holds an image of that width. The bound
// texture and the unpack state are left as they were.
void upload_pixel_box(unsigned id, std::uint32_t width, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                      std::uint32_t y1, const void* rgba);

} // namespace gui
