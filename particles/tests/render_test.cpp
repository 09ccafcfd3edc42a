// The particle renderer offscreen: known particles drawn and read back (blends, sheet frames, the
// fall-back texture, first instances), and the instance buffer's growth.
#include "particles/render.h"

#include "platform/gpu/testing/offscreen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using namespace simple_particles;
using gpu::testing::offscreen;
using gpu::testing::Rgba;

// Draws small particle lists into 16 x 16 offscreen targets and checks the pixels read back,
// together with the batches and instances built for them. The fixture creates a renderer for each
// test, and its render helper runs a frame in the order the renderer needs: camera, prepare, draw
// inside a pass, submit, read back. With the identity camera below, positions are clip
// coordinates, so a particle of size 2 at the origin covers the whole target. The instance filling
// is also tested by itself, without a renderer.
constexpr matrix4::Columns identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

effect::ParticleRender particle(float x, float y, float size, effect::Rgba colour, float life = 0) {
    // The depth of 0.5 matters to the depth test, which puts a scene on either side of it.
    // Rotation stays 0 so that particle edges line up with the pixel grid.
    return {colour, {x, y, 0.5f}, size, 0, life};
}

effect::EffectDraw draw_of(std::string texture, std::vector<effect::ParticleRender> particles,
                           effect::BlendMode blend = effect::BlendMode::Alpha,
                           std::array<std::uint32_t, 2> sheet = {1, 1}) {
    return {std::move(texture), std::move(particles), sheet, blend};
}

// A 16 x 16 texture of 4 x 4 cells; cell n has red 16 n + 8 and green 255 - 16 n.
std::vector<std::uint8_t> numbered_cells() {
    std::vector<std::uint8_t> rgba(16 * 16 * 4);
    for (std::uint32_t y = 0; y < 16; ++y) {
        for (std::uint32_t x = 0; x < 16; ++x) {
            // Cells count row by row from the top left. Pixel x 5, y 9 lies in column 1 of row 2,
            // so n is 9, with red 152 and green 111.
            std::uint32_t n = (y / 4) * 4 + x / 4;
            std::uint8_t* p = &rgba[(y * 16 + x) * 4];
            // With n at most 15, red reaches 248 and green falls to 15, so neither cast wraps.
            p[0] = static_cast<std::uint8_t>(16 * n + 8);
            p[1] = static_cast<std::uint8_t>(255 - 16 * n);
            p[2] = 0;
            p[3] = 255;
        }
    }
    return rgba;
}

class ParticleRendererTest : public ::testing::Test {
  protected:
    // Must stay declared before the renderer: members are initialised in declaration order, and
    // make() uses this reference.
    const gpu::testing::Offscreen& g = offscreen();
    render::ParticleRenderer renderer = make();

    render::ParticleRenderer make() {
        auto r = render::ParticleRenderer::create(g.device, g.queue, gpu::TextureFormat::Rgba8Unorm, std::nullopt);
        if (!r) {
            ADD_FAILURE() << r.error().message;
            // A member initialiser has to produce a renderer and there is none to give, so the run
            // ends here, after the message has been recorded.
            std::abort();
        }
        return std::move(*r);
    }

    // Clears a 16 x 16 target, draws the prepared particles and reads it back.
    gpu::testing::Pixels render(const std::vector<effect::EffectDraw>& draws, gpu::Color clear = {0, 0, 1, 1}) {
        auto target = gpu::testing::make_target(g.device, 16, 16);
        EXPECT_TRUE(target);
        renderer.set_camera(g.queue, identity);
        // Comes before the pass, because draw() receives nothing but the pass and works from what
        // the last prepare left in the renderer.
        auto prepared = renderer.prepare(g.device, g.queue, draws);
        EXPECT_TRUE(prepared) << prepared.error().message;
        auto encoder = g.device.create_command_encoder();
        auto pass = encoder.begin_render_pass({.color_attachments = {{target->create_view(), gpu::LoadClear{clear}}}});
        renderer.draw(pass);
        pass.end();
        EXPECT_TRUE(gpu::testing::submit(g.queue, encoder));
        auto pixels = gpu::testing::read_back(g, *target);
        EXPECT_TRUE(pixels) << pixels.error().message;
        return *pixels;
    }

    void register_solid_white() {
        // White texels leave a particle's own colour unchanged, so expected pixels follow from the
        // blend alone.
        std::vector<std::uint8_t> white(4 * 4 * 4, 255);
        ASSERT_TRUE(renderer.register_texture(g.device, g.queue, "solid", white, 4, 4));
    }
};

