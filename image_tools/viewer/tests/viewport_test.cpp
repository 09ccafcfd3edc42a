// The viewport on the offscreen GPU: a small picture turned and mirrored lands where the view
// shows it, a view with no width still gets a one-pixel target, and a file decodes on a worker and
// goes up in bands while the frames go on.
#include "image_tools/viewer/viewport.h"

#include "canvas2d/gpu_renderer.h"

#include "platform/gpu/testing/offscreen.h"
#include "platform/images/codecs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using gpu::testing::offscreen;

void write_png(const fs::path& file, const images::Decoded& picture) {
    const auto bytes = *images::encode(images::Codec::Png, picture);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Frames go on until the open in flight is done (decoded on its worker and uploaded); the count of
// frames it took.
int render_until_opened(viewer::editor::Editor& editor, std::uint32_t width, std::uint32_t height) {
    int frames = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        editor.viewport->render(editor, width, height);
        ++frames;
        if (editor.opening) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (editor.opening && std::chrono::steady_clock::now() < end);
    return frames;
}

class ViewportTest : public ::testing::Test {
  protected:
    // A one-pixel-wide picture of three rows opened in a square view, one row (one band) uploaded
    // a frame; the count of frames until it showed.
    int open_in_bands(viewer::editor::Editor& editor, const std::vector<std::uint8_t>& rows, std::uint32_t side) {
        const fs::path file = dir / "rows.png";
        write_png(file, {1, 3, images::PixelType::Rgb8, rows});
        EXPECT_TRUE(editor.attach_canvas(offscreen().device, offscreen().queue, gpu::TextureFormat::Rgba8Unorm));
        editor.viewport->upload_bytes_per_frame = 4;
        editor.open(file);
        editor.view_size = {float(side), float(side)};
        return render_until_opened(editor, side, side);
    }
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
    write_png(file, picture);

    viewer::editor::Editor editor;
    ASSERT_TRUE(editor.attach_canvas(offscreen().device, offscreen().queue, gpu::TextureFormat::Rgba8Unorm));
    editor.open(file);
    editor.view_size = {100, 100};
    editor.mirror();
    editor.rotate();
    render_until_opened(editor, 100, 100);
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
    render_until_opened(editor, 20, 20);
    editor.check_disk();
    render_until_opened(editor, 20, 20);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Failed to load image " + file.string() + ": ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_FALSE(editor.loaded);
}

TEST_F(ViewportTest, a_slow_decode_holds_no_frame_and_a_file_opened_meanwhile_wins) {
    const fs::path red = dir / "red.png", blue = dir / "blue.png";
    write_png(red, {1, 1, images::PixelType::Rgb8, {255, 0, 0}});
    write_png(blue, {1, 1, images::PixelType::Rgb8, {0, 0, 255}});
    viewer::editor::Editor editor;
    ASSERT_TRUE(editor.attach_canvas(offscreen().device, offscreen().queue, gpu::TextureFormat::Rgba8Unorm));
    // Every decode waits until the test lets it go; the red one is let go only after blue's is done.
    std::promise<void> release_red, release_blue;
    std::shared_future<void> red_gate = release_red.get_future().share(), blue_gate = release_blue.get_future().share();
    editor.read_raster = [=](const std::string& path, images::ReadLimits limits) {
        (path == red.string() ? red_gate : blue_gate).wait();
        return viewer::editor::read_frames(path, limits);
    };
    editor.open(red);
    editor.view_size = {20, 20};
    editor.viewport->render(editor, 20, 20); // returns although the decode has not finished
    EXPECT_EQ(editor.opening, red.string());
    EXPECT_FALSE(editor.loaded);

    editor.open(blue);
    editor.viewport->render(editor, 20, 20);
    EXPECT_EQ(editor.opening, blue.string());
    release_blue.set_value();
    render_until_opened(editor, 20, 20);
    ASSERT_TRUE(editor.loaded);
    release_red.set_value();
    for (int i = 0; i < 20; ++i) {
        editor.viewport->render(editor, 20, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(editor.opening);
    auto pixels = gpu::testing::read_back(offscreen(), editor.viewport->offscreen()->texture);
    ASSERT_TRUE(pixels.has_value());
    EXPECT_TRUE(gpu::testing::near(pixels->rgba(10, 10), {0, 0, 255, 255}, 40));
}

TEST_F(ViewportTest, a_picture_larger_than_a_frames_upload_goes_up_in_bands) {
    // Red, green and blue rows.
    viewer::editor::Editor editor;
    EXPECT_GE(open_in_bands(editor, {255, 0, 0, 0, 255, 0, 0, 0, 255}, 90), 3);
    ASSERT_TRUE(editor.loaded);
    ASSERT_EQ(editor.image_size, (std::array<float, 2>{1, 3}));
    auto pixels = gpu::testing::read_back(offscreen(), editor.viewport->offscreen()->texture);
    ASSERT_TRUE(pixels.has_value());
    EXPECT_TRUE(gpu::testing::near(pixels->rgba(45, 10), {255, 0, 0, 255}, 40));
    EXPECT_TRUE(gpu::testing::near(pixels->rgba(45, 45), {0, 255, 0, 255}, 40));
    EXPECT_TRUE(gpu::testing::near(pixels->rgba(45, 80), {0, 0, 255, 255}, 40));

    // Turned clockwise, the top band goes to the right.
    editor.rotate();
    editor.viewport->render(editor, 90, 90);
    pixels = gpu::testing::read_back(offscreen(), editor.viewport->offscreen()->texture);
    ASSERT_TRUE(pixels.has_value());
    EXPECT_TRUE(gpu::testing::near(pixels->rgba(15, 45), {0, 0, 255, 255}, 40));
    EXPECT_TRUE(gpu::testing::near(pixels->rgba(45, 45), {0, 255, 0, 255}, 40));
    EXPECT_TRUE(gpu::testing::near(pixels->rgba(75, 45), {255, 0, 0, 255}, 40));
}

// A 16-pixel icon at its own size in views of odd and even sizes lands on whole pixels: each of its
// pixels is one of the view's, its edges crisp.
TEST_F(ViewportTest, a_picture_at_its_own_size_lands_on_whole_pixels) {
    const fs::path file = dir / "icon.svg";
    std::ofstream(file) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">)"
                           R"(<rect width="16" height="16" fill="#ff0000"/><rect x="4" y="4" width="1" height="8" fill="#0000ff"/></svg>)";
    for (const std::uint32_t side : {101u, 100u, 75u}) {
        viewer::editor::Editor editor;
        ASSERT_TRUE(editor.attach_canvas(offscreen().device, offscreen().queue, gpu::TextureFormat::Rgba8Unorm));
        editor.open(file);
        editor.view_size = {float(side), float(side)};
        render_until_opened(editor, side, side);
        ASSERT_TRUE(editor.loaded);
        editor.actual_size();
        editor.viewport->render(editor, side, side);
        auto pixels = gpu::testing::read_back(offscreen(), editor.viewport->offscreen()->texture);
        ASSERT_TRUE(pixels.has_value());
        // The icon's rows and columns: those with a red pixel at full strength.
        std::uint32_t left = side, right = 0, top = side, bottom = 0, partial = 0;
        for (std::uint32_t y = 0; y < side; ++y)
            for (std::uint32_t x = 0; x < side; ++x) {
                const auto p = pixels->rgba(x, y);
                if (p[0] > 250 && p[1] < 5 && p[2] < 5) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                } else if (p[0] > 60 && p[0] < 200 && p[1] < 60) {
                    ++partial; // red blended with what lies beside it: an edge across a pixel
                }
            }
        EXPECT_EQ(right - left + 1, 16u) << side;
        EXPECT_EQ(bottom - top + 1, 16u) << side;
        EXPECT_EQ(partial, 0u) << side;
        EXPECT_TRUE(gpu::testing::near(pixels->rgba(left + 4, top + 4), {0, 0, 255, 255}, 2)) << side;
        EXPECT_TRUE(gpu::testing::near(pixels->rgba(left + 4, top + 11), {0, 0, 255, 255}, 2)) << side;
        EXPECT_TRUE(gpu::testing::near(pixels->rgba(left + 5, top + 8), {255, 0, 0, 255}, 2)) << side;
    }
}

// The shadow, black frame and ground round a picture, drawn as rings, give the pixels of the three
// whole rectangles they stand for: at whole and fractional sizes, zoomed and panned.
TEST_F(ViewportTest, the_frame_round_a_picture_is_drawn_as_its_three_rectangles) {
    const fs::path file = dir / "empty.svg";
    std::ofstream(file) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="37" height="23"/>)";
    const struct {
        std::uint32_t width, height;
        float zoom;
        std::array<float, 2> pan;
    } views[] = {{203, 150, 0.5f, {0, 0}},  {120, 97, 0.73f, {0, 0}}, {160, 160, 0.29f, {3, 0}},
                 {90, 70, 0.83f, {5.3f, -7.9f}}, {100, 100, 0.09f, {0, 0}}, {64, 64, 2, {0, 0}}};
    for (const auto& v : views) {
        viewer::editor::Editor editor;
        ASSERT_TRUE(editor.attach_canvas(offscreen().device, offscreen().queue, gpu::TextureFormat::Rgba8Unorm));
        editor.open(file);
        editor.view_size = {float(v.width), float(v.height)};
        render_until_opened(editor, v.width, v.height);
        ASSERT_TRUE(editor.loaded);
        editor.zoom = v.zoom; // of the fitted size
        editor.pan = v.pan;
        editor.viewport->render(editor, v.width, v.height);
        const auto shown = gpu::testing::read_back(offscreen(), editor.viewport->offscreen()->texture);
        ASSERT_TRUE(shown.has_value());
        const auto box = editor.shown_box();
        ASSERT_TRUE(box.has_value());

        auto canvas = *vexel_g::Canvas::create(
            std::make_unique<vexel_g::renderer::GpuRenderer>(offscreen().device, offscreen().queue));
        auto target = *gpu::testing::make_target(offscreen().device, v.width, v.height);
        canvas.set_size(v.width, v.height, 1.0f);
        const vexel_g::Color ground{224 / 255.0f, 224 / 255.0f, 224 / 255.0f, 1};
        canvas.clear_rect({0, 0}, {float(v.width), float(v.height)}, ground);
        // The box's top left on a whole pixel, as the view places it.
        const float x = std::round(float(v.width) / 2 + box->top_left[0]);
        const float y = std::round(float(v.height) / 2 + box->top_left[1]);
        const auto [w, h] = box->size;
        const vexel_g::paint::BoxGradient shadow{vexel_g::TwoStop{{0, 0, 0, 200 / 255.0f}, {0, 0, 0, 0}},
                                                 x - 2, y - 2, w + 4, h + 4, 0, 10};
        canvas.fill_path(vexel_g::Path::rect(x - 20, y - 20, w + 40, h + 40), vexel_g::Paint::with_flavor(shadow));
        canvas.fill_path(vexel_g::Path::rect(x - 2, y - 2, w + 4, h + 4), vexel_g::Paint::color({0, 0, 0, 1}));
        canvas.fill_path(vexel_g::Path::rect(x, y, w, h), vexel_g::Paint::color(ground));
        auto buffer = canvas.flush_to_output(target);
        ASSERT_TRUE(buffer && offscreen().queue.submit(*buffer));
        const auto want = gpu::testing::read_back(offscreen(), target);
        ASSERT_TRUE(want.has_value());
        int differing = 0;
        for (std::uint32_t py = 0; py < v.height; ++py)
            for (std::uint32_t px = 0; px < v.width; ++px)
                if (!gpu::testing::near(shown->rgba(px, py), want->rgba(px, py), 1)) ++differing;
        EXPECT_EQ(differing, 0) << v.width << " x " << v.height << ", box " << w << " x " << h;
    }
}

TEST_F(ViewportTest, bands_meeting_inside_a_pixel_leave_no_seam) {
    // One red picture in three bands whose edges fall at a third and two thirds of a pixel.
    viewer::editor::Editor editor;
    open_in_bands(editor, {255, 0, 0, 255, 0, 0, 255, 0, 0}, 100);
    ASSERT_TRUE(editor.loaded);
    auto pixels = gpu::testing::read_back(offscreen(), editor.viewport->offscreen()->texture);
    ASSERT_TRUE(pixels.has_value());
    for (std::uint32_t y : {32u, 33u, 34u, 65u, 66u, 67u})
        EXPECT_TRUE(gpu::testing::near(pixels->rgba(50, y), {255, 0, 0, 255}, 8)) << y;
}

} // namespace
