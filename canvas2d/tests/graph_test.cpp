// Graph nodes and edges (hit tests, outline points, what gets recorded) and multi-line text blocks.
#include "canvas2d/graph.h"

#include "canvas2d/tests/fake_renderer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace vexel_graph;
using vexel_g::renderer::Command;

// Each test gets a fresh canvas of 400 by 300 at scale 1 that draws through a fake renderer. `log`
// is declared before `canvas` because the canvas's initialiser passes it on, and members are built
// in declaration order.
struct GraphTest : ::testing::Test {
    vexel_g::fakes::RendererLog log;
    vexel_g::Canvas canvas = *vexel_g::Canvas::create(std::make_unique<vexel_g::fakes::FakeRenderer>(log));
    GraphTest() { canvas.set_size(400, 300, 1); }
    // Gives a copy, so a test has to call it again to see commands from later draws. Skipping one
    // entry needs a list that isn't empty, so it can't be used right after a flush.
    std::vector<Command> recorded() const {
        return {canvas.commands().begin() + 1, canvas.commands().end()}; // after the size switch
    }
};

// Borders count as inside, and a `none` shape is never hit, not even at its own centre.
TEST_F(GraphTest, hit_tests_on_circles_and_rectangles) {
    const Endpoint circle{NodeShape::circle(10), {0, 0}};
    const Endpoint rect{NodeShape::rectangle(Ports::Nearest, 20, 10), {0, 0}};
    const Endpoint none{NodeShape::none(), {0, 0}};
    EXPECT_TRUE(circle.contains(10, 0));
    // 7.1² + 7.1² = 100.82, just over the squared radius of 100.
    EXPECT_FALSE(circle.contains(7.1f, 7.1f));
    EXPECT_TRUE(rect.contains(10, 5));
    EXPECT_FALSE(rect.contains(10.01f, 0));
    EXPECT_FALSE(none.contains(0, 0));
    EXPECT_TRUE(rect.intersects({10, -20}, {30, 20})); // touching its side
    EXPECT_FALSE(rect.intersects({10.5f, -20}, {30, 20}));
    // The corners come in descending order, so the box must not depend on which is given first.
    // (7, 7) is about 9.9 from the centre, within the radius of 10.
    EXPECT_TRUE(circle.intersects({30, 30}, {7, 7}));
    // (8, 8) lies inside the circle's bounding square but about 11.3 from its centre, so comparing
    // boxes alone would fail here.
    EXPECT_FALSE(circle.intersects({8, 8}, {30, 30}));
    EXPECT_FALSE(none.intersects({-5, -5}, {5, 5}));
}

TEST_F(GraphTest, border_offsets_by_port_kind) {
    const auto square = NodeShape::rectangle(Ports::Nearest, 20, 20);
    // The direction (1, 0.5) is stretched until it meets the side at x = 10, which puts y at 5.
    // The normal is not the side's own (1, 0): it leans towards the corner as (1, 0.5³) = (1,
    // 0.125), whose squared length is 1.015625.
    const BorderPoint side = border_offset(square, 1, 0.5f);
    EXPECT_FLOAT_EQ(side.offset[0], 10);
    EXPECT_FLOAT_EQ(side.offset[1], 5);
    EXPECT_FLOAT_EQ(side.normal[0], 1 / std::sqrt(1.015625f));
    EXPECT_FLOAT_EQ(side.normal[1], 0.125f / std::sqrt(1.015625f));
    const BorderPoint top = border_offset(square, 0, -1);
    EXPECT_FLOAT_EQ(top.offset[1], -10);
    EXPECT_FLOAT_EQ(top.normal[1], -1);
    // The offset is half the width, +15, although the x passed in is −50.
    const BorderPoint horizontal = border_offset(NodeShape::rectangle(Ports::Horizontal, 30, 10), -50, 0);
    EXPECT_FLOAT_EQ(horizontal.offset[0], 15);
    EXPECT_FLOAT_EQ(horizontal.offset[1], 0);
    // (3, 4) has length 5, so the offset is 4 · 3/5 = 2.4 and the normal's y is 4/5.
    const BorderPoint circle = border_offset(NodeShape::circle(4), 3, 4);
    EXPECT_FLOAT_EQ(circle.offset[0], 2.4f);
    EXPECT_FLOAT_EQ(circle.normal[1], 0.8f);
}

TEST_F(GraphTest, edges_and_nodes_record_strokes_and_fills) {
    EdgeStyle style{true, 8, {1, 1, 1, 1}, 2, 0};
    draw_edge(canvas, {NodeShape::circle(5), {50, 50}}, {NodeShape::circle(5), {50, 50}}, style); // same centre
    EXPECT_TRUE(recorded().empty());
    draw_edge(canvas, {NodeShape::none(), {0, 100}}, {NodeShape::none(), {100, 100}}, style);
    auto r = recorded();
    ASSERT_EQ(r.size(), 2u); // the curve and its arrow head
    EXPECT_TRUE(std::holds_alternative<vexel_g::renderer::command::StencilStroke>(r[0].cmd_type));
    // The curve stops half an arrow short of B; the head's tip is at B.
    float max_x = 0;
    // `stroke_verts` holds a start index into the canvas's shared vertices and a count, not the
    // vertices themselves.
    for (std::size_t i = 0; i < r[0].drawables[0].stroke_verts->second; ++i)
        max_x = std::max(max_x, canvas.vertices()[r[0].drawables[0].stroke_verts->first + i].x);
    EXPECT_NEAR(max_x, 96.5f, 0.01f); // 100 − 4, plus half the fringe of the butt cap
    EXPECT_TRUE(std::holds_alternative<vexel_g::renderer::command::ConvexFill>(r[1].cmd_type));

    draw_node(canvas, {NodeShape::rectangle(Ports::Nearest, 60, 30), {200, 150}},
              {true, {1, 1, 1, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}, 1.5f, 6});
    draw_node(canvas, {NodeShape::none(), {200, 150}}, {});
    r = recorded();
    ASSERT_EQ(r.size(), 4u);
    // `fill` refers into `r`, so `r` must not be assigned again while it is in use. The extent of
    // 27 checked below is half the width of 60 less 3.
    const auto& fill = std::get<vexel_g::renderer::command::ConvexFill>(r[2].cmd_type).params;
    EXPECT_FLOAT_EQ(fill.radius, 3);  // box gradient of radius R / 2
    EXPECT_FLOAT_EQ(fill.feather, 6); // feather R
    EXPECT_FLOAT_EQ(fill.extent[0], 27);
}

