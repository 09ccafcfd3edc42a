// Paths, their flattening under transforms, and the fill and stroke geometry built from it.
#include "canvas2d/path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using namespace vexel_g;

PathCache& flatten(const Path& p, Transform2D t = {}) {
    return p.cache(t, 0.25f, 0.01f);
}

std::vector<std::array<float, 2>> contour_points(const PathCache& c, std::size_t i = 0) {
    std::vector<std::array<float, 2>> out;
    for (std::size_t k = c.contours[i].start; k < c.contours[i].end; ++k)
        out.push_back({c.points[k].x, c.points[k].y});
    return out;
}

TEST(PathBuilding, rounded_rect_ellipse_and_quad_store_the_fixed_verbs_and_points) {
    EXPECT_EQ(Path::rounded_rect({0, 0}, {10, 10}, 0.09f).verbs().size(), 5u);
    const Path round = Path::rounded_rect({0, 0}, {10, 4}, 5);
    ASSERT_EQ(round.verbs().size(), 10u);
    ASSERT_EQ(round.points().size(), 17u);
    // The radius is limited to half the height (2) and the width (5).
    EXPECT_EQ(round.points()[0], (Path::P{0, 2}));
    EXPECT_EQ(round.points()[4], (Path::P{5, 4}));
    EXPECT_EQ(round.last(), (Path::P{0, 2}));
    // A negative width mirrors the corner offsets.
    const Path mirrored = Path::rounded_rect({0, 0}, {-10, 10}, 2);
    EXPECT_EQ(mirrored.points()[4], (Path::P{-2, 10}));

    const Path e = Path::ellipse({5, 5}, {2, 3});
    EXPECT_EQ(e.verbs().size(), 6u);
    EXPECT_EQ(e.points().size(), 13u);

    Path q;
    q.quad_to({3, 3}, {3, 0});
    ASSERT_EQ(q.points().size(), 3u);
    EXPECT_FLOAT_EQ(q.points()[0][0], 2);
    EXPECT_FLOAT_EQ(q.points()[0][1], 2);
    EXPECT_FLOAT_EQ(q.points()[1][0], 3);
    EXPECT_FLOAT_EQ(q.points()[1][1], 2);
    EXPECT_EQ(q.points()[2], (Path::P{3, 0}));
}

TEST(PathFlattening, degenerate_contours_and_verbs_before_a_move) {
    struct Case {
        const char* name;
        Path path;
        std::size_t contours;
        std::size_t points_of_first;
        bool closed;
    };
    Path lone_move;
    lone_move.move_to(1, 1);
    Path lines_first;
    lines_first.line_to(5, 5);
    lines_first.cubic_to({1, 1}, {2, 2}, {3, 3});
    Path two_moves;
    two_moves.move_to(0, 0);
    two_moves.move_to(1, 1);
    two_moves.line_to(5, 1);
    Path fifth_point;
    fifth_point.move_to(0, 0);
    for (auto [x, y] : {Path::P{0, 10}, Path::P{10, 10}, Path::P{10, 0}, Path::P{0, 0}})
        fifth_point.line_to(x, y);
    Path repeated;
    repeated.move_to(0, 0);
    repeated.line_to(4, 0);
    repeated.line_to(4, 0);
    repeated.line_to(4, 4);
    Path still;
    still.move_to(2, 2);
    still.cubic_to({2, 2}, {2, 2}, {2, 2});
    still.line_to(6, 2);
    const Case cases[] = {
        {"no verbs", Path{}, 0, 0, false},
        {"a move alone", lone_move, 0, 0, false},
        {"lines before a move", lines_first, 0, 0, false},
        {"two moves", two_moves, 1, 2, false},
        {"fifth point on the first", fifth_point, 1, 4, true},
        {"repeated point", repeated, 1, 3, false},
        {"curve of equal points adds none", still, 1, 2, false},
    };
    for (const Case& c : cases) {
        const PathCache& cache = flatten(c.path);
        ASSERT_EQ(cache.contours.size(), c.contours) << c.name;
        if (c.contours == 0) {
            EXPECT_GT(cache.bounds.min_x, cache.bounds.max_x) << c.name;
            continue;
        }
        EXPECT_EQ(cache.contours[0].end - cache.contours[0].start, c.points_of_first) << c.name;
        EXPECT_EQ(cache.contours[0].closed, c.closed) << c.name;
    }
}

