/*
 * Checks the edits the Shape tool's panel can ask for, and the mirroring behind one of them. In
 * the Actions tests a fixture puts points into a new editor; a test then prepares shapes through
 * edit(), sends panel actions through apply(), and reads the outcome from the document or from the
 * editor's own state, such as its current frame and pose. Order matters there, because an action
 * works on what the ones before it left, down to the indices of paths, steps and frames. The
 * Mirror tests need no editor: they call the mirror functions on bare shapes and compare points,
 * frame entries or the written text.
 */
#include "shapes/shape_tool/mirror.h"
#include "shapes/shape_tool/tests/fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace shape_tool_testing;
using namespace shape_editor::gui_panel::action;
using game_shapes::Command;
using ga2::vector::Vector;
using shape_editor::editor::Editor;

// Gives the path a default stroke and no fill, so it starts with the one paint a path must keep.
game_shapes::ShapePath stroked(std::string name, std::vector<Command> commands) {
    game_shapes::ShapePath path;
    path.name = std::move(name);
    path.commands = std::move(commands);
    path.stroke = game_shapes::Stroke{};
    return path;
}

// GoogleTest builds a new fixture for each test, so the editor, its selection and its undo steps
// never carry over from one test to the next.
class Actions : public ::testing::Test {
  protected:
    void SetUp() override { fill_points(editor); }
    const game_shapes::Shapes& shapes() const { return editor.document.value().shapes; }
    // Changes made through this reference bypass the actions; tests use it to set up a state that
    // no single action would make.
    game_shapes::Shapes& edit() { return edit_shapes(editor); }
    // Applies the action, then the idle commit, and answers the undo steps it made.
    std::size_t apply(shape_editor::gui_panel::PanelAction action) {
        // The answer packs two counts into one number: 10 is one step made by the action itself, 1
        // is one step that appeared only at the commit, 0 is an action that changed nothing to
        // undo. Both kinds in one action would read 11. The first count must be taken before
        // commit() runs, or the two could not be told apart.
        const std::size_t before = steps(editor);
        editor.apply_action(std::move(action));
        const std::size_t immediate = steps(editor) - before;
        editor.document.commit();
        return immediate * 10 + (steps(editor) - before - immediate);
    }
    Editor editor = make_editor();
};

