// The find and replace bar's window and keys.
#include "text_tools/core/search_bar.h"

#include "platform/gui/ui.h"
#include "platform/gui/text_field.h"
#include "text_tools/core/search.h"
#include "text_tools/widget/widget_keys.h"

#include <fmt/format.h>
#include "platform/gui/toolkit.h"
#include "platform/gui/toolkit_stdlib.h"
#include "platform/gui/toolkit_internal.h"

#include <utility>

namespace brennic_core::widget::search {

// Runs one frame of the bar. Its keys are taken from the input before the window is drawn, then
// the buttons add their requests to the same BarActions, so apply handles a key and a click alike.
// A closed bar returns an empty output and leaves the input alone.
SearchOutput Search::draw(gui::Ui& ui, std::string& text, std::size_t cursor, std::size_t anchor, std::uint64_t id) {
    if (!open) return {};
    gui::Input& input = ui.input();
    using gui::Key;
    using gui::Modifiers;
    // Read and cleared in one step, so a request serves a single frame; in replace mode it is
    // dropped.
    const bool take_now = std::exchange(take_keys, false) && !replace_mode;
    // Returns before apply, so closing wins over an Enter or Tab of the same frame.
    if (take_if(input, Key::Escape, [](Modifiers m) { return !m.ctrl; })) {
        open = false;
        return {};
    }
    BarActions actions;
    actions.next = take_if(input, Key::Tab, [](Modifiers m) { return !m.ctrl && !m.shift; });
    actions.previous = take_if(input, Key::Tab, [](Modifiers m) { return !m.ctrl && m.shift; });
    const bool enter = take_if(input, Key::Enter, [](Modifiers m) { return !m.ctrl; });
    actions.replace_all = take_if(input, Key::Enter, [](Modifiers m) { return m.ctrl; });
    actions.enter = enter;

    const ImGuiViewport* screen = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos({screen->WorkPos.x + screen->WorkSize.x * 0.5f, screen->WorkPos.y + 40.0f}, ImGuiCond_Always,
                            {0.5f, 0.0f});
    // ImGui derives the window's identity from "###" onwards, so the title can change between Find
    // and Replace while the window stays the same one.
    const std::string title = fmt::format("{}###brennic-core-search{}", replace_mode ? "Replace" : "Find", id);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin(title.c_str(), nullptr, flags)) {
        ImGui::SetNextItemWidth(240);
        if (take_now) {
            // Activated in this frame, before the text area is drawn: the keys after Ctrl+F are
            // the field's from the next frame on, however soon they come.
            ImGuiContext& g = *GImGui;
            // Must be computed inside this window and from the field's own label, or the id would
            // not match.
            g.NavActivateInputId = ImGui::GetID("##query");
        }
        if (gui::input_text("##query", query, take_now ? ImGuiInputTextFlags_AutoSelectAll : 0)) last_query = query;
        const bool field_focused = ImGui::IsItemActive();
        const bool lost = ImGui::IsItemDeactivated();
        // The offset -1 means the item just submitted, so this has to stay directly after the
        // query field. Replace mode is left out because the replacement field needs the focus too.
        if (!replace_mode && grab_focus && !field_focused && !lost) ImGui::SetKeyboardFocusHere(-1);
        if (replace_mode) {
            ImGui::SetNextItemWidth(240);
            gui::input_text("##replacement", replacement);
        }
        if (!query.empty()) {
            // Searches the whole text again only when the query or text differs from the copies
            // kept with the count.
            if (!shown_count || shown_count->query != query || shown_count->text != text)
                shown_count = Count{text, query, brennic_core::search::find_matches(text, query).size()};
            ui.label(fmt::format("{} match(es)", shown_count->matches));
        }
        if (replace_mode) {
            if (ui.button("Replace (Enter)")) actions.enter = true;
            ImGui::SameLine();
            if (ui.button("Replace all (Ctrl+Enter)")) actions.replace_all = true;
        }
    }
    // ImGui requires End even when Begin returned false.
    ImGui::End();
    return apply(text, cursor, anchor, actions);
}

} // namespace brennic_core::widget::search
