// This frame's input events, read by widgets in drawing order, with consumption.
//
// The window's SDL events reach the GUI through `gui::InputAdapter` (adapter.h), which hands one
// frame's worth of them (after trickling: a key pressed and released within one frame is seen over two
// frames) to ImGui's io and to this list. Widgets that bind keys read the list here rather than ImGui's
// io, because a press taken by one widget must be invisible to every widget drawn after it: consuming
// removes the press from the list and hides the key from ImGui for the rest of its hold.
#pragma once

#include "platform/input/events.h"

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
    // Removes one given press (a copy of an entry of events() or withheld()), as consume_key does.
    bool consume(const KeyEvent& press);
    // The keys consumed from this input since it began, and the same consumption made again (in
    // the input a host took a pane's view from, so a key taken there reaches no later widget).
    std::span<const int> consumed() const { return consumed_; }
    void consume_scancode(int scancode);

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
    std::vector<int> consumed_;
    bool held_out_ = false;
    DroppedFiles drop_;
    std::vector<std::shared_ptr<const WindowImage>> screenshots_;
    Modifiers modifiers_;
    std::vector<KeyEvent> held_;
    ImGuiIO* io_ = nullptr;
    std::vector<int>* suppressed_ = nullptr;
};

} // namespace gui
