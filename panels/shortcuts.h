// Command keys in one table per tool: each row a chord and the command it runs, named as the tool's
// shortcut list shows it. The same rows answer a frame's key presses, make the list, and tell the
// workspace which keys are the tool's, so a key and its listing cannot disagree.
#pragma once

#include "platform/gui/input.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace editor_panels::shortcuts {

// A key with the modifiers held with it: Ctrl (the command key), Shift and Alt exactly as named,
// Super not looked at; `any`: whatever is held (a drawing tool's single keys); `loose`: Ctrl as
// named, Shift and Alt not looked at; `any_alt`: Alt not looked at.
struct Chord {
    gui::Key key = gui::Key::Unknown;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool any = false;
    bool loose = false;
    bool any_alt = false;
    bool operator==(const Chord&) const = default;
};

[[nodiscard]] constexpr Chord plain(gui::Key key) { return {key}; }
[[nodiscard]] constexpr Chord ctrl(gui::Key key) { return {key, true}; }
[[nodiscard]] constexpr Chord ctrl_shift(gui::Key key) { return {key, true, true}; }
[[nodiscard]] constexpr Chord alt(gui::Key key) { return {key, false, false, true}; }
[[nodiscard]] constexpr Chord any(gui::Key key) { return {key, false, false, false, true}; }
[[nodiscard]] constexpr Chord loose(gui::Key key) { return {key, false, false, false, false, true}; }

// Whether a press (a repeat too) is of the chord, by its key as the layout names it.
[[nodiscard]] bool matches(const Chord& chord, const gui::KeyEvent& press);
// As the lists show it: "Ctrl+Shift+Z", "Delete", "Alt+Z".
[[nodiscard]] std::string text_of(const Chord& chord);

template <class Command> struct Binding {
    Chord chord;
    Command command;
    std::string_view what;
    // Answered only when the tool runs by itself: hosted, the workspace answers it instead, or it
    // would open a window of its own.
    bool alone = false;
};

// A row as the workspace and the lists read it, whatever the tool's commands are.
struct Entry {
    Chord chord;
    std::string_view what;
};

// The rows a tool answers, hosted in the workspace or by itself.
template <class Command>
[[nodiscard]] std::vector<Entry> entries(std::span<const Binding<Command>> table, bool hosted = true) {
    std::vector<Entry> out;
    for (const auto& b : table)
        if (!hosted || !b.alone) out.push_back({b.chord, b.what});
    return out;
}

// The chords of one command as its menu entry or button names them ("Ctrl+Shift+Z / Ctrl+Y").
template <class Command>
[[nodiscard]] std::string keys_for(std::span<const Binding<Command>> table, const Command& command) {
    std::string out;
    for (const auto& b : table) {
        if (!(b.command == command)) continue;
        if (!out.empty()) out += " / ";
        out += text_of(b.chord);
    }
    return out;
}

// Whether one of the chords was pressed in this frame; nothing is taken.
[[nodiscard]] bool pressed(const gui::Input& input, const Chord& chord);
// Takes every press of the chord from the input, so no later widget sees it; whether there was one.
bool take(gui::Input& input, const Chord& chord);

// The commands of the rows pressed in this frame, in the table's order, each once, every press of
// their chords taken; a hosted tool leaves its `alone` rows to the workspace.
template <class Command>
[[nodiscard]] std::vector<Command> taken(gui::Input& input, std::span<const Binding<Command>> table,
                                         bool hosted = false) {
    std::vector<Command> out;
    for (const auto& b : table) {
        if ((hosted && b.alone) || !take(input, b.chord)) continue;
        bool again = false;
        for (const Command& c : out) again = again || c == b.command;
        if (!again) out.push_back(b.command);
    }
    return out;
}
// The same without taking the presses: for a tool whose later widgets read them too.
template <class Command>
[[nodiscard]] std::vector<Command> pressed_commands(const gui::Input& input, std::span<const Binding<Command>> table,
                                                    bool hosted = false) {
    std::vector<Command> out;
    for (const auto& b : table) {
        if ((hosted && b.alone) || !pressed(input, b.chord)) continue;
        bool again = false;
        for (const Command& c : out) again = again || c == b.command;
        if (!again) out.push_back(b.command);
    }
    return out;
}
// The first row pressed, or none; the presses of every row pressed are taken.
template <class Command>
[[nodiscard]] std::optional<Command> first_taken(gui::Input& input, std::span<const Binding<Command>> table,
                                                 bool hosted = false) {
    auto all = taken(input, table, hosted);
    if (all.empty()) return std::nullopt;
    return all.front();
}

// One line of a shortcut list: the chords of one command, joined, and what it does.
struct Line {
    std::string keys;
    std::string what;
    bool operator==(const Line&) const = default;
};
// A line per command named, in the order each is first named; a command with several chords shows
// them in one line, joined by " / ".
[[nodiscard]] std::vector<Line> listing(std::span<const Entry> table);
// The same lines in one row of text, two spaces between them ("Ctrl+S Save  Ctrl+Z Undo").
[[nodiscard]] std::string one_row(std::span<const Line> lines);

} // namespace editor_panels::shortcuts
