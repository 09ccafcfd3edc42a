// The shared offscreen harness: its read-back orientation, pixel access per format, and the shader
// link check on embedded files.
#include "platform/gpu/testing/offscreen.h"

#include "platform/gpu/tests/embedded_shaders.h"

#include <gtest/gtest.h>

namespace {

using gpu::testing::offscreen;
using gpu::testing::Rgba;

TEST(OffscreenHarness, draw_reads_back_top_row_first) {
    const auto& g = offscreen();
    auto target = gpu::testing::make_target(g.device, 8, 6);
    ASSERT_TRUE(target) << target.error().message;
    // The whole target starts red so that the texels the quad misses have a known colour to check
    // later.
    ASSERT_TRUE(gpu::testing::clear(g, *target, {1, 0, 0, 1}));

    const auto module = g.device.create_shader_module({.glsl = std::string(gpu_test_shaders::corner_quad_glsl)});
    gpu::RenderPipelineDescriptor d;
    d.layout = *g.device.create_pipeline_layout({});
    d.vertex = {module, "vs_main", {}};
    d.fragment = gpu::FragmentState{module, "fs_green", {{.format = gpu::TextureFormat::Rgba8Unorm}}};
    auto pipeline = g.device.create_render_pipeline(d);
    ASSERT_TRUE(pipeline) << pipeline.error().message;
    auto encoder = g.device.create_command_encoder();
    // LoadKeep carries the red from the earlier clear into this pass. A load that cleared the
    // target would wipe it, and the checks outside the quad would fail.
    auto pass = encoder.begin_render_pass({.color_attachments = {{target->create_view(), gpu::LoadKeep{}}}});
    pass.set_pipeline(*pipeline);
    // No vertex buffer is bound. The six vertices make two triangles, placed by the shader alone.
    pass.draw(6);
    pass.end();
    ASSERT_TRUE(gpu::testing::submit(g.queue, encoder));

    auto pixels = gpu::testing::read_back(g, *target);
    ASSERT_TRUE(pixels) << pixels.error().message;
    // The quad covers columns 0 to 3 and rows 0 to 2 of the 8 x 6 target. (3, 2) is its last
    // texel, while (4, 0) and (0, 3) lie just outside it. Read back bottom row first, the green
    // would sit in rows 3 to 5 and (0, 0) would be red. The count of 4 * 3 = 12 rules out stray
    // green elsewhere.
    EXPECT_EQ(pixels->rgba(0, 0), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(pixels->rgba(3, 2), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(pixels->rgba(4, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixels->rgba(0, 3), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixels->count({0, 255, 0, 255}), 12u);
}

TEST(OffscreenHarness, pixels_of_each_format_read_as_rgba) {
    const auto& g = offscreen();
    struct Case {
        gpu::TextureFormat format;
        Rgba expected;
        float first;
    };
    // Both four-channel formats expect the same value, so the stored byte order must not show in
    // the result. R8 keeps red alone: green and blue read as 0 and alpha as 255.
    const Case cases[] = {
        {gpu::TextureFormat::Rgba8Unorm, {255, 128, 0, 255}, 1.0f},
        {gpu::TextureFormat::Bgra8Unorm, {255, 128, 0, 255}, 1.0f},
        {gpu::TextureFormat::R8Unorm, {255, 0, 0, 255}, 1.0f},
    };
    for (const Case& c : cases) {
        auto target = gpu::testing::make_target(g.device, 3, 2, c.format);
        ASSERT_TRUE(target) << target.error().message;
        // 128 / 255 lands exactly on the byte 128, so the comparison does not depend on how a
        // driver rounds.
        ASSERT_TRUE(gpu::testing::clear(g, *target, {1, 128.0 / 255.0, 0, 1}));
        auto pixels = gpu::testing::read_back(g, *target);
        ASSERT_TRUE(pixels) << pixels.error().message;
        // (2, 1) is the last texel. With three texels to a row, an R8 row holds 3 bytes, so a
        // wrong assumption about row padding would miss it.
        EXPECT_EQ(pixels->rgba(2, 1), c.expected) << static_cast<int>(c.format);
        EXPECT_FLOAT_EQ(pixels->rgba_float(2, 1)[0], c.first);
    }
    auto hdr = gpu::testing::make_target(g.device, 2, 2, gpu::TextureFormat::Rgba16Float);
    ASSERT_TRUE(hdr);
    // 4.5 and -0.25 lie outside 0 to 1, which shows that nothing clamps them, and both are exact
    // in a 16-bit float, so plain equality holds.
    ASSERT_TRUE(gpu::testing::clear(g, *hdr, {4.5, -0.25, 0, 1}));
    auto pixels = gpu::testing::read_back(g, *hdr);
    ASSERT_TRUE(pixels) << pixels.error().message;
    EXPECT_EQ(pixels->rgba_float(1, 1), (std::array<float, 4>{4.5f, -0.25f, 0.0f, 1.0f}));
}

TEST(OffscreenHarness, every_embedded_shader_links) {
    for (const auto& shader : gpu_test_shaders::all) {
        auto linked = gpu::testing::link_shader(offscreen().device, shader.name, shader.glsl);
        // EXPECT lets the loop go on, so one run reports every shader that fails.
        EXPECT_TRUE(linked) << linked.error().message;
    }
}

TEST(OffscreenHarness, link_check_reports_errors_and_unpaired_entries) {
    const auto& device = offscreen().device;
    struct Case {
        const char* glsl;
        const char* error_part;
    };
    // The first source fails to compile, and its message must carry the name given to link_shader.
    // In the second, vs_a pairs with fs_a, but vs_b finds only fs_c. The third has no vs_ function
    // at all.
    const Case cases[] = {
        {"#ifdef QUORLIN_VERTEX\nvoid vs_main() { gl_Position = vec4(undeclared); }\n#endif\n", "broken.glsl"},
        {"void vs_a() { gl_Position = vec4(0); }\nvoid vs_b() { gl_Position = vec4(1); }\n"
         "#ifdef QUORLIN_FRAGMENT\nout vec4 c;\nvoid fs_a() { c = vec4(0); }\nvoid fs_c() { c = vec4(1); }\n#endif\n",
         "vs_b has no fragment entry fs_b"},
        {"void helper() {}\n", "no vertex entry"},
    };
    for (const Case& c : cases) {
        auto linked = gpu::testing::link_shader(device, "broken.glsl", c.glsl);
        ASSERT_FALSE(linked) << c.glsl;
        EXPECT_NE(linked.error().message.find(c.error_part), std::string::npos) << linked.error().message;
    }
    // fs_b is left out because it returns a value, and vs_x because its prefix differs.
    EXPECT_EQ(gpu::testing::entry_points("void fs_a(){}\nvoid vs_x ( ) {}\nfloat fs_b() {}\n", "fs_"),
              std::vector<std::string>{"fs_a"});
}

} // namespace
