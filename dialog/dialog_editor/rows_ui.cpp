// The Dialogue pane: the boxes of the selected section, each a speaker field and its rows, every
// row a text editor of its own (the document keeps the undo). Enter splits a row or opens a draft
// line below it, Backspace at a row's start joins it to the row above; a draft becomes a document
// line at its first non-blank keystroke. Only rows in view are laid out, with the heights of the
// rest remembered, so a long section costs what is on screen.
#include "dialog/dialog_editor/editor.h"

#include "base/unicode.h"
#include "platform/gui/context.h"
#include "platform/gui/text.h"
#include "platform/gui/ui.h"

#include <imgui.h>
#include <imgui_stdlib.h>

namespace dialog_editor {

namespace {

using A = actions::Action;
using gui::Key;

bool bare(const gui::Input& input, Key key) { return input.key_pressed(key, gui::Modifiers{}, gui::Match::Exact); }

} // namespace

void DialogEditor::take_focus_request(gui::Ui& ui) {
    if (!focus) return;
    Focus request = std::move(*focus);
    focus.reset();
    if (request.draft) {
        auto& editor = row_editor(draft_key);
        const std::size_t end = draft ? base::char_count(draft->text) : 0;
        editor.pending_selection = std::pair{end, end};
        editor.request_focus(ui.context());
        return;
    }
    const document::Block* b = document.doc.value.block_at(request.section, request.box);
    if (!b || b->parts.empty()) return;
    const std::size_t row = std::min(request.row, b->parts.size() - 1);
    const std::size_t length = base::char_count(b->row_text(row).value_or(""));
    std::size_t caret = request.caret == Focus::Caret::Start ? 0
                        : request.caret == Focus::Caret::End ? length
                                                             : std::min(length, request.column);
    auto& editor = row_editor(b->start + row);
    editor.pending_selection = std::pair{caret, caret};
    editor.request_focus(ui.context());
}

void DialogEditor::dialog_rows_ui(gui::Ui& ui) {
    const document::SectionPath path = selected_path();
    std::vector<A> pending;
    std::optional<Focus> wanted;
    ui.child("dialog-rows", ui.rect(), [&](gui::Ui& area) {
        const auto* found = document.doc.value.blocks_at(path);
        const std::vector<document::Block>& boxes = found ? *found : document.doc.value.blocks;
        const document::SectionPath place = found ? path : document::SectionPath{};
        gui::Input& input = area.input();
        auto draft_ui = [&](std::optional<std::size_t> box, std::size_t at) {
            if (!draft || draft->section != place || draft->box != box || (box && draft->row != at)) return;
            auto& editor = row_editor(draft_key);
            std::string text = draft->text;
            ImGui::PushID("draft");
            ImGui::TextDisabled(">");
            ImGui::SameLine();
            auto out = editor.show(area, text);
            ImGui::PopID();
            if (out.changed && !base::trim(text).empty()) {
                // The draft becomes a line of the document at its first non-blank keystroke.
                if (box) {
                    const std::size_t row = at;
                    pending.push_back({A::InsertContentLine{place, *box, row, text}});
                    wanted = Focus{place, *box, row, Focus::Caret::End, 0, false};
                } else {
                    pending.push_back({A::InsertBlock{place, boxes.size(), "", text}});
                    wanted = Focus{place, boxes.size(), 0, Focus::Caret::End, 0, false};
                }
                draft.reset();
            } else {
                draft->text = std::move(text);
            }
        };
        const float top = ImGui::GetScrollY();
        const float bottom = top + area.rect().height();
        auto& heights = area.memory<std::map<std::size_t, float>>(area.make_id("row-heights"));
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const document::Block& b = boxes[i];
            ImGui::PushID(static_cast<int>(b.start));
            // A box far outside the view takes its remembered height instead of being laid out.
            const float y = ImGui::GetCursorPosY();
            auto known = heights.find(b.start);
            const bool editing = draft && draft->box == i;
            if (!editing && known != heights.end() && (y + known->second < top - 200 || y > bottom + 200)) {
                ImGui::Dummy(ImVec2(1, known->second));
                ImGui::PopID();
                continue;
            }
            ImGui::BeginGroup();
            std::string name = b.speaker_name().value_or("");
            ImGui::SetNextItemWidth(160);
            if (ImGui::InputTextWithHint("##speaker", "speaker", &name, ImGuiInputTextFlags_EnterReturnsTrue) ||
                ImGui::IsItemDeactivatedAfterEdit()) {
                if (name != b.speaker_name().value_or("")) pending.push_back({A::SetSpeaker{place, i, name}});
            }
            for (std::size_t r = 0; r < b.parts.size(); ++r) {
                const bool event = b.is_event(r);
                std::string text = b.row_text(r).value_or("");
                auto& editor = row_editor(b.start + r);
                ImGui::PushID(static_cast<int>(r));
                if (event) {
                    ImGui::Indent(12.0f * static_cast<float>(b.depth(r) + 1));
                    const bool unknown = unknown_event_lines.contains(b.start + r);
                    ImGui::TextColored(unknown ? ImVec4(1, 0.45f, 0.3f, 1) : ImVec4(0.55f, 0.7f, 1, 1),
                                       "%s", unknown ? "!" : "-");
                    if (unknown && ImGui::IsItemHovered()) ImGui::SetTooltip("No such setting");
                    ImGui::SameLine();
                }
                // Keys the row answers, taken before the editor sees them.
                if (editor.has_focus(area.context())) {
                    const std::size_t length = base::char_count(text);
                    if (bare(input, Key::Enter)) {
                        input.consume_key(Key::Enter, gui::Modifiers{}, gui::Match::Exact);
                        const std::size_t at = editor.cursor;
                        std::string rest;
                        if (at < length) {
                            std::size_t pos = 0;
                            for (std::size_t k = 0; k < at; ++k) (void)base::next_char(text, pos);
                            rest = text.substr(pos);
                        }
                        if (!event && !base::trim(rest).empty()) {
                            pending.push_back({A::SplitContentLine{place, i, r, at}});
                            wanted = Focus{place, i, r + 1, Focus::Caret::Start, 0, false};
                        } else {
                            // At the end, or only spaces after the caret: a draft line below.
                            draft = Draft{place, i, r + 1, {}};
                            wanted = Focus{place, i, r, Focus::Caret::End, 0, true};
                        }
                    } else if (bare(input, Key::Backspace) && editor.cursor == 0 && editor.anchor == 0 && r > 0 &&
                               !event && !b.is_event(r - 1) && b.row_text(r - 1)) {
                        input.consume_key(Key::Backspace, gui::Modifiers{}, gui::Match::Exact);
                        const std::size_t column = base::char_count(*b.row_text(r - 1));
                        pending.push_back({A::JoinContentLine{place, i, r}});
                        wanted = Focus{place, i, r - 1, Focus::Caret::Column, column, false};
                    }
                }
                auto out = editor.show(area, text);
                if (out.changed) pending.push_back({A::SetContent{place, i, r, text}});
                if (event) ImGui::Unindent(12.0f * static_cast<float>(b.depth(r) + 1));
                ImGui::PopID();
                draft_ui(i, r + 1);
            }
            ImGui::EndGroup();
            heights[b.start] = ImGui::GetItemRectSize().y + ImGui::GetStyle().ItemSpacing.y;
            ImGui::Separator();
            ImGui::PopID();
        }
        if (boxes.empty() && !draft) draft = Draft{place, std::nullopt, 0, {}};
        draft_ui(std::nullopt, 0);
        if (!draft || draft->box) {
            if (ImGui::SmallButton("+ New box")) {
                draft = Draft{place, std::nullopt, 0, {}};
                wanted = Focus{place, 0, 0, Focus::Caret::End, 0, true};
            }
        }
    }, {gui::Scroll::Vertical});
    for (A& action : pending) apply(std::move(action));
    if (wanted) focus = std::move(wanted);
    take_focus_request(ui);
}

} // namespace dialog_editor