// Each edit's undo steps: tens count steps made at once, units those the idle commit makes.
TEST_F(Actions, EachEditMakesItsUndoStepAtOnceOrWhenIdle) {
    // A move to point 0 and a line to point 1: the step cases below index into these two commands,
    // and "add path" puts a second path at index 1.
    edit().paths.push_back(stroked("path0", {{Command::Move{0}}, {Command::Line{1}}}));
    struct Case {
        const char* name;
        shape_editor::gui_panel::PanelAction action;
        std::size_t steps;
    };
    // The cases run in this order on one document, so they can't be reordered freely. Path 0
    // starts with two steps; "add step" makes three, which is why step 2 is the last one for "move
    // last step later" and can then be removed. The fill set on path 0 is what lets its stroke go
    // in the next case. "Add an existing animation" needs the "walk" added just before it, and
    // "rename path" names the path that "add path" made.
    const std::vector<Case> cases = {
        {"add path", AddPath{}, 10},
        {"add step", AddStep{0}, 10},
        {"set step", SetStep{{Command::Line{2}}, 0, 1}, 10},
        {"set step to a missing point", SetStep{{Command::Line{9}}, 0, 1}, 0},
        {"move step", MoveStep{0, 1, true}, 10},
        {"move first step earlier", MoveStep{0, 0, false}, 0},
        {"move last step later", MoveStep{0, 2, true}, 0},
        {"remove step", RemoveStep{0, 2}, 10},
        {"set fill", SetFill{0, game_shapes::Color{1, 2, 3, 4}}, 1},
        {"set stroke", SetStroke{0, std::nullopt}, 1},
        {"rename path", RenamePath{1, "outline"}, 1},
        {"rename point", RenamePoint{0, "tip"}, 1},
        {"rename point to a taken name", RenamePoint{0, "b"}, 0},
        {"rename point to a name and a value", RenamePoint{0, "a 1"}, 0},
        {"add animation", AddAnimation{"walk"}, 1},
        {"add an existing animation", AddAnimation{"walk"}, 0},
        {"set duration", SetFrameDuration{0.5f}, 1},
        {"add frame", AddFrame{}, 10},
        {"replace frame", ReplaceFrame{}, 10},
        {"delete frame", DeleteFrame{}, 10},
        {"reset an unchanged animation", ResetAnimation{}, 0},
        {"set duration again", SetFrameDuration{2}, 1},
        {"reset animation", ResetAnimation{}, 10},
        {"delete animation", DeleteAnimation{}, 1},
        {"mirror", Mirror{}, 10},
        {"switch mode on", SwitchMode{}, 0},
        {"switch mode off rounds", SwitchMode{}, 0},
        {"delete path", DeletePath{0}, 10},
        {"delete a missing path", DeletePath{5}, 0},
        {"select animation", SelectAnimation{"idle"}, 0},
        {"reset view", ResetView{}, 0},
        {"snapping", SetSnapping{shape_editor::editor::Snapping::off()}, 0},
    };
    // The case's name goes into the failure message, since every case fails on this same line.
    for (const Case& c : cases) EXPECT_EQ(apply(c.action), c.steps) << c.name;
    // Path 0 was deleted near the end, so the one left is the added path, renamed to "outline"
    // while it was still at index 1.
    EXPECT_EQ(shapes().paths.size(), 1u);
    EXPECT_EQ(shapes().paths[0].name, "outline");
    EXPECT_EQ(shapes().points.at(0).first, "tip");
    EXPECT_EQ(editor.snapping, shape_editor::editor::Snapping::off());
}

// A new path gets a free name, a single move to point 0 and a stroke, so it can be written and
// extended at once. An added step goes on from the path's last command.
TEST_F(Actions, AddPathAndAddStep) {
    edit().paths.push_back(stroked("path0", {}));
    edit().paths.push_back(stroked("path2", {}));
    apply(AddPath{});
    ASSERT_EQ(shapes().paths.size(), 3u);
    const auto& added = shapes().paths[2];
    // "path1" is free, yet the new path is "path3": gaps in the numbering are not filled, and the
    // taken "path2" is not used twice.
    EXPECT_EQ(added.name, "path3");
    EXPECT_EQ(added.commands, (std::vector<Command>{{Command::Move{0}}}));
    EXPECT_FALSE(added.fill);
    ASSERT_TRUE(added.stroke);
    EXPECT_EQ(added.stroke->width, 1.0f);
    EXPECT_EQ(added.stroke->color, (game_shapes::Color{0, 0, 0, 0}));
    // The colour is all zeros, alpha included, and still has to appear in the text with its width;
    // otherwise the path would read back with neither fill nor stroke.
    EXPECT_NE(shapes().to_string().find("stroke 00000000 1"), std::string::npos) << shapes().to_string();

    // The cubic ends at its third point, index 2, so the added step is a line to point 2. It
    // starts out with no length, and the user then picks another point for it.
    edit().paths.edit(0).commands = {{Command::Cubic{0, 1, 2}}};
    apply(AddStep{0});
    EXPECT_EQ(shapes().paths[0].commands.back(), (Command{Command::Line{2}}));
    // After a close there is no open outline to continue, so the next step is a move, again to
    // point 0.
    edit().paths.edit(0).commands.push_back({Command::Close{}});
    apply(AddStep{0});
    EXPECT_EQ(shapes().paths[0].commands.back(), (Command{Command::Move{0}}));
    apply(AddStep{1}); // no steps yet
    EXPECT_EQ(shapes().paths[1].commands, (std::vector<Command>{{Command::Move{0}}}));

    // This editor was not given points. A new path begins with a move to point 0, which does not
    // exist here, so the action adds nothing.
    Editor empty = make_editor();
    empty.apply_action(AddPath{});
    EXPECT_TRUE(empty.document.value().shapes.paths.empty());
}

