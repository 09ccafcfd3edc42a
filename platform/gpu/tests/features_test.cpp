// What a 3D renderer leans on: depth-only passes with depth bias, comparison sampling of a depth
// texture, clockwise front faces on texture targets, a float target sampled by a later pass, and sRGB
// textures decoded on sampling while a plain RGBA8 target takes the values as they are.
#include "platform/gpu/testing/offscreen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using gpu::testing::offscreen;
using gpu::testing::Rgba;

// Width and height of the targets here. Pixel i has its centre at (i + 0.5) / 16 of the way
// across, which the expected depths below rely on.
constexpr std::uint32_t size = 16;

// Position in clip space with the depth as z; a triangle covering the whole target at depth `z`, or
// (`tilt`) one whose depth grows from left to right.
const char* depth_glsl = R"(
#ifdef QUORLIN_VERTEX
layout(location = 0) in vec3 position;
void vs_main() { gl_Position = vec4(position, 1.0); }
#endif
)";

// Samples binding 0 at the pixel's centre and writes what it finds.
const char* sample_glsl = R"(
#ifdef QUORLIN_VERTEX
const vec2 corners[3] = vec2[](vec2(-1, -1), vec2(3, -1), vec2(-1, 3));
layout(location = 0) out vec2 uv;
void vs_main() {
    gl_Position = vec4(corners[gl_VertexID], 0.0, 1.0);
    uv = vec2(corners[gl_VertexID].x * 0.5 + 0.5, 0.5 - corners[gl_VertexID].y * 0.5);
}
#endif
#ifdef QUORLIN_FRAGMENT
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
#ifdef SHADOW
layout(binding = 0) uniform sampler2DShadow map;
layout(std140, binding = 1) uniform Reference { float reference; };
void fs_shadow() { colour = vec4(texture(map, vec3(uv, reference)), 0.0, 0.0, 1.0); }
#else
layout(binding = 0) uniform sampler2D image;
void fs_quarter() { colour = texture(image, uv) * 0.25; }
void fs_copy() { colour = texture(image, uv); }
#endif
#endif
)";

// The helpers that return a value use EXPECT, as gtest's ASSERT macros work only in void
// functions. A failure is recorded and an empty texture returned. The streamed error() is
// evaluated only on failure, so it is not called on a good result.
gpu::Texture texture(std::uint32_t w, std::uint32_t h, gpu::TextureFormat format) {
    auto made = gpu::testing::make_target(offscreen().device, w, h, format);
    EXPECT_TRUE(made) << made.error().message;
    return made ? *made : gpu::Texture{};
}

// Uploads the floats as they are, tightly packed. The pipelines here read three per vertex, so the
// list has to hold x, y, z triples.
gpu::Buffer vertices(const std::vector<float>& values) {
    auto b = offscreen().device.create_buffer_init({.label = "vertices", .usage = gpu::BufferUsage::Vertex},
                                                   gpu::bytes_of(values));
    EXPECT_TRUE(b) << b.error().message;
    return b ? *b : gpu::Buffer{};
}

gpu::PipelineLayout layout_of(std::vector<gpu::BindGroupLayout> groups) {
    return *offscreen().device.create_pipeline_layout({.bind_group_layouts = std::move(groups)});
}

// A depth-only pipeline over three-float positions.
gpu::RenderPipeline depth_pipeline(gpu::DepthBiasState bias = {}) {
    const auto& d = offscreen().device;
    gpu::RenderPipelineDescriptor p;
    p.layout = layout_of({});
    // The stride of 12 bytes is three 4-byte floats and must match what vertices() uploads. There
    // is no fragment state, so the pipeline writes depth alone.
    p.vertex = {d.create_shader_module({.glsl = depth_glsl}),
                "vs_main",
                {{.array_stride = 12, .attributes = {{gpu::VertexFormat::Float32x3, 0, 0}}}}};
    // Less against a target cleared to 1 lets any depth below 1 through; a surface at exactly 1
    // would not be written.
    p.depth_stencil = gpu::DepthStencilState{.format = gpu::TextureFormat::Depth32Float,
                                             .depth_write_enabled = true,
                                             .depth_compare = gpu::CompareFunction::Less,
                                             .bias = bias};
    auto made = d.create_render_pipeline(p);
    EXPECT_TRUE(made) << made.error().message;
    return made ? *made : gpu::RenderPipeline{};
}

