/*
 * Computes the sprite sheet pixel by pixel, with no image file involved. The frame number becomes
 * a hue and a radius, the hue becomes one colour for the whole cell, and the distance from the
 * cell's centre decides the alpha.
 */
#include "particles/editor/textures.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace simple_particles_editor::textures {

namespace {

// The fully saturated, full-value colour of hue h (0..1) on the colour circle.
std::array<float, 3> hue(float h) {
    float e = h * 6;
    // Rises from 0 to 1 and falls back over each pair of sectors: h = 1/15 gives e = 0.4 and x =
    // 0.4.
    float x = 1 - std::fabs(std::fmod(e, 2.0f) - 1);
    switch (static_cast<int>(std::floor(e))) {
    case 0: return {1, x, 0};
    case 1: return {x, 1, 0};
    case 2: return {0, 1, x};
    case 3: return {0, x, 1};
    case 4: return {x, 0, 1};
    // Takes sector 5 and also h = 1, where e = 6 and x = 0 lead back to red.
    default: return {1, 0, x};
    }
}

std::uint8_t to_byte(float unit) { return static_cast<std::uint8_t>(std::clamp(unit * 255.0f, 0.0f, 255.0f)); }

} // namespace

Image grid_sheet() {
    constexpr std::uint32_t size = 256, cell = 64;
    Image image{std::vector<std::uint8_t>(size * size * 4), size, size};
    for (std::uint32_t n = 0; n < 16; ++n) {
        float h = static_cast<float>(n) / 15.0f;
        auto c = hue(h);
        // Runs from 6.4 to 30.4 pixels. With the one-pixel soft edge that ends at 31.4, just short
        // of the outermost pixel centres at 31.5, so no disc touches its neighbour.
        float radius = std::fma(0.75f, h, 0.2f) * 64.0f * 0.5f;
        std::uint32_t left = (n % 4) * cell, top = (n / 4) * cell;
        for (std::uint32_t y = 0; y < cell; ++y) {
            for (std::uint32_t x = 0; x < cell; ++x) {
                float dx = static_cast<float>(x) + 0.5f - 32.0f, dy = static_cast<float>(y) + 0.5f - 32.0f;
                float d = std::sqrt(dx * dx + dy * dy);
                std::uint8_t* px = &image.rgba[((top + y) * size + left + x) * 4];
                px[0] = to_byte(c[0]);
                px[1] = to_byte(c[1]);
                px[2] = to_byte(c[2]);
                // Opaque up to the radius, then fading to nothing over one pixel.
                px[3] = static_cast<std::uint8_t>(std::clamp(radius - d + 1.0f, 0.0f, 1.0f) * 255.0f);
            }
        }
    }
    return image;
}

} // namespace simple_particles_editor::textures
