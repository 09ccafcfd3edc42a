// The state of the widget's find and replace bar and the text side of its keys: jumps through the
// matches of the last confirmed query, replace the selected match, replace all. `draw` (the window
// and the bar's own keys) lives with the widget's GUI code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace gui {
class Ui;
}

namespace brennic_core::widget::search {

using Selection = std::pair<std::size_t, std::size_t>; // (cursor, anchor)

struct SearchOutput {
    std::optional<Selection> selection;
    bool changed = false;
};

// What the bar was asked to do in one frame, by its keys or buttons.
struct BarActions {
    bool next = false;     // Tab
    bool previous = false; // Shift+Tab
    bool enter = false;    // Enter: replace in replace mode, else find
    bool replace_all = false;
};

struct Search {
    std::string query;
    std::string replacement;
    std::optional<std::string> last_query;
    bool open = false;
    bool replace_mode = false;
    // Whether the find field may take the keyboard back by itself; the widget passes its own
    // permission (see TextEditor::focus_allowed).
    bool grab_focus = true;
    // Opened for finding in this frame: the find field takes the keyboard in this very frame, its
    // old query selected, so what is typed next replaces the query and never reaches the text.
    bool take_keys = false;

    // The next match of `last_query` after the caret, or the previous one before the selection,
    // wrapping around; caret at the match's start, anchor at its end.
    [[nodiscard]] std::optional<Selection> jump_to_match(const std::string& text, std::size_t cursor,
                                                         std::size_t anchor, bool forward) const;
    // Carries out one frame's actions on the text.
    SearchOutput apply(std::string& text, std::size_t cursor, std::size_t anchor, BarActions actions);
    // One frame of the bar: its keys, its window and `apply`. Defined by the widget's GUI target.
    SearchOutput draw(gui::Ui& ui, std::string& text, std::size_t cursor, std::size_t anchor, std::uint64_t id);

    // The match count shown under the field, kept until the text or the query changes: counting
    // in a text of megabytes takes longer than a frame.
    struct Count {
        std::string text;
        std::string query;
        std::size_t matches = 0;
    };
    std::optional<Count> shown_count;
};

} // namespace brennic_core::widget::search
