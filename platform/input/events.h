// Input events of a frame as plain values: keys by meaning, modifiers, text, pointer, scroll,
// focus, dropped files and read-back window pictures. No toolkit or window code: a tool's model can
// take events (a piano played from the keyboard, a terminal's keys) and be tested without a window.
// The GUI's per-frame list with consumption is `gui::Input` (platform/gui/input.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace gui {

// Keys by meaning. `KeyEvent::logical` follows the keyboard layout, `KeyEvent::physical` names the key
// at that position on a US layout.
enum class Key : std::uint16_t {
    Unknown,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Enter, Escape, Backspace, Tab, Space, Insert, Delete, Home, End, PageUp, PageDown,
    ArrowLeft, ArrowRight, ArrowUp, ArrowDown,
    Minus, Plus, Equals, Comma, Period, Slash, Backslash, Semicolon, Quote, Backtick,
    OpenBracket, CloseBracket,
    LeftCtrl, RightCtrl, LeftShift, RightShift, LeftAlt, RightAlt, LeftSuper, RightSuper,
};

struct Modifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
    // The command modifier of shortcuts is Ctrl on this platform.
    bool command() const { return ctrl; }
    bool none() const { return !ctrl && !shift && !alt && !super; }
    bool operator==(const Modifiers&) const = default;
};

// How a press's modifiers are compared with a binding's.
enum class Match : std::uint8_t {
    // Ctrl held exactly when the binding names it; Shift and Alt the binding names must be held, others
    // may be held too.
    Logical,
    // Ctrl, Shift, Alt and Super exactly as the binding names them.
    Exact,
};
[[nodiscard]] inline bool modifiers_match(Modifiers held, Modifiers binding, Match match) {
    if (match == Match::Exact)
        return held == binding;
    return held.ctrl == binding.ctrl && (!binding.shift || held.shift) && (!binding.alt || held.alt);
}

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle, Extra1, Extra2 };

struct KeyEvent {
    Key logical = Key::Unknown;
    Key physical = Key::Unknown;
    int scancode = 0;      // SDL scancode: ImGui's key index
    std::int32_t keycode = 0; // SDL keycode
    bool pressed = false;  // false for a release
    bool repeat = false;   // an auto-repeat press
    Modifiers modifiers;   // held at the event
};
struct TextEvent {
    std::string text; // UTF-8, typed characters only (no control characters)
};
struct PointerMovedEvent {
    float x = 0, y = 0;
};
struct PointerGoneEvent {};
struct PointerButtonEvent {
    PointerButton button = PointerButton::Primary;
    bool pressed = false;
    float x = 0, y = 0;
    // When it happened, in the platform's milliseconds; 0 when unknown. Frames may come late and
    // spread a quick double-click over many of them, so its timing is told by these.
    std::uint32_t time_ms = 0;
};
// One wheel step in points, the one conversion every tool uses for scroll amounts in points.
inline constexpr float points_per_wheel_step = 24.0f;
struct ScrollEvent {
    float dx = 0, dy = 0; // in wheel steps: dy > 0 wheel turned away from the user, dx > 0 to the right
};
struct FocusEvent {
    bool focused = false;
};
// Files dropped on the window: one drop may carry several paths.
struct DroppedFiles {
    std::vector<std::filesystem::path> paths; // in drop order
    // Where the pointer was when the files were let go, in GUI coordinates, when the window knew.
    std::optional<PointerMovedEvent> at;
};
using Event = std::variant<KeyEvent, TextEvent, PointerMovedEvent, PointerGoneEvent, PointerButtonEvent,
                           ScrollEvent, FocusEvent>;
// A picture of the window that the host read back after drawing a frame that asked for one
// (Context::request_screenshot): rows from the top, four bytes per pixel (red, green, blue, alpha).
struct WindowImage {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

} // namespace gui
