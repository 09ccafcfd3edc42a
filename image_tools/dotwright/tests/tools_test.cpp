// The drawing tools as gestures on a small layer, checked by the set of pixels they change.
#include "image_tools/dotwright/tools.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>

namespace {

using namespace dotwright::tools;
using dotwright::sprite::transparent;

const Color ink{10, 20, 30, 255};
const Color paper{200, 200, 200, 255};

using Cells = std::set<std::pair<int, int>>;

// Turns list indices back into (x, y) cells, so index 5 at width 4 becomes (1, 1). The loop runs
// over `after` and reads `before` at the same index, so `before` must be at least as long.
Cells changed(const std::vector<Color>& before, const std::vector<Color>& after, int width) {
    Cells out;
    for (std::size_t i = 0; i < after.size(); ++i)
        if (!(before[i] == after[i])) out.insert({static_cast<int>(i) % width, static_cast<int>(i) / width});
    return out;
}

// Holds only what varies within a gesture; `run` supplies the same tool, brush and colour for the
// whole sequence.
struct Step {
    PointerPhase phase;
    Point at;
};

// `pixels` is a copy that the steps edit and the call returns, so callers can compare it with
// their own list. `state` is a reference and keeps its selection from one run to the next, which
// the move test relies on.
std::vector<Color> run(ToolState& state, std::vector<Color> pixels, Size size, PaintTool tool, std::uint32_t brush,
                       const std::vector<Step>& steps, Color color = ink, PointerOutcome* last = nullptr) {
    for (const Step& s : steps) {
        const PointerOutcome o = state.pointer(pixels, size, {s.at, color, brush, tool, s.phase});
        // Overwritten at each step, so the caller sees the outcome of the final event only.
        if (last) *last = o;
    }
    return pixels;
}

// Needs at least one point, because the release reads `points.back()`. The last point is sent
// twice, as a drag and again as the release; a single point gives just a press and a release.
std::vector<Step> gesture(std::vector<Point> points) {
    std::vector<Step> steps;
    for (std::size_t i = 0; i < points.size(); ++i)
        steps.push_back({i == 0 ? PointerPhase::Press : PointerPhase::Drag, points[i]});
    steps.push_back({PointerPhase::Release, points.back()});
    return steps;
}

TEST(Tools, gestures_change_exactly_these_pixels) {
    struct Case {
        const char* name;
        PaintTool tool;
        std::uint32_t brush;
        std::vector<Point> points;
        Cells want;
    };
    // The stroke case traces the line walk: from (0, 0) to (3, 1) the error term moves x alone,
    // then x and y together, then x alone. In the outlined ellipse the centre is (2, 2) and both
    // radii are 2, so (1, 1) gives 0.25 + 0.25 and is inside, while its neighbour (0, 1) gives
    // 1.25 and is not, which makes (1, 1) an edge pixel. The rectangles use brush 5 to show that
    // the brush does not thicken their outline.
    const Case cases[] = {
        {"pencil press", PaintTool::Pencil, 1, {{2, 3}}, {{2, 3}}},
        {"pencil outside", PaintTool::Pencil, 1, {{-5, 3}}, {}},
        {"stroke", PaintTool::Pencil, 1, {{0, 0}, {3, 1}}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {"stroke from outside starts at the border", PaintTool::Pencil, 1, {{-3, 2}, {1, 2}}, {{0, 2}, {1, 2}}},
        {"rectangle in any corner order", PaintTool::Rectangle, 5, {{3, 3}, {1, 1}},
         {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}}},
        {"filled rectangle", PaintTool::RectangleFill, 5, {{3, 3}, {1, 1}},
         {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}}},
        {"flat ellipse is a run", PaintTool::Ellipse, 1, {{0, 0}, {0, 5}},
         {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}}},
        {"ellipse outline", PaintTool::Ellipse, 1, {{0, 0}, {4, 4}},
         {{2, 0}, {1, 1}, {3, 1}, {0, 2}, {4, 2}, {1, 3}, {3, 3}, {2, 4}}},
        {"filled ellipse", PaintTool::EllipseFill, 1, {{0, 0}, {2, 2}}, {{1, 0}, {0, 1}, {1, 1}, {2, 1}, {1, 2}}},
        {"shape drags start from the snapshot", PaintTool::Line, 1, {{0, 0}, {7, 0}, {0, 7}, {2, 0}},
         {{0, 0}, {1, 0}, {2, 0}}},
        {"line with a wide brush", PaintTool::Line, 2, {{4, 4}, {4, 4}},
         {{4, 2}, {3, 3}, {4, 3}, {5, 3}, {2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}, {3, 5}, {4, 5}, {5, 5}, {4, 6}}},
    };
    const Size size{8, 8};
    for (const Case& c : cases) {
        ToolState state;
        const std::vector<Color> before(64, paper);
        const auto after = run(state, before, size, c.tool, c.brush, gesture(c.points));
        EXPECT_EQ(changed(before, after, 8), c.want) << c.name;
        // The release must clear the gesture even when nothing was painted, as in the press
        // outside the grid.
        EXPECT_FALSE(state.gesture.has_value()) << c.name;
    }
}

