#include "scene/scene_editor/commands.h"

#include <variant>

#include "platform/gui/input.h"

namespace scene_editor {

namespace {

using gui::Key;

struct Binding {
    Key key;
    bool shift;
    Command command;
};

// In priority order: the first entry that matches wins. Ctrl+S and Ctrl+Shift+S are the workspace's,
// which saves the document of the pane that has the keys, as for every tool.
constexpr Binding command_keys[] = {
    {Key::N, false, Command::New},     {Key::O, false, Command::Open},       {Key::O, true, Command::Reload},
    {Key::Z, false, Command::Undo},
    {Key::Z, true, Command::Redo},     {Key::Y, false, Command::Redo},       {Key::A, true, Command::AddObject},
    {Key::X, false, Command::Dissolve}, {Key::F, false, Command::FocusFilter}, {Key::D, false, Command::Duplicate},
};

} // namespace

std::optional<Command> shortcuts(gui::Input& input) {
    // Delete and Escape need Ctrl up; Shift and Alt are not looked at.
    if (input.consume_key(Key::Delete, gui::Modifiers{}, gui::Match::Logical)) return Command::Delete;
    if (input.consume_key(Key::Escape, gui::Modifiers{}, gui::Match::Logical)) return Command::ClearSelection;
    for (const gui::Event& event : input.events()) {
        const auto* key = std::get_if<gui::KeyEvent>(&event);
        if (key == nullptr || !key->pressed || key->repeat) continue;
        Key which = key->physical != Key::Unknown ? key->physical : key->logical;
        if (which == Key::F && !key->modifiers.alt && !key->modifiers.ctrl && !key->modifiers.command())
            return Command::FrameSelection;
    }
    for (const Binding& binding : command_keys) {
        std::optional<gui::KeyEvent> match;
        for (const gui::Event& event : input.events()) {
            const auto* key = std::get_if<gui::KeyEvent>(&event);
            if (key != nullptr && key->pressed && key->logical == binding.key && key->modifiers.command() &&
                key->modifiers.shift == binding.shift) {
                match = *key;
                break;
            }
        }
        if (!match) continue;
        // Every press of the key with these modifiers goes, so none reaches a later widget.
        while (input.consume(*match)) {
        }
        return binding.command;
    }
    return std::nullopt;
}

} // namespace scene_editor
