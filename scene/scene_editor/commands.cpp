#include "scene/scene_editor/commands.h"
#include "panels/shortcuts.h"

#include <variant>

#include "platform/gui/input.h"

namespace scene_editor {

namespace {

using gui::Key;
namespace keys = editor_panels::shortcuts;

// Ctrl with the key, Shift as named, Alt not looked at.
constexpr keys::Chord ctrl(Key key, bool shift = false) { return {key, true, shift, false, false, false, true}; }

// In priority order: the first row pressed wins. Delete and Escape need Ctrl up, Shift and Alt
// not looked at; F frames the selection by its own rule below (its press stays for the widgets).
// Ctrl+S and Ctrl+Shift+S are the workspace's, which saves the document of the pane that has the
// keys, as for every tool.
constexpr keys::Binding<Command> command_keys_table[] = {
    {keys::loose(Key::Delete), Command::Delete, "Delete"},
    {keys::loose(Key::Escape), Command::ClearSelection, "Clear the selection"},
    {keys::loose(Key::F), Command::FrameSelection, "Frame the selection"},
    {ctrl(Key::N), Command::New, "New"},
    {ctrl(Key::O), Command::Open, "Open"},
    {ctrl(Key::O, true), Command::Reload, "Reload"},
    {ctrl(Key::Z), Command::Undo, "Undo"},
    {ctrl(Key::Z, true), Command::Redo, "Redo"},
    {ctrl(Key::Y), Command::Redo, "Redo"},
    {ctrl(Key::A, true), Command::AddObject, "Add object"},
    {ctrl(Key::X), Command::Dissolve, "Dissolve"},
    {ctrl(Key::F), Command::FocusFilter, "Filter the objects"},
    {ctrl(Key::D), Command::Duplicate, "Duplicate"},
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