TEST(Tools, brush_sizes_stamp_discs_and_replace_without_blending) {
    // The counts are the integer offsets within the disc: 13 satisfy dx*dx + dy*dy <= 4 and 29
    // satisfy <= 9. Brush 1 takes the single-pixel path.
    for (auto [brush, count] : {std::pair{1u, 1u}, {2u, 13u}, {3u, 29u}}) {
        std::vector<Color> px(100, paper);
        // Centre (5, 5) leaves room for the largest disc, which spans 2 to 8 on the 10 x 10 grid,
        // so clipping does not lower a count. The low alpha would give another colour if the stamp
        // blended.
        stamp(px, {10, 10}, {5, 5}, {1, 2, 3, 4}, radius_of(brush));
        std::size_t n = 0;
        for (const Color& c : px) n += c == Color{1, 2, 3, 4};
        EXPECT_EQ(n, count) << brush;
    }
    ToolState state;
    // The events carry the default ink colour, yet the eraser must write `transparent`.
    const auto erased = run(state, std::vector<Color>(4, paper), {2, 2}, PaintTool::Eraser, 1, gesture({{0, 0}, {1, 0}}));
    EXPECT_EQ(erased, (std::vector<Color>{transparent, transparent, paper, paper}));
}

TEST(Tools, fill_is_four_connected_exact_and_one_step) {
    // A diagonal wall of ink; a pixel differing only in alpha blocks too.
    const Color almost{200, 200, 200, 254};
    std::vector<Color> px(16, paper);
    px[1] = px[4] = ink; // (1,0) and (0,1): (0,0) is sealed off diagonally
    px[15] = almost;
    ToolState state;
    PointerOutcome last{};
    const Color red{255, 0, 0, 255};
    // A fill stores no gesture, so the release has to recognise it by the tool in the event.
    auto after = run(state, px, {4, 4}, PaintTool::Fill, 1, {{PointerPhase::Press, {3, 0}}, {PointerPhase::Release, {3, 0}}},
                     red, &last);
    EXPECT_EQ(last, PointerOutcome::Finished);
    // (0, 0) touches the filled region only across a corner, so filling through diagonals would
    // turn it red.
    EXPECT_EQ(after[0], paper);
    EXPECT_EQ(after[15], almost);
    EXPECT_EQ(after[2], red);
    EXPECT_EQ(after[14], red);
    // Filling with the colour already there changes nothing and still ends the step.
    auto same = run(state, after, {4, 4}, PaintTool::Fill, 1, {{PointerPhase::Press, {3, 0}}, {PointerPhase::Release, {3, 0}}},
                    red, &last);
    // The press returns early here because the seed already has the fill colour; the release
    // reports a finished step all the same.
    EXPECT_EQ(same, after);
    EXPECT_EQ(last, PointerOutcome::Finished);
}

// The fill the tool is defined by: a stack of single points.
void stack_fill(std::vector<Color>& px, Size size, Point seed, Color color) {
    // The seed is read before the bounds test in the loop, so it must lie inside the grid.
    const Color target = px[static_cast<std::size_t>(seed.y * size.width + seed.x)];
    // Without this return, painted pixels would still equal `target` and the stack would never
    // empty.
    if (target == color) return;
    std::vector<Point> stack{seed};
    while (!stack.empty()) {
        Point p = stack.back();
        stack.pop_back();
        if (p.x < 0 || p.y < 0 || p.x >= size.width || p.y >= size.height) continue;
        Color& c = px[static_cast<std::size_t>(p.y * size.width + p.x)];
        // A point can be pushed by several neighbours; after its first visit it no longer matches,
        // so the repeats end here.
        if (!(c == target)) continue;
        c = color;
        stack.push_back({p.x - 1, p.y});
        stack.push_back({p.x + 1, p.y});
        stack.push_back({p.x, p.y - 1});
        stack.push_back({p.x, p.y + 1});
    }
}

