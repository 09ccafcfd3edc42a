/*
 * Checks the drawing of shape paths without a GPU: a recorder takes the canvas's place and keeps
 * each fill and stroke call to be read back. One test runs a document through render and compares
 * order, paints and stroke settings, one looks at the outlines build_path makes from quads, and
 * the last checks which paths a view leaves out. Paths name their points by index into a positions
 * list local to each test, so the two must be changed together.
 */
#include "shapes/render/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Flattens the points to x, y pairs, so a whole outline compares with one list: point k sits at 2k
// and 2k + 1.
std::vector<float> coords(const vexel_g::Path& path) {
    std::vector<float> out;
    for (const auto& [x, y] : path.points()) {
        out.push_back(x);
        out.push_back(y);
    }
    return out;
}

using ga2::vector::Vector;
using game_shapes::Command;

// Records what `render` asks of a canvas.
struct Recorder {
    // Holds copies, because the outline built in render_path is gone once that call returns.
    struct Call {
        std::string kind; // "fill" or "stroke"
        vexel_g::Path path;
        vexel_g::Paint paint;
        vexel_g::StrokeSettings settings;
    };
    std::vector<Call> calls;
    // A fill has no stroke settings, so that field keeps its defaults.
    void fill_path(const vexel_g::Path& path, const vexel_g::Paint& paint) { calls.push_back({"fill", path, paint, {}}); }
    void stroke_path(const vexel_g::Path& path, const vexel_g::Paint& paint, const vexel_g::StrokeSettings& s) {
        calls.push_back({"stroke", path, paint, s});
    }
};

// The commands come second here but last in ShapePath, which keeps the calls below readable in
// drawing order.
game_shapes::ShapePath path_of(std::string name, std::vector<Command> commands, std::optional<game_shapes::Color> fill,
                               std::optional<game_shapes::Stroke> stroke) {
    return {std::move(name), fill, stroke, std::move(commands)};
}

TEST(Render, FillsThenStrokesEachDrawablePathInOrder) {
    game_shapes::Shapes shapes;
    // The two caps differ, so a mix-up of start and end would show.
    const game_shapes::Stroke stroke{{0, 0, 255, 128}, 2.5f, game_shapes::LineCap::Square, game_shapes::LineCap::Butt,
                                     game_shapes::LineJoin::Bevel};
    // Five paths give four calls: two for "both", one each for "fill only" and "stroke only", none
    // for "neither". "broken" has a fill and a stroke but names point 7 of two, and it stands
    // second to show that the paths after it are still drawn.
    shapes.paths = {
        path_of("both", {{Command::Move{0}}, {Command::Line{1}}}, game_shapes::Color{255, 0, 0, 255}, stroke),
        path_of("broken", {{Command::Move{0}}, {Command::Line{7}}}, game_shapes::Color{1, 2, 3, 4}, stroke),
        path_of("fill only", {{Command::Move{1}}}, game_shapes::Color{0, 255, 0, 51}, std::nullopt),
        path_of("neither", {{Command::Move{1}}}, std::nullopt, std::nullopt),
        path_of("stroke only", {}, std::nullopt, stroke),
    };
    const std::vector<Vector> positions = {{0, 0}, {1, 1}};
    Recorder recorder;
    // Without a view nothing is left out by reach, so "broken" is dropped by build_path alone.
    vexel_shapes::render::render(recorder, shapes, positions);
    // Asserted, since the lines below index the calls up to 3.
    ASSERT_EQ(recorder.calls.size(), 4u);
    EXPECT_EQ(recorder.calls[0].kind, "fill");
    EXPECT_EQ(std::get<vexel_g::Color>(recorder.calls[0].paint.flavor), (vexel_g::Color{1, 0, 0, 1}));
    EXPECT_EQ(recorder.calls[1].kind, "stroke");
    EXPECT_EQ(std::get<vexel_g::Color>(recorder.calls[1].paint.flavor), (vexel_g::Color{0, 0, 1, 128 / 255.0f}));
    EXPECT_EQ(recorder.calls[1].settings.width, 2.5f);
    // Not part of the shape's stroke: stroke_settings sets it.
    EXPECT_EQ(recorder.calls[1].settings.miter_limit, 10.0f);
    EXPECT_EQ(recorder.calls[1].settings.start_cap, vexel_g::LineCap::Square);
    EXPECT_EQ(recorder.calls[1].settings.end_cap, vexel_g::LineCap::Butt);
    EXPECT_EQ(recorder.calls[1].settings.join, vexel_g::LineJoin::Bevel);
    EXPECT_TRUE(recorder.calls[1].paint.shape_anti_alias);
    EXPECT_EQ(recorder.calls[2].kind, "fill");
    EXPECT_EQ(recorder.calls[3].kind, "stroke");
    // A path without commands still builds, to an empty outline, and is stroked. With a view it
    // would be left out, as it has no point to reach with.
    EXPECT_TRUE(recorder.calls[3].path.verbs().empty());
}

