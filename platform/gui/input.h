// This frame's input events, read by widgets in drawing order, with consumption.
//
// The window's SDL events reach the GUI through `gui::InputAdapter` (adapter.h), which hands one
// frame's worth of them (after trickling: a key pressed and released within one frame is seen over two
// frames) to ImGui's io and to this list. Widgets that bind keys read the list here rather than ImGui's
// io, because a press taken by one widget must be invisible to every widget drawn after it: consuming
// removes the press from the list and hides the key from ImGui for the rest of its hold.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct ImGuiIO;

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
[[nodiscard]] bool modifiers_match(Modifiers held, Modifiers binding, Match match);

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

class Input {
public:
    // Every event of this frame that no widget has consumed, in arrival order.
    std::span<const Event> events() const { return events_; }
    // Modifiers held at the end of this frame's events.
    Modifiers modifiers() const { return modifiers_; }

    // A press (auto-repeats included) of `key` with modifiers matching `binding`.
    [[nodiscard]] bool key_pressed(Key key, Modifiers binding, Match match = Match::Logical) const;
    // A press of `key` whatever the modifiers.
    [[nodiscard]] bool key_pressed(Key key) const;
    // Whether `key` is held now (the state ImGui sees; consumed keys are not held).
    [[nodiscard]] bool key_down(Key key) const;
    // Removes every matching press of `key` and answers whether there was one. The key is hidden from
    // ImGui until it is released.
    bool consume_key(Key key, Modifiers binding, Match match = Match::Logical);
    // Removes one given press (a copy of an entry of events()), as consume_key does.
    bool consume(const KeyEvent& press);

    [[nodiscard]] bool has_text() const;
    // The typed text of this frame, concatenated.
    [[nodiscard]] std::string text() const;

    // The files dropped on the window this frame that no pane has taken.
    std::span<const std::filesystem::path> dropped_files() const { return drop_.paths; }
    const DroppedFiles& drop() const { return drop_; }
    // Takes this frame's dropped files: every reader after this sees none.
    std::vector<std::filesystem::path> take_dropped_files();
    // Takes the whole drop, or puts one back (a dock showing a drop to one pane only).
    DroppedFiles take_drop();
    void set_drop(DroppedFiles drop) { drop_ = std::move(drop); }

    // The window images that arrived for this frame, oldest first; shared by every reader.
    std::span<const std::shared_ptr<const WindowImage>> screenshots() const { return screenshots_; }
    void set_screenshots(std::vector<std::shared_ptr<const WindowImage>> images) { screenshots_ = std::move(images); }

    // Whether this region is drawn with the keyboard: false while a host draws a pane without it
    // (another pane, or an open question, holds the keyboard).
    [[nodiscard]] bool has_keyboard() const { return !held_out_; }
    // The key and text events the host took out of this region's view, kept for the one reader that
    // owns the keyboard above the panes: an open question.
    std::span<const Event> withheld() const { return withheld_; }
    void hold_out(std::vector<Event> events) {
        withheld_ = std::move(events);
        held_out_ = true;
    }

    // Filled by InputAdapter at frame start: this frame's events, the modifiers and keys held after
    // them, the io they were fed to, and the adapter's list of scancodes hidden until released.
    void begin(std::vector<Event> events, Modifiers modifiers, std::vector<KeyEvent> held, ImGuiIO* io,
               std::vector<int>* suppressed);
    void clear();

private:
    void hide(int scancode);

    std::vector<Event> events_;
    std::vector<Event> withheld_;
    bool held_out_ = false;
    DroppedFiles drop_;
    std::vector<std::shared_ptr<const WindowImage>> screenshots_;
    Modifiers modifiers_;
    std::vector<KeyEvent> held_;
    ImGuiIO* io_ = nullptr;
    std::vector<int>* suppressed_ = nullptr;
};

} // namespace gui
