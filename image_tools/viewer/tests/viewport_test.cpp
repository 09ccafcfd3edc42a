// The viewport on the offscreen GPU: a small picture turned and mirrored lands where the view
// shows it, and a view with no width still gets a one-pixel target.
#include "image_tools/viewer/viewport.h"

#include "platform/gpu/testing/offscreen.h"
#include "platform/images/codecs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using gpu::testing::offscreen;

class ViewportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "viewer_view_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(ViewportTest, a_mirrored_turned_picture_lands_as_shown) {
    // Red left, blue right.
    const images::Decoded picture{2, 1, images::PixelType::Rgb8, {255, 0, 0, 0, 0, 255}};
    const fs::path file = dir / "p.png";
    const auto bytes = *images::encode(images::Codec::Png, picture);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    viewer::editor::Editor editor;
    ASSERT_TRUE(editor.attach_canvas(offscreen().device, offscreen().queue, gpu::TextureFormat::Rgba8Unorm));
    editor.open(file);
    editor.view_size = {100, 100};
    editor.mirror();
    editor.rotate();
    editor.viewport->render(editor, 100, 100);
    ASSERT_TRUE(editor.loaded);
    ASSERT_TRUE(editor.viewport->offscreen().has_value());
    auto pixels = gpu::testing::read_back(offscreen(), editor.viewport->offscreen()->texture);
    ASSERT_TRUE(pixels.has_value());
    // Mirrored: blue left, red right; turned clockwise: blue on top, red below, in a 50 × 100 box.
    EXPECT_TRUE(gpu::testing::near(pixels->rgba(50, 20), {0, 0, 255, 255}, 40));
    EXPECT_TRUE(gpu::testing::near(pixels->rgba(50, 80), {255, 0, 0, 255}, 40));
    EXPECT_TRUE(gpu::testing::near(pixels->rgba(5, 50), {224, 224, 224, 255}, 30)); // beside the shadow
    EXPECT_LT(pixels->rgba(23, 50)[0], 100); // the frame, two pixels wide with anti-aliased edges

    editor.viewport->render(editor, 0, 10);
    EXPECT_EQ(editor.viewport->offscreen()->size, (std::array<std::uint32_t, 2>{1, 10}));
}

TEST_F(ViewportTest, an_undecodable_file_prints_one_line_and_is_not_decoded_again) {
    const fs::path file = dir / "bad.png";
    std::ofstream(file) << "not a picture";
    viewer::editor::Editor editor;
    ASSERT_TRUE(editor.attach_canvas(offscreen().device, offscreen().queue, gpu::TextureFormat::Rgba8Unorm));
    editor.open(file);
    editor.view_size = {20, 20};
    testing::internal::CaptureStderr();
    editor.viewport->render(editor, 20, 20);
    editor.check_modification(0.5f);
    editor.viewport->render(editor, 20, 20);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Failed to load image " + file.string() + ": ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_FALSE(editor.loaded);
}

} // namespace
