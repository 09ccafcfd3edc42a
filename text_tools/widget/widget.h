// The reusable text and code editing widget. It keeps no text of its own: the owner passes its
// UTF-8 string to `show` every frame and the widget edits it in place. On top of plain editing it
// colours the text from a syntax definition, takes its structural keys (moves of lines, paragraphs
// and sections, word swaps, indent, dedent, a line break that keeps the indentation) before the
// text area sees them, and owns a find and replace bar and a word completion popup.
//
// The text area is the widget's own (caret and selection by character, mouse selection, scrolling,
// wrapping, clipboard, typed text); its selection, scroll and layout cache live in the GUI memory
// under the text area's id, so they survive between frames without belonging to the owner.
#pragma once

#include "text_tools/core/chars.h"
#include "text_tools/core/search_bar.h"
#include "text_tools/core/suggest.h"
#include "text_tools/core/syntax.h"

#include "panels/shortcuts.h"
#include "platform/gui/ui.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gui {
class Context;
}

namespace brennic_core::widget {

struct TextEditorOutput {
    // The text area's interaction this frame; `area_changed` when the text area itself changed the
    // text (typing, deleting, pasting), `has_focus` when it holds the keyboard after drawing.
    gui::Response response;
    bool area_changed = false;
    bool has_focus = false;
    // The text was changed this frame, by the text area, the widget's own keys or the search bar.
    bool changed = false;
};

// One coloured stretch of a laid-out text, in bytes.
struct LayoutSection {
    std::size_t start = 0;
    std::size_t end = 0;
    ImU32 color = 0;
    bool operator==(const LayoutSection&) const = default;
};

struct LayoutJob {
    std::string text;
    float wrap_width = 0; // <= 0: no wrapping
    ImFont* font = nullptr;
    float font_size = 12.0f;
    std::vector<LayoutSection> sections;
};

// The colour of each syntax class, the same in both themes.
[[nodiscard]] ImU32 class_color(syntax::Class kind);
// The colouring of a text: default-coloured gaps between the syntax spans.
[[nodiscard]] LayoutJob layout_job(gui::Ui& ui, const std::string& text, const std::optional<syntax::Syntax>& syntax,
                                   float wrap_width);

class TextEditor {
public:
    std::optional<std::pair<std::size_t, std::size_t>> pending_selection; // (cursor, anchor)
    std::optional<std::size_t> rows;
    // The text area's width in points; unset, it takes the room left on the line.
    std::optional<float> width;
    std::vector<std::string> words;
    suggest::Suggest suggest;
    search::Search search;
    std::optional<syntax::Syntax> syntax;
    std::size_t tab_width = 4;
    bool wrap = true;
    std::uint64_t id = 0;
    std::size_t cursor = 0;
    std::size_t anchor = 0;
    bool auto_focus = false;
    // Whether this widget may take the keyboard focus by itself (auto focus, the find field). An owner
    // inside a shared dock clears it while its pane is not the active area, so a visible editor never
    // takes the keyboard from the pane the user works in.
    bool focus_allowed = true;

    TextEditorOutput show(gui::Ui& ui, std::string& text);
    void request_focus(gui::Context& context) const;
    [[nodiscard]] bool has_focus(gui::Context& context) const;
    void open_find(bool replace);
    void set_syntax(std::optional<syntax::Syntax> next);
    void refresh_words(const std::string& text);
    void clamp_cursor(const std::string& text);

    // The GUI id of the text area: "brennic-core-text-editor" with `id`.
    [[nodiscard]] ImGuiID area_id() const;
    // Bumped by set_syntax, so cached colourings know the definition changed.
    [[nodiscard]] std::uint64_t syntax_version() const { return syntax_version_; }

    // What the text area reports after drawing; internal to `show`.
    struct AreaResult {
        gui::Response response;
        bool changed = false;
        bool focused = false;
        bool laid_out = false; // the area's layout cache holds the text as it now stands
        ImVec2 caret_bottom_left{0, 0};
    };
    struct Keys;

private:
    void handle_bindings(gui::Ui& ui, std::string& text, Keys& keys);
    void handle_move_and_swap(gui::Ui& ui, std::string& text, Keys& keys);
    void handle_suggest_navigation(gui::Ui& ui, Keys& keys);
    AreaResult draw_text(gui::Ui& ui, std::string& text);

    bool recount_words(const std::string& text, const ChangedLines& changed);

    std::uint64_t syntax_version_ = 0;
    // What `words` was last built from, and the counts behind it, so that an edit recounts the
    // words of its own lines only: `word_counts_[i]` is the count of `words[i]`, and
    // `words_by_bytes_` lists the indices of `words` in the words' byte order, to find a word's
    // place without a second copy of every word.
    std::string words_text_;
    std::vector<std::uint32_t> word_counts_;
    std::vector<std::uint32_t> words_by_bytes_;
    bool words_built_ = false;
};

// The field's own editing keys (find, line moves, word deletion …), as the key lists name them, from
// the table the field answers them by.
[[nodiscard]] std::vector<editor_panels::shortcuts::Entry> editing_keys();

} // namespace brennic_core::widget
