// The Draw pane driven through headless GUI frames on the offscreen GPU: a drag records a stroke
// whose pixels lie where it was recorded, the live stroke shows the chosen colour while the drag
// lasts, and a resized pane gets a texture of its new size with the strokes where they were.
#include <gtest/gtest.h>

#include "platform/gpu/testing/offscreen.h"
#include "platform/gui/testing.h"
#include "shapes/draw_tool/app.h"

namespace {

using namespace vector_draw::app;
using gpu::testing::offscreen;
using gpu::testing::Rgba;

constexpr Rgba paper{242, 242, 242, 255};

Rgba rgba(simple_color::Color c) { return {c.r, c.g, c.b, c.a}; }

gpu::testing::Pixels shown_pixels(const VectorDrawApp& app) {
    const VectorDrawApp::PaneImage shown = app.pane_image();
    EXPECT_NE(shown.texture, nullptr);
    if (shown.texture == nullptr) return {};
    gpu::testing::Pixels p = *gpu::testing::read_back(offscreen(), *shown.texture);
    if (shown.bottom_row_first) p.flip_rows();
    return p;
}

class Pane : public ::testing::Test {
  protected:
    void frame() {
        harness.frame([&](gui::Ui& ui) { Main(app).ui(ui); });
    }
    void move(float x, float y) {
        harness.pointer_move({x, y});
        frame();
    }
    // What the pane shows, rows top first.
    gpu::testing::Pixels pixels() { return shown_pixels(app); }
    Rgba at(const gpu::testing::Pixels& p, vector_draw::stroke::Point q) {
        return p.rgba(static_cast<std::uint32_t>(q.x), static_cast<std::uint32_t>(q.y));
    }