TEST(Tools, scanline_fill_sets_the_same_pixels_as_a_point_stack) {
    // The fixed seed gives the same mazes on each run, so a failing round number can be
    // reproduced.
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        // Sides run from 1 to 24, which includes single rows and columns, where the scan has no
        // row above or below.
        const Size size{1 + static_cast<int>(rng() % 24), 1 + static_cast<int>(rng() % 24)};
        std::vector<Color> px(static_cast<std::size_t>(size.width * size.height));
        // About two thirds of the pixels are paper. The seed point may land on either colour, so
        // regions of ink are filled too.
        for (Color& c : px) c = rng() % 3 ? paper : ink; // mazes of walls
        const Point seed{static_cast<int>(rng() % size.width), static_cast<int>(rng() % size.height)};
        auto want = px;
        // The fill colour differs from both ink and paper, so neither fill takes its early return.
        stack_fill(want, size, seed, {1, 1, 1, 1});
        flood_fill(px, size, seed, {1, 1, 1, 1});
        ASSERT_EQ(px, want) << "round " << round;
    }
}

TEST(Tools, selection_lifts_moves_and_drops) {
    // 4 x 4, one ink pixel at (1, 1).
    std::vector<Color> px(16, transparent);
    px[5] = ink;
    ToolState state;
    PointerOutcome last{};
    // Dragging from the lower right to the upper left checks that the corners are put in order:
    // columns and rows 0 to 2, hence a 3 x 3 box at the origin.
    auto selected = run(state, px, {4, 4}, PaintTool::Select, 1, gesture({{2, 2}, {0, 0}}), ink, &last);
    EXPECT_EQ(last, PointerOutcome::Changed);
    ASSERT_TRUE(state.selection.has_value());
    EXPECT_EQ(std::make_pair(state.selection->x, state.selection->y), std::make_pair(0, 0));
    EXPECT_EQ(std::make_pair(state.selection->width, state.selection->height), std::make_pair(3, 3));
    EXPECT_EQ(selected, px); // the layer is unchanged until moved

    // Grab at (1, 1), move partly out and back in, end at (3, 3): the pixel lands at (3, 3).
    auto moved = run(state, selected, {4, 4}, PaintTool::Select, 1, gesture({{1, 1}, {9, 9}, {3, 3}}), ink, &last);
    EXPECT_EQ(last, PointerOutcome::Finished);
    // Pixel (1, 1) was emptied and (3, 3) received the ink. The stop at (9, 9) puts the selection
    // wholly outside the grid, and its pixels still come back because they are redrawn from the
    // lifted copy.
    EXPECT_EQ(changed(px, moved, 4), (Cells{{1, 1}, {3, 3}}));
    EXPECT_EQ(moved[15], ink);

    // A press outside drops it and leaves the pixels; it is a finished step.
    const PointerOutcome press = state.pointer(moved, {4, 4}, {{-1, -1}, ink, 1, PaintTool::Select, PointerPhase::Press});
    EXPECT_EQ(press, PointerOutcome::Finished);
    EXPECT_FALSE(state.selection.has_value());
    EXPECT_EQ(moved[15], ink);

    // Clamping: a drag far past the sprite selects all of it; a drag from (5, 5) to (2, 3) on 8 x 8.
    ToolState all;
    run(all, std::vector<Color>(16), {4, 4}, PaintTool::Select, 1, gesture({{-10, -10}, {100, 100}}));
    // On a side of 4, -10 clamps to 0 and 100 to 3, and the inclusive span is 4.
    EXPECT_EQ(std::make_pair(all.selection->width, all.selection->height), std::make_pair(4, 4));
    ToolState box;
    run(box, std::vector<Color>(64), {8, 8}, PaintTool::Select, 1, gesture({{5, 5}, {2, 3}}));
    EXPECT_EQ(std::make_tuple(box.selection->x, box.selection->y, box.selection->width, box.selection->height),
              std::make_tuple(2, 3, 4, 3));
    ToolState none;
    run(none, {}, {0, 4}, PaintTool::Select, 1, gesture({{0, 0}}));
    // With a width of 0 there is no column to clamp to, so the release must leave the selection
    // empty.
    EXPECT_FALSE(none.selection.has_value());
}

