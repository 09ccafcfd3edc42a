// A question window's hold on the keyboard. A question owns the keyboard while it is open: once
// the input received before it first showed has been handed out (so what was typed before it
// opened goes where it was typed), it takes the focus, and with it the keyboard, from text fields;
// it holds the keyboard while its window keeps the focus and no text field types. Hosts that draw
// panes ask `question_holds_keyboard` and keep the frame's keys from every pane meanwhile (they stay
// readable through `gui::Input::withheld`).
//
// Holding the keyboard is not yet answering: an answer can drop work, so a key answers only once the
// user moved the keyboard to the question, by a click in it or by Tab (which shows the focused
// button; Tab and Shift+Tab move it, Enter presses it). A question the user's own action asked
// (closing, reloading) that came up while no text field had the keys has them at once: its letters
// answer. One that comes up unbidden (a file changed on disk) waits for the keyboard, since the keys
// then were meant for the tool. Alt with an answer's letter answers always, once the question was
// seen; Escape, which keeps everything as it was, acts at once while it holds the keyboard. Keys
// typed while a text field has the keyboard never answer, however long the pause. Each button shows
// the key that answers now: "S" while the letter alone answers, "Alt+S" otherwise.
//
// Questions asked while a pane is drawn sit over that pane and name its tool (`PaneScope`).
#pragma once

#include "platform/gui/input.h"
#include "platform/gui/ui.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace gui {
class Context;
}

namespace editor_panels::confirm {

namespace detail {
struct Question;
}

// Whether the question follows the user's own action, or comes up unbidden.
enum class Asked : std::uint8_t { ByTheUser, Unbidden };

class QuestionKeys {
  public:
    // Right before the question's window begins; `window` is its whole name (a "###" part included).
    // On the frame it takes the keyboard it asks the toolkit to focus that window.
    QuestionKeys(gui::Context& context, std::string_view window, Asked asked = Asked::Unbidden);

    [[nodiscard]] bool holds() const { return holds_; }
    // Whether the keyboard is the question's (moved to it, or no field had it): its letters answer.
    [[nodiscard]] bool armed() const { return armed_; }
    // Flags the question's window must carry: it may not take the focus on its own when it appears.
    static constexpr int window_flags = 1 << 12; // ImGuiWindowFlags_NoFocusOnAppearing
    // Whether `key` was pressed this frame as an answer: Escape while the question holds the keyboard
    // (with any modifiers); a letter with Alt alone held once the question was seen; else any key
    // only while the question holds the keyboard and the user moved the keyboard to it, with neither
    // Ctrl, Alt nor Shift held when `plain` (else with any modifiers). An answering press is consumed,
    // its typed character with it: no field or command sees it.
    bool take(gui::Key key, bool plain);
    // One of the question's buttons, in their order inside its window: true when clicked (once the
    // pointer moved after the question came up: a question that comes up under a still pointer takes
    // no press aimed at what lay there), or when it is the focused one (Tab) and Enter was pressed.
    // It reads "`name` (`key`)", a one-letter key with "Alt+" before it while the letter alone does
    // not answer. `tip` shows while hovered.
    bool button(std::string_view name, std::string_view key, const char* tip = nullptr);

  private:
    gui::Context& context_;
    detail::Question* q_ = nullptr;
    bool holds_ = false;
    bool armed_ = false;
    // The letters answer, in this frame or (the frame it takes the keyboard) from the next.
    bool letters_ = false;
    bool seen_ = false;
    bool enter_ = false;
    int next_button_ = 0;
};

// Whether an open question holds the keyboard in this frame (or takes it in this frame): then no
// pane is to see the frame's keys.
[[nodiscard]] bool question_holds_keyboard(gui::Context& context);

// Where a question is asked from: the body of the pane being drawn and its tool's name. `key` tells
// the panes apart, so two panes' questions are two windows.
struct Place {
    gui::Rect body;
    std::string tool;
    std::uint64_t key = 0;
};

// While a pane is drawn: the questions asked meanwhile sit over `body` and name `tool`.
class PaneScope {
  public:
    PaneScope(gui::Context& context, const gui::Rect& body, std::string tool, std::uint64_t key);
    ~PaneScope();
    PaneScope(const PaneScope&) = delete;
    PaneScope& operator=(const PaneScope&) = delete;

  private:
    gui::Context& context_;
    std::optional<Place> before_;
};

// A file this window wrote, as `tool` saved it: a question about the change this made under another
// document's edits names that tool's tab, not another program, while the file is as it was written.
void note_written(gui::Context& context, const std::filesystem::path& path, std::string tool);
// The tab of this window that made the file what it is now, if any: its tool's name, and whether it
// is of the asking pane's tool (then it is another of that tool's tabs: a document's own save asks
// nothing).
struct Writer {
    std::string tool;
    bool same_tool = false;
};
[[nodiscard]] std::optional<Writer> written_here(gui::Context& context, const std::filesystem::path& path);

// The pane the current question is asked from, if any.
[[nodiscard]] const std::optional<Place>& current_place(gui::Context& context);
// The window name of a question titled `title`, unique to the pane it is asked from; what follows
// "###" stays the same while the title changes.
[[nodiscard]] std::string question_window(gui::Context& context, std::string_view title, std::string_view id);
// Places the next window (a question) over the pane it is asked from, or over the screen when asked
// from no pane: centred, or at the top centre, 40 points below the top edge.
void place_question(gui::Context& context, bool centred);

} // namespace editor_panels::confirm
