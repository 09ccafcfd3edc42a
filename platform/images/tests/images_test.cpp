// Writing and reading 8-bit RGBA images by extension.
#include "platform/images/images.h"
#include "platform/images/testing/hostile_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Each test gets its own new directory, so files left by one cannot satisfy or upset another.
// TearDown also runs after a failed ASSERT in the test body, because that only returns from the
// body.
class ImagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "images_test_XXXXXX").string();
        // mkdtemp replaces the six X characters in place, which is why it gets the string's
        // writable buffer and why dir is taken from pattern afterwards.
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
        // The default lets the plain cases leave effort out; the two "quick" entries repeat PNG
        // and JPEG with the other setting.
        images::Effort effort = images::Effort::Small;
    };
    for (const Case c : {Case{"a.png", 0, true}, Case{"a.PNG", 0, true}, Case{"a.tga", 0, true},
                         Case{"a.bmp", 0, true}, Case{"a.jpg", 12, false}, Case{"a.jpeg", 12, false},
                         Case{"quick.png", 0, true, images::Effort::Quick},
                         Case{"quick.jpg", 12, false, images::Effort::Quick}}) {
        const fs::path path = dir / c.name;
        ASSERT_TRUE(images::write_rgba8(path, 2, 2, two_by_two, c.effort).has_value()) << c.name;
        auto image = images::read_image(path);
        // gtest evaluates the streamed text only when the assertion fails, so error() is not
        // called on a result that holds an image.
        ASSERT_TRUE(image.has_value()) << c.name << ": " << image.error();
        ASSERT_EQ(image->width, 2u);
        ASSERT_EQ(image->height, 2u);
        ASSERT_EQ(image->rgba.size(), 16u);
        for (std::size_t i = 0; i < 16; ++i) {
            const bool alpha = i % 4 == 3;
            // JPEG has no alpha channel, so its alpha is expected to be 255 throughout. For byte
            // 15, stored as 128, the PNG case wants 128 and the JPEG case 255.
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
    // The extension is valid here, but the parent directory does not exist. The writer must not
    // create it, and passes on the system's message.
    auto unwritable = images::write_rgba8(dir / "missing" / "shot.png", 2, 2, two_by_two);
    ASSERT_FALSE(unwritable.has_value());
    EXPECT_EQ(unwritable.error(), "No such file or directory");
    // Both efforts must reject bad sizes: 12 bytes where 2 x 2 needs 16, and an image of no
    // pixels.
    for (auto effort : {images::Effort::Small, images::Effort::Quick}) {
        EXPECT_FALSE(images::write_rgba8(dir / "short.png", 2, 2, std::span(two_by_two).first(12), effort));
        EXPECT_FALSE(images::write_rgba8(dir / "empty.png", 0, 0, {}, effort));
    }
}

TEST_F(ImagesTest, reading_refuses_images_above_the_pixel_cap_and_garbage) {
    const fs::path path = dir / "big.png";
    const std::vector<std::uint8_t> pixels(64 * 64 * 4, 7);
    ASSERT_TRUE(images::write_rgba8(path, 64, 64, pixels).has_value());
    // The cap is inclusive: 4096 pixels pass a limit of 4096 and are refused at 4095.
    EXPECT_TRUE(images::read_image(path, {.max_pixels = 64 * 64}).has_value());
    auto refused = images::read_image(path, {.max_pixels = 64 * 64 - 1});
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().find("above the limit"), std::string::npos);

    auto encoded = images::encode_rgba8(images::ImageFormat::Png, 64, 64, pixels);
    ASSERT_TRUE(encoded.has_value());
    // The cuts leave nothing, only the 8-byte PNG signature, a piece ending shortly after the 33
    // bytes of signature and IHDR chunk, and half the file. A partly read picture must count as an
    // error.
    for (std::size_t cut : {std::size_t{0}, std::size_t{8}, std::size_t{40}, encoded->size() / 2})
        EXPECT_FALSE(images::decode_image(std::span(*encoded).first(cut)).has_value()) << cut;
    EXPECT_FALSE(images::read_image(dir / "none.png").has_value());
}

TEST(ImagesBudget, tiny_files_asking_for_huge_pictures_are_refused_before_decoding) {
    using namespace images::testing;
    // 1 << 26 is 67108864 pixels, or 8192 x 8192. The cases below rely on these defaults, because
    // decode_image is called without limits.
    EXPECT_EQ(images::ReadLimits{}.max_pixels, std::uint64_t{1} << 26);
    EXPECT_EQ(images::ReadLimits{}.max_side, 16384u);
    // 8000 x 8000 is 64 million pixels, just under the cap, so the pixel limit alone would let
    // this header through. Width and height are little-endian 16-bit values at offsets 12 and 14.
    std::vector<std::uint8_t> tga(18, 0); // uncompressed true colour, 8000 x 8000 at 32 bits
    tga[2] = 2;
    put_le(tga, 12, 8000, 2);
    put_le(tga, 14, 8000, 2);
    tga[16] = 32;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* error;
    };
    // The expected texts tell three checks apart. 16000 x 16000 is 256 million pixels and breaks
    // the cap; 20000 x 1 is few pixels but breaks the side limit; 4000 x 4000 meets both limits
    // and is refused because so few bytes cannot hold it.
    const Case cases[] = {
        {"177-byte BMP of 16000 x 16000", bmp_header(16000, 16000), "above the limit of 67108864 pixels"},
        {"177-byte BMP of 4000 x 4000", bmp_header(4000, 4000), "too large for a file of 177 bytes"},
        {"BMP wider than a texture", bmp_header(20000, 1), "wider or higher than 16384"},
        {"35-byte GIF on a 16384 x 16384 screen", gif_on_screen(16384, 16384), "above the limit"},
        {"35-byte GIF on a 8000 x 8000 screen", gif_on_screen(8000, 8000), "too large for the data"},
        {"59-byte PNG of 8000 x 8000", png_header(8000, 8000), "too large for a file of 59 bytes"},
        {"18-byte TGA of 8000 x 8000", tga, "too large for a file of 18 bytes"},
    };
    for (const Case& c : cases) {
        auto decoded = images::decode_image(c.bytes);
        ASSERT_FALSE(decoded.has_value()) << c.name;
        // Only a part of the message is matched, so its other wording may change, but the refusal
        // must come from the intended check.
        EXPECT_NE(decoded.error().find(c.error), std::string::npos) << c.name << ": " << decoded.error();
    }
    // What the bytes can hold still opens, through the shared decoder.
    auto small = images::decode_image(gif_on_screen(64, 64));
    // The same helper built the refused 8000 x 8000 GIF, so this shows that the size check depends
    // on the claimed dimensions and does not reject such small files outright.
    ASSERT_TRUE(small.has_value()) << small.error();
    EXPECT_EQ(small->width, 64u);
    EXPECT_EQ(small->rgba.size(), 64u * 64 * 4);
}

} // namespace
