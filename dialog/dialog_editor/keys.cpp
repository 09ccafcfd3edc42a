// The Dialogue pane's keyboard commands, tested in a fixed order; the first press that matches is
// answered. Matching is logical (Ctrl exactly, named Shift and Alt held, others free), so the more
// specific combination is always tested first.
#include "dialog/dialog_editor/keys.h"

#include "base/unicode.h"
#include "platform/gui/context.h"
#include "platform/gui/modifiers.h"
#include "platform/gui/ui.h"

#include "platform/gui/toolkit_internal.h"

#include <algorithm>

namespace dialog_editor::keys {

namespace {

using A = actions::Action;
using document::Block;
using document::SectionPath;
using gui::Key;
using gui::Modifiers;

using namespace gui::mods;

// A press that matches is consumed, so a later test in the same frame no longer sees it.
// Conditions that may refuse a key therefore have to be tested before this call.
bool take(gui::Ui& ui, Key key, Modifiers modifiers) { return ui.input().consume_key(key, modifiers, gui::Match::Logical); }

bool name_pressed(gui::Ui& ui) { return take(ui, Key::Space, ctrl); }
bool delete_shortcut(gui::Ui& ui) { return take(ui, Key::D, ctrl); }
// 1: the box moves (Alt+Shift), 2: the line moves (Alt), 0: neither.
int move_shortcut(gui::Ui& ui, Key arrow) {
    // Tested before plain Alt, which also matches while Shift is held: in the other order
    // Alt+Shift+Up would move the line and never the box.
    if (take(ui, arrow, alt_shift)) return 1;
    if (take(ui, arrow, alt)) return 2;
    return 0;
}

Caret at(std::size_t index) { return Caret{Caret::At{index}}; }
Caret start() { return Caret{Caret::Start{}}; }
Caret end() { return Caret{Caret::End{}}; }

// The focused row with what its editor last reported.
struct Here {
    // The three pointers go into the row list built by navigate() and are valid for that call
    // only. `prev` and `next` are null at the ends of the list. `caret` and `length` count
    // characters, not bytes.
    const Row* row = nullptr;
    const Row* prev = nullptr;
    const Row* next = nullptr;
    std::size_t caret = 0;
    std::size_t length = 0;
    bool selection = false;
    bool completion = false;
};

// Replaces a draft that is already there and asks for the caret in the new one. No action is
// queued, so the document stays as it is until something is typed.
void line_draft(Items& items, const SectionPath& path, std::size_t box, std::size_t row,
                std::optional<std::uint64_t> event = std::nullopt) {
    items.draft = Draft::line(path, box, row, event);
    items.focus = Focus{Focus::Draft{}};
}

// Enter on a spoken row has three outcomes: at the end a draft below, inside the text a split, at
// the start a draft above. An event row gets a draft below at its own depth, wherever the caret
// is.
bool enter_shortcut(gui::Ui& ui, const SectionPath& path, const Here& h, Items& items) {
    if (!take(ui, Key::Enter, none)) return false;
    const Row& r = *h.row;
    if (r.event) {
        line_draft(items, path, r.block, r.row + 1, r.depth);
        return true;
    }
    // Only spaces after the caret count as the end of the row: splitting there would leave a
    // blank line behind.
    std::size_t byte = 0;
    // Turns the caret from characters into a byte offset for substr. In "é a " with the caret at
    // 3, the characters take 2, 1 and 1 bytes, so `byte` is 4; the rest is one space and counts as
    // the end of the row.
    for (std::size_t k = 0; k < h.caret; ++k) (void)base::next_char(r.text, byte);
    // An empty row has caret and length 0 and lands here too, so its draft goes below it.
    const bool at_end = h.caret == h.length || base::trim(std::string_view(r.text).substr(byte)).empty();
    if (at_end) {
        line_draft(items, path, r.block, r.row + 1);
    } else if (h.caret > 0) {
        items.actions.push_back({A::SplitContentLine{path, r.block, r.row, h.caret}});
        focus_row(items.focus, path, r.block, r.row + 1, start());
    } else {
        // The draft takes the row's own index, which places it before the text.
        line_draft(items, path, r.block, r.row);
    }
    return true;
}

// Needs r.block to be a valid index into `boxes`; navigate() checks that before it takes the key.
void delete_row(const SectionPath& path, std::span<const Block> boxes, const Row& r, Items& items) {
    const Block& b = boxes[r.block];
    const std::size_t n = b.parts.size();
    // With its last text row the whole box goes. A box draft with the same speaker takes its
    // index, so typing can go on there. The speaker can still be read from `boxes`, because
    // actions are queued and not yet applied.
    if (rows_ui::only_text_row(b)) {
        items.actions.push_back({A::RemoveBlock{path, r.block}});
        items.draft = Draft::block(path, r.block, rows_ui::speaker_of(boxes, r.block));
        items.focus = Focus{Focus::Draft{}};
        return;
    }
    if (r.row == 0 && b.has_speaker_row()) {
        // The speaker line keeps its name; only what was said on it goes.
        items.actions.push_back({A::SetContent{path, r.block, 0, ""}});
        focus_row(items.focus, path, r.block, 1, start());
        return;
    }
    items.actions.push_back({A::RemoveContentLine{path, r.block, r.row}});
    // The caret goes to the row that moves up into the gap, or to the one above if the last row
    // went. With 4 rows, deleting row 1 focuses row 1, and deleting row 3 focuses row 2.
    const std::size_t next = r.row + 1 < n ? r.row : (r.row == 0 ? 0 : r.row - 1);
    focus_row(items.focus, path, r.block, next, start());
}

// Both combinations draft an event line below the row. From an event at depth 1, Ctrl+Shift+Enter
// gives depth 2 and Ctrl+Enter depth 1; from a spoken row both give 0.
bool event_shortcut(gui::Ui& ui, const SectionPath& path, const Row& r, Items& items) {
    std::size_t depth = 0;
    if (take(ui, Key::Enter, ctrl_shift)) {
        depth = r.event ? r.depth + 1 : 0;
    } else if (take(ui, Key::Enter, ctrl)) {
        depth = r.event ? r.depth : 0;
    } else {
        return false;
    }
    line_draft(items, path, r.block, r.row + 1, depth);
    return true;
}

bool merge_shortcut(gui::Ui& ui, const SectionPath& path, std::span<const Block> boxes, const Here& h,
                    Items& items) {
    // With a selection, Backspace and Delete are left to the text editor, which removes the
    // selected text.
    if (h.selection) return false;
    const Row& r = *h.row;
    if (h.caret == 0 && take(ui, Key::Backspace, none)) {
        const Row* p = h.prev;
        // From here on the key counts as answered even when nothing can be joined, as in the first
        // row or next to an event line.
        if (!p) return true;
        if (p->block == r.block) {
            if (p->event || r.event) return true;
            items.actions.push_back({A::JoinContentLine{path, r.block, r.row}});
            // The caret goes to the seam: joining "there" onto "Hello" leaves it at 5, the length
            // of the upper row before the join.
            focus_row(items.focus, path, p->block, p->row, at(base::char_count(p->text)));
            return true;
        }
        if (p->block >= boxes.size() || r.block >= boxes.size()) return true;
        const Block& above = boxes[p->block];
        const bool named = !rows_ui::speaker_of(boxes, r.block).empty();
        // Extra row for the focus when a named box is merged into one without a speaker row or
        // without rows. With 2 rows above, the caret is sent to row 3 in that case and to row 2
        // otherwise.
        const std::size_t e = (above.parts.empty() || !above.has_speaker_row()) && named ? 1 : 0;
        items.actions.push_back({A::MergeBlock{path, r.block}});
        focus_row(items.focus, path, p->block, above.parts.size() + e, start());
        return true;
    }
    if (h.caret == h.length && take(ui, Key::Delete, none)) {
        const Row* n = h.next;
        if (!n) return true;
        if (n->block == r.block) {
            if (n->event || r.event) return true;
            // JoinContentLine names the lower of the two rows, so Delete passes the next row where
            // Backspace passes its own.
            items.actions.push_back({A::JoinContentLine{path, n->block, n->row}});
        } else {
            items.actions.push_back({A::MergeBlock{path, n->block}});
        }
        // The old length of this row is the seam, so the caret does not move.
        focus_row(items.focus, path, r.block, r.row, at(h.length));
        return true;
    }
    return false;
}

bool indent_shortcut(gui::Ui& ui, const SectionPath& path, const Here& h, Items& items) {
    const Row& r = *h.row;
    std::optional<std::size_t> depth;
    // Shift+Tab has to be tested before plain Tab, which matches with Shift held as well.
    if (take(ui, Key::ArrowLeft, alt) || take(ui, Key::Tab, shift)) {
        // Depth is unsigned, so 0 is kept at 0 instead of wrapping round.
        depth = r.depth == 0 ? 0 : r.depth - 1;
    } else if (take(ui, Key::ArrowRight, alt) || take(ui, Key::Tab, none)) {
        depth = r.depth + 1;
    }
    if (!depth) return false;
    items.actions.push_back({A::SetEventDepth{path, r.block, r.row, *depth}});
    focus_row(items.focus, path, r.block, r.row, at(h.caret));
    return true;
}

// Moves the caret to a neighbouring row. The test for `prev` or `next` stands before each take(),
// so at the ends of the list the key is not consumed and stays with the editor.
bool step_shortcut(gui::Ui& ui, const SectionPath& path, const Here& h, Items& items) {
    auto go = [&](const Row* to, Caret caret) {
        focus_row(items.focus, path, to->block, to->row, caret);
        return true;
    };
    // With a selection, Left and Right are not taken, whatever the caret's position.
    if (h.selection) {
        if (h.prev && take(ui, Key::ArrowUp, none)) return go(h.prev, at(h.caret));
        if (h.next && take(ui, Key::ArrowDown, none)) return go(h.next, at(h.caret));
        return false;
    }
    if (h.caret == 0 && h.prev && take(ui, Key::ArrowLeft, none)) return go(h.prev, end());
    if (h.caret == h.length && h.next && take(ui, Key::ArrowRight, none)) return go(h.next, start());
    // The caret keeps its character index, even if the target row is shorter.
    if (h.prev && take(ui, Key::ArrowUp, none)) return go(h.prev, at(h.caret));
    if (h.next && take(ui, Key::ArrowDown, none)) return go(h.next, at(h.caret));
    return false;
}

// Goes to the first listed row of the box above or below. Folded rows are not in the list, so a
// box without a listed row gives no match and the focus stays, as does Page Down in the last box.
void page_shortcut(gui::Ui& ui, const SectionPath& path, const std::vector<Row>& list, const Here& h, Items& items) {
    std::optional<std::size_t> box;
    if (take(ui, Key::PageUp, none)) {
        if (h.row->block > 0) box = h.row->block - 1;
        else return;
    } else if (take(ui, Key::PageDown, none)) {
        box = h.row->block + 1;
    } else {
        return;
    }
    for (const Row& r : list) {
        if (r.block == *box) {
            focus_row(items.focus, path, r.block, r.row, at(h.caret));
            return;
        }
    }
}

void navigate_draft(gui::Ui& ui, const SectionPath& path, std::span<const Block> boxes, Items& items) {
    if (!items.draft) return;
    Draft& d = *items.draft;
    if (name_pressed(ui)) {
        // A box draft has no line in the document yet, so its name field goes by draft_key; a line
        // draft uses the name field of the box it stands in.
        if (d.as_block()) {
            rows_ui::enter_name(ui, draft_key);
        } else if (d.as_line()->box < boxes.size()) {
            rows_ui::enter_name(ui, boxes[d.as_line()->box].start);
        }
        return;
    }
    // Once the draft holds text, Enter and Backspace belong to its editor.
    if (!d.text.empty()) return;
    if (take(ui, Key::Enter, none)) {
        const auto* line = d.as_line();
        if (!line) return;
        const std::size_t b = line->box, r = line->row;
        std::string name = rows_ui::speaker_of(boxes, b);
        // Enter in an empty line draft starts a new box. In a box 2 with 5 rows, a draft at row 5
        // becomes a box draft at index 3, while one at row 3 breaks box 2 there and sends the
        // focus to box 3. Since enter_shortcut makes such a draft, pressing Enter twice at the end
        // of a box begins the next one.
        if (b >= boxes.size() || r >= boxes[b].parts.size()) {
            items.draft = Draft::block(path, b + 1, std::move(name));
            items.focus = Focus{Focus::Draft{}};
        } else {
            items.draft.reset();
            // With a speaker name the caret goes to row 1 of the new box, without one to row 0.
            const std::size_t first = name.empty() ? 0 : 1;
            items.actions.push_back({A::BreakBlock{path, b, r, std::move(name)}});
            focus_row(items.focus, path, b + 1, first, start());
        }
        return;
    }
    if (take(ui, Key::Backspace, none)) {
        // Moved out before the reset, because `d` refers to the draft inside `items`.
        const Draft gone = std::move(d);
        items.draft.reset();
        if (const auto* line = gone.as_line()) {
            if (line->row > 0) focus_row(items.focus, path, line->box, line->row - 1, end());
        } else if (const std::size_t i = gone.as_block()->index; i > 0 && i - 1 < boxes.size()) {
            // The largest index is past any box, which a focus request reads as the last row.
            focus_row(items.focus, path, i - 1, std::numeric_limits<std::size_t>::max(), end());
        }
    }
}

// Leads from a box's name field back to its text: to a line draft in that box, else to the first
// row that has text, else to a new line draft, placed after the speaker row if there is one.
void speaker_command(const SectionPath& path, std::span<const Block> boxes, std::size_t b, Items& items) {
    if (items.draft) {
        if (const auto* line = items.draft->as_line(); line && line->box == b) {
            items.focus = Focus{Focus::Draft{}};
            return;
        }
    }
    const Block& box = boxes[b];
    for (std::size_t r = 0; r < box.parts.size(); ++r) {
        if (box.row_text(r)) {
            focus_row(items.focus, path, b, r, end());
            return;
        }
    }
    line_draft(items, path, b, box.has_speaker_row() ? 1 : 0);
}

} // namespace

// Overwrites an earlier request, so the last one made wins. The row is not checked here.
void focus_row(std::optional<Focus>& focus, const SectionPath& path, std::size_t box, std::size_t row, Caret caret) {
    focus = Focus{Focus::Row{std::move(caret), path, box, row}};
}

// Answers at most one command per call, queued in `items`. The name fields come first, then the
// draft, then the focused row. In the row part the order carries meaning: Alt with an arrow must
// be tested before the plain arrow, which matches with Alt held too.
void navigate(gui::Ui& ui, const SectionPath& path, std::span<const Block> boxes, Items& items) {
    const ImGuiID active = GImGui->ActiveId;
    if (active != 0 && items.draft && active == rows_ui::speaker_id(ui, draft_key)) {
        if (name_pressed(ui)) {
            items.focus = Focus{Focus::Draft{}};
            return;
        }
    } else if (active != 0) {
        for (std::size_t b = 0; b < boxes.size(); ++b) {
            if (active != rows_ui::speaker_id(ui, boxes[b].start)) continue;
            if (name_pressed(ui)) {
                speaker_command(path, boxes, b, items);
                return;
            }
            // The active field belongs to one box, so the search ends; keys other than Ctrl+Space
            // go on to the tests below.
            break;
        }
    }
    if (auto it = items.row_editors.find(draft_key); it != items.row_editors.end() && it->second.has_focus(ui.context())) {
        navigate_draft(ui, path, boxes, items);
        return;
    }
    // The row list is built only while a row editor holds the keyboard: a long section would pay
    // for it in every frame.
    const ImGuiID focused = GImGui->ActiveId;
    if (focused == 0 || std::ranges::none_of(items.row_editors, [&](const auto& e) { return e.second.area_id() == focused; }))
        return;
    const std::vector<Row> list = rows(boxes, items.folded_lines);
    Here h;
    std::size_t at_index = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto it = items.row_editors.find(list[i].line);
        if (it != items.row_editors.end() && it->second.has_focus(ui.context())) {
            h.row = &list[i];
            at_index = i;
            break;
        }
    }
    // The editor with the keyboard may belong to a row that is not listed, for example a folded
    // one.
    if (!h.row) return;
    const Row& r = *h.row;
    const auto& editor = items.row_editors.at(r.line);
    h.prev = at_index > 0 ? &list[at_index - 1] : nullptr;
    h.next = at_index + 1 < list.size() ? &list[at_index + 1] : nullptr;
    h.length = base::char_count(r.text);
    // The editor can hold more than the row text, which drops the spaces at the ends of a speaker
    // line. With "Hi  " typed and the cursor at 4, the length is 2 and the caret becomes 2.
    h.caret = std::min(editor.cursor, h.length);
    h.selection = editor.cursor != editor.anchor;
    h.completion = editor.suggest.open && !editor.suggest.items.empty();

