// The grid sheet's cells: hue and disc radius by frame number.
#include "particles/editor/textures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using simple_particles_editor::textures::grid_sheet;

// Returns the channels as int, so that a failed comparison prints numbers instead of characters.
std::array<int, 4> pixel(const simple_particles_editor::textures::Image& image, int x, int y) {
    const std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

TEST(GridSheet, cells_have_their_hue_and_radius) {
    auto image = grid_sheet();
    ASSERT_EQ(image.width, 256u);
    ASSERT_EQ(image.height, 256u);
    ASSERT_EQ(image.rgba.size(), 262144u);
    struct Cell {
        int n;
        std::array<int, 3> colour;
        float radius;
    };
    // The radii follow (0.2 + 0.75 * n / 15) * 32, so n = 5 gives 0.45 * 32 = 14.4. Frames 0 and
    // 15 are both red because the hue circle closes at 1; the radius tells them apart.
    const Cell cells[] = {
        {0, {255, 0, 0}, 6.4f}, {5, {0, 255, 0}, 14.4f}, {10, {0, 0, 255}, 22.4f}, {15, {255, 0, 0}, 30.4f},
        // hue 1/15: e = 0.4, so green is 0.4 * 255 truncated
        {1, {255, 102, 0}, 8.0f},
    };
    for (const Cell& c : cells) {
        int left = (c.n % 4) * 64, top = (c.n / 4) * 64;
        auto centre = pixel(image, left + 32, top + 32);
        EXPECT_EQ(centre, (std::array<int, 4>{c.colour[0], c.colour[1], c.colour[2], 255})) << c.n;
        // The corner lies outside the disc but carries its colour: the disc's outline exists in
        // alpha alone.
        auto corner = pixel(image, left, top);
        EXPECT_EQ(corner, (std::array<int, 4>{c.colour[0], c.colour[1], c.colour[2], 0})) << c.n;
        // Pixel centres of the row below the cell's centre lie 0.5 below it.
        int k = static_cast<int>(c.radius);
        // For n = 0, k is 6 and dx 6.5, so d is about 6.519. Then 6.4 - 6.519 + 1 is about 0.881,
        // which truncates to an alpha of 224.
        float dx = static_cast<float>(k) + 0.5f, d = std::sqrt(dx * dx + 0.25f);
        int expected = static_cast<int>(std::clamp(c.radius - d + 1.0f, 0.0f, 1.0f) * 255.0f);
        EXPECT_EQ(pixel(image, left + 32 + k, top + 32)[3], expected) << c.n;
        EXPECT_EQ(pixel(image, left + 32 + k + 2, top + 32)[3], 0) << c.n;
        EXPECT_EQ(pixel(image, left + 32 + k - 2, top + 32)[3], 255) << c.n;
    }
}

} // namespace
