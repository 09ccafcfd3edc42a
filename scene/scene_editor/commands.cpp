#include "scene/scene_editor/commands.h"

#include <variant>

#include "platform/gui/input.h"

namespace scene_editor {

namespace {

using gui::Key;
namespace keys = editor_panels::shortcuts;

// In priority order: the first row pressed wins. F frames the selection by its own rule below (its press stays for the widgets).
// Ctrl+S and Ctrl+Shift+S are the workspace's, which saves the document of the pane that has the
// keys, as for every tool.
constexpr keys::Binding<Command> command_keys_table[] = {
    {keys::ctrl(Key::N), Command::New, "New"},
    {keys::ctrl(Key::O), Command::Open, "Open"},
    {keys::ctrl_shift(Key::O), Command::Reload, "Reload"},
    {keys::ctrl(Key::Z), Command::Undo, "Undo"},
    {keys::ctrl_shift(Key::Z), Command::Redo, "Redo"},
    {keys::ctrl(Key::Y), Command::Redo, "Redo"},
    {keys::ctrl_shift(Key::A), Command::AddObject, "Add object"},
    {keys::ctrl(Key::X), Command::Dissolve, "Dissolve"},
    {keys::ctrl(Key::F), Command::FocusFilter, "Filter the objects"},
    {keys::ctrl(Key::D), Command::Duplicate, "Duplicate"},
    {keys::loose(Key::Delete), Command::Delete, "Delete"},
    {keys::loose(Key::Escape), Command::ClearSelection, "Clear the selection"},
    {keys::loose(Key::F), Command::FrameSelection, "Frame the selection"},
};

} // namespace

std::span<const keys::Binding<Command>> command_keys() { return command_keys_table; }

std::optional<Command> shortcuts(gui::Input& input) {
    for (const auto& row : command_keys_table) {
        if (row.command == Command::FrameSelection) {
            // By the key's place, a held key's repeats left out, and the press left in the input.
            for (const gui::Event& event : input.events()) {
                const auto* key = std::get_if<gui::KeyEvent>(&event);
                if (key == nullptr || !key->pressed || key->repeat) continue;
                Key which = key->physical != Key::Unknown ? key->physical : key->logical;
                if (which == row.chord.key && !key->modifiers.alt && !key->modifiers.command()) return row.command;
            }
            continue;
        }
        std::optional<gui::KeyEvent> match;
        for (const gui::Event& event : input.events()) {
            const auto* key = std::get_if<gui::KeyEvent>(&event);
            if (key == nullptr) continue;
            if (keys::matches(row.chord, *key)) {
                match = *key;
                break;
            }
        }
        if (!match) continue;
        // Every press of the key with these modifiers goes, so none reaches a later widget.
        while (input.consume(*match)) {
        }
        return row.command;
    }
    return std::nullopt;
}

} // namespace scene_editor
