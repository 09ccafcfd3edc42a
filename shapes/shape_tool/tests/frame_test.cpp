// The whole pane in headless frames: canvas pointer input, the shortcuts and when they are not
// taken, and the unsaved-changes question.
#include "shapes/shape_tool/tests/gui_fixture.h"

#include "platform/gui/toolkit.h"

namespace {

using namespace shape_tool_testing;
using ga2::vector::Vector;

// Works on whole pane frames, so what the panel asks is applied to the editor. SetUp puts the view
// centre on (0, 0) because at() assumes that centre and zoom 1: with the canvas running from x 240
// to 800, point (4, 3) is at pixel (592, 246).
struct Frame : Gui {
    void SetUp() override {
        fill_points(editor);
        editor.center = {0, 0};
        pane_frame();
    }
    // The screen position of a shape point: the canvas is the 800 × 600 pane right of the 240 panel.
    static ImVec2 at(Vector p) { return {(240.0f + 800.0f) / 2 + p.x * 18, 300 - p.y * 18}; }
    void frames(int n = 3) {
        for (int i = 0; i < n; ++i) pane_frame();
    }
    // The pointer goes to pixel (682, 138), on the canvas and clear of the filled points. at()
    // does not read the editor's view, so this holds after a test moves the centre too.
    void tap(gui::Key key, gui::Modifiers modifiers = {}) {
        harness.pointer_move(at({9, 9}));
        harness.key_tap(key, modifiers);
        frames();
    }
    const game_shapes::Shapes& shapes() const { return editor.document.value().shapes; }
    game_shapes::Shapes& edit() { return edit_shapes(editor); }
};

TEST_F(Frame, SecondaryClicksAddPointsAndPrimaryClicksSelect) {
    harness.click(at({6.2f, -2.1f}), gui::PointerButton::Secondary);
    frames();
    ASSERT_EQ(shapes().points.size(), 4u);
    // The grid step at zoom 1 is one unit, so 6.2 snaps to 6 and -2.1 to -2.
    EXPECT_EQ(shapes().points.at(3).second, (Vector{6, -2}));
    harness.click(at({4, 3}));
    frames();
    EXPECT_EQ(touch_selection::to_vec(editor.selection.selected), (std::vector<std::size_t>{2}));
    EXPECT_EQ(editor.canvas_size, (Vector{560, 600}));
}

TEST_F(Frame, CtrlWheelZoomsAboutThePointerAndTheWheelScrolls) {
    harness.pointer_move(at({0, 0}));
    frames(1);
    harness.key_down(gui::Key::LeftCtrl, {.ctrl = true});
    frames(1);
    harness.scroll(0, 1);
    frames(2);
    // Ctrl must be up, and a frame must have seen it, before the next notch, or the wheel would
    // zoom again instead of scrolling.
    harness.key_up(gui::Key::LeftCtrl);
    frames(1);
    EXPECT_FLOAT_EQ(editor.zoom, shape_editor::editor::zoom_per_notch);
    EXPECT_NEAR(editor.center.x, 0.0f, 1e-4f);
    harness.scroll(0, 1);
    frames(2);
    // A notch is a distance in screen points, so the centre moves by that distance divided by the
    // pixels per unit at the new zoom.
    EXPECT_NEAR(editor.center.y, -gui::points_per_wheel_step / (editor.zoom * 18), 1e-4f);
}

TEST_F(Frame, ShortcutsActOnTheEditor) {
    harness.click(at({9, 9})); // makes the pane the active one
    frames();
    tap(gui::Key::Space);
    EXPECT_TRUE(editor.animating);
    tap(gui::Key::Space);
    EXPECT_FALSE(editor.animating);
    editor.center = {40, 40};
    tap(gui::Key::Home);
    // Home centres on the middle of the points' bounds, not on their average: x from 0 to 4 and y
    // from 0 to 3 give (2, 1.5).
    EXPECT_EQ(editor.center, (Vector{2, 1.5f}));
    editor.selection.selected = {0};
    tap(gui::Key::Delete);
    EXPECT_EQ(shapes().points.size(), 2u);
    tap(gui::Key::Z, {.ctrl = true});
    EXPECT_EQ(shapes().points.size(), 3u);
    tap(gui::Key::Z, {.ctrl = true, .shift = true}); // redo, not undo
    EXPECT_EQ(shapes().points.size(), 2u);
    tap(gui::Key::A, {.ctrl = true});
    EXPECT_EQ(shapes().animations.at(0).second.frames.size(), 2u);
    tap(gui::Key::D, {.ctrl = true});
    EXPECT_EQ(shapes().animations.at(0).second.frames.size(), 1u);
}

TEST_F(Frame, NoShortcutsWhileATextFieldHasTheKeyboard) {
    harness.click(at({9, 9}));
    frames();
    editor.selection.selected = {1};
    // The rename field exists only once a frame has run with a single point selected.
    frames(1);
    const auto* field = log.find("point#1");
    ASSERT_NE(field, nullptr);
    harness.click(field->rect.center());
    frames();
    // tap() moves the pointer back over the canvas, so hovering there must not be enough to take
    // Space from the field.
    tap(gui::Key::Space);
    EXPECT_FALSE(editor.animating);
}

TEST_F(Frame, NewOnAModifiedDocumentAsksFirst) {
    harness.click(at({9, 9}));
    frames();
    // This edit makes the document count as modified; without it there would be no question to
    // test.
    edit().points.value_at(0) = {5, 5};
    tap(gui::Key::N, {.ctrl = true});
    EXPECT_EQ(editor.confirm, shape_editor::editor::FileAction::New);
    // While the question shows, the canvas takes no keys.
    tap(gui::Key::Space);
    EXPECT_FALSE(editor.animating);
    // Saving with no path and dialogs that pick nothing changes nothing.
    tap(gui::Key::S, {.alt = true});
    EXPECT_FALSE(editor.confirm);
    EXPECT_EQ(shapes().points.size(), 3u);
    tap(gui::Key::N, {.ctrl = true});
    // Alt+D answers the question by discarding: the new document replaces the edited one, so no
    // points are left.
    tap(gui::Key::D, {.alt = true});
    EXPECT_FALSE(editor.confirm);
    EXPECT_TRUE(shapes().points.empty());
}

} // namespace