// Taking away the fill or the stroke is refused when it is the only one the path has. The test
// walks both ways round: the fill stays until a stroke exists, then it can go, and from then on it
// is the stroke that stays.
TEST_F(Actions, APathKeepsAFillOrAStroke) {
    game_shapes::ShapePath filled;
    filled.name = "f";
    filled.fill = game_shapes::Color{9, 9, 9, 255};
    filled.commands = {{Command::Move{0}}};
    edit().paths.push_back(filled);
    apply(SetFill{0, std::nullopt});
    EXPECT_EQ(shapes().paths[0].fill, filled.fill);
    apply(SetStroke{0, game_shapes::Stroke{}});
    apply(SetFill{0, std::nullopt});
    EXPECT_FALSE(shapes().paths[0].fill);
    apply(SetStroke{0, std::nullopt});
    EXPECT_TRUE(shapes().paths[0].stroke);
}

TEST_F(Actions, AnimationsAndFrames) {
    // The document holds one animation at this point, and it still holds one after the delete: the
    // tool does not go without an animation.
    apply(DeleteAnimation{});
    EXPECT_EQ(shapes().animations.size(), 1u);
    apply(AddAnimation{"walk"});
    EXPECT_EQ(editor.animation, "walk");
    apply(AddAnimation{"idle"}); // existing: neither adds nor selects
    EXPECT_EQ(editor.animation, "walk");
    EXPECT_EQ(shapes().animations.size(), 2u);

    // Three frames; Previous wraps backwards, Next forwards.
    apply(AddFrame{});
    // A new frame goes in after the current one and becomes current. The first add found frame 0
    // both current and last, so it went to position 0; this one finds frame 0 of two and goes to
    // position 1, giving three frames with frame 1 current.
    apply(AddFrame{});
    EXPECT_EQ(shapes().animations.find("walk")->frames.size(), 3u);
    EXPECT_EQ(editor.frame, 1u);
    apply(NextFrame{});
    // From frame 1 the first step reaches frame 2, the last of three, and this one wraps to 0.
    apply(NextFrame{});
    EXPECT_EQ(editor.frame, 0u);
    apply(PreviousFrame{});
    EXPECT_EQ(editor.frame, 2u);
    // Adding while the last frame is current inserts at position 0.
    apply(AddFrame{});
    EXPECT_EQ(editor.frame, 0u);
    EXPECT_EQ(shapes().animations.find("walk")->frames.size(), 4u);

    apply(SelectAnimation{"idle"});
    EXPECT_EQ(editor.animation, "idle");
    // An unknown name is ignored, so the current animation keeps naming one that exists.
    apply(SelectAnimation{"nothing"});
    EXPECT_EQ(editor.animation, "idle");
    // An animation keeps one frame: deleting it replaces it with the captured one.
    apply(DeleteFrame{});
    EXPECT_EQ(shapes().animations.find("idle")->frames.size(), 1u);
    apply(SelectAnimation{"walk"});
    // Deleting the current animation has to choose another at once, or the editor would be left
    // naming one that is gone.
    apply(DeleteAnimation{});
    EXPECT_EQ(editor.animation, "idle");
    EXPECT_FALSE(shapes().animations.contains("walk"));
}

// The editor keeps the animation's name and frame index apart from the document, so both can go
// stale when the document changes beneath them. add_frame() has to cope with that by making the
// animation again and bringing the index back into range.
TEST_F(Actions, AddFramePastTheEndOfARecreatedAnimationAppends) {
    apply(AddAnimation{"walk"});
    apply(AddFrame{});
    apply(AddFrame{});
    apply(AddFrame{});
    // The adds went to positions 0, 1 and 2, so walk has four frames and the index is well past
    // what the recreated animation will hold.
    ASSERT_EQ(editor.frame, 2u);
    // The animation goes away under the editor (an undo): it comes back with one frame.
    edit().animations.retain([](const auto& e) { return e.first != "walk"; });
    editor.add_frame();
    const auto* walk = shapes().animations.find("walk");
    ASSERT_NE(walk, nullptr);
    // One frame comes from making the animation again and one from the add itself; the new one
    // follows it, at index 1.
    EXPECT_EQ(walk->frames.size(), 2u);
    EXPECT_EQ(editor.frame, 1u);
}

