/*
 * Tests chords against a frame's key events and turns them into display text. What counts as a
 * press is decided in matches alone: pressed asks it and leaves the input as it was, while take
 * asks it and then consumes the events it accepted. text_of builds a chord's label, which listing
 * merges into one line per command name and one_row flattens into a single string. Nothing is kept
 * between calls.
 */
#include "panels/shortcuts.h"

#include <fmt/format.h>

#include <array>
#include <variant>

namespace editor_panels::shortcuts {

namespace {

// Letters, digits and function keys are computed as an offset from the first of their range, so
// this relies on gui::Key listing each range without gaps: F5 is 4 past F1 and gives "F5".
std::string key_text(gui::Key key) {
    using gui::Key;
    const auto k = static_cast<int>(key);
    if (key >= Key::A && key <= Key::Z) return std::string(1, static_cast<char>('A' + k - static_cast<int>(Key::A)));
    if (key >= Key::Num0 && key <= Key::Num9)
        return std::string(1, static_cast<char>('0' + k - static_cast<int>(Key::Num0)));
    if (key >= Key::F1 && key <= Key::F12) return fmt::format("F{}", 1 + k - static_cast<int>(Key::F1));
    switch (key) {
    case Key::Enter: return "Enter";
    case Key::Escape: return "Esc";
    case Key::Backspace: return "Backspace";
    case Key::Tab: return "Tab";
    case Key::Space: return "Space";
    case Key::Insert: return "Insert";
    case Key::Delete: return "Delete";
    case Key::Home: return "Home";
    case Key::End: return "End";
    case Key::PageUp: return "PageUp";
    case Key::PageDown: return "PageDown";
    case Key::ArrowLeft: return "\u2190";
    case Key::ArrowRight: return "\u2192";
    case Key::ArrowUp: return "\u2191";
    case Key::ArrowDown: return "\u2193";
    case Key::Minus: return "-";
    case Key::Plus: return "+";
    case Key::Equals: return "=";
    case Key::Comma: return ",";
    case Key::Period: return ".";
    case Key::Slash: return "/";
    case Key::Backslash: return "\\";
    case Key::Semicolon: return ";";
    case Key::Quote: return "'";
    case Key::Backtick: return "`";
    case Key::OpenBracket: return "[";
    case Key::CloseBracket: return "]";
    // A key used in a table but not named above is listed as "?", so it needs a case here.
    default: return "?";
    }
}

} // namespace

bool matches(const Chord& chord, const gui::KeyEvent& press) {
    if (!press.pressed || press.logical != chord.key) return false;
    // Tested before `loose`, so a chord with both set ignores the modifiers altogether.
    if (chord.any) return true;
    const gui::Modifiers& m = press.modifiers;
    if (chord.loose) return m.command() == chord.ctrl;
    return m.command() == chord.ctrl && m.shift == chord.shift && (chord.any_alt || m.alt == chord.alt);
}

// `any`, `loose` and `any_alt` leave no trace in the text: plain(Key::B) and any(Key::B) both read
// "B".
std::string text_of(const Chord& chord) {
    std::string out;
    if (chord.ctrl) out += "Ctrl+";
    if (chord.alt) out += "Alt+";
    if (chord.shift) out += "Shift+";
    return out + key_text(chord.key);
}

bool pressed(const gui::Input& input, const Chord& chord) {
    for (const gui::Event& e : input.events())
        if (const auto* key = std::get_if<gui::KeyEvent>(&e); key && matches(chord, *key)) return true;
    return false;
}

bool take(gui::Input& input, const Chord& chord) {
    // Matches are copied out first, so that consume never runs while the event list is being
    // walked.
    std::vector<gui::KeyEvent> presses;
    for (const gui::Event& e : input.events())
        if (const auto* key = std::get_if<gui::KeyEvent>(&e); key && matches(chord, *key)) presses.push_back(*key);
    for (const gui::KeyEvent& press : presses) input.consume(press);
    return !presses.empty();
}

std::vector<Line> listing(std::span<const Entry> table) {
    std::vector<Line> out;
    for (const Entry& e : table) {
        Line* line = nullptr;
        for (Line& l : out)
            if (l.what == e.what) line = &l;
        // The pointer into `out` is used before the next push_back, which could move the lines.
        if (line) {
            line->keys += " / " + text_of(e.chord);
        } else {
            out.push_back({text_of(e.chord), std::string(e.what)});
        }
    }
    return out;
}

std::string one_row(std::span<const Line> lines) {
    std::string out;
    for (const Line& l : lines) {
        if (!out.empty()) out += "  ";
        out += l.keys + " " + l.what;
    }
    return out;
}

} // namespace editor_panels::shortcuts