// Draws `triangle` into a depth target cleared to 1 with no colour attachment.
void draw_depth(const gpu::Texture& depth, const gpu::RenderPipeline& pipeline,
                const std::vector<float>& triangle) {
    const auto& g = offscreen();
    const auto buffer = vertices(triangle);
    auto encoder = g.device.create_command_encoder();
    // Each call clears the depth to 1 again, so a test can draw into the same texture repeatedly
    // without earlier results hiding the new triangle.
    auto pass = encoder.begin_render_pass({.label = "depth only",
                                           .depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{
                                               .view = depth.create_view(), .depth_clear = 1.0f}});
    pass.set_pipeline(pipeline);
    pass.set_vertex_buffer(0, buffer);
    pass.draw(3);
    pass.end();
    // ASSERT leaves only this helper; the calling test runs on with the failure recorded.
    ASSERT_TRUE(gpu::testing::submit(g.queue, encoder));
}

// Reads the whole texture back for one texel, counting y from the top row. On failure it answers
// NaN, which fails any float comparison made with it.
float depth_at(const gpu::Texture& depth, std::uint32_t x, std::uint32_t y) {
    auto pixels = gpu::testing::read_back(offscreen(), depth);
    EXPECT_TRUE(pixels) << pixels.error().message;
    return pixels ? pixels->rgba_float(x, y)[0] : NAN;
}

// The left half of the target at depth 0.5: x from -1 to 0.
const std::vector<float> left_half = {-1, -1, 0.5f, 0, -1, 0.5f, 0,  3, 0.5f,
                                      -1, -1, 0.5f, 0, 3,  0.5f, -1, 3, 0.5f};

// Draws three times into one texture: a flat triangle to show that depth is written at all, then a
// tilted one without and with bias. Comparing the last two isolates the effect of the bias.
TEST(GpuFeatures, depth_only_pass_writes_depth_and_bias_pushes_it_back) {
    const auto depth = texture(size, size, gpu::TextureFormat::Depth32Float);
    draw_depth(depth, depth_pipeline(), {-1, -1, 0.5f, 3, -1, 0.5f, -1, 3, 0.5f});
    EXPECT_FLOAT_EQ(depth_at(depth, 3, 3), 0.5f);

    // A slope of 0.5 in depth across the target: depth goes 0.25 .. 0.75 from left to right.
    const std::vector<float> tilted = {-1, -1, 0.25f, 3, -1, 1.25f, -1, 3, 0.25f};
    // The right corner has z = 1.25, beyond the far plane at 1. Depth reaches 1 only at x = 2,
    // outside the visible range of -1 to 1, so clipping removes nothing that is seen.
    draw_depth(depth, depth_pipeline(), tilted);
    const float plain = depth_at(depth, 8, 8);
    // Column 8 has its centre at 8.5 / 16 = 0.53125 of the width, so the expected depth is 0.25 +
    // 0.265625 = 0.515625.
    EXPECT_NEAR(plain, 0.25f + 0.5f * (8.5f / size), 1e-5);
    // A positive bias moves depth away from the viewer. The result stays below the cleared 1, so
    // the Less test still lets it through.
    draw_depth(depth, depth_pipeline({.constant = 2, .slope_scale = 2.0f}), tilted);
    // The slope term alone moves it by 2 x (0.5 / 16) per pixel step; the constant adds a few ulps.
    const float biased = depth_at(depth, 8, 8);
    // The expected shift is 2 x 0.03125 = 0.0625, taking the depth to about 0.578. The tolerance
    // of 1e-4 absorbs the constant term.
    EXPECT_NEAR(biased - plain, 2.0f * (0.5f / size), 1e-4);
}