// The pose is the base points with the current frame's entries laid over them. Despite the name
// offsets, an entry holds the point's place and not a distance: point 1 stands at (7, 7) in the
// pose whatever its base is.
TEST_F(Actions, ThePoseFollowsTheFrameAndCapturesOnlyExistingPoints) {
    game_shapes::Frame moved;
    moved.duration = 1;
    moved.offsets.insert_or_assign(1, Vector{7, 7});
    moved.offsets.insert_or_assign(9, Vector{1, 1}); // no such point
    edit().animations.value_at(0).frames.push_back(moved);
    apply(NextFrame{});
    EXPECT_EQ(editor.pose, (std::vector<Vector>{{0, 0}, {7, 7}, {4, 3}}));
    EXPECT_TRUE(editor.current_frame().offsets.empty()); // editing mode
    apply(SwitchMode{});
    const game_shapes::Frame captured = editor.current_frame();
    // Capturing keeps just the points that differ from their base. Points 0 and 2 rest, and the
    // entry for index 9 never reached the pose, so one entry is left.
    EXPECT_EQ(captured.offsets.size(), 1u);
    EXPECT_EQ(*captured.offsets.find(std::size_t{1}), (Vector{7, 7}));
    EXPECT_EQ(captured.duration, 1.0f);
    // A point removed: the pose shrinks with the points.
    editor.selection.selected = {2};
    apply(DeleteSelection{});
    // The selection is indices too, so it must be emptied along with the point; index 2 no longer
    // names one.
    EXPECT_EQ(editor.pose.size(), 2u);
    EXPECT_TRUE(editor.selection.selected.empty());
}

// While animating, the base points keep their fractions; the switch back to editing is what rounds
// them. Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3, where rounding to even would
// give 2 and -2.
TEST_F(Actions, LeavingAnimatingModeRoundsThePoints) {
    edit().points.value_at(0) = {2.5f, -2.5f};
    apply(SwitchMode{});
    EXPECT_TRUE(editor.animating);
    EXPECT_EQ(shapes().points.at(0).second, (Vector{2.5f, -2.5f}));
    apply(SwitchMode{});
    EXPECT_EQ(shapes().points.at(0).second, (Vector{3, -3}));
}

// Anchors are kept by point name, so a rename that changed the point alone would drop its edge and
// "right-3" would be read as a plain -3. The anchor's key changes with the point and stays first
// in the map.
TEST_F(Actions, RenamingMovesTheAnchorInPlace) {
    auto anchored = shape_editor::document::ShapesDocument::load("# Points\na 0 0\nb right-3 4\nc left 1\n", std::nullopt);
    ASSERT_TRUE(anchored);
    editor.document.change([&](shape_editor::document::ShapesDocument& d) { d = *anchored; });
    apply(RenamePoint{1, "tip"});
    apply(RenamePoint{1, "tip"}); // its own name: nothing
    // There is no point 7, so nothing is renamed.
    apply(RenamePoint{7, "x"});
    const std::string text = editor.document.value().store();
    EXPECT_NE(text.find("tip right-3 4"), std::string::npos) << text;
    ASSERT_EQ(shapes().anchors.size(), 2u);
    EXPECT_EQ(shapes().anchors.at(0).first, "tip");
    EXPECT_EQ(shapes().points.at(1).first, "tip");
}

TEST_F(Actions, ResetViewAndUndoRedo) {
    editor.center = {50, 50};
    editor.zoom = 3;
    apply(ResetView{});
    // The middle between the points at (0, 0) and (4, 3).
    EXPECT_EQ(editor.center, (Vector{2, 1.5f}));
    EXPECT_EQ(editor.zoom, 1.0f);

    apply(AddPath{});
    apply(Undo{});
    EXPECT_TRUE(shapes().paths.empty());
    // apply() commits after the undo as well. That commit must add no step, since a new step there
    // would leave nothing to redo.
    apply(Redo{});
    EXPECT_EQ(shapes().paths.size(), 1u);
}