    if (name_pressed(ui)) {
        if (r.block < boxes.size()) rows_ui::enter_name(ui, boxes[r.block].start);
        return;
    }
    if (const int moved = move_shortcut(ui, Key::ArrowUp)) {
        if (moved == 1) {
            // The first box cannot go up, but the press is already consumed and the function
            // returns without an action.
            if (r.block > 0) {
                items.actions.push_back({A::MoveBlock{path, r.block, false}});
                focus_row(items.focus, path, r.block - 1, r.row, at(h.caret));
            }
        } else {
            // The focus names the row before the move; DialogEditor::apply puts in the row where
            // the line ended up.
            items.actions.push_back({A::MoveUnit{path, r.block, r.row, false}});
            focus_row(items.focus, path, r.block, r.row, at(h.caret));
        }
        return;
    }
    if (const int moved = move_shortcut(ui, Key::ArrowDown)) {
        if (moved == 1) {
            if (r.block + 1 < boxes.size()) {
                items.actions.push_back({A::MoveBlock{path, r.block, true}});
                focus_row(items.focus, path, r.block + 1, r.row, at(h.caret));
            }
        } else {
            items.actions.push_back({A::MoveUnit{path, r.block, r.row, true}});
            focus_row(items.focus, path, r.block, r.row, at(h.caret));
        }
        return;
    }
    // An open completion list keeps Enter for itself. Ctrl is matched exactly, so this test does
    // not swallow Ctrl+Enter, which event_shortcut answers further down.
    if (!h.completion && enter_shortcut(ui, path, h, items)) return;
    if (r.block < boxes.size() && delete_shortcut(ui)) {
        delete_row(path, boxes, r, items);
        return;
    }
    if (event_shortcut(ui, path, r, items)) return;
    if (merge_shortcut(ui, path, boxes, h, items)) return;
    // Tab and Alt with Left or Right change the depth of event rows; on a spoken row they are not
    // taken here.
    if (r.event && indent_shortcut(ui, path, h, items)) return;
    // Arrows and page keys stay with the open completion list.
    if (h.completion) return;
    if (step_shortcut(ui, path, h, items)) return;
    page_shortcut(ui, path, list, h, items);
}

} // namespace dialog_editor::keys