TEST(GpuFeatures, comparison_sampler_compares_a_depth_texture_with_the_reference) {
    const auto& g = offscreen();
    const auto depth = texture(size, size, gpu::TextureFormat::Depth32Float);
    draw_depth(depth, depth_pipeline(), left_half);

    // GLSL's sampler2DShadow joins texture and sampler in one uniform at binding 0. The texture
    // entry therefore names binding 2 as its sampler, and the shader itself never mentions binding
    // 2.
    auto layout = g.device.create_bind_group_layout(
        {.entries = {{.binding = 0,
                      .visibility = gpu::ShaderStage::Fragment,
                      .type = gpu::TextureBinding{.sample_type = gpu::TextureSampleType::Depth,
                                                  .sampler_binding = 2}},
                     {.binding = 1, .type = gpu::UniformBufferBinding{}},
                     {.binding = 2,
                      .visibility = gpu::ShaderStage::Fragment,
                      .type = gpu::SamplerBinding{gpu::SamplerBindingType::Comparison}}}});
    ASSERT_TRUE(layout) << layout.error().message;
    // The test passes where the reference is less than or equal to the stored depth. Linear
    // filtering blends comparison results, but source and target are the same size, so each pixel
    // samples at a texel centre and gets a plain 0 or 1.
    const auto sampler = g.device.create_sampler({.mag_filter = gpu::FilterMode::Linear,
                                                  .min_filter = gpu::FilterMode::Linear,
                                                  .compare = gpu::CompareFunction::LessEqual});
    // The define has to come before the source: it selects the branch with fs_shadow and leaves
    // out the plain sampler2D that would also claim binding 0.
    const auto module =
        g.device.create_shader_module({.glsl = std::string("#define SHADOW\n") + sample_glsl});
    gpu::RenderPipelineDescriptor p;
    p.layout = layout_of({*layout});
    // No vertex buffers: the shader takes its corners from gl_VertexID, so draw(3) is enough.
    p.vertex = {module, "vs_main", {}};
    p.fragment = gpu::FragmentState{module, "fs_shadow", {{.format = gpu::TextureFormat::Rgba8Unorm}}};
    auto pipeline = g.device.create_render_pipeline(p);
    ASSERT_TRUE(pipeline) << pipeline.error().message;

    // Reference below the stored 0.5 passes (1), above it fails (0); the right half holds 1.0.
    for (const auto& [reference, left, right] : {std::tuple{0.4f, 255, 255}, std::tuple{0.6f, 0, 255}}) {
        // The block is 64 floats, 256 bytes, of which the shader reads only the first, at offset
        // 0.
        std::vector<float> record(64, 0.0f);
        record[0] = reference;
        auto uniforms =
            g.device.create_buffer_init({.usage = gpu::BufferUsage::Uniform}, gpu::bytes_of(record));
        auto group = g.device.create_bind_group(
            {.layout = *layout,
             .entries = {{0, depth.create_view()}, {1, gpu::BufferBinding{*uniforms}}, {2, sampler}}});
        ASSERT_TRUE(group) << group.error().message;
        // A fresh target each turn, so a draw that did nothing could not pass on the previous
        // turn's pixels.
        const auto target = texture(size, size, gpu::TextureFormat::Rgba8Unorm);
        auto encoder = g.device.create_command_encoder();
        auto pass = encoder.begin_render_pass({.color_attachments = {{target.create_view()}}});
        pass.set_pipeline(*pipeline);
        pass.set_bind_group(0, *group);
        pass.draw(3);
        pass.end();
        ASSERT_TRUE(gpu::testing::submit(g.queue, encoder));
        auto pixels = gpu::testing::read_back(g, target);
        ASSERT_TRUE(pixels);
        // For 0.4 the comparison 0.4 <= 0.5 holds and red is 255; for 0.6 it fails and red is 0.
        // The streamed reference tells which turn failed.
        EXPECT_EQ(pixels->rgba(2, 8)[0], left) << reference;
        // Column 13 keeps the cleared depth of 1 and passes both times, which shows that the 0 on
        // the left comes from the stored depth and not from a draw that wrote nothing.
        EXPECT_EQ(pixels->rgba(13, 8)[0], right) << reference;
    }
}

