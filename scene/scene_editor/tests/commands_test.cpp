/*
 * Checks which scene command a key press gives and which presses are taken out of the input.
 * `press` makes the events, `input_of` begins an input with them, and `shortcuts` gives at most
 * one command a call. A call can change the input it reads: Ctrl+N and Delete are removed once
 * answered, while F stays. The tests therefore build a new input for each separate question, and
 * reuse one only to see what an earlier call left.
 */
#include "scene/scene_editor/commands.h"
#include "panels/shortcuts.h"

#include <gtest/gtest.h>

#include "platform/gui/input.h"

namespace scene_editor {
namespace {

using gui::Key;

// The logical and physical keys start out equal; a test of another layout overwrites `physical`
// afterwards.
gui::KeyEvent press(Key key, bool ctrl = false, bool shift = false, bool alt = false) {
    gui::KeyEvent e;
    e.logical = key;
    e.physical = key;
    e.scancode = 4 + static_cast<int>(key);
    e.pressed = true;
    e.modifiers.ctrl = ctrl;
    e.modifiers.shift = shift;
    e.modifiers.alt = alt;
    return e;
}

gui::Input input_of(std::vector<gui::Event> events) {
    gui::Input input;
    input.begin(std::move(events), {}, {}, nullptr, nullptr);
    return input;
}

TEST(SceneShortcuts, EachKeyGivesItsCommand) {
    struct Case {
        gui::KeyEvent key;
        std::optional<Command> command;
    };
    const Case cases[] = {
        {press(Key::N, true), Command::New},
        {press(Key::O, true), Command::Open},
        {press(Key::O, true, true), Command::Reload},
        // Saving is the workspace's shortcut, the same for every tool.
        {press(Key::S, true), std::nullopt},
        {press(Key::S, true, true), std::nullopt},
        {press(Key::Z, true), Command::Undo},
        {press(Key::Z, true, true), Command::Redo},
        {press(Key::Y, true), Command::Redo},
        {press(Key::Y, true, true), std::nullopt},
        {press(Key::A, true, true), Command::AddObject},
        {press(Key::A, true), std::nullopt},
        {press(Key::X, true, false, true), Command::Dissolve},
        {press(Key::F, true), Command::FocusFilter},
        {press(Key::D, true), Command::Duplicate},
        {press(Key::F), Command::FrameSelection},
        {press(Key::F, false, true), Command::FrameSelection},
        {press(Key::F, false, false, true), std::nullopt},
        {press(Key::Delete, false, true), Command::Delete},
        {press(Key::Delete, true), std::nullopt},
        {press(Key::Escape, false, false, true), Command::ClearSelection},
        {press(Key::N), std::nullopt},
    };
    for (const Case& c : cases) {
        // A new input for each case keeps a press that stays, such as F, from answering for the
        // next one.
        gui::Input input = input_of({c.key});
        EXPECT_EQ(shortcuts(input), c.command) << static_cast<int>(c.key.logical) << " ctrl " << c.key.modifiers.ctrl
                                               << " shift " << c.key.modifiers.shift;
    }
}

TEST(SceneShortcuts, CommandKeysAreConsumedButFStays) {
    gui::Input input = input_of({press(Key::N, true), press(Key::Delete)});
    // Delete is answered first although Ctrl+N comes first in the list, so commands do not come
    // out in event order. Each call takes one press, and the third finds none left.
    EXPECT_EQ(shortcuts(input), Command::Delete);
    EXPECT_EQ(shortcuts(input), Command::New);
    EXPECT_EQ(shortcuts(input), std::nullopt);
    EXPECT_TRUE(input.events().empty());

    gui::Input frame = input_of({press(Key::F)});
    EXPECT_EQ(shortcuts(frame), Command::FrameSelection);
    EXPECT_EQ(frame.events().size(), 1u);

    // A repeat of F does not frame, and the physical key decides on other layouts.
    gui::KeyEvent repeat = press(Key::F);
    repeat.repeat = true;
    gui::Input repeated = input_of({repeat});
    EXPECT_EQ(shortcuts(repeated), std::nullopt);
    gui::KeyEvent moved = press(Key::U);
    // Logical U with physical F: a lookup by the logical key would not see F here.
    moved.physical = Key::F;
    gui::Input layout = input_of({moved});
    EXPECT_EQ(shortcuts(layout), Command::FrameSelection);
}

} // namespace
} // namespace scene_editor
