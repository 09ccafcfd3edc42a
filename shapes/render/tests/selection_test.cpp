/*
 * Checks picking, adding, snapping and the press, drag and release selection on small point lists
 * built in memory. A Sketch is made over a Points list and writes into it, so the tests act
 * through the sketch and then read the list itself. The sequence table calls press, then on_moved
 * for each pointer position, then release, and compares the selected indices, which count points
 * in the order they were listed.
 */
#include "shapes/render/select.h"
#include "shapes/render/touch_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using ga2::vector::Vector;
using vexel_shapes::select::nearest;
using vexel_shapes::select::Points;
using vexel_shapes::select::SelectionEditor;
using vexel_shapes::select::Sketch;

// The order of the list gives the indices the tests expect. A name given twice would leave a
// single entry and shift the later ones.
Points points_of(std::vector<std::pair<game_shapes::Name, Vector>> list) {
    Points points;
    for (auto& [name, p] : list) points.insert_or_assign(name, p);
    return points;
}

TEST(Picking, OnlyPointsStrictlyCloserThanOneUnitAndTheEarlierOnATie) {
    const Points points = points_of({{"a", {1, 0}}, {"b", {0, 0.999f}}, {"c", {0, -0.5f}}, {"d", {0.5f, 0}}});
    EXPECT_EQ(nearest(points_of({{"a", {1, 0}}}), {0, 0}), std::nullopt);
    EXPECT_EQ(nearest(points_of({{"a", {1, 0}}, {"b", {0, 0.999f}}}), {0, 0}), 1u);
    EXPECT_EQ(nearest(points, {0, 0}), 2u); // c and d both at 0.5: c comes first
    EXPECT_EQ(nearest(Points{}, {0, 0}), std::nullopt);
}

TEST(Sketch, AddNamesFromTheCountUpAndAnswersTheHint) {
    Points points = points_of({{"a", {0, 0}}, {"p3", {1, 1}}, {"b", {2, 2}}});
    Sketch sketch{points};
    // With three points the first name tried is p3, which is taken, so the point becomes p4.
    EXPECT_EQ(sketch.add({5, 5}, std::nullopt), 3u);
    EXPECT_EQ(points.at(3).first, "p4");
    // The hint only changes the answer: 1 comes back, while the new point is stored at index 4.
    EXPECT_EQ(sketch.add({6, 6}, 1), 1u);
    EXPECT_EQ(points.at(4).first, "p5");
}

TEST(SelectionEditor, ThresholdIsInclusiveAndSnappingRoundsHalvesAway) {
    const SelectionEditor editor;
    EXPECT_TRUE(editor.moved({0, 0}, {16, 0}));
    EXPECT_FALSE(editor.moved({0, 0}, {15.9f, 0}));

    struct Case {
        std::int8_t exponent;
        bool snap;
        Vector in, out;
    };
    // The grid step is two to the power of the exponent. With -1 it is 0.5, so 0.74 is 1.48 steps
    // and becomes 0.5; with 2 it is 4, so 7 is 1.75 steps and becomes 8.
    for (const Case& c : {Case{0, true, {2.5f, -2.5f}, {3, -3}}, Case{-1, true, {0.3f, 0.74f}, {0.5f, 0.5f}},
                          Case{2, true, {5, 7}, {4, 8}}, Case{0, false, {2.5f, 0.2f}, {2.5f, 0.2f}}}) {
        Points points = points_of({{"a", c.in}});
        Sketch sketch{points};
        SelectionEditor{16, c.snap, c.exponent}.stop(sketch, 0);
        EXPECT_EQ(points.at(0).second, c.out) << int(c.exponent);
        SelectionEditor{}.stop(sketch, 7); // out of range: nothing
    }
}

