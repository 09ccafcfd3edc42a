/*
 * Feeds hand-built pointer input straight to the editor, without GUI frames, and checks the
 * selection, view centre, document and undo steps that result. The fixture turns shape units into
 * canvas pixels and remembers between calls whether a button is down, so a gesture is spelled out
 * as a move, a press, further moves and a release. The editor keeps the gesture's state from one
 * input to the next, which makes the order of these calls matter. A separate test covers how the
 * grid's exponent follows the zoom, with zero, huge and NaN zooms.
 */
#include "shapes/shape_tool/tests/fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace shape_tool_testing;
using ga2::vector::Vector;
using shape_editor::editor::CanvasInput;
using shape_editor::editor::Editor;
using shape_editor::editor::Gesture;

// Pointer input in shape units at zoom 1 with the view centred on (0, 0): 18 pixels a unit.
class Pointer : public ::testing::Test {
  protected:
    // The step count is taken after the points are filled in, so new_steps() counts only what a
    // test's own input adds.
    void SetUp() override {
        fill_points(editor);
        editor.center = {0, 0};
        base_steps = steps(editor);
    }
    std::size_t new_steps() const { return steps(editor) - base_steps; }
    // Canvas input is measured from the middle of the canvas with y up, so there is no flip: (4,
    // 3) becomes (72, 54). This holds only for the view set in SetUp.
    static Vector px(Vector shape) { return {shape.x * 18, shape.y * 18}; }
    void move(Vector shape) {
        CanvasInput in;
        in.pointer = px(shape);
        in.over = true;
        in.held = held;
        editor.canvas_input(in);
    }
    void button(std::size_t b, bool down, Vector shape, bool ctrl = false, bool shift = false) {
        CanvasInput in;
        in.pointer = px(shape);
        in.over = true;
        in.ctrl = ctrl;
        in.shift = shift;
        (down ? in.pressed : in.released)[b] = true;
        // Kept for later move() calls, which report it as held; the press and release inputs carry
        // only their own flag. One flag serves both buttons, so a test holds one at a time.
        held = down;
        editor.canvas_input(in);
    }
    void click(std::size_t b, Vector at, bool ctrl = false, bool shift = false) {
        move(at);
        button(b, true, at, ctrl, shift);
        button(b, false, at, ctrl, shift);
    }
    // Sorted, so expectations do not depend on the order in which points were selected.
    std::vector<std::size_t> selected() const {
        auto v = touch_selection::to_vec(editor.selection.selected);
        std::sort(v.begin(), v.end());
        return v;
    }
    Editor editor = make_editor();
    bool held = false;
    std::size_t base_steps = 0;
};

TEST_F(Pointer, PrimaryClicksSelectOnlyThePointShiftTogglesEmptyCanvasClears) {
    click(0, {4, 0});
    EXPECT_EQ(selected(), (std::vector<std::size_t>{1}));
    click(0, {4, 3});
    EXPECT_EQ(selected(), (std::vector<std::size_t>{2}));
    // 0.2 units is 3.6 pixels on each axis, still close enough to hit point 0.
    click(0, {0.2f, 0.2f}, false, true);
    EXPECT_EQ(selected(), (std::vector<std::size_t>{0, 2}));
    click(0, {0, 0}, false, true);
    EXPECT_EQ(selected(), (std::vector<std::size_t>{2}));
    click(0, {10, 10});
    EXPECT_TRUE(selected().empty());
    EXPECT_EQ(new_steps(), 0u); // selection is no document edit
}

TEST_F(Pointer, PrimaryDragOnEmptyCanvasPans) {
    editor.selection.selected = {0};
    move({10, 10});
    button(0, true, {10, 10});
    move({12, 10});
    button(0, false, {12, 10});
    // Dragging 2 units right moves the centre 2 units left, so the drawing follows the pointer.
    // Unlike a click on empty canvas, the drag keeps the selection.
    EXPECT_EQ(editor.center, (Vector{-2, 0}));
    EXPECT_EQ(selected(), (std::vector<std::size_t>{0}));
}

