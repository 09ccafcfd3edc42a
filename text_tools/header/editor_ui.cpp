// One frame of the Header Editor: shortcuts, the menu row with the save control, the tab bar, the
// per-tab checks for other tabs' and other programs' changes, the active tab's banners and section
// view, and the unsaved-changes question.
#include "text_tools/header/editor.h"

#include "text_tools/header/render.h"

#include "panels/confirm/confirm.h"
#include "panels/confirm/save.h"
#include "panels/panel.h"
#include "base/paths.h"
#include "platform/gui/context.h"
#include "platform/gui/text.h"
#include "platform/gui/ui.h"
#include "platform/gui/typing.h"

#include "platform/gui/toolkit.h"
#include "platform/gui/toolkit_internal.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace header_editor::editor {

namespace {

namespace keys = editor_panels::shortcuts;
// Hosted, Quit is not answered: the workspace owns closing.
constexpr keys::Binding<KeyCommand> command_keys_table[] = {
    {keys::ctrl(gui::Key::T), KeyCommand::NewTab, "New tab"},
    {keys::ctrl(gui::Key::O), KeyCommand::OpenFile, "Open"},
    {keys::ctrl_shift(gui::Key::O), KeyCommand::ReloadTab, "Reload"},
    {keys::ctrl(gui::Key::S), KeyCommand::SaveTab, "Save"},
    {keys::ctrl_shift(gui::Key::S), KeyCommand::SaveTabAs, "Save As"},
    {keys::ctrl(gui::Key::W), KeyCommand::CloseTab, "Close tab"},
    {keys::ctrl(gui::Key::Q), KeyCommand::QuitEditor, "Quit", true},
    {keys::ctrl(gui::Key::Z), KeyCommand::Undo, "Undo"},
    {keys::ctrl_shift(gui::Key::Z), KeyCommand::Redo, "Redo"},
    {keys::ctrl(gui::Key::Y), KeyCommand::Redo, "Redo"},
    {keys::ctrl_shift(gui::Key::Y), KeyCommand::Redo, "Redo"},
};

} // namespace

std::span<const keys::Binding<KeyCommand>> command_keys() { return command_keys_table; }

namespace {

using gui::Key;

ImU32 warning_color(const gui::Context& context) {
    return context.theme() == gui::Theme::Dark ? IM_COL32(255, 143, 0, 255) : IM_COL32(255, 100, 0, 255);
}

// Each channel times 0.1 plus 0.5, truncated and clamped.
ImU32 faint(ImU32 color) {
    ImU32 out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const double channel = static_cast<double>((color >> shift) & 0xff) * 0.1 + 0.5;
        out |= static_cast<ImU32>(std::clamp(static_cast<int>(channel), 0, 255)) << shift;
    }
    return out;
}

// A warning frame around `body`: faint fill, 1-point border, 8 points of margin, radius 3.
template <class F> void warning_frame(ImU32 warn, F&& body) {
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->ChannelsSplit(2);
    painter->ChannelsSetCurrent(1);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorScreenPos(ImVec2(start.x + 8.0f, start.y + 8.0f));
    ImGui::BeginGroup();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(width - 16.0f, 1.0f));
    body();
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    const ImVec2 end(std::max(start.x + width, ImGui::GetItemRectMax().x + 8.0f), ImGui::GetItemRectMax().y + 8.0f);
    painter->ChannelsSetCurrent(0);
    painter->AddRectFilled(start, end, faint(warn), 3.0f);
    painter->AddRect(start, end, warn, 3.0f, 0, 1.0f);
    painter->ChannelsMerge();
    ImGui::SetCursorScreenPos(ImVec2(start.x, end.y));
    ImGui::Dummy(ImVec2(0, 0));
}

// Content the reader refuses says why; saving over it waits for the user's choice too.
std::string disk_conflict_text(const Tab& tab) {
    return tab.doc.refusal() && tab.doc.question() == pellock::session::Question::Unreadable
               ? fmt::format("{} was changed by another program and no longer reads: {}. Saving is blocked until "
                             "you choose.",
                             tab.title(), *tab.doc.refusal())
               : fmt::format("{} was changed by another program, and you have unsaved changes here. Saving is "
                             "blocked until you choose.",
                             tab.title());
}
std::string changed_elsewhere_text(const Tab& tab) {
    return fmt::format("{} was changed in another panel. Your next edit overwrites it.", tab.title());
}
std::string removed_text(const Tab& tab) {
    return fmt::format("{} was removed. Save it under a new name to keep your changes.", tab.title());
}

// The height a warning frame takes for `text` (and a row of buttons) in the current width, with
// what follows it.
float banner_height(std::string_view text, bool buttons, float after) {
    const float width = ImGui::GetContentRegionAvail().x;
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    float h = 8.0f + gui::wrapped_text_size(text, std::max(width - 16.0f, 1.0f)).y + 8.0f;
    if (buttons) h += spacing + ImGui::GetFrameHeight();
    return h + spacing + after;
}

bool banner_button(std::string_view label, std::string_view tooltip) {
    const bool clicked = ImGui::Button(gui::display_text(label).c_str());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", gui::display_text(tooltip).c_str());
    return clicked;
}