TEST_F(GraphTest, edges_out_of_the_400_by_300_view_record_nothing) {
    struct Case {
        const char* what;
        std::array<float, 2> from, to;
        float bend;
        bool recorded;
    };
    // In the corner case the straight line between the ends reaches x = 0 at y = 400, below the
    // view, though its bounding box overlaps it. For an edge running left to right, a negative
    // bend bows towards larger y.
    const Case cases[] = {
        {"left of the view", {-500, 0}, {-400, 100}, 0, false},
        {"past a corner, its box meeting the view", {-300, 100}, {100, 500}, 0, false},
        {"above, bowed into the view", {50, -40}, {350, -40}, -100, true},
        {"above, bowed away", {50, -40}, {350, -40}, 100, false},
        {"crossing the view", {-100, 150}, {500, 150}, 0, true},
    };
    // The flush empties the command list, size switch included, so whatever is there afterwards
    // comes from this case's edge. That is also why `recorded()`, which skips an entry, isn't
    // used.
    for (const Case& c : cases) {
        (void)canvas.flush_to_output({});
        draw_edge(canvas, {NodeShape::none(), c.from}, {NodeShape::none(), c.to},
                  {false, 0, {0, 0, 0, 1}, 2, c.bend});
        EXPECT_EQ(!canvas.commands().empty(), c.recorded) << c.what;
    }
}

TEST_F(GraphTest, text_blocks_stack_lines_and_draw_a_caret) {
    const auto id = *canvas.add_font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    auto s = vexel_g::text::TextSettings::make(std::array{id}, 14);
    const std::string text = "one two three four five";
    // Wide enough for the longest word and its space but not for two words, so the five words take
    // five lines. The limit of 2 in the first call cuts that to two.
    const float narrow = canvas.measure_text(0, 0, "three ", s)->width + 1;
    EXPECT_EQ(simple_vexel_text_rendering::render_text(text, vexel_g::Paint::color({1, 1, 1, 1}), s, std::nullopt,
                                                       10, 100, narrow, 20, 2, canvas),
              2u);
    const std::size_t all = simple_vexel_text_rendering::render_text(text, vexel_g::Paint::color({1, 1, 1, 1}), s,
                                                                     std::nullopt, 10, 100, narrow, 20, std::nullopt, canvas);
    EXPECT_EQ(all, 5u);
    (void)canvas.flush_to_output({});

    // Middle baseline, three lines at y = 100: baselines at 80, 100 and 120.
    s.text_baseline = vexel_g::text::Baseline::Middle;
    // Equal lines give equal vertex counts, which lets the draw be cut into thirds below.
    const std::string three = "aaa aaa aaa"; // the same glyphs on every line
    const float one_word = canvas.measure_text(0, 0, "aaa ", s)->width + 1;
    simple_vexel_text_rendering::render_text(three, vexel_g::Paint::color({1, 1, 1, 1}), s,
                                             simple_vexel_text_rendering::TextCursor{three.size(), 1}, 10, 100,
                                             one_word, 20, std::nullopt, canvas);
    // Glyph rasterisation records its own passes into the atlas; keep the quads drawn on the output.
    std::vector<Command> r;
    for (const Command& c : recorded())
        if (c.glyph_texture.kind == vexel_g::GlyphTexture::Kind::AlphaMask ||
            std::holds_alternative<vexel_g::renderer::command::StencilStroke>(c.cmd_type))
            r.push_back(c);
    ASSERT_EQ(r.size(), 2u); // the three lines' glyph quads in one draw, and the caret
    const auto [first, count] = *r[0].triangles_verts;
    ASSERT_EQ(count % 3, 0u);
    std::array<float, 3> bottoms{-1e9f, -1e9f, -1e9f};
    for (std::size_t i = 0; i < count; ++i)
        bottoms[i / (count / 3)] = std::max(bottoms[i / (count / 3)], canvas.vertices()[first + i].y);
    EXPECT_FLOAT_EQ(bottoms[1] - bottoms[0], 20);
    EXPECT_FLOAT_EQ(bottoms[2] - bottoms[1], 20);
    // The caret stands after the last line's last glyph.
    ASSERT_TRUE(std::holds_alternative<vexel_g::renderer::command::StencilStroke>(r[1].cmd_type));
    // The first two stroke vertices lie on either side of the caret, so their mean x is its centre
    // line.
    const auto& caret = r[1].drawables[0].stroke_verts;
    const float caret_x = (canvas.vertices()[caret->first].x + canvas.vertices()[caret->first + 1].x) / 2;
    EXPECT_NEAR(caret_x, 10 + canvas.measure_text(10, 120, "aaa", s)->width, 0.01f);
}

} // namespace