// Each call notes the box it may have written, so a view redraws only that: a stroke's box holds
// its new segment; a shape dragged smaller puts the snapshot back where it drew and leaves only the
// last shape; a moved selection notes where it was and where it is; a fill notes everything.
TEST(Tools, a_call_notes_the_box_it_wrote) {
    // The sides differ, so swapping x and y in a box would show up.
    const Size size{16, 12};
    const std::vector<Color> blank(16 * 12, transparent);
    auto box = [](const Touched& t) { return std::make_tuple(t.whole, t.x0, t.y0, t.x1, t.y1); };
    ToolState state;
    std::vector<Color> px = blank;
    (void)state.pointer(px, size, {{3, 4}, ink, 1, PaintTool::Pencil, PointerPhase::Press});
    EXPECT_EQ(box(state.touched), std::make_tuple(false, 3, 4, 3, 4));
    (void)state.pointer(px, size, {{8, 6}, ink, 2, PaintTool::Pencil, PointerPhase::Drag});
    // The segment starts again at (3, 4), and a disc reaching 2 pixels around both ends gives
    // columns 1 to 10 and rows 2 to 8.
    EXPECT_EQ(box(state.touched), std::make_tuple(false, 1, 2, 10, 8));
    (void)state.pointer(px, size, {{40, 40}, ink, 1, PaintTool::Pencil, PointerPhase::Release});
    EXPECT_EQ(box(state.touched), std::make_tuple(false, 8, 6, 13, 11)); // the line leaves the grid at its foot

    ToolState shapes;
    std::vector<Color> drawn = blank;
    (void)shapes.pointer(drawn, size, {{1, 1}, ink, 1, PaintTool::RectangleFill, PointerPhase::Press});
    (void)shapes.pointer(drawn, size, {{9, 7}, ink, 1, PaintTool::RectangleFill, PointerPhase::Drag});
    (void)shapes.pointer(drawn, size, {{3, 2}, ink, 1, PaintTool::RectangleFill, PointerPhase::Release});
    // The union of the restored box, (1, 1) to (9, 7), and the smaller final shape inside it.
    EXPECT_EQ(box(shapes.touched), std::make_tuple(false, 1, 1, 9, 7));
    Cells want;
    for (int y = 1; y <= 2; ++y)
        for (int x = 1; x <= 3; ++x) want.insert({x, y});
    EXPECT_EQ(changed(blank, drawn, 16), want);

    ToolState moving;
    std::vector<Color> sel = blank;
    sel[2 * 16 + 2] = ink;
    const std::vector<Color> before = sel;
    run(moving, sel, size, PaintTool::Select, 1, gesture({{1, 1}, {3, 3}}));
    (void)moving.pointer(sel, size, {{2, 2}, ink, 1, PaintTool::Select, PointerPhase::Press});
    (void)moving.pointer(sel, size, {{6, 5}, ink, 1, PaintTool::Select, PointerPhase::Drag});
    // The old box starts at (1, 1) and the ink lands at (6, 5). The selection's own box now ends
    // at (7, 6), but its transparent cells are not written and so are not noted.
    EXPECT_EQ(box(moving.touched), std::make_tuple(false, 1, 1, 6, 5));
    EXPECT_EQ(changed(before, sel, 16), (Cells{{2, 2}, {6, 5}}));

    ToolState fill;
    std::vector<Color> filled = blank;
    (void)fill.pointer(filled, size, {{0, 0}, ink, 1, PaintTool::Fill, PointerPhase::Press});
    EXPECT_TRUE(fill.touched.whole);
}

TEST(Tools, far_away_corners_do_not_hang_or_write_outside) {
    std::vector<Color> px(16, paper);
    ToolState state;
    // Both coordinates of the corners differ, so the ellipses take the scanning path, which visits
    // only the 16 grid pixels; a loop over the full span would visit 65536 x 65536 points.
    for (PaintTool t : {PaintTool::EllipseFill, PaintTool::RectangleFill, PaintTool::Ellipse}) {
        auto after = run(state, px, {4, 4}, t, 16, gesture({{-32768, -32768}, {32767, 32767}}));
        EXPECT_EQ(after.size(), 16u);
    }
}

} // namespace