TEST(FillInstances, over_a_larger_last_frame_matches_a_fresh_fill_and_skips_empty_draws) {
    const std::vector<effect::EffectDraw> big{draw_of("a", std::vector<effect::ParticleRender>(5, particle(1, 2, 3, {1, 1, 1, 1})))};
    const std::vector<effect::EffectDraw> now{
        draw_of("a", {particle(0.5f, 0, 1, {1, 0, 0, 1}, 0.5f)}), draw_of("b", {}),
        draw_of("c", {particle(0, 1, 2, {0, 1, 0, 1}), particle(1, 1, 2, {0, 0, 1, 1})}, effect::BlendMode::Additive,
                {2, 3})};
    std::vector<render::InstanceRaw> reused, fresh;
    std::vector<render::Batch> reused_batches, fresh_batches;
    render::fill_instances(big, reused, reused_batches);
    // These vectors still hold the five records of the larger frame; the fill has to cut them back
    // to three.
    render::fill_instances(now, reused, reused_batches);
    render::fill_instances(now, fresh, fresh_batches);
    ASSERT_EQ(reused.size(), 3u);
    // Comparing raw bytes catches any field that kept its value from the earlier frame.
    EXPECT_EQ(std::memcmp(reused.data(), fresh.data(), 3 * sizeof(render::InstanceRaw)), 0);
    // The draw without particles gets no batch, so "c" comes second and starts at 1, right after
    // the single instance of "a".
    ASSERT_EQ(reused_batches.size(), 2u);
    EXPECT_EQ(reused_batches[1].texture, "c");
    EXPECT_EQ(reused_batches[1].start, 1u);
    EXPECT_EQ(reused_batches[1].count, 2u);
    EXPECT_TRUE(reused_batches[1].additive);
}

TEST_F(ParticleRendererTest, alpha_and_additive_batches_with_their_first_instances) {
    register_solid_white();
    // Left half: half-transparent red over blue; right half: the same added.
    auto pixels = render({draw_of("solid", {particle(-1, 0, 2, {1, 0, 0, 0.5f})}),
                          draw_of("solid", {particle(1, 0, 2, {1, 0, 0, 0.5f})}, effect::BlendMode::Additive)});
    ASSERT_EQ(renderer.batches().size(), 2u);
    EXPECT_EQ(renderer.batches()[1].start, 1u);
    // Alpha blending halves both: red 0.5 * 255 and blue 255 * 0.5 are 127.5, and the tolerance of
    // 1 allows either rounding.
    EXPECT_TRUE(gpu::testing::near(pixels.rgba(3, 8), Rgba{128, 0, 128, 255}, 1));
    // Additive blending adds the same 127.5 of red but leaves the blue behind it at 255.
    EXPECT_TRUE(gpu::testing::near(pixels.rgba(12, 8), Rgba{128, 0, 255, 255}, 1));
}

TEST_F(ParticleRendererTest, sheet_frames_follow_life_and_the_texture_is_upright) {
    auto cells = numbered_cells();
    ASSERT_TRUE(renderer.register_texture(g.device, g.queue, "cells", cells, 16, 16));
    // Textures are sRGB: the shader sees the cell's red decoded to linear.
    auto red_of = [](int frame) {
        // Frame 8 has red 136, which is 0.533 encoded and about 0.246 linear, so the target should
        // read 63.
        double c = (16 * frame + 8) / 255.0;
        double linear = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        return static_cast<int>(std::lround(linear * 255));
    };
    // The frame is life times the 16 cells, rounded down: 0.3 gives 4.8 and so 4. A life of 1
    // would give 16 and is held at the last cell, 15.
    const std::pair<float, int> frames[] = {{0, 0}, {0.5f, 8}, {1, 15}, {0.3f, 4}};
    for (const auto& [life, frame] : frames) {
        auto pixels = render({draw_of("cells", {particle(0, 0, 2, {1, 1, 1, 1}, life)}, effect::BlendMode::Alpha,
                                      {4, 4})});
        EXPECT_NEAR(pixels.rgba(8, 8)[0], red_of(frame), 1) << "life " << life;
    }
    auto whole = render({draw_of("cells", {particle(0, 0, 2, {1, 1, 1, 1})})});
    EXPECT_NEAR(whole.rgba(2, 2)[0], red_of(0), 1);   // top left of the target shows the top-left cell
    // With a 1 x 1 sheet the whole texture covers the target, one texel to a pixel. Column 13 of
    // row 2 is cell 3 and column 2 of row 13 is cell 12; an upside-down image would swap cells 0
    // and 12.
    EXPECT_NEAR(whole.rgba(13, 2)[0], red_of(3), 1);
    EXPECT_NEAR(whole.rgba(2, 13)[0], red_of(12), 1);
    (void)render({draw_of("cells", {particle(0, 0, 2, {1, 1, 1, 1})}, effect::BlendMode::Alpha, {0, 0})});
    // A 0 x 0 sheet reaches the instance as 1 x 1.
    EXPECT_EQ(renderer.instances()[0].sheet, (std::array<float, 2>{1, 1}));
}