// A banner's answer from the keyboard: Alt with its letter, which no typing gives. The press is the
// banner's alone: consumed, with its character, so the field being typed in does not get it.
bool answer_key(gui::Input& input, Key key) {
    gui::Modifiers alt;
    alt.alt = true;
    return input.consume_key(key, alt, gui::Match::Exact);
}

} // namespace

std::optional<EditorAction> EditorApp::menu_ui(gui::Ui& ui) {
    std::optional<EditorAction> chosen;
    if (ui.button("Document")) ImGui::OpenPopup("##header-document-menu");
    if (ImGui::BeginPopup("##header-document-menu")) {
        struct Item {
            const char* label;
            EditorAction action;
        };
        const Item items[] = {{"New tab", EditorAction::NewTab},
                              {"Open\u2026", EditorAction::OpenFile},
                              {"Reload", EditorAction::ReloadTab},
                              {"Close tab", EditorAction::CloseTab},
                              {"Quit", EditorAction::QuitEditor}};
        for (const Item& item : items) {
            // Inside the workspace Quit closes nothing: shown greyed, saying why.
            const bool dead = hosted && item.action == EditorAction::QuitEditor;
            const std::string keys =
                editor_panels::shortcuts::keys_for(command_keys(), static_cast<KeyCommand>(item.action));
            if (ui.menu_item(item.label, keys.c_str(), false, !dead)) {
                chosen = item.action;
                ImGui::CloseCurrentPopup();
            }
            if (dead && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("Inside the workspace there is nothing to quit: close the tab instead");
        }
        ImGui::EndPopup();
    }
    ImGui::SameLine();
    const bool modified = active < tabs.size() && tabs[active].is_modified();
    if (auto action = editor_panels::save::save_indicator(ui, modified)) {
        chosen = *action == editor_panels::save::SaveAction::Save ? EditorAction::SaveTab : EditorAction::SaveTabAs;
    }
    ImGui::Separator();
    return chosen;
}

void EditorApp::tab_bar_ui() {
    if (tabs.size() < 2) return;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        const std::string title = tabs[i].title();
        const std::string label = gui::display_text(tabs[i].is_modified() ? fmt::format("{} *", title) : title);
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(label.c_str(), i == active, 0, ImGui::CalcTextSize(label.c_str()))) active = i;
        ImGui::PopID();
    }
    ImGui::Separator();
}

void EditorApp::disk_conflict_ui(gui::Ui& ui, std::size_t index) {
    Tab& tab = tabs[index];
    const ImU32 warn = warning_color(ui.context());
    const bool mergeable = tab.disk_conflict() == true;
    const std::string said = disk_conflict_text(tab);
    std::optional<DiskChoice> choice;
    warning_frame(warn, [&] {
        ImGui::PushStyleColor(ImGuiCol_Text, warn);
        gui::text_wrapped(said);
        ImGui::PopStyleColor();
        if (banner_button("Reload from disk (R)", "Throw away your changes and take the version on disk"))
            choice = DiskChoice::Reload;
        ImGui::SameLine();
        if (banner_button("Overwrite the file (O)", "Throw away the other program's changes and write yours"))
            choice = DiskChoice::Overwrite;
        if (mergeable) {
            ImGui::SameLine();
            if (banner_button("Merge both (M)", "Combine the other program's changes with yours")) choice = DiskChoice::Merge;
        }
    });
    ImGui::Dummy(ImVec2(0, 4));
    if (!choice) {
        gui::Input& input = ui.input();
        if (answer_key(input, Key::R)) {
            choice = DiskChoice::Reload;
        } else if (answer_key(input, Key::O)) {
            choice = DiskChoice::Overwrite;
        } else if (mergeable && answer_key(input, Key::M)) {
            choice = DiskChoice::Merge;
        }
    }
    if (choice) answer_disk(index, *choice);
}

void EditorApp::changed_elsewhere_ui(gui::Ui& ui, Tab& tab) {
    const ImU32 warn = warning_color(ui.context());
    warning_frame(warn, [&] {
        ImGui::PushStyleColor(ImGuiCol_Text, warn);
        gui::text_wrapped(changed_elsewhere_text(tab));
        ImGui::PopStyleColor();
        if (banner_button("Take their version", "Throw away your changes here and take the other panel's"))
            tab.take_theirs();
        ImGui::SameLine();
        if (banner_button("Keep mine", "Throw away the other panel's version and keep yours"))
            tab.doc.keep_mine_over_panes();
    });
}

