// The drawing context's state stack and what it records, through a renderer that only keeps a log.
#include "canvas2d/canvas.h"

#include "canvas2d/tests/fake_renderer.h"

#include <gtest/gtest.h>

namespace {

using namespace vexel_g;
using namespace vexel_g::renderer;

// A 300 × 200 canvas with a pixel ratio of 1, so one fringe is one pixel. The log is declared
// before the canvas because the fake renderer writes to it, and members are destroyed in reverse
// order.
struct CanvasTest : ::testing::Test {
    fakes::RendererLog log;
    Canvas canvas = *Canvas::create(std::make_unique<fakes::FakeRenderer>(log));

    CanvasTest() { canvas.set_size(300, 200, 1.0f); }

    // The commands of this flush, or an empty list when it rendered nothing. Comparing the number
    // of renders keeps an earlier flush's list from being returned as this one's.
    std::vector<Command> flush() {
        const std::size_t before = log.renders.size();
        (void)canvas.flush_to_output({});
        return log.renders.size() > before ? log.renders.back() : std::vector<Command>{};
    }
    template <class K> static bool is(const Command& c) { return std::holds_alternative<K>(c.cmd_type); }
    // All images share one buffer of 255 bytes, so w × h must stay within 64 × 64 pixels.
    ImageId image(std::uint32_t w = 4, std::uint32_t h = 4) {
        static const std::vector<std::uint8_t> px(64 * 64 * 4, 255);
        return *canvas.create_image({ImageSource::Kind::Rgba, px, w, w, h}, 0);
    }
};

TEST_F(CanvasTest, new_canvas_and_set_size) {
    fakes::RendererLog fresh_log;
    Canvas fresh = *Canvas::create(std::make_unique<fakes::FakeRenderer>(fresh_log));
    EXPECT_EQ(fresh.states().size(), 1u);
    EXPECT_EQ(fresh.fringe(), 1.0f);
    EXPECT_EQ(fresh.flatness_tolerance(), 0.25f);
    EXPECT_EQ(fresh.distance_tolerance(), 0.01f);
    // A pixel ratio of 2 halves the fringe and both tolerances, and the call itself records the
    // switch to the screen target. That is why command 0 of a first flush is a SetRenderTarget in
    // the tests below.
    fresh.set_size(800, 600, 2.0f);
    EXPECT_EQ(fresh.fringe(), 0.5f);
    EXPECT_EQ(fresh.flatness_tolerance(), 0.125f);
    EXPECT_EQ(fresh.distance_tolerance(), 0.005f);
    ASSERT_EQ(fresh.commands().size(), 1u);
    EXPECT_TRUE(is<command::SetRenderTarget>(fresh.commands()[0]));
    EXPECT_EQ(fresh.width(), 800u);
}

TEST_F(CanvasTest, state_stack_transforms_and_scissor) {
    canvas.translate(10, 0);
    canvas.scale(2, 2);
    // The later call applies first: x = 1 is scaled to 2, then moved by 10 to 12.
    EXPECT_EQ(canvas.state().transform.apply(1, 0), (std::array<float, 2>{12, 0}));
    canvas.save();
    canvas.rotate(1.0f);
    canvas.restore();
    EXPECT_EQ(canvas.state().transform, (Transform2D{{2, 0, 0, 2, 10, 0}}));
    canvas.restore(); // the last state resets instead of popping
    EXPECT_EQ(canvas.states().size(), 1u);
    EXPECT_EQ(canvas.state().transform, Transform2D{});
    canvas.rotate(std::numbers::pi_v<float> / 2); // clockwise on screen: +x turns to +y
    const auto p = canvas.state().transform.apply(1, 0);
    EXPECT_NEAR(p[0], 0, 1e-6);
    EXPECT_NEAR(p[1], 1, 1e-6);
    canvas.reset();
    canvas.translate(5, 5);
    // The scissor is kept as a centre and half sizes, under the current transform. The negative
    // height counts as 0, so the centre is (10 + 15 + 5, 20 + 0 + 5) = (30, 25) and the half sizes
    // are 15 and 0.
    canvas.scissor(10, 20, 30, -4);
    const Scissor& s = canvas.state().scissor;
    EXPECT_EQ(s.transform, (Transform2D{{1, 0, 0, 1, 30, 25}}));
    EXPECT_EQ(s.extent, (std::array<float, 2>{15, 0}));
}

TEST_F(CanvasTest, fills_record_convex_or_concave_and_cull_outside) {
    canvas.fill_path(Path::rect(10, 10, 50, 40), Paint::color({1, 0, 0, 1}));
    // A second contour makes the path concave for recording, although each contour is convex by
    // itself.
    Path two = Path::rect(10, 10, 20, 20);
    two.move_to(100, 100);
    two.line_to(100, 150);
    two.line_to(150, 150);
    two.close();
    canvas.fill_path(two, Paint::color({0, 1, 0, 1}));
    canvas.fill_path(Path::rect(-50, 10, 20, 20), Paint::color({}));  // left of the target
    canvas.fill_path(Path::rect(310, 10, 20, 20), Paint::color({})); // right of it
    canvas.save();
    canvas.scale(1, -1); // mirrored: the rectangle turns the other way, and is turned back for the fill
    // Mirroring takes y from -50..-30 to 50..30, which is on the target, so this fill must not be
    // culled.
    canvas.fill_path(Path::rect(10, -50, 20, 20), Paint::color({}));
    canvas.restore();
    const auto commands = flush();
    ASSERT_EQ(commands.size(), 4u); // the size switch and three fills
    EXPECT_TRUE(is<command::ConvexFill>(commands[1]));
    ASSERT_TRUE(is<command::ConcaveFill>(commands[2]));
    EXPECT_TRUE(is<command::ConvexFill>(commands[3]));
    const Command& concave = commands[2];
    EXPECT_EQ(concave.drawables.size(), 2u);
    ASSERT_TRUE(concave.triangles_verts);
    EXPECT_EQ(concave.triangles_verts->second, 4u);
    // The covering quad comes last, two fringes outside the bounds (past the fringe's miters).
    const auto& v = log.vertices.back();
    EXPECT_EQ(concave.triangles_verts->first + 4, commands[3].drawables[0].fill_verts->first);
    // The bounds of both contours run from 10 to 150 on each axis; two fringes of 1 take the
    // corners to 8 and 152. The quad is a strip of four vertices, so its first and fourth are
    // opposite corners.
    EXPECT_EQ(v[concave.triangles_verts->first], (Vertex{152, 152, 0.5f, 1}));
    EXPECT_EQ(v[concave.triangles_verts->first + 3], (Vertex{8, 8, 0.5f, 1}));
    const auto& stencil = std::get<command::ConcaveFill>(concave.cmd_type).stencil_params;
    EXPECT_EQ(stencil.shader_type, ShaderType::Stencil);
    EXPECT_EQ(stencil.stroke_thr, -1);
    EXPECT_EQ(concave.fill_rule, FillRule::NonZero);
    // A flush empties both lists, so the next one starts its vertex ranges from zero.
    EXPECT_TRUE(canvas.vertices().empty());
    EXPECT_TRUE(canvas.commands().empty());
}

// The copy is taken only for an unrotated image on a rectangle without anti-aliasing. Each
// variation below breaks one of these conditions or adds a scissor, and the commands are then
// checked in drawing order.
TEST_F(CanvasTest, image_rectangle_fill_becomes_a_texture_copy) {
    const ImageId id = image();
    const auto pattern = [&](float angle) {
        Paint p = Paint::with_flavor(paint::ImagePattern{id, 10, 10, 40, 40, angle, {1, 1, 1, 1}});
        return p;
    };
    Paint plain = pattern(0);
    plain.shape_anti_alias = false;
    canvas.fill_path(Path::rect(10, 10, 40, 40), plain);
    canvas.fill_path(Path::rect(10, 10, 40, 40), pattern(0)); // anti-aliased: a real fill
    Paint turned = pattern(0.1f);
    turned.shape_anti_alias = false;
    canvas.fill_path(Path::rect(10, 10, 40, 40), turned);
    canvas.save();
    canvas.scissor(20, 0, 100, 30); // copies only the intersection
    canvas.fill_path(Path::rect(10, 10, 40, 40), plain);
    canvas.restore();
    canvas.save();
    canvas.scissor(200, 100, 10, 10); // disjoint: nothing
    canvas.fill_path(Path::rect(10, 10, 40, 40), plain);
    canvas.restore();
    const auto commands = flush();
    // The target switch, the plain copy, the two real fills and the clipped copy; the disjoint
    // scissor adds no command.
    ASSERT_EQ(commands.size(), 5u);
    ASSERT_TRUE(is<command::Triangles>(commands[1]));
    const auto& copy = std::get<command::Triangles>(commands[1].cmd_type).params;
    EXPECT_EQ(copy.shader_type, ShaderType::TextureCopyUnclipped);
    EXPECT_EQ(commands[1].triangles_verts->second, 6u);
    EXPECT_EQ(commands[1].image, id);
    const auto& v = log.vertices.back();
    const std::size_t first = commands[1].triangles_verts->first;
    // The first two vertices of the six are opposite corners, so together they give the whole
    // rectangle and its texture range.
    EXPECT_EQ(v[first], (Vertex{10, 10, 0, 0}));
    EXPECT_EQ(v[first + 1], (Vertex{50, 50, 1, 1}));
    EXPECT_TRUE(is<command::ConvexFill>(commands[2]));
    EXPECT_TRUE(is<command::ConvexFill>(commands[3]));
    ASSERT_TRUE(is<command::Triangles>(commands[4]));
    const std::size_t clipped = commands[4].triangles_verts->first;
    // The scissor covers x 20..120 and y 0..30, which leaves 20..50 by 10..30 of the image.
    // Texture coordinates are cut in proportion: (20 - 10) / 40 = 0.25 on the left and (30 - 10) /
    // 40 = 0.5 at the bottom.
    EXPECT_EQ(v[clipped], (Vertex{20, 10, 0.25f, 0}));
    EXPECT_EQ(v[clipped + 1], (Vertex{50, 30, 1, 0.5f}));
}

TEST_F(CanvasTest, strokes_fade_when_thin_and_record_two_thresholds) {
    Path line;
    line.move_to(10, 10);
    line.line_to(100, 10);
    StrokeSettings thin{10, 0.5f, LineCap::Butt, LineCap::Butt, LineJoin::Miter, true};
    canvas.stroke_path(line, Paint::color({1, 1, 1, 1}), thin);
    StrokeSettings plain = thin;
    plain.width = 4;
    // Without overlap_free the stroke needs no stencil, so it is recorded as a plain Stroke with
    // one record.
    plain.overlap_free = false;
    canvas.stroke_path(line, Paint::color({1, 1, 1, 1}), plain);
    const auto commands = flush();
    ASSERT_EQ(commands.size(), 3u);
    ASSERT_TRUE(is<command::StencilStroke>(commands[1]));
    const auto& s = std::get<command::StencilStroke>(commands[1].cmd_type);
    EXPECT_FLOAT_EQ(s.params1.inner_col[3], 0.25f); // alpha × (0.5 / 1)²
    EXPECT_EQ(s.params1.stroke_thr, -1);
    // About 0.998, half an 8-bit step below full coverage, so only the core passes; the -1 of the
    // other record lies below any coverage and lets the edges through.
    EXPECT_EQ(s.params2.stroke_thr, 1.0f - 0.5f / 255.0f);
    // Drawn one fringe wide: half width 0.5 plus half the fringe on each side of the line.
    const auto& v = log.vertices.back();
    EXPECT_FLOAT_EQ(v[commands[1].drawables[0].stroke_verts->first].y, 9.0f);
    EXPECT_TRUE(is<command::Stroke>(commands[2]));
}

TEST_F(CanvasTest, strokes_too_faint_to_change_a_pixel_record_nothing_when_blended_over) {
    Path line;
    line.move_to(10, 10);
    line.line_to(100, 10);
    // Source factors One and destination factors Zero replace what is below. Even an invisible
    // stroke then changes pixels, so it may not be dropped.
    CompositeOperation copy{BlendFactor::One, BlendFactor::One, BlendFactor::Zero, BlendFactor::Zero};
    // The limit is 0.5 / 255, about 0.00196. Width 0.04 fades to 0.0016 and is dropped, while 0.05
    // gives 0.0025 and stays. Width 0.06 gives 0.0036, but a global alpha of 0.5 brings it down to
    // 0.0018.
    struct Case {
        float width, alpha;
        std::optional<CompositeOperation> composite;
        bool recorded;
    };
    // Faded by (width / fringe)² and the global alpha, against half of 1/255.
    for (const Case& c : {Case{0.04f, 1, {}, false}, Case{0.05f, 1, {}, true}, Case{0.06f, 0.5f, {}, false},
                          Case{0.06f, 1, {}, true}, Case{0.04f, 1, copy, true}, Case{0, 1, copy, true}}) {
        canvas.save();
        canvas.set_global_alpha(c.alpha);
        if (c.composite) canvas.set_composite(*c.composite);
        canvas.stroke_path(line, Paint::color({1, 1, 1, 1}),
                           {10, c.width, LineCap::Butt, LineCap::Butt, LineJoin::Miter, true});
        canvas.restore();
        const auto commands = flush();
        // Counts strokes alone, because the first flush also holds the target switch and a case
        // that records nothing may not render at all.
        const auto strokes = std::count_if(commands.begin(), commands.end(), is<command::StencilStroke>);
        EXPECT_EQ(strokes, c.recorded ? 1 : 0) << "width " << c.width << " alpha " << c.alpha;
    }
}

TEST_F(CanvasTest, clears_targets_triangles_and_flush) {
    canvas.translate(100, 100);
    canvas.scissor(0, 0, 1, 1);
    // Clearing ignores the translation and the scissor set just above: the corners stay at (5, 6)
    // and (5 + 10, 6 + 20) = (15, 26).
    canvas.clear_rect({5, 6}, {10, 20}, {0, 0, 1, 1});
    canvas.set_render_target(RenderTarget::screen()); // already current: nothing
    const ImageId target = image(16, 8);
    canvas.set_render_target(RenderTarget::of_image(target));
    EXPECT_EQ(canvas.width(), 16u);
    canvas.set_render_target(RenderTarget::screen());
    const Vertex quad[3] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}};
    canvas.render_triangles(quad, {}, Color{1, 1, 1, 1}, {GlyphTexture::Kind::AlphaMask, target});
    const auto commands = flush();
    // The initial target switch, the clear, the switches to the image and back, and the triangles.
    // The request for the screen while it was already current is absent.
    ASSERT_EQ(commands.size(), 5u);
    ASSERT_TRUE(is<command::ClearRect>(commands[1]));
    const auto& v = log.vertices.back();
    const std::size_t first = commands[1].triangles_verts->first;
    EXPECT_EQ(v[first], (Vertex{5, 6, 0, 0}));
    EXPECT_EQ(v[first + 1], (Vertex{15, 26, 0, 0}));
    EXPECT_TRUE(is<command::SetRenderTarget>(commands[2]));
    EXPECT_TRUE(is<command::SetRenderTarget>(commands[3]));
    ASSERT_TRUE(is<command::Triangles>(commands[4]));
    EXPECT_EQ(std::get<command::Triangles>(commands[4].cmd_type).params.glyph_texture_type, 1);
    EXPECT_EQ(commands[4].glyph_texture.image(), target);

    // Nothing recorded: no buffer, but old gradients are still released.
    const auto g = MultiStopGradient::of({{0, {1, 0, 0, 1}}, {1, {0, 1, 0, 1}}});
    canvas.fill_path(Path::rect(0, 0, 10, 10), Paint::with_flavor(paint::LinearGradient{g, 0, 0, 10, 0}));
    // A multi-stop gradient is drawn from an image. That image passes to the previous frame's set
    // when its flush ends and is dropped by the following flush, even one that renders nothing.
    EXPECT_EQ(flush().back().image.has_value(), true);
    EXPECT_EQ(canvas.gradients().prev_frame_size(), 1u);
    EXPECT_FALSE(canvas.flush_to_output({}));
    EXPECT_EQ(canvas.gradients().prev_frame_size(), 0u);
}