TEST_F(ParticleRendererTest, unknown_textures_draw_with_the_circle) {
    auto circle = render::circle_pixels();
    // The image is 64 pixels wide with alpha as the fourth byte. Texels 31 and 32 lie on either
    // side of the centre and must match.
    EXPECT_EQ(circle[(31 * 64 + 31) * 4 + 3], 243);
    EXPECT_EQ(circle[(32 * 64 + 32) * 4 + 3], 243);
    EXPECT_EQ(circle[3], 0);
    EXPECT_EQ(circle[(32 * 64 + 0) * 4 + 3], 0);
    auto named = render({draw_of("never registered", {particle(0, 0, 2, {1, 1, 1, 1})})}, {0, 0, 0, 1});
    auto fallback = render({draw_of("", {particle(0, 0, 2, {1, 1, 1, 1})})}, {0, 0, 0, 1});
    auto centre = named.rgba(8, 8);
    EXPECT_EQ(centre, fallback.rgba(8, 8));
    EXPECT_GT(centre[0], 200);
    EXPECT_EQ(named.rgba(0, 0), (Rgba{0, 0, 0, 255})); // the circle's edge is transparent
}

TEST_F(ParticleRendererTest, empty_frames_and_buffer_growth) {
    auto pixels = render({draw_of("", {})});
    EXPECT_TRUE(renderer.batches().empty());
    // 256 is the full 16 x 16 target, still in the blue clear colour.
    EXPECT_EQ(pixels.count({0, 0, 255, 255}), 256u);
    EXPECT_EQ(renderer.instance_capacity(), 49152u);

    // One particle past a round 1024. The capacity of 49152 is 1024 * 48; at 48 each, 1025
    // particles need 49200, and the buffer grows to 65536, the next power of two.
    std::vector<effect::ParticleRender> many(1025, particle(0, 0, 0.1f, {1, 1, 1, 1}));
    (void)render({draw_of("", many)});
    EXPECT_EQ(renderer.instance_capacity(), 65536u);
    many.resize(10);
    (void)render({draw_of("", many)});
    // The buffer keeps its size when fewer particles follow, while the batch count follows the
    // current frame.
    EXPECT_EQ(renderer.instance_capacity(), 65536u);
    EXPECT_EQ(renderer.batches().at(0).count, 10u);
}

TEST_F(ParticleRendererTest, a_depth_format_gives_depth_tested_pipelines) {
    auto with_depth = render::ParticleRenderer::create(g.device, g.queue, gpu::TextureFormat::Rgba8Unorm,
                                                       gpu::TextureFormat::Depth32Float);
    ASSERT_TRUE(with_depth) << with_depth.error().message;
    std::vector<effect::EffectDraw> draws{draw_of("", {particle(0, 0, 2, {1, 1, 1, 1})})};
    with_depth->set_camera(g.queue, identity);
    // Prepared once and drawn twice below: drawing does not use up the prepared instances.
    ASSERT_TRUE(with_depth->prepare(g.device, g.queue, draws));
    // The particle sits at depth 0.5: hidden behind a scene at 0.4, drawn in front of one at 0.6.
    for (float scene : {0.4f, 0.6f}) {
        auto target = gpu::testing::make_target(g.device, 16, 16);
        auto depth = g.device.create_texture({.size = {16, 16, 1},
                                              .format = gpu::TextureFormat::Depth32Float,
                                              .usage = gpu::TextureUsage::RenderAttachment});
        ASSERT_TRUE(target && depth);
        auto encoder = g.device.create_command_encoder();
        // Clearing the depth buffer to the scene value stands in for geometry at that depth.
        auto pass = encoder.begin_render_pass(
            {.color_attachments = {{target->create_view(), gpu::LoadClear{{0, 0, 0, 1}}}},
             .depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{depth->create_view(), scene}});
        with_depth->draw(pass);
        pass.end();
        ASSERT_TRUE(gpu::testing::submit(g.queue, encoder));
        auto pixels = gpu::testing::read_back(g, *target);
        ASSERT_TRUE(pixels);
        if (scene < 0.5f) {
            EXPECT_EQ(pixels->rgba(8, 8), (Rgba{0, 0, 0, 255}));
        } else {
            EXPECT_GT(pixels->rgba(8, 8)[0], 200);
        }
    }
}

} // namespace
