// A question window's hold on the keyboard. A question owns the keyboard while it is open: once
// the input received before it first showed has been handed out (so what was typed before it
// opened goes where it was typed), it takes the focus, and with it the keyboard, from text fields;
// it holds the keyboard while its window keeps the focus and no text field types. Its keys act
// only then, and only after a pause in the typing (a run of keys that began before the question was
// seen goes on without answering it). Hosts that draw panes ask `question_holds_keyboard` and keep the
// frame's keys from every pane meanwhile (they stay readable through `gui::Input::withheld`).
#pragma once

#include "platform/gui/input.h"

#include <cstdint>
#include <string_view>

namespace gui {
class Context;
}

namespace editor_panels::confirm {

class QuestionKeys {
  public:
    // Right before the question's window begins; `window` is its whole name (a "###" part included).
    // On the frame it takes the keyboard it asks the toolkit to focus that window.
    QuestionKeys(gui::Context& context, std::string_view window);

    [[nodiscard]] bool holds() const { return holds_; }
    // Flags the question's window must carry: it may not take the focus on its own when it appears.
    static constexpr int window_flags = 1 << 12; // ImGuiWindowFlags_NoFocusOnAppearing
    // Whether `key` was pressed this frame as an answer (the question holds the keyboard and the
    // typing paused before it, or the key is Escape, which only cancels), with neither Ctrl, Alt nor Shift held when `plain` (else with any
    // modifiers). The press stays in the input.
    bool take(gui::Key key, bool plain);

  private:
    gui::Context& context_;
    bool holds_ = false;
    bool answers_ = false;
};

// Whether an open question holds the keyboard in this frame (or takes it in this frame): then no
// pane is to see the frame's keys.
[[nodiscard]] bool question_holds_keyboard(gui::Context& context);

} // namespace editor_panels::confirm
