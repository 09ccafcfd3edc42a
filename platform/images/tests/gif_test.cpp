// GIF writing decoded back, and the image count of GIF files.
#include "platform/images/gif.h"
#include "platform/images/images.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// A failed decode is reported with EXPECT and yields an empty vector, since gtest's ASSERT macros
// need a function returning void. The caller's own comparison then fails as well, without touching
// a missing image.
std::vector<std::uint8_t> decode(const std::vector<std::uint8_t>& gif) {
    auto image = images::decode_image(gif);
    EXPECT_TRUE(image.has_value()) << (image ? "" : image.error());
    return image ? image->rgba : std::vector<std::uint8_t>{};
}

TEST(Gif, few_colours_come_back_exactly_and_low_alpha_is_transparent) {
    // Opaque red, half-covered green (kept, made opaque), nearly clear blue (transparent), white.
    const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 127, 255, 255, 255, 255};
    auto gif = images::encode_rgba8(images::ImageFormat::Gif, 2, 2, rgba);
    ASSERT_TRUE(gif.has_value()) << gif.error();
    // The cut lies between alpha 127 and 128: 128 becomes 255, while 127 becomes 0 and loses its
    // blue, so all four bytes read back as zero.
    const std::vector<std::uint8_t> want = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 255, 255, 255, 255};
    EXPECT_EQ(decode(*gif), want);
    EXPECT_EQ(images::gif_image_count(*gif), 1u);
    EXPECT_EQ(images::format_for_path("a.GIF"), images::ImageFormat::Gif);
}

// A GIF colour table holds at most 256 entries, so 255 opaque colours plus one transparent entry
// is the fullest case that needs no colour reduction. The pixels fill 16 x 16 exactly.
TEST(Gif, exactly_255_colours_and_a_transparent_pixel_stay_exact) {
    std::vector<std::uint8_t> rgba;
    // Red equals i, so no two colours match, even though i * 7 wraps past 255 (i = 37 gives 259,
    // stored as 3).
    for (int i = 0; i < 255; ++i) rgba.insert(rgba.end(), {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7), 255});
    rgba.insert(rgba.end(), {9, 9, 9, 0});
    auto gif = images::encode_gif(16, 16, rgba);
    ASSERT_TRUE(gif.has_value()) << gif.error();
    auto back = decode(*gif);
    // Pixel 255 went in as 9, 9, 9 with alpha 0. Its colour is not kept, so the expected bytes
    // 1020 to 1022 are cleared before comparing.
    rgba[255 * 4] = rgba[255 * 4 + 1] = rgba[255 * 4 + 2] = 0;
    EXPECT_EQ(back, rgba);
}

TEST(Gif, many_colours_are_reduced_close_to_the_original) {
    // A 64 x 64 gradient of 4096 colours.
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) rgba.insert(rgba.end(), {std::uint8_t(x * 4), std::uint8_t(y * 4), 128, 255});
    auto gif = images::encode_gif(64, 64, rgba);
    ASSERT_TRUE(gif.has_value()) << gif.error();
    auto back = decode(*gif);
    ASSERT_EQ(back.size(), rgba.size());
    int worst = 0;
    // Widening to int keeps the difference signed before abs. Alpha bytes are compared too, so a
    // pixel turned transparent would show as 255 and fail the limit of 16.
    for (std::size_t i = 0; i < rgba.size(); ++i) worst = std::max(worst, std::abs(int(back[i]) - int(rgba[i])));
    EXPECT_LE(worst, 16);
}

// GIF stores each side in 16 bits, so 70000 exceeds the maximum of 65535; its buffer has the right
// length, leaving the width as the only fault. The last call passes 12 bytes where 2 x 2 needs 16.
TEST(Gif, sizes_a_gif_cannot_hold_are_errors) {
    EXPECT_FALSE(images::encode_gif(0, 1, {}).has_value());
    EXPECT_FALSE(images::encode_gif(70000, 1, std::vector<std::uint8_t>(70000 * 4)).has_value());
    EXPECT_FALSE(images::encode_gif(2, 2, std::vector<std::uint8_t>(12)).has_value());
}

// A 1 x 1 GIF with a two-colour table and `images` image blocks.
std::vector<std::uint8_t> tiny_gif(int images) {
    // Six signature bytes, a seven-byte screen descriptor whose 0x80 flag announces a two-entry
    // table, then black and white: 19 bytes, so the first block starts at index 19.
    std::vector<std::uint8_t> g = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    for (int i = 0; i < images; ++i) {
        // Each image is an 8-byte graphic control extension followed by a 10-byte image descriptor
        // and 5 bytes of compressed data, ending in a zero-length sub-block.
        g.insert(g.end(), {0x21, 0xF9, 4, 0, 10, 0, 0, 0});
        g.insert(g.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0});
    }
    g.push_back(0x3B);
    return g;
}

TEST(Gif, image_count_walks_the_blocks) {
    EXPECT_EQ(images::gif_image_count(tiny_gif(1)), 1u);
    EXPECT_EQ(images::gif_image_count(tiny_gif(3)), 3u);
    EXPECT_EQ(images::gif_image_count(std::vector<std::uint8_t>{'P', 'N', 'G'}), std::nullopt);
    auto broken = tiny_gif(2);
    // This overwrites the 0x21 that opens the first extension. The second image is still intact,
    // yet the result must be no count at all rather than a partial one.
    broken[19] = 0x99; // no block starts with that
    EXPECT_EQ(images::gif_image_count(broken), std::nullopt);
}

TEST(Gif, image_count_survives_random_truncated_and_mutated_input) {
    // The fixed seed repeats the same inputs on every run, so a failing round can be reproduced.
    std::mt19937 rng(43);
    const auto good = tiny_gif(4);
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::uint8_t> bytes = good;
        // The + 1 lets the length run from 0 up to the whole file, covering both empty and uncut
        // input.
        if (round % 3 == 0) bytes.resize(rng() % (good.size() + 1));
        if (round % 3 == 1) {
            for (int k = 0; k < 3; ++k) bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
        }
        if (round % 3 == 2) {
            bytes.assign(rng() % 64, 0);
            for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
            if (bytes.size() >= 3) bytes[0] = 'G', bytes[1] = 'I', bytes[2] = 'F';
        }
        auto n = images::gif_image_count(bytes);
        if (n) {
            // Either outcome is accepted for damaged input, but an image takes at least one byte,
            // so a count above the file size would be wrong.
            EXPECT_LE(*n, bytes.size());
        }
    }
}

} // namespace
