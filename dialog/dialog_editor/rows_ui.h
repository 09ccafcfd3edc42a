// The Dialogue pane's pieces: the box list of one section with its drafts, rows, event gaps, fold
// markers and speaker fields. Nothing here changes the document: edits become actions, caret moves
// become a focus request, and text not yet in the document lives in the single draft.
#pragma once

#include "dialog/dialog_editor/editor.h"

#include "platform/gui/toolkit.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace dialog_editor::rows_ui {

using document::Block;
using document::SectionPath;
using Editors = std::map<std::uint64_t, brennic_core::widget::TextEditor>;

// What the pane works on; owned by the tool and lent for one frame.
struct Items {
    Editors& row_editors;
    std::uint64_t id_base;
    std::set<std::uint64_t>& folded_lines;
    const std::set<std::uint64_t>& unknown_event_lines;
    // The cast's names for the speaker suggestions, asked for only while a speaker field is typed in.
    std::function<std::vector<std::string>()> names;
    std::optional<Draft>& draft;
    std::optional<Focus>& focus;
    std::vector<actions::Action>& actions;
    // The row the caret was last sent to, brought into view when it lies outside.
    std::optional<std::uint64_t>& follow_line;
    // Kept by the tool across frames; none leaves every row showing the document's text.
    std::optional<Typed>* typed = nullptr;
};

void main_ui(gui::Ui& ui, const document::Document& doc, arborel::Selection& selection, Items& items);
void blocks_ui(gui::Ui& ui, const SectionPath& path, std::span<const Block> boxes, Items& items);

// A box's speaker name: the first row's text before its ":" when that row is a speaker line, else
// empty (also for a box that does not exist).
[[nodiscard]] std::string speaker_of(std::span<const Block> boxes, std::size_t box);
// The GUI id of the speaker field of the box starting at `key` (or the draft box's, `draft_key`),
// built from the pane's region so the keys can find it before it is drawn.
[[nodiscard]] ImGuiID speaker_id(const gui::Ui& pane, std::uint64_t key);
// Asks for the keyboard focus on that speaker field in the next frame.
void enter_name(const gui::Ui& pane, std::uint64_t key);

// The edit that gives the typed speaker line its stored form, without spaces after its words;
// nothing when the line has that form or is no longer the typed speaker line.
[[nodiscard]] std::optional<actions::Action> settle(std::span<const Block> boxes, const Typed& typed);

// At most six cast names starting with the typed text (case ignored), never the text itself.
[[nodiscard]] std::vector<std::string> name_suggestions(const std::vector<std::string>& names, std::string_view typed);
// Runs of lines between blank lines, each joined with "\n"; blank lines are dropped.
[[nodiscard]] std::vector<std::string> split_blocks(const std::vector<std::string>& lines);
// The box has one row with text. A speaker line with words after its name counts, so removing
// another row never takes those words with it.
[[nodiscard]] bool only_text_row(const Block& box);
// Row r lies inside the subtree of a folded event row above it.
[[nodiscard]] bool folded_away(const Block& box, std::size_t r, const std::set<std::uint64_t>& folded);
// folded_away for every row position of the box (0 to its row count, both included), in one pass.
[[nodiscard]] std::vector<bool> folded_rows(const Block& box, const std::set<std::uint64_t>& folded);

} // namespace dialog_editor::rows_ui
