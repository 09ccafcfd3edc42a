// Writing and reading 8-bit RGBA images by extension.
#include "platform/images/images.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class ImagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "images_test_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// Red, green / blue, half-transparent white.
const std::vector<std::uint8_t> two_by_two = {255, 0, 0,   255, 0,   255, 0,   255,
                                              0,   0, 255, 255, 255, 255, 255, 128};

TEST_F(ImagesTest, two_by_two_round_trips_in_every_format) {
    struct Case {
        const char* name;
        int tolerance; // JPEG is lossy
        bool keeps_alpha;
        images::Effort effort = images::Effort::Small;
    };
    for (const Case c : {Case{"a.png", 0, true}, Case{"a.PNG", 0, true}, Case{"a.tga", 0, true},
                         Case{"a.bmp", 0, true}, Case{"a.jpg", 12, false}, Case{"a.jpeg", 12, false},
                         Case{"quick.png", 0, true, images::Effort::Quick},
                         Case{"quick.jpg", 12, false, images::Effort::Quick}}) {
        const fs::path path = dir / c.name;
        ASSERT_TRUE(images::write_rgba8(path, 2, 2, two_by_two, c.effort).has_value()) << c.name;
        auto image = images::read_image(path);
        ASSERT_TRUE(image.has_value()) << c.name << ": " << image.error();
        ASSERT_EQ(image->width, 2u);
        ASSERT_EQ(image->height, 2u);
        ASSERT_EQ(image->rgba.size(), 16u);
        for (std::size_t i = 0; i < 16; ++i) {
            const bool alpha = i % 4 == 3;
            const int want = alpha && !c.keeps_alpha ? 255 : two_by_two[i];
            EXPECT_NEAR(image->rgba[i], want, c.tolerance) << c.name << " byte " << i;
        }
    }
}

TEST_F(ImagesTest, unknown_or_missing_extension_is_an_error_text) {
    auto unknown = images::write_rgba8(dir / "shot.xyz", 2, 2, two_by_two);
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error(), "no image format for the extension \"xyz\"");
    EXPECT_FALSE(fs::exists(dir / "shot.xyz"));
    EXPECT_FALSE(images::write_rgba8(dir / "shot", 2, 2, two_by_two).has_value());
    auto unwritable = images::write_rgba8(dir / "missing" / "shot.png", 2, 2, two_by_two);
    ASSERT_FALSE(unwritable.has_value());
    EXPECT_EQ(unwritable.error(), "No such file or directory");
    for (auto effort : {images::Effort::Small, images::Effort::Quick}) {
        EXPECT_FALSE(images::write_rgba8(dir / "short.png", 2, 2, std::span(two_by_two).first(12), effort));
        EXPECT_FALSE(images::write_rgba8(dir / "empty.png", 0, 0, {}, effort));
    }
}

TEST_F(ImagesTest, reading_refuses_images_above_the_pixel_cap_and_garbage) {
    const fs::path path = dir / "big.png";
    const std::vector<std::uint8_t> pixels(64 * 64 * 4, 7);
    ASSERT_TRUE(images::write_rgba8(path, 64, 64, pixels).has_value());
    EXPECT_TRUE(images::read_image(path, {.max_pixels = 64 * 64}).has_value());
    auto refused = images::read_image(path, {.max_pixels = 64 * 64 - 1});
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().find("above the limit"), std::string::npos);

    auto encoded = images::encode_rgba8(images::ImageFormat::Png, 64, 64, pixels);
    ASSERT_TRUE(encoded.has_value());
    for (std::size_t cut : {std::size_t{0}, std::size_t{8}, std::size_t{40}, encoded->size() / 2})
        EXPECT_FALSE(images::decode_image(std::span(*encoded).first(cut)).has_value()) << cut;
    EXPECT_FALSE(images::read_image(dir / "none.png").has_value());
}

} // namespace
