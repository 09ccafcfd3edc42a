// The preview overlays offscreen: where the gizmo lands and what it draws, and the wind haze.
#include "particles/editor/axes.h"
#include "particles/editor/wind.h"

#include "platform/gpu/testing/offscreen.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace simple_particles_editor;
using gpu::testing::offscreen;
using gpu::testing::Rgba;

// Byte image of the gizmo's uniform block: 64 bytes of matrix, 8 of viewport, 4 of thickness and 4
// of padding.
struct AxisUniform {
    std::array<float, 16> view_projection;
    std::array<float, 2> viewport;
    float thickness;
    float padding;
};
// The struct is uploaded as raw bytes, so a change of its layout has to stop the build here.
static_assert(sizeof(AxisUniform) == 80);

// The square keeps 14 pixels from the right and top edges: 200 - 110 - 14 = 76. When the height
// leaves less than 14, y shrinks to what is left, as 120 - 110 = 10 in the second case.
TEST(AxisGizmo, viewport_rule) {
    using axes::gizmo_viewport;
    EXPECT_EQ(gizmo_viewport(200, 150), (axes::Viewport{76, 14, 110, 110}));
    EXPECT_EQ(gizmo_viewport(130, 120), (axes::Viewport{6, 10, 110, 110}));
    EXPECT_EQ(gizmo_viewport(800, 600), (axes::Viewport{676, 14, 110, 110}));
    // Under 110 pixels the square is cut to the target.
    EXPECT_EQ(gizmo_viewport(100, 60), (axes::Viewport{0, 0, 100, 60}));
    EXPECT_EQ(gizmo_viewport(1, 1), (axes::Viewport{0, 0, 1, 1}));
}

// Renders the gizmo alone on a cleared w x h target and returns the pixels. The uniforms are
// fixed, so the target's size is the one thing that varies between calls.
gpu::testing::Pixels draw_axes(const axes::AxisRenderer& axes, std::uint32_t w, std::uint32_t h) {
    const auto& g = offscreen();
    // With the identity matrix x points right, y up and z straight into the view, which makes the
    // expected pixels easy to work out.
    AxisUniform u{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {110, 110}, 4, 0};
    EXPECT_TRUE(g.queue.write_buffer(axes.uniform_buffer, 0, gpu::bytes_of(std::array{u})));
    auto target = gpu::testing::make_target(g.device, w, h);
    EXPECT_TRUE(target);
    auto encoder = g.device.create_command_encoder();
    auto pass = encoder.begin_render_pass({.color_attachments = {{target->create_view(), gpu::LoadClear{}}}});
    axes.draw(pass, static_cast<float>(w), static_cast<float>(h));
    pass.end();
    auto submitted = gpu::testing::submit(g.queue, encoder);
    EXPECT_TRUE(submitted) << submitted.error().message;
    return *gpu::testing::read_back(g, *target);
}

TEST(AxisGizmo, lines_are_drawn_inside_the_square_only) {
    const auto& g = offscreen();
    auto axes = axes::AxisRenderer::create(g.device, gpu::TextureFormat::Rgba8Unorm);
    ASSERT_TRUE(axes) << axes.error().message;
    auto pixels = draw_axes(*axes, 200, 150);
    // The square spans x 76..186 and y 14..124; its centre is (131, 69), clip-space y up.
    EXPECT_TRUE(gpu::testing::near(pixels.rgba(160, 69), Rgba{230, 51, 51, 255}, 1));
    // 29 pixels above the centre, since pixel rows count downwards while clip-space y points up.
    EXPECT_TRUE(gpu::testing::near(pixels.rgba(131, 40), Rgba{77, 217, 77, 255}, 1));
    EXPECT_EQ(pixels.rgba(131, 100), (Rgba{0, 0, 0, 255})); // no line points down
    EXPECT_EQ(pixels.rgba(100, 69), (Rgba{0, 0, 0, 255}));  // nor left
    // Looking straight down z, its line has no length and covers nothing: only red and green.
    std::size_t lit = 0;
    for (std::uint32_t y = 0; y < 150; ++y) {
        for (std::uint32_t x = 0; x < 200; ++x) {
            Rgba p = pixels.rgba(x, y);
            if (p == Rgba{0, 0, 0, 255}) continue;
            ++lit;
            // The upper bounds are exclusive: 76 + 110 = 186 and 14 + 110 = 124.
            EXPECT_TRUE(x >= 76 && x < 186 && y >= 14 && y < 124) << x << "," << y;
            EXPECT_LT(p[2], 100) << x << "," << y;
        }
    }
    // Without a lower bound an empty picture would pass the loop above.
    EXPECT_GT(lit, 300u);
    // A target smaller than the square still draws, cut to the target.
    auto small = draw_axes(*axes, 100, 60);
    EXPECT_GT(small.count({230, 51, 51, 255}, 1), 0u);
}

TEST(WindHaze, strength_sets_opacity_and_offset_moves_the_pattern) {
    const auto& g = offscreen();
    auto wind = wind::WindRenderer::create(g.device, gpu::TextureFormat::Rgba8Unorm);
    ASSERT_TRUE(wind) << wind.error().message;
    // Each call clears a fresh target, so no haze carries over from one render to the next.
    auto haze = [&](float x_offset, float strength) {
        // Slot 0 holds the x offset and slot 4 the strength; the other values stay the same in all
        // renders.
        std::array<float, 8> u{x_offset, 0, 1, 1, strength, 0, 0, 0};
        EXPECT_TRUE(g.queue.write_buffer(wind->uniform_buffer, 0, gpu::bytes_of(u)));
        auto target = gpu::testing::make_target(g.device, 32, 32);
        auto encoder = g.device.create_command_encoder();
        auto pass = encoder.begin_render_pass(
            {.color_attachments = {{target->create_view(), gpu::LoadClear{{0, 0, 0.5, 1}}}}});
        pass.set_pipeline(wind->pipeline);
        pass.set_bind_group(0, wind->bind_group);
        pass.draw(3);
        pass.end();
        EXPECT_TRUE(gpu::testing::submit(g.queue, encoder));
        return *gpu::testing::read_back(g, *target);
    };
    auto none = haze(0, 0);
    // The clear colour's blue of 0.5 is 127.5 as a byte, hence 128 with a tolerance of 1. At
    // strength 0 all 1024 pixels must keep it.
    EXPECT_EQ(none.count({0, 0, 128, 255}, 1), 32u * 32u);
    auto strong = haze(0, 1);
    auto moved = haze(0.37f, 1);
    // Fewer than 100 of 1024 pixels may still show the background, so the haze has to cover over
    // nine tenths of the target.
    EXPECT_LT(strong.count({0, 0, 128, 255}, 1), 100u);
    EXPECT_NE(strong.bytes, moved.bytes);
    // Rendering the first setting again gives the same bytes, which shows that the difference
    // above comes from the offset and not from chance or time.
    EXPECT_EQ(haze(0, 1).bytes, strong.bytes);
}

} // namespace