TEST_F(Actions, NewOpenAndReloadAskFirstWhenModified) {
    apply(New{});
    // The fixture's points count as the clean state, so New goes ahead without a question.
    EXPECT_FALSE(editor.confirm);
    EXPECT_TRUE(shapes().points.empty());
    fill_points(editor);
    edit().points.value_at(0) = {9, 9};
    apply(Reload{});
    EXPECT_EQ(editor.confirm, shape_editor::editor::FileAction::Reload);
    // The second request replaces the first, so only the latest one waits for an answer.
    apply(Open{});
    EXPECT_EQ(editor.confirm, shape_editor::editor::FileAction::Open);
}

// "_l" and "_r" pair up even with nothing before the suffix, while "ear_r" has no left half and
// "lone" has no suffix; those two just change sign. Within a pair the places cross over: eye_l
// takes -(-3) = 3 from eye_r, and eye_r takes -2 from eye_l.
TEST(Mirror, PointsSwapPairsAndNegateX) {
    game_shapes::Shapes shapes;
    shapes.points.insert_or_assign("eye_l", {2, 1});
    shapes.points.insert_or_assign("eye_r", {-3, 1});
    shapes.points.insert_or_assign("lone", {5, 0});
    shapes.points.insert_or_assign("_l", {1, 0});
    shapes.points.insert_or_assign("_r", {6, 0});
    shapes.points.insert_or_assign("ear_r", {1, 1});
    EXPECT_EQ(shape_editor::mirror::mirror_pairs(shapes),
              (std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}, {3, 4}}));
    shape_editor::mirror::mirror_points(shapes);
    EXPECT_EQ(shapes.base_points(), (std::vector<Vector>{{3, 1}, {-2, 1}, {-5, 0}, {-6, 0}, {-1, 0}, {-1, 1}}));
}

// Only arm_l and nose have entries. The pose of arm_l goes to arm_r as (-4, 2), and since arm_r
// rested, arm_l gets the mirror of its base place (-1, 0), which is (1, 0).
TEST(Mirror, AFrameMovingOneSideMovesTheOtherAndRestsThePartner) {
    game_shapes::Shapes shapes;
    shapes.points.insert_or_assign("arm_l", {1, 0});
    shapes.points.insert_or_assign("arm_r", {-1, 0});
    shapes.points.insert_or_assign("nose", {0, 2});
    game_shapes::Animation wave;
    game_shapes::Frame frame;
    frame.duration = 0.5f;
    // Index 2 goes in before index 0, so the comparison of entries() below also checks that the
    // rebuilt frame is in point order.
    frame.offsets.insert_or_assign(2, Vector{3, 2});
    frame.offsets.insert_or_assign(0, Vector{4, 2});
    wave.frames.push_back(frame);
    shapes.animations.insert_or_assign("wave", wave);
    shape_editor::mirror::mirror_animation(shapes, "wave");
    // A name that isn't there must leave everything as it is.
    shape_editor::mirror::mirror_animation(shapes, "missing");
    const game_shapes::Frame& mirrored = shapes.animations.find("wave")->frames[0];
    const std::vector<std::pair<std::size_t, Vector>> expected = {{0, {1, 0}}, {1, {-4, 2}}, {2, {-3, 2}}};
    EXPECT_EQ(mirrored.offsets.entries(), expected);
    EXPECT_EQ(mirrored.duration, 0.5f);
    EXPECT_EQ(shapes.base_points(), (std::vector<Vector>{{1, 0}, {-1, 0}, {0, 2}}));
}

