/*
 * Checks the way from pressure samples to a finished stroke, and how new samples are folded into a
 * stroke that already exists. The first tests call single steps (smoothing, point reduction, curve
 * fitting, outline) on inputs small enough to work out by hand; the later ones run process_stroke
 * and try_merge_stroke as a whole. Floats are mostly compared exactly, so new cases need numbers
 * that come out the same under rounding.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "shapes/draw_tool/stroke.h"

namespace {

using namespace vector_draw::stroke;
using simple_color::Color;

// Both ends are included: 0 to 100 in steps of 10 gives 11 samples. x is a running float sum, so a
// step that is not exact in binary may miss the last one.
std::vector<StrokePoint> line_samples(float from, float to, float step, float y) {
    std::vector<StrokePoint> samples;
    for (float x = from; x <= to; x += step) samples.push_back({{x, y}, 1.0f});
    return samples;
}

// Builds a stroke without process_stroke, so the points stay exactly as given. The pressures are
// sized before the points are moved away, and the segments are fitted from the vector they were
// moved into.
FinishedStroke straight_stroke(std::vector<Point> points, std::uint32_t passes = 1) {
    FinishedStroke stroke;
    stroke.pressures.assign(points.size(), 1.0f);
    stroke.points = std::move(points);
    stroke.segments = catmull_rom_to_bezier(stroke.points);
    stroke.average = 1.0f;
    stroke.passes = passes;
    return stroke;
}

// The window reaches two neighbours to each side and is cut short at the ends, not padded: the
// first x is the mean of 0, 3, 6, the second that of 0, 3, 6, 9, which is 4.5.
TEST(Stroke, smoothing_window_shrinks_at_the_ends) {
    const std::vector<Point> points{{0, 0}, {3, 1}, {6, 2}, {9, 3}, {12, 4}};
    EXPECT_EQ(smooth(points, 2), (std::vector<Point>{{3, 1}, {4.5f, 1.5f}, {6, 2}, {7.5f, 2.5f}, {9, 3}}));
    EXPECT_EQ(smooth_values(std::vector<float>{1, 0, 0}, 2), (std::vector<float>{1.0f / 3, 1.0f / 3, 1.0f / 3}));
    EXPECT_TRUE(smooth({}, 2).empty());
}

// Expects the indices of the kept points, not the points. In the case of equal distances, index 1
// splits first; index 2 then lies only about 0.45 from the chord (1, 1) to (3, 0), under 0.75, and
// goes.
TEST(Stroke, simplification) {
    const struct {
        std::vector<Point> points;
        float tolerance;
        std::vector<std::size_t> kept;
    } cases[] = {
        {{}, 0.75f, {}},
        {{{0, 0}, {5, 5}}, 0.75f, {0, 1}},
        {{{0, 0}, {1, 0.5f}, {2, 0}}, 0.75f, {0, 2}},
        {{{0, 0}, {1, 0.75f}, {2, 0}}, 0.75f, {0, 2}}, // not greater than the tolerance
        {{{0, 0}, {1, 1}, {2, 0}}, 0.75f, {0, 1, 2}},
        // Equal greatest distances: the earlier point splits, which drops the later one.
        {{{0, 0}, {1, 1}, {2, 1}, {3, 0}}, 0.75f, {0, 1, 3}},
        // A closed loop measures from its first point, not from a chord of no length.
        {{{0, 0}, {2, 0}, {2, 2}, {0, 0}}, 2.5f, {0, 2, 3}},
    };
    for (const auto& c : cases) EXPECT_EQ(rdp_indices(c.points, c.tolerance), c.kept);
}

// Inner control points lie a third of the tangent from their end: the chord (3, 6) gives (1, 2)
// and (2, 4). One point makes no segment, while a repeated point still makes one of no length.
TEST(Stroke, curve_fitting) {
    EXPECT_TRUE(catmull_rom_to_bezier(std::vector<Point>{{1, 1}}).empty());
    EXPECT_EQ(catmull_rom_to_bezier(std::vector<Point>{{0, 0}, {3, 6}}),
              (std::vector<Segment>{{Point{0, 0}, Point{1, 2}, Point{2, 4}, Point{3, 6}}}));
    EXPECT_EQ(straight_segments(std::vector<Point>{{0, 0}, {3, 6}, {3, 6}}),
              (std::vector<Segment>{{Point{0, 0}, Point{1, 2}, Point{2, 4}, Point{3, 6}},
                                    {Point{3, 6}, Point{3, 6}, Point{3, 6}, Point{3, 6}}}));
    // The shared point has the tangent (p2 - p0) / 2 on both sides; the ends use their chords.
    EXPECT_EQ(catmull_rom_to_bezier(std::vector<Point>{{0, 0}, {3, 3}, {6, 0}}),
              (std::vector<Segment>{{Point{0, 0}, Point{1, 1}, Point{2, 3}, Point{3, 3}},
                                    {Point{3, 3}, Point{4, 3}, Point{5, 1}, Point{6, 0}}}));
}

// Each segment is sampled at eight steps, and joints are shared: 2 * (8 + 1) = 18 points for one
// segment, 2 * (16 + 1) = 34 for two. One side runs forward and the other back, so indices 8 and 9
// face each other at the far end. Widths are full widths: halfway between 2 and 4 the offset is
// 1.5.
TEST(Stroke, ribbon_outline) {
    const Segment flat{Point{0, 0}, Point{1, 0}, Point{2, 0}, Point{3, 0}};
    const std::vector<Segment> one{flat};
    const auto outline = ribbon_polygon(one, std::vector<float>{2, 4});
    ASSERT_EQ(outline.size(), 18u);
    EXPECT_EQ(outline[0], (Point{0, 1}));
    EXPECT_EQ(outline[4], (Point{1.5f, 1.5f}));
    EXPECT_EQ(outline[8], (Point{3, 2}));
    EXPECT_EQ(outline[9], (Point{3, -2}));
    EXPECT_EQ(outline[17], (Point{0, -1}));
    // A segment of no length has no direction to take a normal from; the offset then goes along
    // +y.
    const Segment dot{Point{1, 1}, Point{1, 1}, Point{1, 1}, Point{1, 1}};
    EXPECT_EQ(ribbon_polygon(std::vector<Segment>{dot}, std::vector<float>{2, 2})[0], (Point{1, 2}));
    EXPECT_EQ(ribbon_polygon(std::vector<Segment>{flat, flat}, std::vector<float>{1, 1, 1}).size(), 34u);
    // The widths must number one more than the segments, and without segments there is no outline
    // even if that count fits.
    EXPECT_TRUE(ribbon_polygon(one, std::vector<float>{1, 1, 1}).empty());
    EXPECT_TRUE(ribbon_polygon({}, std::vector<float>{1}).empty());
}

TEST(Stroke, process_stroke) {
    const Color red{255, 0, 0, 255};
    EXPECT_FALSE(process_stroke({}, red));
    EXPECT_FALSE(process_stroke(std::vector<StrokePoint>{{{1, 1}, 1}}, red));

    // Two samples pass through unsmoothed: averaging would have made both pressures 0.75.
    auto two = process_stroke(std::vector<StrokePoint>{{{0, 0}, 1}, {{3, 6}, 0.5f}}, red);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->points, (std::vector<Point>{{0, 0}, {3, 6}}));
    EXPECT_EQ(two->pressures, (std::vector<float>{1, 0.5f}));
    EXPECT_EQ(two->segments, (std::vector<Segment>{{Point{0, 0}, Point{1, 2}, Point{2, 4}, Point{3, 6}}}));
    EXPECT_EQ(two->average, 0.75f);
    EXPECT_EQ(two->passes, 1u);
    EXPECT_EQ(two->color, red);

    // All three windows cover the whole input, so each mean is (3, 1) with pressure 0.5. Only the
    // positions of the ends are put back; their pressures stay smoothed.
    auto three = process_stroke(std::vector<StrokePoint>{{{0, 0}, 1}, {{3, 3}, 0.5f}, {{6, 0}, 0}}, red);
    ASSERT_TRUE(three);
    // The ends stay at the press and the release; the middle is smoothed towards them.
    EXPECT_EQ(three->points, (std::vector<Point>{{0, 0}, {3, 1}, {6, 0}}));
    EXPECT_EQ(three->segments.size(), 2u);
    EXPECT_EQ(three->pressures, (std::vector<float>{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(three->average, 0.5f);
}

TEST(Stroke, merging_pulls_near_points_half_way_on_the_first_merge) {
    FinishedStroke stroke = straight_stroke({{20, 0}, {50, 0}, {80, 0}});
    const FinishedStroke before = stroke;
    // At y = 9 the samples are out of reach of 8, and a refused merge must leave the stroke
    // untouched.
    EXPECT_FALSE(try_merge_stroke(stroke, line_samples(0, 100, 10, 9), 8));
    EXPECT_EQ(stroke, before);

    // With one pass behind it, the old point counts as much as the new line: (0 + 5) / 2 = 2.5.
    // The segments must be fitted again from the moved points.
    ASSERT_TRUE(try_merge_stroke(stroke, line_samples(0, 100, 10, 5), 8));
    EXPECT_EQ(stroke.points, (std::vector<Point>{{20, 2.5f}, {50, 2.5f}, {80, 2.5f}}));
    EXPECT_EQ(stroke.segments, catmull_rom_to_bezier(stroke.points));
    EXPECT_EQ(stroke.passes, 2u);
    EXPECT_EQ(stroke.average, 1.0f);
}

// With zero passes the old values have no weight, so position, pressure and average all become
// those of the samples.
TEST(Stroke, a_stroke_of_no_passes_takes_the_new_samples_outright) {
    FinishedStroke stroke = straight_stroke({{20, 0}, {80, 0}}, 0);
    stroke.average = 0.25f;
    auto samples = line_samples(0, 100, 10, 5);
    for (auto& s : samples) s.pressure = 0.5f;
    ASSERT_TRUE(try_merge_stroke(stroke, samples, 8));
    EXPECT_EQ(stroke.points, (std::vector<Point>{{20, 5}, {80, 5}}));
    EXPECT_EQ(stroke.pressures, (std::vector<float>{0.5f, 0.5f}));
    EXPECT_EQ(stroke.average, 0.5f);
    EXPECT_EQ(stroke.passes, 1u);
}

// Five of eight is 62.5 percent and fails; six of eight is exactly 75 percent and passes. The
// sixth point, x = 50, is exactly 8 from the end at 42, so both limits are inclusive.
TEST(Stroke, three_quarters_of_the_new_points_must_be_near) {
    // Eight samples along the axis smooth to x = 10 15 20 30 40 50 55 60.
    const auto samples = line_samples(0, 70, 10, 0);
    FinishedStroke five = straight_stroke({{0, 0}, {32, 0}}); // near up to x = 40: five points
    FinishedStroke six = straight_stroke({{0, 0}, {42, 0}});  // near up to x = 50: six points
    EXPECT_FALSE(try_merge_stroke(five, samples, 8));
    EXPECT_TRUE(try_merge_stroke(six, samples, 8));
}

// The NaN point must not spoil the box and block a merge that the other two points allow. The last
// stroke lies 500 away and is refused.
TEST(Stroke, bounding_boxes_ignore_nan_and_too_few_samples_never_merge) {
    FinishedStroke stroke = straight_stroke({{NAN, NAN}, {20, 0}, {80, 0}});
    EXPECT_FALSE(try_merge_stroke(stroke, std::vector<StrokePoint>{{{20, 0}, 1}}, 8));
    EXPECT_TRUE(try_merge_stroke(stroke, line_samples(0, 100, 10, 5), 8));
    FinishedStroke far = straight_stroke({{20, 0}, {80, 0}});
    EXPECT_FALSE(try_merge_stroke(far, line_samples(0, 100, 10, 500), 8));
}

} // namespace