// One press, a pointer path and a release, against three points a (0, 0), b (5, 0), c (10, 0) with
// a starting selection; screen positions are item positions × 10.
struct Sequence {
    const char* name;
    std::vector<std::size_t> selected_before;
    Vector press;
    bool edit;
    std::vector<Vector> moves; // screen positions
    Vector release;
    std::vector<std::size_t> selected_after;
    // Stays at 3 unless an editing press or drag ends where no point is near, which adds one.
    std::size_t point_count = 3;
};

TEST(Selection, PressMoveReleaseSequences) {
    // The moves decide between click and drag: from a press at screen (50, 0), a move to (50,
    // 15.9) is still a click, while (50, 16) starts a drag.
    const std::vector<Sequence> cases = {
        {"pick click adds", {}, {5, 0}, false, {}, {5, 0}, {1}},
        {"pick click removes", {0, 1}, {5, 0}, false, {{50, 15.9f}}, {5, 0}, {0}},
        {"click on nothing clears", {0, 1}, {3, 3}, false, {}, {3, 3}, {}},
        {"drag on nothing keeps", {0, 1}, {3, 3}, false, {{80, 80}}, {8, 8}, {0, 1}},
        {"drag of a selected point keeps all", {0, 1}, {5, 0}, false, {{50, 16}}, {5, 1.6f}, {0, 1}},
        {"drag of an unselected point takes it alone", {0, 1}, {10, 0}, false, {{100, 20}}, {10, 2}, {2}},
        {"edit drag onto a point selects it", {}, {0, 0}, true, {{100, 0}}, {10, 0}, {2}},
        {"edit drag to nothing adds and selects the pressed", {}, {0, 0}, true, {{200, 0}}, {20, 0}, {0}, 4},
        {"edit press on nothing creates and selects", {2}, {20, 0}, true, {}, {20, 0}, {2, 3}, 4},
        {"edit click on a selected point takes it alone", {0, 1}, {5, 0}, true, {}, {5, 0}, {1}},
        {"edit click on an unselected point changes nothing", {0}, {5, 0}, true, {}, {5, 0}, {0}},
    };
    for (const Sequence& c : cases) {
        Points points = points_of({{"a", {0, 0}}, {"b", {5, 0}}, {"c", {10, 0}}});
        Sketch sketch{points};
        SelectionEditor editor;
        touch_selection::Selection<Vector> selection;
        selection.selected.insert(c.selected_before.begin(), c.selected_before.end());
        selection.press(sketch, editor, c.press, {c.press.x * 10, c.press.y * 10}, c.edit);
        for (Vector m : c.moves) selection.on_moved(editor, m);
        selection.release(editor, sketch, c.release);
        // The set has no fixed order, so the list is sorted before it is compared.
        std::vector<std::size_t> after = touch_selection::to_vec(selection.selected);
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, c.selected_after) << c.name;
        EXPECT_EQ(points.size(), c.point_count) << c.name;
        EXPECT_EQ(selection.phase, touch_selection::Phase::Idle) << c.name;
    }
}

TEST(Selection, ReleaseSnapsTheSelectionAndAReleaseWithoutPressDoesNothing) {
    Points points = points_of({{"a", {0.4f, 0.6f}}, {"b", {5.2f, 0}}});
    Sketch sketch{points};
    SelectionEditor editor;
    touch_selection::Selection<Vector> selection;
    // The phase is still Idle, so release returns before any snapping and 0.4, 0.6 stay as they
    // are.
    selection.release(editor, sketch, {0, 0});
    EXPECT_EQ(points.at(0).second, (Vector{0.4f, 0.6f}));
    selection.selected = {0, 1};
    // The press at (5, 0) finds b, 0.2 away. As b is selected, the drag keeps both points, and the
    // release snaps both.
    selection.press(sketch, editor, {5, 0}, {50, 0}, false);
    selection.on_moved(editor, {90, 0});
    selection.release(editor, sketch, {9, 0});
    EXPECT_EQ(points.at(0).second, (Vector{0, 1}));
    EXPECT_EQ(points.at(1).second, (Vector{5, 0}));
}

} // namespace
