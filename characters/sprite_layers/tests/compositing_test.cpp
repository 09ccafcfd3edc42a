/*
 * Checks how the images of the chosen variants are blended into one picture, which files are
 * skipped or refused, and when the cache decodes again. The tests write small files into a folder,
 * parse a definition from text and hand both to the compositor with a list of choices, one variant
 * index per layer. The result has two levels: an error when a file cannot be used, otherwise an
 * optional picture that is empty when nothing was drawn.
 */
#include <fstream>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "characters/sprite_layers/compositing.h"
#include "platform/images/images.h"
#include "platform/images/testing/hostile_files.h"

namespace {

using namespace mirrel;
using mirrel::compositing::composite;
namespace fs = std::filesystem;

struct Sprites : ::testing::Test {
    // One folder per test: the tests run as parallel processes, and each one empties its folder.
    fs::path dir = fs::path(::testing::TempDir()) /
                   (std::string("mirrel_compositing_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());

    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void png(const std::string& name, std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> rgba) {
        ASSERT_TRUE(images::write_rgba8(dir / name, w, h, rgba));
    }
    // A failed parse is recorded with EXPECT, since ASSERT cannot be used in a function that
    // returns a value; the test goes on with a definition without layers.
    static CharacterDefinition definition(std::string_view text) {
        auto d = CharacterDefinition::try_parse(text);
        EXPECT_TRUE(d);
        return d ? *d : CharacterDefinition{};
    }
};

TEST_F(Sprites, the_bottom_image_fixes_the_size_and_upper_ones_blend_over_it) {
    // 2 x 2 opaque blue below, a 1 x 1 half red over its corner, a 3 x 3 green edge case above.
    png("base.png", 2, 2, {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255});
    png("tint.png", 1, 1, {255, 0, 0, 128});
    std::vector<std::uint8_t> big(3 * 3 * 4, 0);
    // All nine pixels are green, but only pixel 1, the middle of the top row, is opaque. Over the
    // 2 x 2 base it lands at the top right; the third column and row fall outside.
    for (std::size_t i = 0; i < 9; ++i) big[i * 4 + 1] = 255, big[i * 4 + 3] = (i == 1 ? 255 : 0);
    png("big.png", 3, 3, big);
    const auto d = definition("base\n- b: base.png\ntint\n- t: tint.png\ntop\n- g: big.png\n");
    auto image = composite(d, dir, std::vector<std::size_t>{0, 0, 0});
    ASSERT_TRUE(image) << image.error().text;
    ASSERT_TRUE(*image);
    EXPECT_EQ((*image)->width, 2u);
    EXPECT_EQ((*image)->height, 2u);
    // Truncated, not rounded: blue is 255 * (1 - 128/255) = 126.99998 in f32.
    EXPECT_EQ((*image)->pixels, (std::vector<std::uint8_t>{128, 0, 126, 255, 0, 255, 0, 255,  // tint; big's opaque
                                                           0, 0, 255, 255, 0, 0, 255, 255})); // untouched
}

TEST_F(Sprites, partly_transparent_layers_blend_with_straight_alpha) {
    std::uint8_t dst[4] = {0, 0, 255, 128};
    const std::uint8_t src[4] = {255, 0, 0, 128};
    // The result is written into dst and truncated: alpha 0.752 * 255 = 191.75 gives 191, and blue
    // 0.332 * 255 = 84.8 gives 84.
    compositing::blend_over(src, dst);
    // alpha 0.502 + 0.502 - 0.252 = 0.752; red 0.502 / 0.752; blue 0.25 / 0.752.
    EXPECT_EQ(std::vector<std::uint8_t>(dst, dst + 4), (std::vector<std::uint8_t>{170, 0, 84, 191}));
    // Over an opaque pixel the alpha must come out as 255 for each partial source alpha; a float
    // sum that ends just below 1 would be truncated to 254.
    for (int a = 1; a < 255; ++a) {
        std::uint8_t opaque[4] = {10, 20, 30, 255};
        const std::uint8_t over[4] = {200, 100, 0, static_cast<std::uint8_t>(a)};
        compositing::blend_over(over, opaque);
        EXPECT_EQ(opaque[3], 255) << a;
    }
}

TEST_F(Sprites, wide_rows_blend_exactly_as_pixel_by_pixel) {
    // Runs of four transparent, four opaque and two mixed runs (each half agreeing), then a
    // left-over pixel.
    const std::vector<std::uint8_t> alpha{0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 128, 255, 255, 255, 0, 10, 77};
    const auto width = static_cast<std::uint32_t>(alpha.size());
    std::vector<std::uint8_t> below, above;
    for (std::uint32_t x = 0; x < width; ++x) {
        // The casts wrap at 256: at x = 16 the alpha is 304 - 256 = 48, so transparent, partial
        // and nearly opaque pixels lie under the runs above.
        below.insert(below.end(), {10, static_cast<std::uint8_t>(20 * x), 200, static_cast<std::uint8_t>(x * 19)});
        above.insert(above.end(), {250, 40, static_cast<std::uint8_t>(9 * x), alpha[x]});
    }
    png("below.png", width, 1, below);
    png("above.png", width, 1, above);
    auto image = composite(definition("a\n- v: below.png\nb\n- v: above.png\n"), dir,
                           std::vector<std::size_t>{0, 0});
    ASSERT_TRUE(image && *image);
    // The expected row starts as the bottom image and takes the upper one pixel by pixel, so a
    // difference points to how the compositor handles runs.
    std::vector<std::uint8_t> want = below;
    for (std::uint32_t x = 0; x < width; ++x) compositing::blend_over(&above[x * 4], &want[x * 4]);
    EXPECT_EQ((*image)->pixels, want);
}

TEST_F(Sprites, layers_without_a_usable_choice_or_file_contribute_nothing) {
    png("a.png", 2, 2, std::vector<std::uint8_t>(16, 255));
    const auto d = definition("one\n- none\n- a: a.png\ntwo\n- gone: missing.png\nthree\n- a: a.png\n");
    // The first layer chooses a variant without an image, the second a missing file, and the third
    // has no entry in the list. That is a success without a picture, not an error.
    auto nothing = composite(d, dir, std::vector<std::size_t>{0, 0});
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing);
    // Index 5 is past the two variants of the first layer, which is skipped like the missing file,
    // so the third layer's image gives the size.
    auto beyond = composite(d, dir, std::vector<std::size_t>{5, 0, 0});
    ASSERT_TRUE(beyond && *beyond);
    EXPECT_EQ((*beyond)->width, 2u);
}

TEST_F(Sprites, files_that_exist_but_do_not_decode_fail_the_composite) {
    std::ofstream(dir / "broken.png") << "not a png";
    std::ofstream(dir / "picture.psd") << "8BPS";
    // A plain blocking open of a FIFO waits for a writer, so the file type has to be known before
    // any read; otherwise this test would hang.
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    for (std::string_view file : {"broken.png", "picture.psd", "pipe.png"}) {
        const auto d = definition("x\n- v: " + std::string(file) + "\n");
        auto image = composite(d, dir, std::vector<std::size_t>{0});
        ASSERT_FALSE(image) << file;
        EXPECT_FALSE(image.error().text.empty());
    }
    const auto d = definition("x\n- v: pipe.png\n");
    EXPECT_EQ(composite(d, dir, std::vector<std::size_t>{0}).error().text, "not a regular file");
}

TEST_F(Sprites, tiny_files_asking_for_huge_pictures_are_refused_before_decoding) {
    using namespace images::testing;
    // At four bytes a pixel, 8000 x 8000 needs 256,000,000 bytes and 16384 x 16384 needs 1 GiB.
    // Either of the two wordings below counts as the refusal.
    std::ofstream(dir / "screen.gif", std::ios::binary) << as_text(gif_on_screen(16384, 16384));
    std::ofstream(dir / "fits.gif", std::ios::binary) << as_text(gif_on_screen(8000, 8000));
    std::ofstream(dir / "header.bmp", std::ios::binary) << as_text(bmp_header(8000, 8000));
    for (std::string_view file : {"screen.gif", "fits.gif", "header.bmp"}) {
        const auto d = definition("x\n- v: " + std::string(file) + "\n");
        auto image = composite(d, dir, std::vector<std::size_t>{0});
        ASSERT_FALSE(image) << file;
        EXPECT_TRUE(image.error().text.find("above the limit") != std::string::npos ||
                    image.error().text.find("too large for") != std::string::npos)
            << file << ": " << image.error().text;
    }
}

TEST_F(Sprites, the_cache_decodes_again_only_what_changed_on_disk) {
    png("a.png", 1, 1, {255, 0, 0, 255});
    png("b.png", 1, 1, {0, 255, 0, 255});
    const auto d = definition("one\n- a: a.png\n- b: b.png\n");
    compositing::ImageCache cache;
    auto pixel = [&](std::size_t choice, compositing::ImageCache& with) {
        auto image = composite(d, dir, std::vector<std::size_t>{choice}, &with);
        EXPECT_TRUE(image && *image);
        return (image && *image) ? (*image)->pixels : std::vector<std::uint8_t>{};
    };
    EXPECT_EQ(pixel(0, cache), (std::vector<std::uint8_t>{255, 0, 0, 255}));
    struct stat before {};
    ASSERT_EQ(::stat((dir / "a.png").c_str(), &before), 0);
    // Same size and modification time: the decoded picture is taken as it is.
    png("a.png", 1, 1, {0, 0, 255, 255});
    // Putting the old times back, with the size checked below, leaves the cache no sign of the new
    // pixels. The red answer therefore shows that the file was not decoded again.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "a.png").c_str(), times, 0), 0);
    ASSERT_EQ(fs::file_size(dir / "a.png"), static_cast<std::uintmax_t>(before.st_size));
    EXPECT_EQ(pixel(0, cache), (std::vector<std::uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(1, cache), (std::vector<std::uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(cache.size(), 2u); // the other choice stays decoded
    // A file touched since is read again.
    const timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec + 1, before.st_mtim.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "a.png").c_str(), later, 0), 0);
    EXPECT_EQ(pixel(0, cache), (std::vector<std::uint8_t>{0, 0, 255, 255}));
    // Over its cap the cache keeps only what the latest composite used.
    compositing::ImageCache small(4);
    // A decoded 1 x 1 RGBA picture takes 4 bytes, the whole cap, so adding b.png pushes a.png out.
    EXPECT_EQ(pixel(0, small), (std::vector<std::uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(1, small), (std::vector<std::uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(small.size(), 1u);
}

} // namespace
