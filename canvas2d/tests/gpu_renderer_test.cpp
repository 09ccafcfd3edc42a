// The canvas drawn on the offscreen device and read back: anti-aliased fills, stencil fills and
// strokes, paints, composites, image targets, scissors, the blur, the renderer's buffers and caches,
// and the GL state a flush leaves behind.
#include "canvas2d/canvas.h"
#include "canvas2d/embedded_shaders.h"
#include "canvas2d/gpu_renderer.h"

#include "platform/gpu/testing/offscreen.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace {

using namespace vexel_g;
using gpu::testing::offscreen;
using gpu::testing::Rgba;
using renderer::GpuRenderer;

struct CanvasGpu : ::testing::Test {
    GpuRenderer* gpu_renderer = nullptr;
    Canvas canvas = make();
    gpu::Texture output;

    Canvas make() {
        auto r = std::make_unique<GpuRenderer>(offscreen().device, offscreen().queue);
        gpu_renderer = r.get();
        return *Canvas::create(std::move(r));
    }

    void begin(std::uint32_t w = 32, std::uint32_t h = 32) {
        output = *gpu::testing::make_target(offscreen().device, w, h);
        canvas.set_size(w, h, 1.0f);
        canvas.clear_rect({0, 0}, {static_cast<float>(w), static_cast<float>(h)}, {0, 0, 0, 0});
    }

    gpu::testing::Pixels finish() {
        auto buffer = canvas.flush_to_output(output);
        EXPECT_TRUE(buffer.has_value());
        if (buffer) {
            EXPECT_TRUE(offscreen().queue.submit(*buffer));
        }
        return *gpu::testing::read_back(offscreen(), output);
    }

    ImageId image(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& rgba, std::uint32_t flags) {
        return *canvas.create_image({ImageSource::Kind::Rgba, rgba, w, w, h}, flags);
    }
};

Path star() {
    // Five points joined every second one: the centre is wound twice.
    Path p;
    for (int i = 0; i < 5; ++i) {
        const float a = static_cast<float>(i * 2 % 5) * 2.0f * std::numbers::pi_v<float> / 5 - std::numbers::pi_v<float> / 2;
        const float x = 16 + 14 * std::cos(a), y = 16 + 14 * std::sin(a);
        if (i == 0) p.move_to(x, y);
        else p.line_to(x, y);
    }
    p.close();
    return p;
}

TEST(CanvasShaders, every_shader_links) {
    for (const auto& shader : canvas_shaders::all) {
        auto linked = gpu::testing::link_shader(offscreen().device, shader.name, shader.glsl);
        EXPECT_TRUE(linked) << linked.error().message;
    }
}

TEST(CanvasShaders, every_specialisation_links) {
    // Pipelines specialise the fragment stage for their shader type (unknown values included), glyph
    // texture kind and coverage (by strips, or by the distance to an ellipse).
    const auto& shader = canvas_shaders::all[0];
    const std::pair<const char*, int> constants[] = {{"pipeline_glyph_texture_type", 0},
                                                     {"pipeline_glyph_texture_type", 1},
                                                     {"pipeline_glyph_texture_type", 2},
                                                     {"pipeline_coverage", 1},
                                                     {"pipeline_coverage", 2},
                                                     {"pipeline_coverage", 3}};
    for (int type = 0; type <= 10; ++type)
        for (const auto& [name, value] : constants) {
            const std::string glsl = "#define pipeline_shader_type " + std::to_string(type) + "\n#define " + name +
                                     " " + std::to_string(value) + "\n" + std::string(shader.glsl);
            auto linked = gpu::testing::link_shader(offscreen().device, shader.name, glsl);
            EXPECT_TRUE(linked) << type << " " << name << " " << value << ": " << linked.error().message;
        }
}

