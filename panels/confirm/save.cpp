/*
 * Draws the save buttons and hands a click back as a value for that frame alone; it writes nothing
 * itself, so the caller must act on the result.
 */
#include "panels/confirm/save.h"

#include "platform/gui/ui.h"

#include <fmt/format.h>
#include "platform/gui/toolkit.h"

namespace editor_panels::save {

std::optional<SaveAction> save_indicator(gui::Ui& ui, bool modified, bool removed) {
    std::optional<SaveAction> clicked;
    // This branch ignores `modified`: a removed file gets no unsaved mark.
    if (removed) {
        if (ui.button("Save As\u2026")) clicked = SaveAction::SaveAs;
        if (ImGui::IsItemHovered()) ui.tooltip("The file was removed: save it under a new name (Ctrl+Shift+S)");
        return clicked;
    }
    if (ui.button(modified ? "Save \u2022" : "Save")) clicked = SaveAction::Save;
    // Hover refers to the item drawn last, so this check must come before the next button.
    if (ImGui::IsItemHovered())
        ui.tooltip(fmt::format("{}\nSave (Ctrl+S)", modified ? "Unsaved changes" : "No unsaved changes"));
    ImGui::SameLine();
    if (ui.small_button("\u2026")) clicked = SaveAction::SaveAs;
    if (ImGui::IsItemHovered()) ui.tooltip("Save As (Ctrl+Shift+S)");
    return clicked;
}

} // namespace editor_panels::save