void EditorApp::active_tab_ui(gui::Ui& ui, bool undo, bool redo) {
    if (active >= tabs.size()) return;
    const std::size_t index = active;
    if (undo) (void)tabs[index].doc.undo();
    if (redo) (void)tabs[index].doc.redo();
    Tab& tab = tabs[index];
    // The banners come and go under the user's typing: they take the bottom of the pane, where the
    // section view gives way, so no row moves when one shows.
    const bool conflict = tab.disk_conflict().has_value(), elsewhere = tab.changed_elsewhere(), removed = tab.removed();
    float banners = 0.0f;
    if (conflict) banners += banner_height(disk_conflict_text(tab), true, 4.0f);
    if (elsewhere) banners += banner_height(changed_elsewhere_text(tab), true, ImGui::GetStyle().ItemSpacing.y + 1.0f);
    if (removed) banners += banner_height(removed_text(tab), false, 4.0f);
    std::optional<std::filesystem::path> base;
    if (tab.path() && tab.path()->has_parent_path()) base = tab.path()->parent_path();
    // While a question waits, the view takes no input: an answer letter would otherwise also be
    // typed into a focused field, and a Save would write it.
    ImGui::BeginDisabled(pending.has_value());
    std::vector<Command> commands = render::document_ui(ui, tab.doc.value(), tab.schema, base, banners, tab.view, tab.doc.version());
    ImGui::EndDisabled();
    if (banners > 0.0f) {
        ImGui::SetCursorScreenPos({ui.rect().min.x, ui.rect().max.y - banners});
        if (conflict) disk_conflict_ui(ui, index);
        if (elsewhere) {
            changed_elsewhere_ui(ui, tab);
            ImGui::Separator();
        }
        if (removed) {
            warning_frame(warning_color(ui.context()), [&] {
                ImGui::PushStyleColor(ImGuiCol_Text, warning_color(ui.context()));
                gui::text_wrapped(removed_text(tab));
                ImGui::PopStyleColor();
            });
            ImGui::Dummy(ImVec2(0, 4));
        }
    }
    // An answer given in this frame replaced the document the view's edits were made on.
    if ((conflict && !tab.disk_conflict()) || (elsewhere && !tab.changed_elsewhere())) commands.clear();
    if (pending) commands.clear();
    // A press on another widget ends the run the last one held before its own edit lands: typing in
    // a field and then dragging a slider straight away are two undo steps, not one.
    const ImGuiID active_id = ImGui::GetActiveID();
    if (held_by != 0 && active_id != held_by) tab.doc.hold_step(false);
    for (const Command& command : commands)
        tab.doc.change([&](document::Document& d) { Tab::run(d, command); });
    // A typed run or a slider drag, from press to release, is one undo step.
    const bool held = gui::text_field_typing() || ImGui::IsAnyItemActive();
    held_by = held ? active_id : 0;
    tab.doc.hold_step(held);
}

void EditorApp::confirm_close_ui(gui::Ui& ui) {
    if (!pending) return;
    const Pending question = *pending;
    std::vector<std::size_t> listed;
    if (question.kind == Pending::Kind::ConfirmQuit) {
        for (std::size_t i = 0; i < tabs.size(); ++i)
            if (tabs[i].is_modified()) listed.push_back(i);
    } else if (question.tab < tabs.size()) {
        listed.push_back(question.tab);
    }
    std::string names;
    for (std::size_t i : listed) {
        if (!names.empty()) names += ", ";
        names += tabs[i].title();
    }
    const char* ask = question.kind == Pending::Kind::ConfirmQuit    ? "Quit anyway?"
                      : question.kind == Pending::Kind::ConfirmClose ? "Close it anyway?"
                                                                     : "Discard them and reload from disk?";
    auto answer =
        editor_panels::confirm::confirm_unsaved(ui.context(), fmt::format("Unsaved changes in {}.\n{}", names, ask));
    if (!answer) return;
    pending.reset();
    using editor_panels::confirm::UnsavedChoice;
    if (*answer == UnsavedChoice::Cancel) return;
    if (*answer == UnsavedChoice::Save) {
        for (std::size_t i : listed) save_tab(i);
        for (std::size_t i : listed) {
            if (i < tabs.size() && tabs[i].is_modified()) {
                pending = question;
                return;
            }
        }
    }
    carry_out(question);
}

void EditorApp::editor_ui(gui::Ui& ui) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, 4.0f));

    std::optional<EditorAction> keyed;
    bool undo = false;
    bool redo = false;
    if (editor_panels::is_active(ui)) {
        for (KeyCommand command : editor_panels::shortcuts::taken(ui.input(), command_keys(), hosted)) {
            if (command == KeyCommand::Undo) undo = !redo;
            else if (command == KeyCommand::Redo) redo = !undo;
            else keyed = static_cast<EditorAction>(command);
        }
    }

    std::optional<EditorAction> action = menu_ui(ui);
    if (!action) action = keyed;
    if (action) perform(*action);
    (void)finish_openings();
    for (const Opening& opening : openings)
        gui::text_wrapped(fmt::format("Opening {}\u2026", base::display(opening.path.filename())));
    if (open_refusal) {
        ImGui::PushStyleColor(ImGuiCol_Text, warning_color(ui.context()));
        gui::text_wrapped(*open_refusal);
        ImGui::PopStyleColor();
        ImGui::Separator();
    }
    clamp_active();
    tab_bar_ui();
    for (Tab& tab : tabs) tab.poll();
    active_tab_ui(ui, undo, redo);
    confirm_close_ui(ui);

    ImGui::PopStyleVar();
}

} // namespace header_editor::editor