// Draws a triangle over the upper half of clip space wound counter-clockwise there, culling back faces.
std::size_t drawn_with(gpu::FrontFace front) {
    // Draws the same triangle whatever the argument, so the white count depends only on which
    // winding is taken as front. White pixels come from the triangle alone, since the target
    // starts opaque black and the pass keeps its contents.
    const auto& g = offscreen();
    const auto target = texture(size, size, gpu::TextureFormat::Rgba8Unorm);
    EXPECT_TRUE(gpu::testing::clear(g, target, {0, 0, 0, 1}));
    const auto module = g.device.create_shader_module({.glsl = R"(
#ifdef QUORLIN_VERTEX
layout(location = 0) in vec3 position;
void vs_main() { gl_Position = vec4(position, 1.0); }
#endif
#ifdef QUORLIN_FRAGMENT
layout(location = 0) out vec4 colour;
void fs_main() { colour = vec4(1.0); }
#endif
)"});
    gpu::RenderPipelineDescriptor p;
    p.layout = layout_of({});
    p.vertex = {
        module, "vs_main", {{.array_stride = 12, .attributes = {{gpu::VertexFormat::Float32x3, 0, 0}}}}};
    // With back faces culled, the triangle survives only if `front` matches its winding.
    p.primitive = {.front_face = front, .cull_mode = gpu::CullMode::Back};
    p.fragment = gpu::FragmentState{module, "fs_main", {{.format = gpu::TextureFormat::Rgba8Unorm}}};
    auto pipeline = g.device.create_render_pipeline(p);
    EXPECT_TRUE(pipeline) << pipeline.error().message;
    // Base from (-1, 0) to (1, 0) and tip at (0, 1): 16 pixels wide and 8 high, so about 64 pixels
    // when it is drawn.
    const auto buffer = vertices({-1, 0, 0, 1, 0, 0, 0, 1, 0});
    auto encoder = g.device.create_command_encoder();
    auto pass = encoder.begin_render_pass({.color_attachments = {{target.create_view(), gpu::LoadKeep{}}}});
    pass.set_pipeline(*pipeline);
    pass.set_vertex_buffer(0, buffer);
    pass.draw(3);
    pass.end();
    EXPECT_TRUE(gpu::testing::submit(g.queue, encoder));
    auto pixels = gpu::testing::read_back(g, target);
    EXPECT_TRUE(pixels);
    // Clip-space top is row 0: the triangle lies in the upper rows only.
    if (pixels && front == gpu::FrontFace::Ccw) {
        EXPECT_EQ(pixels->rgba(8, 12), (Rgba{0, 0, 0, 255}));
    }
    // A failed read-back also counts 0, the value expected for Cw, but the EXPECT above has
    // already failed the test by then.
    return pixels ? pixels->count({255, 255, 255, 255}) : 0;
}

TEST(GpuFeatures, front_face_follows_clip_space_winding_on_texture_targets) {
    // The bound of 40 sits well under the triangle's area of about 64, leaving room for how edge
    // pixels are rasterised.
    EXPECT_GT(drawn_with(gpu::FrontFace::Ccw), 40u);
    EXPECT_EQ(drawn_with(gpu::FrontFace::Cw), 0u);
}

// Both plain fragment functions live in the same source, and `entry` picks one. SHADOW is not
// defined here, so binding 0 is an ordinary sampler2D.
gpu::RenderPipeline sampling_pipeline(const gpu::BindGroupLayout& layout, const char* entry) {
    const auto& d = offscreen().device;
    const auto module = d.create_shader_module({.glsl = sample_glsl});
    gpu::RenderPipelineDescriptor p;
    p.layout = layout_of({layout});
    // The corners (-1, -1), (3, -1) and (-1, 3) form one triangle that covers the whole target.
    // The shader flips v, so the top edge, y = 1, gets v = 0.5 - 0.5 = 0.
    p.vertex = {module, "vs_main", {}};
    p.fragment = gpu::FragmentState{module, entry, {{.format = gpu::TextureFormat::Rgba8Unorm}}};
    auto made = d.create_render_pipeline(p);
    EXPECT_TRUE(made) << made.error().message;
    return made ? *made : gpu::RenderPipeline{};
}

// As in the comparison test, the texture entry names its sampler's binding, here 1, because the
// shader sees the two as one uniform at binding 0.
gpu::BindGroupLayout texture_layout() {
    auto made = offscreen().device.create_bind_group_layout(
        {.entries = {
             {.binding = 0,
              .visibility = gpu::ShaderStage::Fragment,
              .type = gpu::TextureBinding{.sampler_binding = 1}},
             {.binding = 1, .visibility = gpu::ShaderStage::Fragment, .type = gpu::SamplerBinding{}}}});
    EXPECT_TRUE(made) << made.error().message;
    return made ? *made : gpu::BindGroupLayout{};
}

// Samples `source` across a plain RGBA8 target with `entry` and answers the centre pixel.
Rgba sampled(const gpu::Texture& source, const char* entry) {
    const auto& g = offscreen();
    // The bind group and the pipeline are built from this same layout, which is what makes them
    // fit together.
    const auto layout = texture_layout();
    auto group = g.device.create_bind_group(
        {.layout = layout, .entries = {{0, source.create_view()}, {1, g.device.create_sampler({})}}});
    EXPECT_TRUE(group) << group.error().message;
    // The target neither encodes nor keeps values beyond 0 to 1, so the bytes read back are the
    // shader's output clamped and scaled by 255.
    const auto target = texture(size, size, gpu::TextureFormat::Rgba8Unorm);
    auto encoder = g.device.create_command_encoder();
    auto pass = encoder.begin_render_pass({.color_attachments = {{target.create_view()}}});
    pass.set_pipeline(sampling_pipeline(layout, entry));
    pass.set_bind_group(0, *group);
    pass.draw(3);
    pass.end();
    EXPECT_TRUE(gpu::testing::submit(g.queue, encoder));
    auto pixels = gpu::testing::read_back(g, target);
    EXPECT_TRUE(pixels);
    // The callers fill their sources with one colour, so the centre stands for the whole target.
    return pixels ? pixels->rgba(8, 8) : Rgba{};
}

TEST(GpuFeatures, float_target_keeps_values_above_one_for_a_later_pass) {
    const auto& g = offscreen();
    const auto hdr = texture(size, size, gpu::TextureFormat::Rgba16Float);
    ASSERT_TRUE(gpu::testing::clear(g, hdr, {2.0, 3.0, 0.5, 4.0}));
    auto pixels = gpu::testing::read_back(g, hdr);
    ASSERT_TRUE(pixels);
    // Compared exactly: half floats represent 2, 3, 0.5 and 4 without rounding.
    EXPECT_EQ(pixels->rgba_float(5, 5), (std::array<float, 4>{2.0f, 3.0f, 0.5f, 4.0f}));
    // A quarter of (2, 3, 0.5, 4) is (0.5, 0.75, 0.125, 1).
    const Rgba quarter = sampled(hdr, "fs_quarter");
    // Unscaled, the 8-bit target would clamp 2, 3 and 4 alike to 255. A quarter gives 127.5,
    // 191.25, 31.875 and 255, and the tolerance of 1 covers the rounding. Had the float target
    // clamped at 1, red, green and alpha would come out near 64.
    EXPECT_TRUE(gpu::testing::near(quarter, {128, 191, 32, 255}, 1))
        << int(quarter[0]) << " " << int(quarter[1]);
}

TEST(GpuFeatures, srgb_texture_decodes_on_sampling_and_plain_target_stores_linear_values) {
    const auto& g = offscreen();
    const auto srgb = texture(size, size, gpu::TextureFormat::Rgba8UnormSrgb);
    const auto plain = texture(size, size, gpu::TextureFormat::Rgba8Unorm);
    // sRGB 188 decodes to linear 0.5029; alpha is never encoded.
    std::vector<std::uint8_t> texels(std::size_t{size} * size * 4);
    // Fills every texel with the same four bytes, one RGBA group at a time.
    for (std::size_t i = 0; i < texels.size(); i += 4)
        std::memcpy(&texels[i], (Rgba{188, 0, 255, 100}).data(), 4);
    // Both textures get identical bytes, so a difference in the samples can come only from their
    // formats. A row is 16 x 4 = 64 bytes, without padding.
    for (const auto& t : {srgb, plain})
        ASSERT_TRUE(
            g.queue.write_texture({.texture = t}, texels, {.bytes_per_row = size * 4}, {size, size, 1}));
    // Linear 0.5029 x 255 is about 128. Blue stays 255 because the curve's end points map to
    // themselves. A target that encoded on writing would turn 128 back into 188 and hide the
    // decoding.
    EXPECT_TRUE(gpu::testing::near(sampled(srgb, "fs_copy"), {128, 0, 255, 100}, 1));
    // No conversion happens on either side, so the bytes must return unchanged and no tolerance is
    // given.
    EXPECT_EQ(sampled(plain, "fs_copy"), (Rgba{188, 0, 255, 100}));
}

} // namespace