// A mirrored shape shows its mirror image on any canvas: a point 2 in from the left edge ends
// 2 in from the right edge, whatever the canvas's width.
TEST(Mirror, PointsAnchoredToAnEdgeTurnToTheOtherEdge) {
    const auto shapes = game_shapes::Shapes::from_str("# Points\n\n"
                                                      "lone left+2 top+1\n"
                                                      "mid center+3 4\n"
                                                      "eye_l left+5 top+2\n"
                                                      "eye_r right-6 bottom-1\n"
                                                      "ear_l 1 1\n"
                                                      "ear_r right-2 1\n"
                                                      "\n# Animations\n\n## blink\n\n### 0\n\nduration 1\n"
                                                      "lone left+7 top+1\nmid center+1 0\n");
    ASSERT_TRUE(shapes) << shapes.error().message();
    game_shapes::Shapes mirrored = *shapes;
    shape_editor::mirror::mirror_points(mirrored);
    // eye_l and eye_r trade both coordinates with their edges, but only the horizontal edge turns
    // over; top and bottom travel as they are. ear_r takes the unanchored place of ear_l and so
    // loses its anchor. In the frame, lone's entry turns from left+7 to right-7 because its edge
    // did, while mid stays on the centre and keeps center+1.
    EXPECT_EQ(mirrored.to_string(), "# Points\n\n"
                                    "lone right-2 top+1\n"
                                    "mid center-3 4\n"
                                    "eye_l left+6 bottom-1\n"
                                    "eye_r right-5 top+2\n"
                                    "ear_l left+2 1\n"
                                    "ear_r -1 1\n"
                                    "\n# Animations\n\n## blink\n\n### 0\n\nduration 1\n"
                                    "lone right-7 top+1\nmid center+1 0\n");
    // What is written reads back, and twice mirrored is the shape itself.
    const auto reread = game_shapes::Shapes::from_str(mirrored.to_string());
    ASSERT_TRUE(reread) << reread.error().message();
    shape_editor::mirror::mirror_points(mirrored);
    EXPECT_EQ(mirrored.to_string(), shapes->to_string());
}

// Plain negation would turn 0 into -0, which would show in the text. Subtracting from 0 gives 0
// for both 0 and -0, so c stays and d loses the sign it was read with. The animation's entry goes
// through the same step.
TEST(Mirror, APointOnTheAxisStaysAtZeroWithoutASign) {
    auto shapes = game_shapes::Shapes::from_str("# Points\n\nc 0 4\nd -0 1\n"
                                                "\n# Animations\n\n## nod\n\n### 0\n\nduration 1\nc 0 2\n");
    ASSERT_TRUE(shapes) << shapes.error().message();
    shape_editor::mirror::mirror_points(*shapes);
    shape_editor::mirror::mirror_animation(*shapes, "nod");
    EXPECT_EQ(shapes->to_string(), "# Points\n\nc 0 4\nd 0 1\n\n# Animations\n\n## nod\n\n### 0\n\nduration 1\nc 0 2\n");
}

TEST(Mirror, AFrameOfAnchoredPairsMirrorsOnTheirEdges) {
    const auto shapes = game_shapes::Shapes::from_str("# Points\n\n"
                                                      "arm_l left+1 0\n"
                                                      "arm_r right-1 0\n"
                                                      "tag left+3 0\n"
                                                      "\n# Animations\n\n## wave\n\n### 0\n\nduration 1\n"
                                                      "arm_l left+4 2\ntag left+5 0\n");
    ASSERT_TRUE(shapes) << shapes.error().message();
    game_shapes::Shapes mirrored = *shapes;
    shape_editor::mirror::mirror_animation(mirrored, "wave");
    // The right arm takes the left one's pose from its own edge; the left arm rests where the right
    // one rests, seen in the mirror. A lone point on the left edge has no mirrored place in a frame
    // read on that edge, so its pose stays.
    const std::vector<std::pair<std::size_t, Vector>> expected = {{0, {1, 0}}, {1, {-4, 2}}, {2, {5, 0}}};
    EXPECT_EQ(mirrored.animations.find("wave")->frames[0].offsets.entries(), expected);
    // The result must still be a text the reader accepts, with each entry on its point's own edge.
    EXPECT_TRUE(game_shapes::Shapes::from_str(mirrored.to_string()));
}

} // namespace
