/*
 * Checks how a frame read back in padded rows becomes tightly packed RGBA bytes, and that a buffer
 * too small for its size gives an error instead of pixels.
 */
#include "shell/screenshot.h"

#include <gtest/gtest.h>

namespace {

using gui_control::screenshot::pack_rows;
using gui_control::screenshot::padded_row_size;
using gui_control::screenshot::PixelOrder;

TEST(Screenshot, rows_are_padded_to_256_bytes) {
    // At four bytes a pixel, 1000 pixels take 4000 bytes and round up to 4096; 64 fill 256 exactly
    // and gain nothing, while 65 need 260 and so take 512.
    EXPECT_EQ(padded_row_size(1000), 4096u);
    EXPECT_EQ(padded_row_size(64), 256u);
    EXPECT_EQ(padded_row_size(65), 512u);
    EXPECT_EQ(padded_row_size(1), 256u);
}

TEST(Screenshot, packs_padded_rows_top_first_and_swaps_bgra) {
    // 2 x 2 pixels, rows 256 bytes apart.
    std::vector<std::uint8_t> mapped(512, 0xEE);
    const std::uint8_t row0[] = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::uint8_t row1[] = {9, 10, 11, 12, 13, 14, 15, 16};
    std::copy(std::begin(row0), std::end(row0), mapped.begin());
    std::copy(std::begin(row1), std::end(row1), mapped.begin() + 256);
    auto rgba = pack_rows(mapped, 2, 2, PixelOrder::Rgba);
    ASSERT_TRUE(rgba);
    EXPECT_EQ(*rgba, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    auto bgra = pack_rows(mapped, 2, 2, PixelOrder::Bgra);
    ASSERT_TRUE(bgra);
    EXPECT_EQ(*bgra, (std::vector<std::uint8_t>{3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13, 16}));
}

TEST(Screenshot, short_mapping_is_an_error_not_a_wrong_image) {
    // The last row needs no padding, so 256 + 8 = 264 bytes would do; this is one short.
    std::vector<std::uint8_t> mapped(256 + 7);
    auto r = pack_rows(mapped, 2, 2, PixelOrder::Rgba);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "frame read-back was short");
}

} // namespace