TEST(PathFlattening, points_are_mapped_by_the_transform_and_curves_end_on_their_end_point) {
    Path p;
    p.move_to(0, 0);
    p.line_to(10, 0);
    p.cubic_to({10, 5}, {5, 10}, {0, 10});
    const Transform2D t{{2, 0, 0, 2, 100, 50}};
    const PathCache& c = flatten(p, t);
    const auto pts = contour_points(c);
    ASSERT_GT(pts.size(), 4u); // the curve was split
    EXPECT_EQ(pts[0], (std::array<float, 2>{100, 50}));
    EXPECT_EQ(pts[1], (std::array<float, 2>{120, 50}));
    EXPECT_EQ(pts.back(), (std::array<float, 2>{100, 70}));
    EXPECT_FLOAT_EQ(c.bounds.max_x, 120);
    EXPECT_FLOAT_EQ(c.bounds.max_y, 70);
    // Only the curve's end keeps the corner flag.
    EXPECT_TRUE(c.points[c.contours[0].end - 1].has(point_flags::CORNER));
    EXPECT_FALSE(c.points[c.contours[0].start + 2].has(point_flags::CORNER));
    // Directions are unit vectors, and the last point's leads back to the first.
    const Point& last = c.points[c.contours[0].end - 1];
    EXPECT_FLOAT_EQ(last.dx, 0);
    EXPECT_FLOAT_EQ(last.dy, -1);
    EXPECT_FLOAT_EQ(last.length, 20);
}

TEST(PathFlattening, curves_are_halved_until_flat_and_a_piece_ten_halvings_deep_is_its_chord) {
    // Split at the middle until the control points lie near the chord, at the canvas's tolerance.
    struct Case {
        const char* name;
        Path path;
        std::size_t points;
    };
    Path still;
    still.move_to(2, 2);
    still.cubic_to({2, 2}, {2, 2}, {2, 2}); // never flat, halved on every branch past the tenth time
    still.line_to(6, 2);
    const Case cases[] = {
        {"circle of radius 20", Path::circle({0, 0}, 20), 32},
        {"circle of radius 50", Path::circle({0, 0}, 50), 64},
        {"curve of four equal points", still, 2},
        // Each quarter halved eleven times: 2,048 chords each, none of them left out.
        {"circle of radius 10,000,000", Path::circle({0, 0}, 1e7f), 4 * 2048},
    };
    for (const Case& c : cases) {
        const PathCache& cache = flatten(c.path);
        ASSERT_EQ(cache.contours.size(), 1u) << c.name;
        EXPECT_EQ(cache.contours[0].end - cache.contours[0].start, c.points) << c.name;
    }
    const PathCache& huge = flatten(cases[3].path);
    EXPECT_FLOAT_EQ(huge.bounds.max_x, 1e7f);
    EXPECT_FLOAT_EQ(huge.bounds.min_y, -1e7f);
}

