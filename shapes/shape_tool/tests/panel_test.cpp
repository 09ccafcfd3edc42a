// The side panel in headless frames: its shell, the actions its controls send, the tooltips of
// disabled controls, the commit rules of the name fields and the fields pulled into range on show.
#include "shapes/shape_tool/tests/gui_fixture.h"

#include <algorithm>

namespace {

using namespace shape_tool_testing;
using namespace shape_editor::gui_panel::action;
using game_shapes::Command;
using shape_editor::gui_panel::Actions;
using shape_editor::gui_panel::PanelAction;

// Runs the panel alone, so its actions are recorded but never change the editor: a test that needs
// their effect must write it into the document itself. SetUp draws nothing, so a frame has to run
// before item() or click(), which look controls up in the last frame's log.
struct Panel : Gui {
    void SetUp() override { fill_points(editor); }
    const game_shapes::Shapes& shapes() const { return editor.document.value().shapes; }
    game_shapes::Shapes& edit() { return edit_shapes(editor); }
    // The text goes to whichever field has the keyboard, so the field must be clicked first.
    void type(std::string_view text) {
        harness.text(text);
        for (int i = 0; i < 3; ++i) panel_frame();
    }
    // Gathers the actions of all three frames, because each panel_frame() overwrites the member
    // and a commit seen in an early frame would be lost.
    Actions enter() {
        harness.key_tap(gui::Key::Enter);
        Actions seen;
        for (int i = 0; i < 3; ++i) {
            panel_frame();
            seen.insert(seen.end(), actions.begin(), actions.end());
        }
        return seen;
    }
};

TEST_F(Panel, OpensAt240HidesAndComesBack) {
    panel_frame();
    EXPECT_FLOAT_EQ(rest.min.x, 240.0f);
    // Hiding the panel is its own affair and sends the editor no action. The room left for the
    // canvas then starts at 0 instead of 240.
    EXPECT_TRUE(click("\u00D7").empty());
    panel_frame();
    EXPECT_FLOAT_EQ(rest.min.x, 0.0f);
    EXPECT_EQ(log.find("Shape Editor"), nullptr);
    const auto& reopen = item("\u2630");
    EXPECT_GE(reopen.rect.min.x, 8.0f);
    EXPECT_LT(reopen.rect.min.x, 20.0f);
    EXPECT_GE(reopen.rect.min.y, 8.0f);
    EXPECT_EQ(reopen.tip, "Show the panel");
    click("\u2630");
    panel_frame();
    EXPECT_FLOAT_EQ(rest.min.x, 240.0f);
}

TEST_F(Panel, ButtonsThatDoNotFitBesideTheLastStartANewLine) {
    panel_frame();
    for (const char* label : {"Reset View (Home)", "Reload (Ctrl+Shift+O)", "Save As (Ctrl+Shift+S)"})
        EXPECT_LE(item(label).rect.max.x, rest.min.x) << label << " is cut by the panel's edge";
}

TEST_F(Panel, ButtonsSendTheirActionsInOrder) {
    panel_frame();
    const std::vector<std::pair<const char*, PanelAction>> cases = {
        {"Switch Mode (Space)", SwitchMode{}}, {"Reset View (Home)", ResetView{}}, {"Previous", PreviousFrame{}},
        {"Next", NextFrame{}},         {"Replace", ReplaceFrame{}},        {"Reset Animation", ResetAnimation{}},
        {"Mirror (Ctrl+M)", Mirror{}},   {"Add Path", AddPath{}},            {"Undo", Undo{}},
        {"Redo", Redo{}},                {"New (Ctrl+N)", New{}},            {"Open (Ctrl+O)", Open{}},
        {"Reload (Ctrl+Shift+O)", Reload{}}, {"Save (Ctrl+S)", Save{}},     {"Save As (Ctrl+Shift+S)", SaveAs{}},
    };
    // The panel scrolls: a tall display shows every control.
    harness.set_display_size({800, 2000});
    // click() aims at the place logged in the last frame, so the controls must be laid out once at
    // the new size first.
    panel_frame();
    // Since no action is applied, the cases do not affect each other: New, for instance, leaves
    // the document as it was for the Open after it.
    for (const auto& [label, action] : cases) EXPECT_EQ(click(label), (Actions{action})) << label;
    // Frame "Add" and "Delete" share their labels with the animation row's.
    EXPECT_EQ(click("Add", 1), (Actions{AddFrame{}}));
    EXPECT_EQ(click("Delete", 1), (Actions{DeleteFrame{}}));
}

TEST_F(Panel, DisabledControlsSayWhy) {
    panel_frame();
    EXPECT_FALSE(item("Delete (Del)").enabled);
    EXPECT_EQ(item("Delete (Del)").tip, "Select the points to remove");
    EXPECT_FALSE(item("Delete").enabled);
    EXPECT_EQ(item("Delete").tip, "A file keeps at least one animation");
    EXPECT_FALSE(item("Add").enabled);
    EXPECT_EQ(item("Add").tip, "Enter a name that is not taken yet");
    // A click on a disabled control must send nothing, whatever its tooltip says.
    EXPECT_TRUE(click("Delete (Del)").empty());
}

TEST_F(Panel, SelectionCountsAndTheRenameRow) {
    editor.selection.selected = {0, 1, 2};
    panel_frame();
    EXPECT_TRUE(item("Delete (Del)").enabled);
    EXPECT_EQ(item("Delete (Del)").tip, "Remove the 3 selected points");
    // The rename row appears only for a single selected point, and its label carries that point's
    // index: none with three selected, "point#1" when only point 1 is.
    EXPECT_EQ(log.find("point#0"), nullptr);
    editor.selection.selected = {1};
    panel_frame();
    EXPECT_EQ(item("Delete (Del)").tip, "Remove the 1 selected points");
    EXPECT_NE(log.find("point#1"), nullptr);
}

TEST_F(Panel, NameFieldCommitsTrimmedNewNamesOnEnterOnly) {
    editor.selection.selected = {1};
    panel_frame();
    // Works again after a commit because the rename is never applied, so the field returns to "b".
    // Three backspaces are more than the one letter needs; the extra ones find an empty field and
    // do nothing.
    auto retype = [&](std::string_view text) {
        click("point#1");
        // The field holds "b": the cursor to its end, then the name away.
        harness.key_tap(gui::Key::End);
        for (int i = 0; i < 3; ++i) {
            harness.key_tap(gui::Key::Backspace);
            panel_frame();
            panel_frame();
        }
        type(text);
    };
    retype("  tip  ");
    EXPECT_EQ(enter(), (Actions{RenamePoint{1, "tip"}}));
    // The same name, or only spaces, sends nothing.
    retype("b");
    EXPECT_TRUE(enter().empty());
    retype("   ");
    EXPECT_TRUE(enter().empty());
    // Typing and clicking elsewhere throws the text away: the field holds the current name again.
    retype("zz");
    // (700, 500) lies to the right of the 240 wide panel, so the click takes the keyboard from the
    // field without touching another control.
    harness.click({700, 500});
    for (int i = 0; i < 3; ++i) panel_frame();
    EXPECT_TRUE(actions.empty());
    click("point#1");
    // Enter on the untouched field sends nothing, which shows that "zz" was dropped and not kept
    // for a later commit.
    EXPECT_TRUE(enter().empty());
}

TEST_F(Panel, FixedSnappingTakesTheCanvasExponentPulledIntoRange) {
    struct Case {
        float zoom;
        std::int8_t exponent;
    };
    // The canvas exponent is minus the base-2 logarithm of the zoom as a whole number: 1/6 gives
    // about 2.58 and so 3, while 1024 gives -10, which is pulled up to the field's lowest value,
    // -8.
    for (const Case& c : {Case{1.0f / 6.0f, 3}, Case{1024.0f, -8}}) {
        editor.zoom = c.zoom;
        editor.snapping = shape_editor::editor::Snapping::grid();
        panel_frame();
        EXPECT_EQ(click("Fixed"), (Actions{SetSnapping{shape_editor::editor::Snapping::fixed(c.exponent)}}));
    }
    editor.snapping = shape_editor::editor::Snapping::fixed(3);
    panel_frame();
    EXPECT_TRUE(click("Fixed").empty()); // already selected
    EXPECT_EQ(click("Off"), (Actions{SetSnapping{shape_editor::editor::Snapping::off()}}));
    // A stored exponent outside the field's range is sent pulled in.
    editor.snapping = shape_editor::editor::Snapping::fixed(11);
    panel_frame();
    // No click is needed: drawing the field with 11 stored is enough to send 8, the upper end.
    EXPECT_EQ(actions, (Actions{SetSnapping{shape_editor::editor::Snapping::fixed(8)}}));
}

TEST_F(Panel, AddingAnAnimationTrimsTheNameAndEmptiesTheField) {
    panel_frame();
    click("new-animation");
    type("walk ");
    EXPECT_TRUE(item("Add").enabled);
    // The name is sent without its trailing space. The field empties on sending, although the
    // animation is never added here.
    EXPECT_EQ(click("Add"), (Actions{AddAnimation{"walk"}}));
    EXPECT_FALSE(item("Add").enabled); // the field is empty again
    click("new-animation");
    type("idle");
    EXPECT_FALSE(item("Add").enabled); // taken
}

TEST_F(Panel, DurationsOutsideTheRangeAreSentAtTheNearerEnd) {
    // The range runs from 0.01 to 60, so 75 is sent as 60 and 0.001 as 0.01. Just showing the row
    // sends the correction, while a value inside the range, such as 2 below, sends nothing.
    for (auto [stored, sent] : {std::pair{75.0f, 60.0f}, std::pair{0.001f, 0.01f}}) {
        edit().animations.value_at(0).frames[0].duration = stored;
        panel_frame();
        EXPECT_EQ(actions, (Actions{SetFrameDuration{sent}}));
    }
    edit().animations.value_at(0).frames[0].duration = 2;
    panel_frame();
    EXPECT_TRUE(actions.empty());
    // A missing current animation: no duration row, "Frame 1/0".
    editor.animation = "gone";
    panel_frame();
    EXPECT_EQ(log.find("duration"), nullptr);
}

TEST_F(Panel, ChoosingAnAnimationSelectsItEvenWhenCurrent) {
    panel_frame();
    // Opens the list; its entries are logged under the field's label, a colon and the animation's
    // name, and only while it is open.
    click("animation");
    EXPECT_EQ(click("animation:idle"), (Actions{SelectAnimation{"idle"}}));
}

// Adds one path with a fill and no stroke and opens its block, so that its steps are in the log.
// The last step's target, 9, names no point, as there are only three. Step controls are labelled
// with the path's index and then the step's, so "kind#0#3" is that last step.
struct Paths : Panel {
    void SetUp() override {
        Panel::SetUp();
        harness.set_display_size({800, 2000});
        game_shapes::ShapePath path;
        path.name = "outline";
        path.fill = game_shapes::Color{10, 20, 30, 255};
        path.commands = {{Command::Move{0}}, {Command::Line{1}}, {Command::Close{}}, {Command::Line{9}}};
        edit().paths.push_back(path);
        panel_frame();
        click("path#0");
        panel_frame();
    }
};

TEST_F(Paths, TheBlockShowsItsStepsAndSendsStepEdits) {
    // A step whose target does not exist still gets its row, so it can be repaired or removed.
    EXPECT_NE(log.find("kind#0#3"), nullptr);
    // Line → Quad: control and target both the old target.
    click("kind#0#1");
    // A click on the kind opens its list and the second one picks from it. Line{1} has one target,
    // which fills both places of the Quad.
    EXPECT_EQ(click("kind#0#1:Quad"), (Actions{SetStep{{Command::Quad{1, 1}}, 0, 1}}));
    // Close → Line carries the nearest earlier target.
    click("kind#0#2");
    // Close has no target of its own, so the search goes back to step 1 and finds point 1.
    EXPECT_EQ(click("kind#0#2:Line"), (Actions{SetStep{{Command::Line{1}}, 0, 2}}));
    // A new target for a Line.
    click("target#0#0");
    EXPECT_EQ(click("target#0#0:c"), (Actions{SetStep{{Command::Move{2}}, 0, 0}}));
    // The first step cannot go earlier, the last not later.
    EXPECT_FALSE(item("\u2191", 0).enabled);
    // The arrows have no index in their labels, so the second argument counts rows: 0 is the first
    // step and 3 the last of the four.
    EXPECT_TRUE(item("\u2193", 0).enabled);
    EXPECT_FALSE(item("\u2193", 3).enabled);
    // The true in MoveStep stands for the down arrow, towards the end of the list. The step is not
    // really moved, so the checks below still see the original order.
    EXPECT_EQ(click("\u2193", 0), (Actions{MoveStep{0, 0, true}}));
    EXPECT_EQ(click("\u00D7", 2), (Actions{RemoveStep{0, 1}})); // × of the panel header comes first
    EXPECT_EQ(click("Add Step"), (Actions{AddStep{0}}));
    EXPECT_EQ(click("Delete Path"), (Actions{DeletePath{0}}));
}

TEST_F(Paths, AFillOnlyPathKeepsItsFillAndTicksAStroke) {
    EXPECT_FALSE(item("Fill").enabled);
    EXPECT_EQ(item("Fill").tip, "A path needs a fill or a stroke");
    EXPECT_TRUE(click("Fill").empty());
    EXPECT_EQ(log.find("join#0"), nullptr); // no stroke: no caps or join
    const game_shapes::Stroke fresh{{0, 0, 0, 0}, 1.0f, game_shapes::LineCap::Round, game_shapes::LineCap::Round,
                                    game_shapes::LineJoin::Round};
    EXPECT_EQ(click("Stroke"), (Actions{SetStroke{0, fresh}}));
    // The stroke sent above was not applied, so it is written into the document here. With a
    // stroke present the fill may go, and unticking it sends an empty fill.
    edit().paths.edit(0).stroke = fresh;
    panel_frame();
    EXPECT_TRUE(item("Fill").enabled);
    EXPECT_EQ(click("Fill"), (Actions{SetFill{0, std::nullopt}}));
    click("join#0");
    game_shapes::Stroke beveled = fresh;
    beveled.join = game_shapes::LineJoin::Bevel;
    // Choosing a join sends the whole stroke, so its colour, width and caps must come through
    // unchanged.
    EXPECT_EQ(click("join#0:bevel"), (Actions{SetStroke{0, beveled}}));
}

// Fills the panel with wide content: a Cubic with three targets, square caps, a beveled join and a
// negative fixed exponent.
TEST_F(Paths, EveryRowFitsThePanelAtItsDefaultWidth) {
    auto& path = edit().paths.edit(0);
    path.commands.push_back({Command::Quad{0, 1}});
    path.commands.push_back({Command::Cubic{0, 1, 2}});
    path.stroke = game_shapes::Stroke{{0, 0, 0, 255},
                                      1.0f,
                                      game_shapes::LineCap::Square,
                                      game_shapes::LineCap::Square,
                                      game_shapes::LineJoin::Bevel};
    edit().animations.insert_or_assign("walk", {});
    editor.snapping = shape_editor::editor::Snapping::fixed(-8);
    panel_frame();
    panel_frame();
    // Checks that the panel has not widened to make room, which would let the loop below pass for
    // the wrong reason.
    ASSERT_FLOAT_EQ(rest.min.x, 240.0f);
    // Step 5 is the Cubic, after the four steps from SetUp and the Quad. This and the next check
    // make sure the wide rows were drawn, since the loop measures only what is in the log.
    ASSERT_NE(log.find("kind#0#5"), nullptr);
    ASSERT_NE(log.find("cap-end#0"), nullptr);
    for (const auto& control : log.items)
        EXPECT_LE(control.rect.max.x, rest.min.x) << control.label << " is cut by the panel's edge";
}

TEST_F(Paths, PathsOutOfViewKeepTheirRoomAndOpenOnesStay) {
    // Four hundred closed paths reach far below the panel: each keeps a header's room, in view or not.
    auto& paths = edit().paths;
    // The copies become paths 1 to 400 and start closed; only path 0, opened in SetUp, shows its
    // steps.
    for (int k = 0; k < 400; ++k) paths.push_back(paths[0]);
    panel_frame();
    panel_frame();
    const auto* first = log.find("path#1");
    const auto* second = log.find("path#2");
    ASSERT_TRUE(first && second);
    // The distance between two neighbouring closed headers sets the spacing for all the others:
    // path k must sit k - 1 such steps below path 1, so path 400 is 399 steps down. A path that
    // took less room out of view would shift those after it.
    const float step = second->rect.min.y - first->rect.min.y;
    ASSERT_GT(step, 0);
    for (int k = 1; k <= 400; ++k) {
        const auto* row = log.find(fmt::format("path#{}", k));
        ASSERT_NE(row, nullptr) << k;
        EXPECT_NEAR(row->rect.min.y, first->rect.min.y + static_cast<float>(k - 1) * step, 0.01f) << "path " << k;
        EXPECT_NEAR(row->rect.height(), first->rect.height(), 0.01f) << "path " << k;
    }
    EXPECT_NE(log.find("kind#0#3"), nullptr) << "the open path shows its steps";
}

// Uses no fixture, because Panel's SetUp would fill in points. The log is attached before the
// frame runs so that the frame's controls are recorded in it.
TEST(PathsNoPoints, AddPathNeedsAPoint) {
    gui::testing::Harness harness;
    auto editor = make_editor();
    auto& log = shape_editor::gui_panel::ItemLog::attach(harness.context());
    gui::Rect rest;
    harness.frame([&](gui::Ui& root) { (void)shape_editor::gui_panel::panel_ui(root, editor.panel_view(), rest); });
    const auto* add = log.find("Add Path");
    ASSERT_NE(add, nullptr);
    EXPECT_FALSE(add->enabled);
    EXPECT_EQ(add->tip, "A path needs a point to start from");
}

} // namespace
