/*
 * Checks how key presses turn into commands through one shared binding table. The first test taps
 * a key in a fresh gui harness, asks keys::taken inside a frame which commands ran, then looks at
 * whether the press is still in the input. The second turns the same table into the text shown to
 * a user, so both tests depend on the rows and their order.
 */
#include "panels/shortcuts.h"

#include "platform/gui/testing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using gui::Key;
using gui::Modifiers;
namespace keys = editor_panels::shortcuts;

enum class Command { Undo, Redo, Reload, Quit, Delete };

// Redo has two rows, which the list test expects to see joined under one name. The fourth value,
// set on Quit alone, marks a row that does not run when the tool is hosted.
constexpr keys::Binding<Command> table[] = {
    {keys::ctrl(Key::Z), Command::Undo, "Undo"},
    {keys::ctrl_shift(Key::Z), Command::Redo, "Redo"},
    {keys::ctrl(Key::Y), Command::Redo, "Redo"},
    {keys::ctrl_shift(Key::O), Command::Reload, "Reload"},
    {keys::ctrl(Key::Q), Command::Quit, "Quit", true},
    {keys::loose(Key::Delete), Command::Delete, "Delete"},
};

// A press to the commands it runs (a tool by itself, or hosted), and whether it is left in the input.
TEST(Shortcuts, a_press_runs_the_rows_it_is_and_only_those_taking_it) {
    struct Case {
        const char* what;
        Key key;
        Modifiers held;
        bool hosted;
        std::vector<Command> run;
    };
    const Case cases[] = {
        {"Ctrl+Z", Key::Z, {.ctrl = true}, false, {Command::Undo}},
        {"Ctrl+Shift+Z is not Ctrl+Z", Key::Z, {.ctrl = true, .shift = true}, false, {Command::Redo}},
        {"Ctrl+Alt+Z is neither", Key::Z, {.ctrl = true, .alt = true}, false, {}},
        {"Z alone is no command", Key::Z, {}, false, {}},
        {"Ctrl+O is not Ctrl+Shift+O", Key::O, {.ctrl = true}, false, {}},
        {"a loose row takes Shift and Alt", Key::Delete, {.shift = true, .alt = true}, false, {Command::Delete}},
        {"but not Ctrl", Key::Delete, {.ctrl = true}, false, {}},
        {"a row of the tool alone runs by itself", Key::Q, {.ctrl = true}, false, {Command::Quit}},
        {"and is left to the workspace when hosted", Key::Q, {.ctrl = true}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own harness, so a press one case leaves in the input cannot reach the
        // next.
        gui::testing::Harness h;
        h.key_tap(c.key, c.held);
        std::vector<Command> run;
        bool left = false;
        h.frame([&](gui::Ui& ui) {
            run = keys::taken(ui.input(), std::span<const keys::Binding<Command>>(table), c.hosted);
            // Read after taken and within the same frame, because the question is whether taken
            // removed the press.
            left = ui.input().key_pressed(c.key);
        });
        EXPECT_EQ(run, c.run);
        EXPECT_EQ(left, c.run.empty()) << "a press that ran a command is taken, any other stays";
    }
}

TEST(Shortcuts, the_list_names_each_command_once_with_all_its_keys) {
    const auto rows = keys::entries(std::span<const keys::Binding<Command>>(table));
    const std::vector<keys::Line> hosted{{"Ctrl+Z", "Undo"},
                                         {"Ctrl+Shift+Z / Ctrl+Y", "Redo"},
                                         {"Ctrl+Shift+O", "Reload"},
                                         {"Delete", "Delete"}};
    EXPECT_EQ(keys::listing(rows), hosted);
    // Passing false brings in the Quit row: five lines against the four above, with the two Redo
    // rows still counted as one.
    EXPECT_EQ(keys::listing(keys::entries(std::span<const keys::Binding<Command>>(table), false)).size(), 5u);
    EXPECT_EQ(keys::keys_for(std::span<const keys::Binding<Command>>(table), Command::Redo), "Ctrl+Shift+Z / Ctrl+Y");
    EXPECT_EQ(keys::text_of(keys::alt(Key::ArrowUp)), "Alt+\u2191");
}

} // namespace