TEST_F(CanvasGpu, a_clear_of_the_whole_target_gives_the_pixels_of_a_drawn_one) {
    // A clear covering the target is done by the pass's own clear, a smaller one by drawing: both
    // must give the same bytes, for colours on and between the 8-bit steps, translucent and out of range.
    const std::vector<Color> colours{{0.1f, 0.1f, 0.12f, 1},     {0.5f, 0.5f, 0.5f, 0.5f}, {0.2f, 0.4f, 0.6f, 0.3f},
                                     {0.5f / 255, 1.5f / 255, 2.5f / 255, 1}, {127.5f / 255, 128.5f / 255, 0.999f, 0.001f},
                                     {1.5f, -0.25f, 0.75f, 1},  {0, 0, 0, 0},               {1, 1, 1, 1}};
    for (const Color& c : colours) {
        begin(8, 8);
        canvas.fill_path(Path::rect(0, 0, 8, 8), Paint::color({0, 1, 0, 1}));
        canvas.clear_rect({0, 0}, {8, 8}, c);
        const auto whole = finish();
        begin(8, 8);
        canvas.fill_path(Path::rect(0, 0, 8, 8), Paint::color({0, 1, 0, 1}));
        canvas.clear_rect({0, 0}, {8, 7}, c);
        const auto drawn = finish();
        for (std::uint32_t y = 0; y < 7; ++y)
            for (std::uint32_t x = 0; x < 8; ++x)
                ASSERT_EQ(whole.rgba(x, y), drawn.rgba(x, y)) << c.r << " " << c.g << " " << c.b << " " << c.a;
        EXPECT_EQ(drawn.rgba(3, 7), (Rgba{0, 255, 0, 255}));
    }
    // A clear of a canvas image that covers it, and one over a larger area, clear the image too.
    const ImageId target = image(4, 4, std::vector<std::uint8_t>(4 * 4 * 4, 0), image_flags::PREMULTIPLIED);
    begin(8, 8);
    canvas.set_render_target(RenderTarget::of_image(target));
    canvas.clear_rect({-2, -2}, {10, 10}, {1, 0, 0, 1});
    canvas.set_render_target(RenderTarget::screen());
    canvas.fill_path(Path::rect(0, 0, 4, 4),
                     Paint::with_flavor(paint::ImagePattern{target, 0, 0, 4, 4, 0, {1, 1, 1, 1}}));
    const auto px = finish();
    EXPECT_EQ(px.rgba(1, 1), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(px.rgba(5, 5), (Rgba{0, 0, 0, 0}));
}

TEST_F(CanvasGpu, convex_fill_has_half_covered_edges_on_half_pixels) {
    begin();
    canvas.fill_path(Path::rect(4.5f, 4, 8, 8), Paint::color({1, 0, 0, 1}));
    const auto px = finish();
    EXPECT_EQ(px.rgba(8, 8), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(px.rgba(4, 3), (Rgba{0, 0, 0, 0}));
    // The pixel centre x = 4.5 lies on the edge: coverage 0.5, premultiplied.
    EXPECT_TRUE(gpu::testing::near(px.rgba(4, 8), {128, 0, 0, 128}, 2)) << int(px.rgba(4, 8)[0]);
    EXPECT_TRUE(gpu::testing::near(px.rgba(12, 8), {128, 0, 0, 128}, 2));
    EXPECT_EQ(px.rgba(13, 8), (Rgba{0, 0, 0, 0}));
    // Rows grow downwards on the output.
    EXPECT_EQ(px.rgba(8, 4), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(px.rgba(8, 12), (Rgba{0, 0, 0, 0}));
}

TEST_F(CanvasGpu, concave_fills_follow_the_fill_rule_and_leave_the_stencil_clear) {
    begin();
    canvas.fill_path(star(), Paint::color({0, 1, 0, 1}));
    auto nonzero = finish();
    EXPECT_EQ(nonzero.rgba(16, 16), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(nonzero.rgba(16, 6), (Rgba{0, 255, 0, 255})); // in the top point
    EXPECT_EQ(nonzero.rgba(14, 3), (Rgba{0, 0, 0, 0}));     // beside its tip
    EXPECT_EQ(nonzero.rgba(1, 30), (Rgba{0, 0, 0, 0}));

    // The canvas records only the non-zero rule; even-odd goes to the renderer by hand.
    begin();
    canvas.fill_path(star(), Paint::color({0, 1, 0, 1}));
    std::vector<renderer::Command> commands = canvas.commands();
    const std::vector<Vertex> vertices = canvas.vertices();
    commands.back().fill_rule = renderer::FillRule::EvenOdd;
    auto buffer = gpu_renderer->render(output, const_cast<ImageStore&>(canvas.images()), vertices, commands);
    ASSERT_TRUE(buffer);
    ASSERT_TRUE(offscreen().queue.submit(*buffer));
    (void)canvas.flush_to_output(output); // drops the recorded copy; the target is drawn over again below
    auto evenodd = *gpu::testing::read_back(offscreen(), output);
    EXPECT_EQ(evenodd.rgba(16, 16), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(evenodd.rgba(16, 6), (Rgba{0, 255, 0, 255}));

    // The stencil went back to zero: a plain rectangle fill afterwards is whole.
    begin();
    canvas.fill_path(Path::rect(0, 0, 32, 32), Paint::color({0, 0, 1, 1}));
    Path two = Path::rect(2, 2, 4, 4);
    two.move_to(20, 20);
    two.line_to(20, 30);
    two.line_to(30, 30);
    two.close();
    canvas.fill_path(two, Paint::color({1, 1, 1, 1}));
    const auto after = finish();
    EXPECT_EQ(after.rgba(16, 16), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(after.rgba(4, 4), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(after.rgba(22, 28), (Rgba{255, 255, 255, 255}));
}

TEST_F(CanvasGpu, a_circle_is_filled_whole_inside_its_fringe) {
    begin();
    canvas.fill_path(Path::circle({16, 16}, 12), Paint::color({0, 0, 1, 1}));
    const auto px = finish();
    for (const auto& [x, y] : {std::pair{16u, 16u}, {6u, 16u}, {25u, 16u}, {16u, 5u}, {16u, 26u}, {9u, 9u}, {22u, 22u}})
        EXPECT_EQ(px.rgba(x, y), (Rgba{0, 0, 255, 255})) << x << "," << y;
    for (const auto& [x, y] : {std::pair{3u, 16u}, {29u, 16u}, {16u, 2u}, {6u, 6u}, {26u, 26u}})
        EXPECT_EQ(px.rgba(x, y), (Rgba{0, 0, 0, 0})) << x << "," << y;
}

TEST_F(CanvasGpu, contours_ending_on_their_own_closing_edge_are_filled) {
    // The last point lies on the edge back to the first: the fan gets a triangle without area,
    // lying along a row or a column, and the contour goes through the stencil fill.
    const std::vector<std::vector<std::array<float, 2>>> contours{
        {{2, 2}, {2, 14}, {14, 14}, {14, 2}, {3, 2}},
        {{2, 2}, {2, 14}, {14, 14}, {14, 2}, {8, 2}},
        {{14, 14}, {14, 2}, {2, 2}, {2, 14}, {13, 14}},
        {{2, 2}, {14, 2}, {14, 14}, {2, 14}, {2, 3}},
        {{2, 2}, {2, 14}, {14, 14}, {14, 8}, {14, 2}, {3, 2}}};
    for (const auto& points : contours)
        for (const bool anti_alias : {true, false}) {
            begin(16, 16);
            Path p;
            p.move_to(points[0][0], points[0][1]);
            for (std::size_t i = 1; i < points.size(); ++i)
                p.line_to(points[i][0], points[i][1]);
            p.close();
            Paint paint = Paint::color({1, 0, 0, 1});
            paint.shape_anti_alias = anti_alias;
            canvas.fill_path(p, paint);
            const auto px = finish();
            for (const auto& [x, y] : {std::pair{8u, 8u}, {3u, 3u}, {12u, 12u}, {3u, 12u}, {12u, 3u}})
                EXPECT_EQ(px.rgba(x, y), (Rgba{255, 0, 0, 255}))
                    << points.size() << " " << points.back()[0] << " " << anti_alias << " at " << x << ","
                    << y;
            EXPECT_EQ(px.rgba(0, 8), (Rgba{0, 0, 0, 0}));
            EXPECT_EQ(px.rgba(15, 8), (Rgba{0, 0, 0, 0}));
        }
}

TEST_F(CanvasGpu, fills_have_the_same_edges_whichever_way_their_contours_run) {
    // A square both ways round, alone and with a square hole running against it.
    const auto square = [](Path& p, float a, float b, bool counter) {
        p.move_to(a, a);
        if (counter)
            p.line_to(a, b), p.line_to(b, b), p.line_to(b, a);
        else
            p.line_to(b, a), p.line_to(b, b), p.line_to(a, b);
        p.close();
    };
    std::vector<gpu::testing::Pixels> shown;
    for (const bool counter : {true, false})
        for (const bool hole : {false, true}) {
            begin(32, 32);
            Path p;
            square(p, 4, 28, counter);
            if (hole) square(p, 12, 20, !counter);
            canvas.fill_path(p, Paint::color({1, 0, 0, 1}));
            shown.push_back(finish());
            const auto& px = shown.back();
            EXPECT_EQ(px.rgba(3, 10), (Rgba{0, 0, 0, 0})) << counter << hole;
            EXPECT_EQ(px.rgba(28, 10), (Rgba{0, 0, 0, 0})) << counter << hole;
            EXPECT_EQ(px.rgba(10, 3), (Rgba{0, 0, 0, 0})) << counter << hole;
            EXPECT_EQ(px.rgba(4, 10), (Rgba{255, 0, 0, 255})) << counter << hole;
            EXPECT_EQ(px.rgba(27, 27), (Rgba{255, 0, 0, 255})) << counter << hole;
            EXPECT_EQ(px.rgba(16, 16), (hole ? Rgba{0, 0, 0, 0} : Rgba{255, 0, 0, 255})) << counter << hole;
            EXPECT_EQ(px.rgba(11, 16), (Rgba{255, 0, 0, 255})) << counter << hole;
            EXPECT_EQ(px.rgba(12, 16), (hole ? Rgba{0, 0, 0, 0} : Rgba{255, 0, 0, 255})) << counter << hole;
        }
    EXPECT_EQ(shown[0].bytes, shown[2].bytes);
    EXPECT_EQ(shown[1].bytes, shown[3].bytes);
}

TEST_F(CanvasGpu, overlap_free_strokes_cover_crossings_once) {
    Path cross;
    cross.move_to(4, 16);
    cross.line_to(28, 16);
    cross.line_to(16, 4);
    cross.line_to(16, 28);
    const Paint translucent = Paint::color({1, 1, 1, 0.5f});
    StrokeSettings settings{10, 4, LineCap::Butt, LineCap::Butt, LineJoin::Miter, true};
    begin();
    canvas.stroke_path(cross, translucent, settings);
    const auto once = finish();
    EXPECT_EQ(once.rgba(16, 16), once.rgba(8, 16));
    EXPECT_TRUE(gpu::testing::near(once.rgba(8, 16), {128, 128, 128, 128}, 2));
    settings.overlap_free = false;
    begin();
    canvas.stroke_path(cross, translucent, settings);
    const auto twice = finish();
    EXPECT_GT(twice.rgba(16, 16)[3], twice.rgba(8, 16)[3] + 30);
}

TEST_F(CanvasGpu, gradients_follow_their_formulas) {
    begin(32, 4);
    const TwoStop red_blue{{1, 0, 0, 1}, {0, 0, 1, 1}};
    canvas.fill_path(Path::rect(0, 0, 32, 2), Paint::with_flavor(paint::LinearGradient{red_blue, 0, 0, 32, 0}));
    const auto row = MultiStopGradient::of({{0, {1, 0, 0, 1}}, {0.5f, {0, 1, 0, 1}}, {1, {0, 0, 1, 1}}});
    canvas.fill_path(Path::rect(0, 2, 32, 2), Paint::with_flavor(paint::LinearGradient{row, 0, 0, 32, 0}));
    const auto px = finish();
    for (std::uint32_t x : {0u, 8u, 16u, 31u}) {
        // Fraction along the gradient at the pixel centre.
        const float t = (static_cast<float>(x) + 0.5f) / 32.0f;
        const Rgba expected{static_cast<std::uint8_t>(std::lround(255 * (1 - t))), 0,
                            static_cast<std::uint8_t>(std::lround(255 * t)), 255};
        EXPECT_TRUE(gpu::testing::near(px.rgba(x, 0), expected, 2)) << x;
    }
    EXPECT_TRUE(gpu::testing::near(px.rgba(0, 3), {255, 0, 0, 255}, 12));
    EXPECT_TRUE(gpu::testing::near(px.rgba(16, 3), {0, 255, 0, 255}, 12));
    EXPECT_TRUE(gpu::testing::near(px.rgba(31, 3), {0, 0, 255, 255}, 12));
}

TEST_F(CanvasGpu, image_patterns_sample_premultiply_and_tint) {
    // A 2 × 2 image: red, green / blue, half-transparent white.
    const std::vector<std::uint8_t> rgba{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
    const ImageId id = image(2, 2, rgba, image_flags::NEAREST);
    begin(16, 16);
    Paint p = Paint::with_flavor(paint::ImagePattern{id, 0, 0, 16, 16, 0, {1, 1, 1, 1}});
    canvas.fill_path(Path::rect(0, 0, 16, 16), p);
    auto px = finish();
    EXPECT_EQ(px.rgba(3, 3), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(px.rgba(12, 3), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(px.rgba(3, 12), (Rgba{0, 0, 255, 255}));
    EXPECT_TRUE(gpu::testing::near(px.rgba(12, 12), {128, 128, 128, 128}, 1)); // premultiplied by the shader

    // The copy shortcut (no anti-aliasing) shows the same picture, here at half opacity.
    begin(16, 16);
    p.shape_anti_alias = false;
    std::get<paint::ImagePattern>(p.flavor).tint = {1, 1, 1, 0.5f};
    canvas.fill_path(Path::rect(0, 0, 16, 16), p);
    px = finish();
    EXPECT_TRUE(gpu::testing::near(px.rgba(3, 3), {128, 0, 0, 128}, 1));
    EXPECT_TRUE(gpu::testing::near(px.rgba(12, 12), {64, 64, 64, 64}, 1));
}

TEST_F(CanvasGpu, composite_operations_and_scissors) {
    begin(16, 16);
    canvas.fill_path(Path::rect(0, 0, 16, 16), Paint::color({1, 1, 1, 1}));
    canvas.save();
    // Destination-out: the source's alpha removes what is there.
    canvas.set_composite({BlendFactor::Zero, BlendFactor::Zero, BlendFactor::OneMinusSrcAlpha,
                          BlendFactor::OneMinusSrcAlpha});
    canvas.fill_path(Path::rect(0, 0, 8, 16), Paint::color({0, 0, 0, 1}));
    canvas.restore();
    canvas.save();
    canvas.scissor(10, 10, 4, 4);
    canvas.fill_path(Path::rect(8, 0, 8, 16), Paint::color({1, 0, 0, 1}));
    canvas.restore();
    const auto px = finish();
    EXPECT_EQ(px.rgba(3, 3), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(px.rgba(9, 3), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(px.rgba(11, 11), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(px.rgba(14, 11), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(px.rgba(11, 14), (Rgba{255, 255, 255, 255}));
}

TEST_F(CanvasGpu, image_targets_hold_their_picture_flipped_and_draw_back_upright) {
    const std::vector<std::uint8_t> blank(16 * 16 * 4, 0);
    const ImageId layer = image(16, 16, blank, image_flags::FLIP_Y | image_flags::PREMULTIPLIED);
    begin(16, 16);
    canvas.set_render_target(RenderTarget::of_image(layer));
    EXPECT_EQ(canvas.width(), 16u);
    // The picture's top band, as two contours so that it takes the stencil path on the image.
    Path band;
    for (float x : {0.0f, 8.0f}) {
        band.move_to(x, 0);
        band.line_to(x, 4);
        band.line_to(x + 8, 4);
        band.line_to(x + 8, 0);
        band.close();
    }
    canvas.fill_path(band, Paint::color({1, 0, 0, 1}));
    canvas.set_render_target(RenderTarget::screen());
    canvas.fill_path(Path::rect(0, 0, 16, 16), Paint::with_flavor(paint::ImagePattern{layer, 0, 0, 16, 16, 0, {1, 1, 1, 1}}));
    const auto px = finish();
    EXPECT_EQ(px.rgba(8, 1), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(px.rgba(8, 14), (Rgba{0, 0, 0, 0}));
    const auto& stored = static_cast<const renderer::GpuImage&>(*canvas.images().get(layer)->image);
    const auto raw = *gpu::testing::read_back(offscreen(), stored.texture);
    EXPECT_EQ(raw.rgba(8, 14), (Rgba{255, 0, 0, 255})); // stored bottom row first
    EXPECT_EQ(raw.rgba(8, 1), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(gpu_renderer->image_stencils(), 1u);
    canvas.delete_image(layer);
    EXPECT_EQ(gpu_renderer->image_stencils(), 0u);
}

TEST_F(CanvasGpu, blur_spreads_a_point_and_sigma_zero_copies) {
    std::vector<std::uint8_t> dot(9 * 9 * 4, 0);
    for (std::size_t c = 0; c < 4; ++c)
        dot[(4 * 9 + 4) * 4 + c] = 255;
    const ImageId source = image(9, 9, dot, image_flags::PREMULTIPLIED | image_flags::NEAREST);
    const std::vector<std::uint8_t> blank(9 * 9 * 4, 0);
    const auto blurred_with = [&](float sigma) {
        const ImageId target = image(9, 9, blank, image_flags::PREMULTIPLIED);
        output = *gpu::testing::make_target(offscreen().device, 9, 9);
        // No canvas call records a blur; the command is made by hand.
        renderer::Command blur(renderer::command::RenderFilteredImage{target, renderer::GaussianBlur{sigma}});
        blur.image = source;
        blur.composite = {BlendFactor::One, BlendFactor::One, BlendFactor::Zero, BlendFactor::Zero};
        blur.triangles_verts = renderer::VertexRange{0, 6};
        const std::vector<Vertex> quad{{0, 0, 0, 0}, {9, 9, 0, 0}, {9, 0, 0, 0}, {0, 0, 0, 0}, {0, 9, 0, 0}, {9, 9, 0, 0}};
        std::vector<renderer::Command> commands;
        commands.push_back(std::move(blur));
        auto buffer = gpu_renderer->render(output, const_cast<ImageStore&>(canvas.images()), quad, std::move(commands));
        EXPECT_TRUE(offscreen().queue.submit(*buffer));
        const auto& stored = static_cast<const renderer::GpuImage&>(*canvas.images().get(target)->image);
        return *gpu::testing::read_back(offscreen(), stored.texture);
    };
    const auto copy = blurred_with(0);
    EXPECT_EQ(copy.rgba(4, 4), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(copy.rgba(5, 4), (Rgba{0, 0, 0, 0}));
    const auto soft = blurred_with(1.5f);
    const Rgba centre = soft.rgba(4, 4), side = soft.rgba(5, 4), corner = soft.rgba(5, 5);
    EXPECT_LT(centre[3], 255);
    EXPECT_GT(side[3], 0);
    EXPECT_LT(corner[3], side[3]);
    EXPECT_EQ(soft.rgba(3, 4), side);
    EXPECT_TRUE(gpu::testing::near(soft.rgba(4, 5), side, 1)); // 8-bit rounding between the passes
}

TEST_F(CanvasGpu, buffers_grow_stencils_follow_the_output_and_pipelines_are_pruned) {
    EXPECT_EQ(gpu_renderer->vertex_buffer_size(), 1024u);
    begin(300, 200);
    Path many;
    many.move_to(0, 0);
    for (int i = 1; i < 400; ++i)
        many.line_to(static_cast<float>(i % 300), static_cast<float>((i * 7) % 200));
    canvas.stroke_path(many, Paint::color({1, 1, 1, 1}), {});
    const std::size_t vertices = canvas.vertices().size();
    (void)finish();
    EXPECT_EQ(gpu_renderer->vertex_buffer_size(), vertices * 16);
    const std::uint64_t grown = gpu_renderer->vertex_buffer_size();
    const gpu::Texture first_stencil = gpu_renderer->output_stencil();
    const std::size_t pipelines = gpu_renderer->cached_pipelines();
    EXPECT_GT(pipelines, 1u);

    begin(300, 200);
    canvas.clear_rect({10, 10}, {20, 20}, {1, 0, 0, 1});
    (void)finish(); // only clears: the stroke's pipelines go, the whole-target clear draws nothing
    EXPECT_EQ(gpu_renderer->vertex_buffer_size(), grown);
    EXPECT_EQ(gpu_renderer->output_stencil().state(), first_stencil.state());
    EXPECT_EQ(gpu_renderer->cached_pipelines(), 1u);
    begin(301, 200);
    (void)finish();
    EXPECT_NE(gpu_renderer->output_stencil().state(), first_stencil.state());
    EXPECT_FALSE(canvas.flush_to_output(output)); // nothing recorded
}

TEST_F(CanvasGpu, gl_state_is_neutral_after_a_flush) {
    begin();
    canvas.fill_path(star(), Paint::color({1, 1, 1, 1}));
    canvas.stroke_path(star(), Paint::color({1, 0, 0, 1}), {});
    (void)finish();
    GLboolean mask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_TRUE(mask[0] && mask[1] && mask[2] && mask[3]);
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GLint origin = 0, stencil_mask = 0;
    glGetIntegerv(GL_CLIP_ORIGIN, &origin);
    EXPECT_EQ(origin, GL_LOWER_LEFT);
    glGetIntegerv(GL_STENCIL_WRITEMASK, &stencil_mask);
    EXPECT_EQ(static_cast<GLuint>(stencil_mask) & 0xff, 0xffu);
}

TEST_F(CanvasGpu, text_from_the_atlas_and_as_paths_covers_its_glyphs_only) {
    const auto id = canvas.add_font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_TRUE(id);
    const Paint white = Paint::color({1, 1, 1, 1});
    for (float size : {20.0f, 100.0f}) { // atlas, then outline paths
        begin(128, 128);
        const auto m = canvas.fill_text(20, 110, "I", white, text::TextSettings::make(std::array{*id}, size));
        ASSERT_TRUE(m);
        const auto px = finish();
        const text::ShapedGlyph& g = m->glyphs[0];
        std::uint8_t inside = 0;
        std::size_t outside = 0;
        for (std::uint32_t y = 0; y < 128; ++y) {
            for (std::uint32_t x = 0; x < 128; ++x) {
                // The I stands on the baseline within its advance.
                const float fx = static_cast<float>(x), fy = static_cast<float>(y);
                const bool in_box = fx + 1 >= g.x && fx <= g.x + g.advance_x + 1 && fy + 2 >= g.y - g.height &&
                                    fy <= g.y + 1;
                if (in_box) inside = std::max(inside, px.rgba(x, y)[3]);
                else if (px.rgba(x, y)[3] != 0) ++outside;
            }
        }
        EXPECT_EQ(inside, 255) << size;
        EXPECT_EQ(outside, 0u) << size;
        // The bar of the I: full coverage in the middle of its stem.
        EXPECT_EQ(px.rgba(static_cast<std::uint32_t>(g.x + g.advance_x / 2), static_cast<std::uint32_t>(110 - size * 0.3f))[3], 255) << size;
    }
    EXPECT_EQ(canvas.glyph_atlas().glyph_count(), 1u);
}

TEST_F(CanvasGpu, texts_in_one_paint_become_one_draw_with_the_pixels_of_separate_draws) {
    const auto id = canvas.add_font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_TRUE(id);
    const Paint half = Paint::color({1, 0.5f, 0.25f, 0.5f}); // translucent, so overlaps show their order
    const auto settings = text::TextSettings::make(std::array{*id}, 24);
    const std::array<std::pair<float, const char*>, 3> labels{{{10, "Wave"}, {18, "AVAW"}, {26, "MWM"}}};
    begin(96, 64);
    for (const auto& [x, label] : labels)
        (void)canvas.fill_text(x, 40, label, half, settings); // fills the atlas
    (void)finish();

    begin(96, 64);
    const std::size_t before = canvas.commands().size();
    for (const auto& [x, label] : labels)
        ASSERT_TRUE(canvas.fill_text(x, 40, label, half, settings));
    EXPECT_EQ(canvas.commands().size(), before + 1);
    const auto batched = finish();

    begin(96, 64);
    for (const auto& [x, label] : labels) {
        ASSERT_TRUE(canvas.fill_text(x, 40, label, half, settings));
        (void)finish(); // each label its own flush onto what the last one left
        canvas.set_size(96, 64, 1.0f);
    }
    const auto separate = *gpu::testing::read_back(offscreen(), output);
    EXPECT_EQ(batched.bytes, separate.bytes);
}

// Commands drawn in one flush, where draws of commands that do not meet may go out together, give the
// bytes of the same commands flushed one by one: translucent paints show any change of order where
// they overlap, and shapes one pixel apart, touching or crossing test the bounds of "do not meet".
TEST_F(CanvasGpu, one_flush_of_many_commands_gives_the_pixels_of_one_flush_each) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> at(-4, 68), size(1, 14), alpha(0.2f, 0.9f);
    const std::array<Paint, 3> shared{Paint::color({0.8f, 0.8f, 0.8f, 0.6f}), Paint::color({0.1f, 0.4f, 0.9f, 0.5f}),
                                      Paint::with_flavor(paint::LinearGradient{TwoStop{{1, 0, 0, 0.7f}, {0, 1, 0, 0.3f}}, 0, 0, 64, 64})};
    std::vector<std::function<void()>> draws;
    for (int i = 0; i < 120; ++i) {
        const float x = at(random), y = at(random), w = size(random), h = size(random);
        const Paint own = Paint::color({x / 64, y / 64, 0.5f, alpha(random)});
        const Paint& paint = i % 4 == 0 ? own : shared[static_cast<std::size_t>(i) % shared.size()];
        switch (i % 5) {
        case 0: draws.emplace_back([=, this] { canvas.fill_path(Path::rounded_rect({x, y}, {w, h}, 3), paint); }); break;
        case 1: draws.emplace_back([=, this] { canvas.fill_path(Path::rect(std::floor(x), std::floor(y), 3, 3), paint); }); break;
        case 2: // a concave fill: an L
            draws.emplace_back([=, this] {
                Path p;
                p.move_to(x, y);
                p.line_to(x, y + h);
                p.line_to(x + w, y + h);
                p.line_to(x + w, y + h - 2);
                p.line_to(x + 2, y + h - 2);
                p.line_to(x + 2, y);
                p.close();
                canvas.fill_path(p, paint);
            });
            break;
        default: {
            const bool overlap_free = i % 5 == 3;
            draws.emplace_back([=, this] {
                Path p;
                p.move_to(x, y);
                p.cubic_to({x + w, y - h}, {x - w, y + h}, {x + w, y + 2 * h});
                canvas.stroke_path(p, paint, {10, 1 + w / 8, LineCap::Butt, LineCap::Round, LineJoin::Miter, overlap_free});
            });
        }
        }
    }
    begin(64, 64);
    for (const auto& draw : draws)
        draw();
    const auto together = finish();

    begin(64, 64);
    for (const auto& draw : draws) {
        draw();
        (void)finish();
        canvas.set_size(64, 64, 1.0f);
    }
    const auto separate = *gpu::testing::read_back(offscreen(), output);
    EXPECT_EQ(together.bytes, separate.bytes);
}

// A document of many small paths, as a shape editor draws it: one-triangle fills, a run of them in
// one paint and the rest each in its own translucent colour, then a marker of one paint on each
// (over its triangle, so that a change of order shows). Shapes in a row that differ at most in
// their solid colour share a command, the frame's draws and uniform blocks stay a handful however many paths there are, and
// the pixels are those of drawing each path in a flush of its own.
TEST_F(CanvasGpu, many_small_paths_make_few_draws_and_bounded_buffers_with_the_pixels_of_one_by_one) {
    constexpr int side = 20, shared_run = 60;
    constexpr float step = 12;
    const Paint shared = Paint::color({0.9f, 0.9f, 0.2f, 0.6f}), marker = Paint::color({1, 0.3f, 0.3f, 0.7f});
    std::vector<std::function<void()>> draws;
    for (int i = 0; i < side * side; ++i) {
        const float x = 4 + step * static_cast<float>(i % side), y = 4 + step * static_cast<float>(i / side);
        const Paint own = Paint::color({static_cast<float>(i % 7) / 7, static_cast<float>(i % 5) / 5, 0.5f, 0.5f});
        draws.emplace_back([=, this] {
            Path p;
            p.move_to(x, y);
            p.line_to(x + 3, y);
            p.line_to(x + 1.5f, y + 3);
            p.close();
            canvas.fill_path(p, i < shared_run ? shared : own);
        });
    }
    for (int i = 0; i < side * side; ++i) {
        const float x = 4 + step * static_cast<float>(i % side), y = 4 + step * static_cast<float>(i / side);
        draws.emplace_back([=, this] { canvas.fill_path(Path::circle({x, y}, 2), marker); });
    }
    constexpr std::uint32_t size = 4 + static_cast<std::uint32_t>(step) * side;
    begin(size, size);
    const std::size_t before = canvas.commands().size();
    for (const auto& draw : draws)
        draw();
    // The triangles one command, each keeping its colour, and the markers another.
    EXPECT_EQ(canvas.commands().size(), before + 2);
    const auto together = finish();
    EXPECT_LE(gpu_renderer->draws(), 8u);
    EXPECT_LE(gpu_renderer->uniform_buffer_size(), 16u * 1024);

    begin(size, size);
    for (const auto& draw : draws) {
        draw();
        auto buffer = canvas.flush_to_output(output);
        ASSERT_TRUE(buffer && offscreen().queue.submit(*buffer));
        canvas.set_size(size, size, 1.0f);
    }
    EXPECT_EQ(together.bytes, gpu::testing::read_back(offscreen(), output)->bytes);
}

// One frame of a long outline leaves its lists and buffers large; a run of small frames after it
// gives them back, while frames of about the same size keep them (no growing anew each frame).
TEST_F(CanvasGpu, lists_and_buffers_go_back_after_a_run_of_small_frames) {
    Path many;
    many.move_to(0, 0);
    for (int i = 1; i < 40'000; ++i)
        many.line_to(static_cast<float>(i % 300), static_cast<float>((i * 7) % 200));
    begin(300, 200);
    canvas.stroke_path(many, Paint::color({1, 1, 1, 1}), {});
    const std::size_t large = canvas.vertices().size();
    ASSERT_GT(large * sizeof(Vertex), std::size_t{1} << 20);
    (void)finish();
    const std::uint64_t grown = gpu_renderer->vertex_buffer_size();
    EXPECT_EQ(grown, large * sizeof(Vertex));
    for (int frame = 0; frame < 3; ++frame) {
        begin(300, 200);
        canvas.fill_path(Path::rect(10, 10, 20, 20), Paint::color({1, 0, 0, 1}));
        (void)finish();
    }
    EXPECT_EQ(gpu_renderer->vertex_buffer_size(), grown); // a few small frames keep them
    EXPECT_GE(canvas.vertices().capacity(), large);
    for (int frame = 0; frame < 8; ++frame) {
        begin(300, 200);
        canvas.fill_path(Path::rect(10, 10, 20, 20), Paint::color({1, 0, 0, 1}));
        (void)finish();
    }
    EXPECT_LT(gpu_renderer->vertex_buffer_size(), 4096u);
    EXPECT_LT(canvas.vertices().capacity(), 4096u);
    begin(300, 200);
    canvas.fill_path(Path::rect(10, 10, 20, 20), Paint::color({1, 0, 0, 1}));
    const auto pixels = finish(); // still draws after giving them back
    EXPECT_EQ(pixels.rgba(20, 20), (Rgba{255, 0, 0, 255}));
}

TEST_F(CanvasGpu, colour_bitmap_glyphs_come_from_their_strikes) {
    const auto id = canvas.add_font("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf");
    ASSERT_TRUE(id) << id.error().debug();
    const Paint white = Paint::color({1, 1, 1, 1});
    const auto smile = [](const gpu::testing::Pixels& px) {
        std::size_t yellow = 0;
        for (std::uint32_t y = 0; y < px.height; ++y)
            for (std::uint32_t x = 0; x < px.width; ++x) {
                const Rgba c = px.rgba(x, y);
                if (c[0] > 180 && c[1] > 120 && c[2] < 100 && c[3] > 200) ++yellow;
            }
        return yellow;
    };
    begin(64, 64);
    ASSERT_TRUE(canvas.fill_text(8, 52, "\U0001F600", white, text::TextSettings::make(std::array{*id}, 40)));
    EXPECT_EQ(canvas.commands().back().glyph_texture.kind, GlyphTexture::Kind::ColorTexture);
    EXPECT_GT(smile(finish()), 300u); // the face's own colour, not the paint's white

    // Above 92 the bitmap goes through a per-flush atlas, whose image the flush deletes.
    const std::size_t images = canvas.images().size();
    begin(160, 160);
    ASSERT_TRUE(canvas.fill_text(10, 140, "\U0001F600", white, text::TextSettings::make(std::array{*id}, 120)));
    EXPECT_EQ(canvas.images().size(), images + 1);
    EXPECT_GT(smile(finish()), 3000u);
    EXPECT_EQ(canvas.images().size(), images);
}

TEST(CanvasGpuLimits, a_vertex_buffer_the_device_refuses_ends_the_frame_without_drawing) {
    gpu::Limits small = offscreen().device.limits();
    small.max_buffer_size = 64 << 10;
    auto device = offscreen().adapter.request_device(small);
    ASSERT_TRUE(device.has_value());
    auto canvas = *Canvas::create(std::make_unique<GpuRenderer>(*device, device->queue()));
    const auto output = *gpu::testing::make_target(*device, 32, 32);
    canvas.set_size(32, 32, 1.0f);
    Path many;
    many.move_to(0, 0);
    for (int i = 1; i < 5000; ++i)
        many.line_to(static_cast<float>(i % 32), static_cast<float>(i % 5) * 8);
    canvas.fill_path(many, Paint::color({1, 1, 1, 1})); // well over 64 KiB of vertices
    EXPECT_FALSE(canvas.flush_to_output(output).has_value());
    ASSERT_TRUE(canvas.flush_error().has_value());
    EXPECT_EQ(canvas.flush_error()->detail(), "the GPU refused the drawing");
    canvas.fill_path(Path::rect(0, 0, 4, 4), Paint::color({1, 1, 1, 1}));
    EXPECT_TRUE(canvas.flush_to_output(output).has_value()); // a later, smaller frame draws again
    EXPECT_FALSE(canvas.flush_error().has_value());
}

// A lone ellipse, filled or stroked as a circle, and a smoothed fill of a rectangle along the axes go
// out as one quad whose pixels the shader covers by their distance to the shape: each pixel takes
// about the share of it the shape covers, as counted at 16 × 16 places, and the drawing's ink is the
// shape's area. Shapes the quad does not serve (a stroked ellipse that is no circle, a circle thinner
// than the fringe, a turned rectangle) keep their strips.
TEST_F(CanvasGpu, ellipses_and_rectangles_drawn_on_one_quad_cover_pixels_by_area) {
    constexpr float pi = std::numbers::pi_v<float>;
    const struct Case {
        const char* name;
        std::function<void(Canvas&)> draw;
        std::function<bool(float, float)> inside;
        bool quad;
    } cases[] = {
        {"circle",
         [](Canvas& c) { c.fill_path(Path::circle({16.2f, 15.7f}, 9.3f), Paint::color({1, 0, 0, 1})); },
         [](float x, float y) { return std::hypot(x - 16.2f, y - 15.7f) <= 9.3f; }, true},
        {"turned ellipse",
         [](Canvas& c) {
             c.translate(16, 16);
             c.rotate(pi / 6);
             c.fill_path(Path::ellipse({0, 0}, {12, 5}), Paint::color({1, 0, 0, 1}));
         },
         [](float x, float y) {
             const float u = (x - 16) * std::cos(pi / 6) + (y - 16) * std::sin(pi / 6);
             const float v = -(x - 16) * std::sin(pi / 6) + (y - 16) * std::cos(pi / 6);
             return (u / 12) * (u / 12) + (v / 5) * (v / 5) <= 1;
         },
         true},
        {"mirrored",
         [](Canvas& c) {
             c.translate(32, 0);
             c.scale(-1, 1);
             c.fill_path(Path::ellipse({12.5f, 16}, {7, 10}), Paint::color({1, 0, 0, 1}));
         },
         [](float x, float y) {
             const float u = (32 - x - 12.5f) / 7, v = (y - 16) / 10;
             return u * u + v * v <= 1;
         },
         true},
        {"ring",
         [](Canvas& c) {
             c.stroke_path(Path::circle({15.5f, 16.3f}, 10), Paint::color({1, 0, 0, 1}), StrokeSettings{.width = 1});
         },
         [](float x, float y) { return std::abs(std::hypot(x - 15.5f, y - 16.3f) - 10) <= 0.5f; }, true},
        {"wide ring, scaled",
         [](Canvas& c) {
             c.scale(2, 2);
             c.stroke_path(Path::circle({8, 8}, 4.6f), Paint::color({1, 0, 0, 1}), StrokeSettings{.width = 1.7f});
         },
         [](float x, float y) { return std::abs(std::hypot(x - 16, y - 16) - 9.2f) <= 1.7f; }, true},
        {"stroked ellipse",
         [](Canvas& c) {
             c.stroke_path(Path::ellipse({16, 16}, {12, 6}), Paint::color({1, 0, 0, 1}), StrokeSettings{.width = 2});
         },
         nullptr, false},
        {"small circle",
         [](Canvas& c) { c.fill_path(Path::circle({16.3f, 15.6f}, 1.1f), Paint::color({1, 0, 0, 1})); },
         [](float x, float y) { return std::hypot(x - 16.3f, y - 15.6f) <= 1.1f; }, true},
        {"small ring",
         [](Canvas& c) {
             c.stroke_path(Path::circle({16.5f, 16.2f}, 1.6f), Paint::color({1, 0, 0, 1}), StrokeSettings{.width = 1});
         },
         [](float x, float y) { return std::abs(std::hypot(x - 16.5f, y - 16.2f) - 1.6f) <= 0.5f; }, true},
        {"tiny circle",
         [](Canvas& c) { c.fill_path(Path::circle({16, 16}, 0.8f), Paint::color({1, 0, 0, 1})); }, nullptr, false},
        {"rectangle",
         [](Canvas& c) { c.fill_path(Path::rect(5.3f, 6.8f, 17.4f, 11.1f), Paint::color({1, 0, 0, 1})); },
         [](float x, float y) { return x >= 5.3f && x <= 22.7f && y >= 6.8f && y <= 17.9f; }, true},
        {"rectangle a quarter turn round, wound the other way",
         [](Canvas& c) {
             c.translate(32, 0);
             c.rotate(pi / 2);
             c.fill_path(Path::rect(20.4f, 3.5f, -12.2f, 9.6f), Paint::color({1, 0, 0, 1}));
         },
         [](float x, float y) { return x >= 32 - 13.1f && x <= 32 - 3.5f && y >= 8.2f && y <= 20.4f; }, true},
        {"hairline rectangle",
         [](Canvas& c) { c.fill_path(Path::rect(10.2f, 4.5f, 0.3f, 20), Paint::color({1, 0, 0, 1})); },
         [](float x, float y) { return x >= 10.2f && x <= 10.5f && y >= 4.5f && y <= 24.5f; }, true},
        {"turned rectangle",
         [](Canvas& c) {
             c.translate(16, 16);
             c.rotate(pi / 6);
             c.fill_path(Path::rect(-8, -4, 16, 8), Paint::color({1, 0, 0, 1}));
         },
         nullptr, false},
    };
    for (const Case& c : cases) {
        begin();
        const std::size_t before = canvas.vertices().size();
        canvas.save();
        c.draw(canvas);
        canvas.restore();
        EXPECT_EQ(canvas.vertices().size() - before == 4, c.quad) << c.name;
        const auto px = finish();
        if (!c.inside) continue;
        double ink = 0, area = 0;
        float worst = 0;
        for (std::uint32_t y = 0; y < 32; ++y)
            for (std::uint32_t x = 0; x < 32; ++x) {
                int in = 0;
                for (int j = 0; j < 16; ++j)
                    for (int i = 0; i < 16; ++i)
                        in += c.inside(static_cast<float>(x) + (static_cast<float>(i) + 0.5f) / 16,
                                       static_cast<float>(y) + (static_cast<float>(j) + 0.5f) / 16);
                const float share = static_cast<float>(in) / 256, drawn = px.rgba(x, y)[3] / 255.0f;
                worst = std::max(worst, std::abs(drawn - share));
                ink += drawn;
                area += share;
            }
        EXPECT_LT(worst, 0.1f) << c.name;
        EXPECT_NEAR(ink, area, 0.005 * area + 0.5) << c.name;
    }
    // Unsmoothed, a pixel is covered whole when its centre is inside, else not at all.
    begin();
    canvas.fill_path(Path::circle({16.2f, 15.7f}, 9.3f), Paint{Color{1, 0, 0, 1}, false});
    EXPECT_EQ(canvas.vertices().size(), 10u); // the clear's and the quad's
    const auto sharp = finish();
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 32; ++x) {
            const float d = std::hypot(static_cast<float>(x) + 0.5f - 16.2f, static_cast<float>(y) + 0.5f - 15.7f);
            if (std::abs(d - 9.3f) > 0.01f) {
                EXPECT_EQ(sharp.rgba(x, y)[3], d < 9.3f ? 255 : 0) << x << "," << y;
            }
        }
}

} // namespace

// Solid draws leave their colours to their vertices; two draws of one vertex range in different
// colours must still each show their own: the half-transparent green over red, not over itself.
TEST(CanvasGpuColours, draws_sharing_vertices_keep_their_own_colours) {
    using namespace renderer;
    GpuRenderer r(offscreen().device, offscreen().queue);
    ImageStore images;
    const auto output = *gpu::testing::make_target(offscreen().device, 8, 8);
    // A whole-target quad as a triangle list, covering every pixel's centre with full coverage.
    const std::vector<Vertex> quad{{0, 0, 0.5f, 1}, {8, 8, 0.5f, 1}, {8, 0, 0.5f, 1},
                                   {0, 0, 0.5f, 1}, {0, 8, 0.5f, 1}, {8, 8, 0.5f, 1}};
    const auto solid = [&](Color c) {
        Command cmd{command::Triangles{Params::make(images, Transform2D::identity(), c, {}, {}, 1, 1, -1)}};
        cmd.triangles_verts = VertexRange{0, 6};
        return cmd;
    };
    Command clear{command::ClearRect{{0, 0, 0, 0}}};
    clear.triangles_verts = VertexRange{0, 6};
    const std::vector<Command> commands{clear, solid({1, 0, 0, 1}), solid({0, 1, 0, 0.5f})};
    auto buffer = r.render(output, images, quad, commands);
    ASSERT_TRUE(buffer.has_value());
    ASSERT_TRUE(offscreen().queue.submit(*buffer));
    const auto pixels = *gpu::testing::read_back(offscreen(), output);
    const Rgba p = pixels.rgba(4, 4);
    EXPECT_NEAR(p[0], 128, 1);
    EXPECT_NEAR(p[1], 128, 1);
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(p[3], 255);
}