// Runs into the point, vertex and command limits in turn, each in a flush of its own. A refused
// draw must leave the recorded lists as they were, and later draws that fit must still go through.
TEST(CanvasBudget, draws_past_what_a_flush_can_hold_are_refused_and_reported) {
    fakes::RendererLog log;
    Canvas canvas = *Canvas::create(std::make_unique<fakes::FakeRenderer>(log),
                                    {.points = 20'000, .vertices = 90'000, .commands = 100});
    canvas.set_size(300, 200, 1.0f);
    const Paint black = Paint::color({0, 0, 0, 1});
    // The draws of the flush: shapes of one paint in a row share a command.
    const auto flush = [&] {
        (void)canvas.flush_to_output({});
        std::size_t draws = 0;
        // A command without drawables, such as the target switch, still counts as one draw.
        for (const Command& c : log.renders.back())
            draws += std::max<std::size_t>(c.drawables.size(), 1);
        return draws;
    };
    // Sharp curves flatten to over a hundred points each: past the flattening budget.
    Path curves;
    curves.move_to(0, 0);
    for (int i = 0; i < 200; ++i) {
        const auto x = static_cast<float>(i);
        curves.cubic_to({x, 1e4f}, {x + 1, -1e4f}, {x + 1, 0});
    }
    // The scale stretches each curve so far that it needs over a hundred points; 200 of them pass
    // the limit of 20,000.
    canvas.scale(1e4f, 1e4f);
    canvas.fill_path(curves, black);
    canvas.reset_transform();
    EXPECT_EQ(canvas.commands().size(), 1u); // only the target switch
    canvas.fill_path(Path::rect(0, 0, 10, 10), black);
    // The target switch and the small rectangle.
    EXPECT_EQ(flush(), 2u); // what fits is still drawn
    ASSERT_TRUE(canvas.flush_error().has_value());
    EXPECT_EQ(canvas.flush_error()->detail(), "the drawing is too large to draw");

    // Two fills of a long outline: the second would take the vertex list past its cap.
    Path zigzag;
    // The outline has 5,000 points, so even two fills stay below the point limit and the vertex
    // limit is the one reached. The modulos keep x under 300 and y at 120 or less, on the target,
    // so neither fill is culled.
    zigzag.move_to(0, 0);
    for (int i = 1; i < 5000; ++i)
        zigzag.line_to(static_cast<float>(i % 300), static_cast<float>(i % 7) * 20);
    canvas.fill_path(zigzag, black);
    const std::size_t one = canvas.vertices().size();
    EXPECT_GT(one, 0u);
    canvas.fill_path(zigzag, black);
    // An unchanged count shows that a draw is refused whole and leaves no partial vertices behind.
    EXPECT_EQ(canvas.vertices().size(), one);
    (void)flush();
    EXPECT_TRUE(canvas.flush_error().has_value());
    for (int i = 0; i < 150; ++i)
        canvas.fill_path(Path::rect(0, 0, 10, 10), black);
    // The rectangles share a paint and can join into one command, yet recording stops at 100:
    // joined draws count towards the limit too.
    EXPECT_EQ(flush(), 100u);

    // A stroke far wider than the tolerance gets a bounded number of round pieces, not unbounded ones.
    Path line;
    line.move_to(10, 10);
    line.line_to(20, 10);
    line.line_to(20, 20);
    canvas.stroke_path(
        line, black,
        {.width = 1e9f, .start_cap = LineCap::Round, .end_cap = LineCap::Round, .join = LineJoin::Round});
    (void)flush();
    EXPECT_FALSE(canvas.flush_error().has_value()); // each flush reports its own
    // The round caps and joins stay far below the limit of 90,000 vertices, so even this width is
    // drawn rather than refused.
    EXPECT_LT(log.vertices.back().size(), 10'000u);
}

TEST_F(CanvasTest, images_are_created_described_and_deleted) {
    const ImageId id = image(8, 2);
    auto info = canvas.image_info(id);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 8u);
    EXPECT_EQ(info->format, PixelFormat::Rgba8);
    canvas.delete_image(id);
    // The id is no longer valid straight after the delete, without waiting for a flush. Deleting
    // it again must not reach the renderer, so the log counts one.
    EXPECT_EQ(canvas.image_info(id).error().kind(), ErrorKind::Kind::ImageIdNotFound);
    canvas.delete_image(id); // stale: nothing
    EXPECT_EQ(log.deleted, 1);
    // An image target that is gone counts as 0 × 0, so a fill away from the origin is culled.
    const ImageId target = image(16, 16);
    canvas.set_render_target(RenderTarget::of_image(target));
    canvas.delete_image(target);
    canvas.fill_path(Path::rect(5, 5, 5, 5), Paint::color({}));
    // Only the two target switches remain. The rectangle would fit in the 16 × 16 image, so
    // culling it depends on the deleted target's size being read as zero.
    EXPECT_EQ(flush().size(), 2u);
}

} // namespace
