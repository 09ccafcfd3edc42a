// The completion popup: a floating list in front of everything, chosen with the keys only.
#include "text_tools/core/suggest.h"

#include "platform/gui/ui.h"

#include <fmt/format.h>
#include "platform/gui/toolkit.h"
#include "platform/gui/toolkit_internal.h"

namespace brennic_core::widget::suggest {

// Draws the suggestion list as a borderless window at the given point, usually the caret's bottom
// left, marking the row `selected`. It changes nothing: the widget's key handling moves the
// selection and closes the list.
void Suggest::draw(gui::Ui&, float x, float y, std::uint64_t id) const {
    ImGui::SetNextWindowPos({x, y}, ImGuiCond_Always);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::GetStyleColorVec4(ImGuiCol_PopupBg));
    const std::string name = fmt::format("##brennic-core-suggest{}", id);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                       ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoInputs;
    if (ImGui::Begin(name.c_str(), nullptr, flags)) {
        // Done every frame, because the window takes no focus when it appears and a focused window
        // would otherwise cover it.
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        for (std::size_t i = 0; i < items.size(); ++i) {
            const std::string label = gui::display_text(items[i]);
            ImGui::Selectable(label.c_str(), i == selected);
        }
    }
    // ImGui wants one End for each Begin, even when Begin returns false, so this stays outside the
    // `if`.
    ImGui::End();
    ImGui::PopStyleColor();
}

} // namespace brennic_core::widget::suggest