TEST(BuildPath, QuadRaisedFromThePreviousEndAndFromTheOriginFirst) {
    const std::vector<Vector> positions = {{3, 0}, {0, 3}, {6, 6}};
    // The control comes first in the braces: control (0, 3), end (3, 0).
    game_shapes::ShapePath first = path_of("q", {{Command::Quad{1, 0}}}, std::nullopt, std::nullopt);
    auto built = vexel_shapes::render::build_path(first, positions);
    ASSERT_TRUE(built);
    ASSERT_EQ(built->verbs().size(), 1u);
    EXPECT_EQ(built->verbs()[0], vexel_g::PackedVerb::CubicTo);
    // From (0, 0): c1 = (0, 2), c2 = (3, 0) + ((0, 3) − (3, 0)) · 2/3 = (1, 2), end (3, 0).
    const std::vector<float> origin_quad = {0, 2, 1, 2, 3, 0};
    EXPECT_EQ(coords(*built), origin_quad);

    game_shapes::ShapePath later =
        path_of("q", {{Command::Move{2}}, {Command::Close{}}, {Command::Quad{1, 0}}}, std::nullopt, std::nullopt);
    built = vexel_shapes::render::build_path(later, positions);
    ASSERT_TRUE(built);
    // The close keeps (6, 6) as the previous end: c1 = (6, 6) + ((0, 3) − (6, 6)) · 2/3 = (2, 4).
    const std::vector<float> later_coords = coords(*built);
    // Two floats for the move and six for the cubic, while the close adds no point; the first
    // control therefore starts at index 2.
    ASSERT_EQ(later_coords.size(), 8u);
    EXPECT_FLOAT_EQ(later_coords[2], 2);
    EXPECT_FLOAT_EQ(later_coords[3], 4);

    // Index 3 is the first one past the three positions. It is the end point, so both controls are
    // found before the lookup fails.
    EXPECT_FALSE(vexel_shapes::render::build_path(path_of("c", {{Command::Cubic{0, 1, 3}}}, std::nullopt, std::nullopt),
                                                  positions));
}

TEST(Render, LeavesOutOnlyPathsWhollyOutsideTheView) {
    using game_shapes::Stroke;
    // The width of 4 gives a reach of 20 units, far more than the 2 units between the view's right
    // edge at 50 and the line starting at 52.
    const Stroke thick{{0, 0, 0, 255}, 4.0f, game_shapes::LineCap::Butt, game_shapes::LineCap::Butt,
                       game_shapes::LineJoin::Miter};
    const game_shapes::Color red{255, 0, 0, 255};
    // A 100 x 100 target showing x from 0 to 50 and y from 0 to 50 (two pixels a unit, y down).
    const vexel_shapes::render::View view{{{2, 0, 0, -2, 0, 100}}, 100, 100};
    // A position lands at (2x, 100 - 2y), so (10, 10) falls on pixel (20, 80). Index 6 lands at x
    // = 104, beyond the fringe of 2 past the right edge, so its fill stays out; an x of 51 would
    // land on 102 and count. Index 8 lands at (-20, -20), outside on both axes.
    const std::vector<Vector> positions = {{10, 10}, {20, 20}, {60, 10}, {70, 20}, {-30, -30}, {80, 80},
                                           {52, 10}, {NAN, 0}, {-10, 60}};
    // `drawn` is the answer expected of may_reach, not whether paint appears: the path with a
    // point beyond the positions expects true, though build_path gives no outline for it.
    struct Case {
        const char* what;
        game_shapes::ShapePath path;
        bool drawn;
    } cases[] = {
        {"inside", path_of("in", {{Command::Move{0}}, {Command::Line{1}}}, red, std::nullopt), true},
        {"wholly right of the view", path_of("out", {{Command::Move{2}}, {Command::Line{3}}}, red, std::nullopt), false},
        {"a curve whose control points span the view",
         path_of("span", {{Command::Move{4}}, {Command::Cubic{5, 4, 4}}}, red, std::nullopt), true},
        {"a stroke reaching in from outside", path_of("reach", {{Command::Move{6}}, {Command::Line{2}}}, std::nullopt, thick),
         true},
        {"the same fill alone stays out", path_of("fill", {{Command::Move{6}}, {Command::Line{2}}}, red, std::nullopt),
         false},
        {"starting from the origin without a move", path_of("origin", {{Command::Line{2}}}, red, std::nullopt), true},
        {"a point beyond the positions", path_of("broken", {{Command::Move{2}}, {Command::Line{40}}}, red, std::nullopt),
         true},
        {"a coordinate that is not a number", path_of("nan", {{Command::Move{2}}, {Command::Line{7}}}, red, std::nullopt),
         true},
        {"below the view", path_of("below", {{Command::Move{8}}, {Command::Line{8}}}, red, std::nullopt), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vexel_shapes::render::may_reach(c.path, positions, view), c.drawn) << c.what;

    game_shapes::Shapes shapes;
    // The path outside the view goes first, so the single call shows that render skips it and
    // carries on. Both are picked by their place in the table, so a case put before them changes
    // what is tested here.
    shapes.paths = {cases[1].path, cases[0].path};
    Recorder recorder;
    vexel_shapes::render::render(recorder, shapes, positions, view);
    ASSERT_EQ(recorder.calls.size(), 1u);
    // The outline is still in the positions' units: render uses the view to choose paths and does
    // not apply its transform.
    EXPECT_EQ(coords(recorder.calls[0].path), (std::vector<float>{10, 10, 20, 20}));
}

} // namespace