TEST_F(Pointer, SecondaryClickOnEmptyCanvasAddsASnappedPointInOneUndoStep) {
    click(1, {6.4f, -1.6f});
    ASSERT_EQ(editor.document.value().shapes.points.size(), 4u);
    EXPECT_EQ(editor.document.value().shapes.points.at(3).first, "p3");
    EXPECT_EQ(editor.document.value().shapes.points.at(3).second, (Vector{6, -2}));
    EXPECT_EQ(new_steps(), 1u);
    EXPECT_TRUE(selected().empty());
    // The pose has to grow with the document, one entry for each point.
    EXPECT_EQ(editor.pose.size(), 4u);
}

TEST_F(Pointer, SecondaryDragBoxesThePointsReplacingTheSelectionUnlessShift) {
    editor.selection.selected = {0};
    move({3, -1});
    button(1, true, {3, -1});
    move({5, 4});
    ASSERT_TRUE(editor.gesture);
    EXPECT_EQ(editor.gesture->kind, Gesture::Kind::Box);
    button(1, false, {5, 4});
    // The box from (3, -1) to (5, 4) holds (4, 0) and (4, 3), but not point 0.
    EXPECT_EQ(selected(), (std::vector<std::size_t>{1, 2}));
    EXPECT_FALSE(editor.gesture);

    editor.selection.selected = {0};
    move({3.2f, 2.2f});
    button(1, true, {3.2f, 2.2f});
    move({5, 4});
    // Shift is given only on the release, so that is when the box decides between adding and
    // replacing.
    button(1, false, {5, 4}, false, true);
    EXPECT_EQ(selected(), (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(editor.document.value().shapes.points.size(), 3u);
}

TEST_F(Pointer, SecondaryPressOnAPointEmptiesTheSelectionUnlessCtrl) {
    editor.selection.selected = {0, 1};
    move({4, 3});
    button(1, true, {4, 3});
    // The selection is already empty at the press, before any release.
    EXPECT_TRUE(selected().empty());
    button(1, false, {4, 3});
    editor.selection.selected = {0, 1};
    move({4, 3});
    button(1, true, {4, 3}, true);
    EXPECT_EQ(selected(), (std::vector<std::size_t>{0, 1}));
    button(1, false, {4, 3}, true);
}

TEST_F(Pointer, ZoomKeepsThePointUnderThePointerAndScrollMovesTheCentre) {
    CanvasInput in;
    in.pointer = {100, 0};
    in.over = true;
    in.zoom_factor = 2;
    editor.canvas_input(in);
    EXPECT_EQ(editor.zoom, 2.0f);
    // 100 pixels is 100/18 units from the centre before the zoom and 100/36 after it, so the
    // centre moves by the difference, 100/36.
    EXPECT_FLOAT_EQ(editor.center.x, 100.0f / 36.0f);
    in.zoom_factor = 1;
    in.scroll = {36, -72};
    const Vector before = editor.center;
    editor.canvas_input(in);
    // At zoom 2 a unit is 36 pixels: a scroll of (36, -72) moves the centre by (-1, 2).
    EXPECT_FLOAT_EQ(editor.center.x, before.x - 1);
    EXPECT_FLOAT_EQ(editor.center.y, before.y + 2);
    // No known position: nothing moves.
    CanvasInput unknown;
    unknown.over = false;
    unknown.held = true;
    editor.canvas_input(unknown);
    EXPECT_EQ(editor.pointer, (Vector{100, 0}));
}

// Each doubling of the zoom lowers the exponent by one. Zooms with no usable logarithm or an
// extreme one end at the limits of ±64, and NaN gives 0.
TEST(Grid, ExponentFollowsTheZoom) {
    EXPECT_EQ(shape_editor::editor::grid_exponent(1), 0);
    EXPECT_EQ(shape_editor::editor::grid_exponent(2), -1);
    EXPECT_EQ(shape_editor::editor::grid_exponent(0.5f), 1);
    EXPECT_EQ(shape_editor::editor::grid_exponent(0), 64);
    EXPECT_EQ(shape_editor::editor::grid_exponent(1e30f), -64);
    EXPECT_EQ(shape_editor::editor::grid_exponent(std::numeric_limits<float>::quiet_NaN()), 0);
}

} // namespace
