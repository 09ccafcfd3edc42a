/*
 * Submits each piece straight into the current ImGui window; `hover_text` asks about the item
 * submitted last, so it must directly follow the widget it explains.
 */
#include "song_editor/gui/library_kit.h"

#include <algorithm>
#include <iterator>

#include "platform/gui/context.h"
#include "song_editor/gui/inspector_widgets.h"

namespace melvarn::ui::kit {

std::string shown(std::string_view text, std::string_view salt) {
    std::string out = gui::display_text(text);
    out += "##";
    out += salt;
    return out;
}

void hover_text(std::string_view text) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    ImGui::BeginTooltip();
    // A tooltip grows with its content, so without a wrap position a long text would run on as one
    // line; at a font size of 13 it wraps at 364 pixels.
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 28);
    gui::text_wrapped(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

void small_label(gui::Ui& ui, std::string_view text, std::optional<ImU32> colour) {
    ImGui::PushFont(ui.context().font(gui::FontRole::Small));
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, *colour);
    gui::text(text);
    // Tests the same condition as the push above, because ImGui's style stack must be left
    // balanced.
    if (colour) ImGui::PopStyleColor();
    ImGui::PopFont();
}

bool link(std::string_view text) {
    gui::text_colored(IM_COL32(110, 170, 255, 255), text);
    if (!ImGui::IsItemHovered()) return false;
    // Plain text has no click state of its own: the underline comes from its rectangle and the
    // click from the mouse, once hovering is established.
    ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddLine({min.x, max.y}, max, IM_COL32(110, 170, 255, 255));
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return ImGui::IsMouseClicked(ImGuiMouseButton_Left);
}

bool pointer_held() {
    const auto& down = ImGui::GetIO().MouseDown;
    return std::any_of(std::begin(down), std::end(down), [](bool d) { return d; });
}

std::optional<std::string> name_row(gui::Ui& ui, std::string_view salt, const std::string& name) {
    ImGui::TextUnformatted("Name");
    ImGui::SameLine();
    return inspector::rename_field(ui, salt, name, inspector::fill_width(), inspector::Commit::Enter);
}

} // namespace melvarn::ui::kit