TEST(PathFlattening, winding_reverses_by_signed_area) {
    const auto make = [](Winding w, bool rect) {
        Path p = rect ? Path::rect(0, 0, 10, 10) : Path{};
        if (!rect) {
            p.move_to(0, 0);
            p.line_to(10, 0);
            p.line_to(10, 10);
            p.line_to(0, 10);
        }
        p.solidity(w);
        return p;
    };
    using V = std::vector<std::array<float, 2>>;
    EXPECT_EQ(contour_points(flatten(make(Winding::Solid, false))), (V{{0, 10}, {10, 10}, {10, 0}, {0, 0}}));
    EXPECT_EQ(contour_points(flatten(make(Winding::Unset, false))), (V{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
    EXPECT_EQ(contour_points(flatten(make(Winding::Solid, true))), (V{{0, 0}, {0, 10}, {10, 10}, {10, 0}}));
    EXPECT_EQ(contour_points(flatten(make(Winding::Hole, true))), (V{{10, 0}, {10, 10}, {0, 10}, {0, 0}}));
}

TEST(PathFlattening, cache_is_kept_per_transform_and_dropped_by_any_edit) {
    Path p;
    p.move_to(0, 0);
    p.line_to(10, 0);
    p.line_to(10, 10);
    const PathCache* first = &flatten(p);
    EXPECT_EQ(&flatten(p), first);
    EXPECT_EQ(flatten(p).contours[0].end - flatten(p).contours[0].start, 3u);
    // Extended and drawn again under the same transform: the new point is there.
    p.line_to(0, 10);
    EXPECT_EQ(flatten(p).contours[0].end - flatten(p).contours[0].start, 4u);
    // −0 and +0 are different keys.
    const PathCache* plus = &flatten(p, {{1, 0, 0, 1, 0, 0}});
    flatten(p, {{1, -0.0f, 0, 1, 0, 0}});
    EXPECT_NE(Transform2D({{1, -0.0f, 0, 1, 0, 0}}).cache_key(), Transform2D{}.cache_key());
    (void)plus;
}

TEST(FillGeometry, rectangle_fan_fringe_and_rect_test) {
    Path p = Path::rect(0, 0, 10, 10);
    PathCache& c = flatten(p);
    c.expand_fill(0, LineJoin::Miter, 2.4f);
    EXPECT_EQ(c.contours[0].convexity, Convexity::Convex);
    EXPECT_EQ(c.contours[0].fill.size(), 6u);
    EXPECT_TRUE(c.contours[0].stroke.empty());
    EXPECT_EQ(c.path_fill_is_rect(), (Rect{0, 0, 10, 10}));

    c.expand_fill(1, LineJoin::Miter, 2.4f);
    ASSERT_EQ(c.contours[0].fill.size(), 6u);
    EXPECT_EQ(c.contours[0].fill[0], (Vertex{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(c.contours[0].fill[1], (Vertex{0.5f, 9.5f, 0.5f, 1}));
    ASSERT_EQ(c.contours[0].stroke.size(), 10u);
    // Convex: the inner edge lies on the inset polygon at u 0.5, the outer 0.5 outside the shape at u 1.
    EXPECT_EQ(c.contours[0].stroke[0], (Vertex{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(c.contours[0].stroke[1], (Vertex{-0.5f, -0.5f, 1, 1}));
    EXPECT_EQ(c.contours[0].stroke[8].x, c.contours[0].stroke[0].x);
}

TEST(FillGeometry, edges_on_another_contours_edge_running_the_other_way_stay_in_place) {
    // The fill polygon's x (or y) along the edge in question, as inset with fringe 1.
    const auto span = [](const Path& p, std::size_t contour, bool along_x, float at) {
        PathCache& c = flatten(p);
        EXPECT_TRUE(c.expand_fill(1, LineJoin::Miter, 2.4f));
        std::vector<float> out;
        for (const Vertex& v : c.contours[contour].fill)
            if (std::abs((along_x ? v.y : v.x) - at) < 0.75f) out.push_back(along_x ? v.y : v.x);
        return out;
    };
    const auto all_at = [](const std::vector<float>& values, float at) {
        return !values.empty() && std::ranges::all_of(values, [&](float v) { return v == at; });
    };
    // A hole whose bottom edge lies on the outline's: neither is moved off y = 9.
    Path hole = Path::rect(0, 0, 20, 9);
    hole.move_to(4, 3);
    hole.line_to(16, 3);
    hole.line_to(16, 9);
    hole.line_to(4, 9);
    hole.close();
    EXPECT_TRUE(all_at(span(hole, 0, true, 9), 9));
    EXPECT_TRUE(all_at(span(hole, 1, true, 9), 9));
    // A 10 x 10 square and a second one wound alike from x = `left`.
    const auto squares = [](float left) {
        Path p = Path::rect(0, 0, 10, 10);
        p.move_to(left, 0);
        p.line_to(left, 10);
        p.line_to(left + 10, 10);
        p.line_to(left + 10, 0);
        p.close();
        return p;
    };
    // Side by side: their common side at x = 10 stays for both.
    const Path pair = squares(10);
    EXPECT_TRUE(all_at(span(pair, 0, false, 10), 10));
    EXPECT_TRUE(all_at(span(pair, 1, false, 10), 10));
    // Apart by a pixel, each is inset as before.
    const Path apart = squares(11);
    EXPECT_TRUE(all_at(span(apart, 0, false, 10), 9.5f));
    EXPECT_TRUE(all_at(span(apart, 1, false, 11), 11.5f));
}

TEST(FillGeometry, fills_past_four_points_are_strips_unless_a_strip_triangle_has_no_area) {
    // A circle's fill takes a vertex per point, zigzagging across it.
    const Path circle = Path::circle({20, 20}, 10);
    PathCache& c = flatten(circle);
    ASSERT_TRUE(c.expand_fill(1, LineJoin::Miter, 2.4f));
    EXPECT_TRUE(c.contours[0].fill_strip);
    EXPECT_EQ(c.contours[0].fill.size(), c.contours[0].end - c.contours[0].start);
    // Starting halfway along an edge (in the sense of Path::rect, so that it is not turned), the
    // strip's first triangle would lie flat: a fan's list.
    Path from_middle;
    from_middle.move_to(5, 0);
    for (const auto& [x, y] : {std::array{0.0f, 0.0f}, {0, 10}, {10, 10}, {10, 0}})
        from_middle.line_to(x, y);
    from_middle.close();
    PathCache& m = flatten(from_middle);
    ASSERT_TRUE(m.expand_fill(0, LineJoin::Miter, 2.4f));
    EXPECT_FALSE(m.contours[0].fill_strip);
    EXPECT_EQ(m.contours[0].fill.size(), 9u);
}

TEST(FillGeometry, a_cleared_expansion_gives_its_storage_back) {
    const Path circle = Path::circle({10, 10}, 5);
    PathCache& c = flatten(circle);
    ASSERT_TRUE(c.expand_fill(1, LineJoin::Miter, 2.4f));
    ASSERT_FALSE(c.contours[0].fill.empty());
    c.clear_expansion();
    EXPECT_EQ(c.contours[0].fill.capacity(), 0u);
    EXPECT_EQ(c.contours[0].stroke.capacity(), 0u);
    // The flattening stays for the next draw.
    EXPECT_GT(c.points.size(), 4u);
}

TEST(FillGeometry, convexity_by_turns_and_sign_flips) {
    struct Case {
        const char* name;
        std::vector<std::array<float, 2>> points;
        Convexity expected;
    };
    const Case cases[] = {
        {"rect order", {{0, 0}, {0, 10}, {10, 10}, {10, 0}}, Convexity::Convex},
        {"rect reversed, turned for the fill", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, Convexity::Convex},
        {"triangle", {{0, 0}, {0, 10}, {10, 5}}, Convexity::Convex},
        {"collinear point", {{0, 0}, {0, 5}, {0, 10}, {10, 10}, {10, 0}}, Convexity::Concave},
        {"arrow", {{0, 0}, {0, 10}, {10, 10}, {5, 5}, {10, 0}}, Convexity::Concave},
    };
    for (const Case& c : cases) {
        Path p;
        p.move_to(c.points[0][0], c.points[0][1]);
        for (std::size_t i = 1; i < c.points.size(); ++i)
            p.line_to(c.points[i][0], c.points[i][1]);
        p.close();
        PathCache& cache = flatten(p);
        cache.expand_fill(1, LineJoin::Miter, 2.4f);
        EXPECT_EQ(cache.contours[0].convexity, c.expected) << c.name;
    }
}

TEST(StrokeGeometry, vertex_counts_of_caps_and_joins) {
    Path segment;
    segment.move_to(0, 0);
    segment.line_to(100, 0);
    Path triangle;
    triangle.move_to(0, 0);
    triangle.line_to(100, 0);
    triangle.line_to(50, 86.6f);
    triangle.close();
    struct Case {
        const char* name;
        const Path* path;
        float half_width;
        LineCap cap;
        LineJoin join;
        std::size_t vertices;
    };
    const Case cases[] = {
        {"butt caps", &segment, 2, LineCap::Butt, LineJoin::Miter, 8},
        {"square caps", &segment, 2, LineCap::Square, LineJoin::Miter, 8},
        // Half width 0 gives two segments per round cap: 2·2 + 2 vertices each.
        {"round caps at zero width", &segment, 0, LineCap::Round, LineJoin::Miter, 12},
        {"mitred triangle", &triangle, 1, LineCap::Butt, LineJoin::Miter, 8},
        // Bevel joins at every corner: 8 vertices each, plus the closing pair.
        {"bevelled triangle", &triangle, 1, LineCap::Butt, LineJoin::Bevel, 26},
    };
    for (const Case& c : cases) {
        PathCache& cache = flatten(*c.path);
        cache.expand_stroke(c.half_width, 1, c.cap, c.cap, c.join, 10, 0.25f);
        EXPECT_EQ(cache.contours[0].stroke.size(), c.vertices) << c.name;
    }
}

TEST(StrokeGeometry, butt_cap_offsets_and_no_fade_without_fringe) {
    Path segment;
    segment.move_to(0, 0);
    segment.line_to(100, 0);
    PathCache& c = flatten(segment);
    c.expand_stroke(2, 1, LineCap::Butt, LineCap::Butt, LineJoin::Miter, 10, 0.25f);
    const auto& s = c.contours[0].stroke;
    // W = 2.5; the start cap is pulled back by half the fringe and fades over one fringe width.
    EXPECT_EQ(s[0], (Vertex{-0.5f, -2.5f, 0, 0}));
    EXPECT_EQ(s[1], (Vertex{-0.5f, 2.5f, 1, 0}));
    EXPECT_EQ(s[2], (Vertex{0.5f, -2.5f, 0, 1}));
    EXPECT_EQ(s[7], (Vertex{100.5f, 2.5f, 1, 0}));

    c.expand_stroke(2, 0, LineCap::Round, LineCap::Round, LineJoin::Round, 10, 0.25f);
    for (const Vertex& v : c.contours[0].stroke)
        EXPECT_EQ(v.u, 0.5f);
}

TEST(StrokeGeometry, miter_limit_bevels_sharp_corners) {
    Path sharp;
    sharp.move_to(0, 0);
    sharp.line_to(100, 0);
    sharp.line_to(0, 5);
    PathCache& c = flatten(sharp);
    c.expand_stroke(1, 1, LineCap::Butt, LineCap::Butt, LineJoin::Miter, 10, 0.25f);
    EXPECT_TRUE(c.points[c.contours[0].start + 1].has(point_flags::BEVEL));
    c.expand_stroke(1, 1, LineCap::Butt, LineCap::Butt, LineJoin::Miter, 1000, 0.25f);
    EXPECT_FALSE(c.points[c.contours[0].start + 1].has(point_flags::BEVEL));
}

TEST(StrokeGeometry, strips_that_cover_no_pixel_twice_are_told_apart) {
    const auto line = [](std::initializer_list<std::array<float, 2>> points, bool closed = false) {
        Path p;
        for (const auto& [x, y] : points) {
            if (p.verbs().empty()) p.move_to(x, y);
            else p.line_to(x, y);
        }
        if (closed) p.close();
        return p;
    };
    Path edge; // a graph's edge: an S between two nodes
    edge.move_to(0, 0);
    edge.cubic_to({100, 0}, {100, 60}, {200, 60});
    Path two_apart = line({{0, 0}, {100, 0}});
    two_apart.move_to(0, 50);
    two_apart.line_to(100, 50);
    Path crossing = line({{0, 0}, {100, 100}});
    crossing.move_to(0, 100);
    crossing.line_to(100, 0);
    Path steep; // turning by more than a quarter turn and back
    steep.move_to(0, 0);
    steep.cubic_to({120, 0}, {80, 200}, {200, 200});
    Path loop; // an open curve going round once and a bit, over its own start
    for (int i = 0; i <= 48; ++i) {
        const float a = static_cast<float>(i) * 0.05f * 3.1415927f, x = 50 + 30 * std::cos(a), y = 50 + 30 * std::sin(a);
        if (i == 0) loop.move_to(x, y);
        else loop.line_to(x, y);
    }
    // Edges of a graph running back to a node behind their start: round and back, their arms apart
    // or, with the nodes nearly level, within a stroke's width of each other.
    Path backward; // its bends wide enough that no piece of them is shorter than the stroke is wide
    backward.move_to(200, 0);
    backward.cubic_to({500, 0}, {-300, 240}, {0, 240});
    Path backward_level;
    backward_level.move_to(100, 0);
    backward_level.cubic_to({150, 0}, {-50, 6}, {0, 6});
    Path hairpin = line({{0, 0}, {100, 0}});
    hairpin.cubic_to({120, 0}, {120, 20}, {100, 20});
    hairpin.line_to(0, 20);
    Path u_turn = line({{0, 0}, {100, 0}});
    u_turn.cubic_to({105, 0}, {105, 4}, {100, 4});
    u_turn.line_to(0, 4);
    struct Case {
        const char* name;
        Path path;
        float half_width;
        LineCap cap;
        LineJoin join;
        bool once;
    };
    const Case cases[] = {
        {"a line", line({{0, 0}, {100, 0}}), 2, LineCap::Butt, LineJoin::Miter, true},
        {"square caps", line({{0, 0}, {100, 0}}), 2, LineCap::Square, LineJoin::Miter, true},
        {"round caps", line({{0, 0}, {100, 0}}), 2, LineCap::Round, LineJoin::Miter, false},
        {"an S curve", edge, 1, LineCap::Butt, LineJoin::Miter, true},
        {"a steep S curve", steep, 1, LineCap::Butt, LineJoin::Miter, true},
        {"an open loop over its own start", loop, 1, LineCap::Butt, LineJoin::Miter, false},
        {"a circle", Path::circle({50, 50}, 20), 1, LineCap::Butt, LineJoin::Miter, true},
        {"a circle as wide as the stroke", Path::circle({50, 50}, 1.2f), 1, LineCap::Butt, LineJoin::Miter, false},
        {"a large circle narrower than the stroke", Path::circle({50, 50}, 40), 44, LineCap::Butt, LineJoin::Miter,
         false},
        {"a triangle", line({{0, 0}, {100, 0}, {50, 86.6f}}, true), 1, LineCap::Butt, LineJoin::Miter, true},
        {"a bevelled triangle", line({{0, 0}, {100, 0}, {50, 86.6f}}, true), 1, LineCap::Butt, LineJoin::Bevel,
         false},
        {"a bow tie", line({{0, 0}, {100, 100}, {100, 0}, {0, 100}}, true), 1, LineCap::Butt, LineJoin::Miter, false},
        {"a line crossing itself", line({{0, 0}, {100, 0}, {50, 50}, {50, -50}}), 1, LineCap::Butt,
         LineJoin::Miter, false},
        {"a U turn narrower than the stroke", u_turn, 3, LineCap::Butt, LineJoin::Miter, false},
        {"a hairpin wider than the stroke", hairpin, 1, LineCap::Butt, LineJoin::Miter, true},
        {"an edge running round and back", backward, 1, LineCap::Butt, LineJoin::Miter, true},
        {"an edge running back onto itself", backward_level, 1, LineCap::Butt, LineJoin::Miter, false},
        {"two lines apart", two_apart, 2, LineCap::Butt, LineJoin::Miter, true},
        {"two lines crossing", crossing, 2, LineCap::Butt, LineJoin::Miter, false},
    };
    for (const Case& c : cases) {
        PathCache& cache = flatten(c.path);
        ASSERT_TRUE(cache.expand_stroke(c.half_width, 1, c.cap, c.cap, c.join, 10, 0.25f)) << c.name;
        EXPECT_EQ(cache.stroke_covers_once(), c.once) << c.name;
    }
}

} // namespace