    gui::testing::Harness harness;
    VectorDrawApp app{offscreen().device, offscreen().queue, gpu::TextureFormat::Rgba8Unorm};
};

TEST_F(Pane, a_dragged_stroke_is_painted_where_it_was_recorded) {
    ASSERT_TRUE(app.canvas);
    move(100, 300);
    harness.key_tap(gui::Key::Num3);
    frame();
    harness.button_down();
    frame();
    for (float x = 120; x <= 400; x += 20) move(x, 300 + (x - 100) / 10);

    // Mid-drag: the live stroke in blue at full opacity.
    ASSERT_GE(app.session.live.size(), 2u);
    auto live = pixels();
    const auto middle = app.session.live[app.session.live.size() / 2].position;
    EXPECT_EQ(at(live, middle), rgba(PALETTE[2]));

    harness.button_up();
    frame();
    frame();
    ASSERT_EQ(app.session.strokes().size(), 1u);
    const FinishedStroke& stroke = *app.session.strokes()[0];
    EXPECT_EQ(stroke.color, PALETTE[2]);
    // Recorded in the pane's pixels: near where the pointer went, the pane starting near the top left.
    EXPECT_NEAR(stroke.points.front().x, 120, 25);
    EXPECT_NEAR(stroke.points.front().y, 302, 25);

    auto shown = pixels();
    EXPECT_EQ(shown.width, 800u);
    // Every kept point but the last, whose pixel lies past the stroke's flat end.
    for (std::size_t i = 0; i + 1 < stroke.points.size(); ++i)
        EXPECT_EQ(at(shown, stroke.points[i]), rgba(PALETTE[2])) << stroke.points[i].x << ", " << stroke.points[i].y;
    EXPECT_EQ(at(shown, {stroke.points.front().x, stroke.points.front().y + 30}), paper);
    EXPECT_EQ(app.outlines.size(), 1u);

    // A smaller pane: a new texture of its size, the stroke at the same pixels.
    harness.set_display_size({500, 400});
    frame();
    auto smaller = pixels();
    EXPECT_EQ(smaller.width, 500u);
    EXPECT_EQ(app.offscreen->size[0], 500u);
    EXPECT_EQ(at(smaller, stroke.points.front()), rgba(PALETTE[2]));

    // Cleared with C: back to paper, and the cached outline is dropped.
    harness.key_tap(gui::Key::C);
    frame();
    frame();
    EXPECT_TRUE(app.session.strokes().empty());
    EXPECT_EQ(at(pixels(), stroke.points.front()), paper);
    EXPECT_EQ(app.outlines.size(), 0u);
}

// Cached outlines, the strokes' own layer and reused frames change nothing that is drawn.
TEST_F(Pane, caches_paint_what_is_painted_afresh) {
    for (float y : {100.0f, 160.0f, 220.0f}) {
        app.session.start_stroke();
        for (float x = 50; x <= 350; x += 15) app.session.add_sample({x, y + x / 7});
        app.session.finish_stroke();
    }
    app.reuse_frames = false;
    ASSERT_TRUE(app.render({400, 300}, 1.0f));
    ASSERT_TRUE(app.render({400, 300}, 1.0f)); // from the outlines the first frame kept
    auto cached = pixels();
    app.cache_outlines = false;
    ASSERT_TRUE(app.render({400, 300}, 1.0f));
    EXPECT_EQ(pixels().bytes, cached.bytes);

    // Through the layer: the strokes painted once, copied, with a live stroke dragged over them.
    app.reuse_frames = true;
    app.cache_outlines = true;
    ASSERT_TRUE(app.render({400, 300}, 1.0f));
    EXPECT_EQ(pixels().bytes, cached.bytes);
    app.session.handle_keys(KeyPresses{.colors = {false, true, false, false}});
    app.session.start_stroke();
    for (float x = 40; x <= 300; x += 20) {
        app.session.add_sample({x, 250 - x / 2});
        ASSERT_TRUE(app.render({400, 300}, 1.0f));
    }
    const auto layered = pixels();
    app.reuse_frames = false;
    ASSERT_TRUE(app.render({400, 300}, 1.0f));
    EXPECT_EQ(layered.bytes, pixels().bytes);
    EXPECT_GT(layered.count(rgba(PALETTE[1])), 500u);
    app.session.finish_stroke();

    // A stroke finished over the layer is painted onto it alone, to the pixels of a whole repaint.
    app.reuse_frames = true;
    ASSERT_TRUE(app.render({400, 300}, 1.0f));
    app.session.handle_keys(KeyPresses{.colors = {false, false, true, false}});
    app.session.start_stroke();
    for (float x = 60; x <= 340; x += 20) app.session.add_sample({x, 40 + x / 3});
    app.session.finish_stroke();
    ASSERT_TRUE(app.render({400, 300}, 1.0f));
    EXPECT_LE(app.outlines.size(), 1u) << "only the new stroke was painted";
    EXPECT_TRUE(app.pane_image().bottom_row_first) << "the layer is shown as it is, not copied";
    const auto added = pixels();
    app.reuse_frames = false;
    ASSERT_TRUE(app.render({400, 300}, 1.0f));
    EXPECT_EQ(added.bytes, pixels().bytes);
    EXPECT_GT(added.count(rgba(PALETTE[2])), 300u);

    // A frame that would paint the same again paints nothing; a change paints at once.
    app.reuse_frames = true;
    ASSERT_TRUE(app.render({400, 300}, 1.0f));
    ASSERT_TRUE(gpu::testing::clear(offscreen(), *app.pane_image().texture, gpu::Color{1, 0, 0, 1}));
    ASSERT_TRUE(app.render({400, 300}, 1.0f));
    EXPECT_EQ(pixels().count({255, 0, 0, 255}), 400u * 300u) << "the unchanged frame was painted again";
    app.session.handle_keys(KeyPresses{.clear = true});
    ASSERT_TRUE(app.render({400, 300}, 1.0f));
    EXPECT_EQ(pixels().count(paper), 400u * 300u);
}

// More strokes than one frame paints come in over the next frames, to the pixels of a whole repaint.
TEST_F(Pane, a_large_drawing_is_painted_over_several_frames) {
    const std::size_t count = VectorDrawApp::strokes_per_frame * 2 + 7;
    // Apart from each other, as in the test above.
    for (std::size_t i = 0; i < count; ++i) {
        const float y = 8.0f + static_cast<float>(i % 19) * 20, x = 8.0f + static_cast<float>(i / 19) * 40;
        app.session.start_stroke();
        for (float d = 0; d <= 21; d += 7) app.session.add_sample({x + d, y + d / 7});
        app.session.finish_stroke();
    }
    ASSERT_EQ(app.session.strokes().size(), count);
    std::size_t frames = 0;
    std::vector<std::uint8_t> last;
    for (; frames < 10; ++frames) {
        ASSERT_TRUE(app.render({600, 400}, 1.0f));
        auto now = pixels().bytes;
        if (now == last) break;
        last = std::move(now);
    }
    EXPECT_EQ(frames, 3u) << "one frame for each part";
    app.reuse_frames = false;
    ASSERT_TRUE(app.render({600, 400}, 1.0f));
    EXPECT_EQ(pixels().bytes, last);
}

} // namespace
