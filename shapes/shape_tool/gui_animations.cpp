// The animations section: the current animation and frame, picking, adding and deleting
// animations, stepping through frames, a frame's duration and the frame edits.
#include "shapes/shape_tool/gui_panel.h"

#include "platform/gui/number_field.h"
#include "platform/gui/toolkit.h"
#include "platform/gui/toolkit_stdlib.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/unicode.h"
#include "platform/gui/context.h"
#include "platform/gui/text_field.h"

namespace shape_editor::gui_panel::animations {

// Returns the trimmed name only in the frame Add is clicked. Between frames the typed text is kept
// under the field's id, since the local string is rebuilt on each call.
std::optional<std::string> added_animation(gui::Ui& ui, const game_shapes::Shapes& shapes) {
    const ImGuiID id = ui.make_id("new-animation");
    // Kept for the document it was typed in, and cleared by Add.
    const std::string* kept = gui::kept_text(id);
    std::string typed = kept ? *kept : std::string();
    ImGui::SetNextItemWidth(120.0f);
    gui::input_text("##new-animation", typed, 0, "New animation");
    // The log records the rectangle of the last item drawn, so this call must directly follow its
    // widget.
    log_item(ui, "new-animation");
    beside(button_width("Add"));
    const std::string name(base::trim(typed));
    // Tested on the trimmed text: blanks alone leave Add disabled, and " walk " collides with an
    // existing "walk".
    const bool free = !name.empty() && !shapes.animations.contains(name);
    std::optional<std::string> added;
    if (button(ui, "Add", free, {}, "Enter a name that is not taken yet")) {
        added = name;
        typed.clear();
    }
    if (typed.empty()) gui::forget_text(id);
    else gui::keep_text(id, std::move(typed));
    return added;
}

// Reads the view and only appends to the actions, so an edit made here shows once the caller has
// applied it and passes a new view. When the view's animation is not in the document, the frame
// count is 0 and the duration field is left out.
void ui(gui::Ui& ui, const PanelView& view, Actions& actions) {
    const game_shapes::Animation* current = view.shapes.animations.find(view.animation);
    const std::size_t n = current ? current->frames.size() : 0;
    ui.label("Animation");
    const bool open = ImGui::BeginCombo("##animation", gui::display_text(view.animation).c_str());
    log_item(ui, "animation");
    if (open) {
        for (std::size_t k = 0; k < view.shapes.animations.size(); ++k) {
            const std::string& name = view.shapes.animations.at(k).first;
            // The row's index serves as its id, so rows whose names show as the same text stay
            // separate items.
            ImGui::PushID(static_cast<int>(k));
            if (ImGui::Selectable(gui::display_text(name).c_str(), name == view.animation)) actions.push_back(action::SelectAnimation{name});
            log_item(ui, "animation:" + name);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    beside(button_width("Delete"));
    // The frame row below has a Delete button too. Each row's own id scope keeps equal labels from
    // clashing, as it does for the two Add buttons.
    ImGui::PushID("animation-row");
    if (button(ui, "Delete", view.shapes.animations.size() >= 2, {}, "A file keeps at least one animation"))
        actions.push_back(action::DeleteAnimation{});
    ImGui::PopID();

    ImGui::PushID("new-row");
    if (auto name = added_animation(ui, view.shapes)) actions.push_back(action::AddAnimation{std::move(*name)});
    ImGui::PopID();

    // Frames count from 0 in the view and from 1 on screen: frame 0 of 3 reads "Frame 1/3".
    ui.label(fmt::format("Frame {}/{}", view.frame + 1, n));
    if (button(ui, "Previous")) actions.push_back(action::PreviousFrame{});
    beside(button_width("Next"));
    if (button(ui, "Next")) actions.push_back(action::NextFrame{});

    // Guards the index below against a missing animation and a frame past its end.
    if (current && view.frame < n) {
        const float stored = current->frames[view.frame].duration;
        // A stored duration outside the range is pulled to its nearer end as soon as it shows.
        float duration = std::isnan(stored) ? 0.01f : std::clamp(stored, 0.01f, 60.0f);
        ui.label("Duration");
        ImGui::SameLine();
        // Takes the room left on the line, up to the usual item width but not under 60: with a
        // usual 150, 90 left gives 90 and 40 left gives 60.
        ImGui::SetNextItemWidth(
            std::min(ImGui::CalcItemWidth(), std::max(60.0f, ImGui::GetContentRegionAvail().x)));
        gui::drag_float("##duration", &duration, 0.01f, 0.01f, 60.0f, "%.2f s", ImGuiSliderFlags_AlwaysClamp);
        log_item(ui, "duration");
        // Compared with the stored value, not with whether the field was dragged: a stored 100
        // becomes 60 and is sent at once. NaN is unequal to everything, so its replacement 0.01 is
        // sent too.
        if (duration != stored) actions.push_back(action::SetFrameDuration{duration});
    }

    ImGui::PushID("frame-row");
    if (button(ui, "Add")) actions.push_back(action::AddFrame{});
    beside(button_width("Replace"));
    if (button(ui, "Replace")) actions.push_back(action::ReplaceFrame{});
    beside(button_width("Delete"));
    if (button(ui, "Delete")) actions.push_back(action::DeleteFrame{});
    ImGui::PopID();
    if (button(ui, "Reset Animation")) actions.push_back(action::ResetAnimation{});
}

} // namespace shape_editor::gui_panel::animations
