// The panel's shell (open and closed, header, mode and view rows), the points, snapping and file
// sections, the inline name field and the tooltip rules its buttons share.
#include "shapes/shape_tool/gui_panel.h"

#include "platform/gui/number_field.h"
#include "platform/gui/toolkit.h"
#include "platform/gui/toolkit_internal.h"
#include "platform/gui/toolkit_stdlib.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/numbers.h"
#include "base/unicode.h"
#include "panels/confirm/confirm.h"
#include "panels/panel.h"
#include "platform/gui/context.h"
#include "platform/gui/text_field.h"
#include "shapes/shape_tool/main.h"

namespace shape_editor::gui_panel {

namespace {

using editor::Shortcut;

// A button's label with the keys of its command, as the tool's key table binds them.
std::string named(std::string_view label, Shortcut command) {
    return fmt::format("{} ({})", label, editor_panels::shortcuts::keys_for(editor::command_keys(), command));
}

constexpr ImGuiID item_log_id = 0x5a4e11; // one log per context, only while a test holds it

// What the panel could not do, wrapped to the panel's width so it is read whole.
void note(gui::Ui& ui, std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(230, 190, 90, 255));
    ui.label_wrapped(text);
    ImGui::PopStyleColor();
}

void content_ui(gui::Ui& ui, const PanelView& view, Actions& actions, bool& open) {
    ui.label("Shape Editor");
    ImGui::SameLine();
    if (button(ui, "\u00D7", true, "Hide the panel")) open = false;
    // Measured with the modified mark whether it shows or not, so the first edit never moves the
    // name to a line of its own and every control below it down under the pointer.
    const bool marked = view.file_title.starts_with('*');
    beside(ImGui::CalcTextSize(((marked ? "" : "*") + view.file_title).c_str()).x);
    ui.label_disabled(view.file_title);
    if (view.removed_file)
        ui.label_colored(IM_COL32(220, 70, 60, 255),
                         editor_panels::confirm::removed_note(*view.removed_file));
    if (!view.file_note.empty()) note(ui, view.file_note);
    ui.label(view.animating ? "Mode: Animating" : "Mode: Editing");
    if (button(ui, "Switch Mode (Space)")) actions.push_back(action::SwitchMode{});
    beside(button_width("Reset View (Home)"));
    if (button(ui, "Reset View (Home)", true, "Centre on the shapes at the default zoom"))
        actions.push_back(action::ResetView{});
    ImGui::Separator();
    ImGui::PushID("animations");
    animations::ui(ui, view, actions);
    ImGui::PopID();
    ImGui::Separator();
    ImGui::PushID("points");
    points::ui(ui, view, actions);
    ImGui::PopID();
    ImGui::Separator();
    ImGui::PushID("paths");
    paths::ui(ui, view.shapes, actions);
    ImGui::PopID();
    ImGui::Separator();
    ImGui::PushID("snapping");
    snapping_ui(ui, view, actions);
    ImGui::PopID();
    ImGui::Separator();
    ImGui::PushID("files");
    files_ui(ui, actions);
    ImGui::PopID();
}

} // namespace

void beside(float width) {
    ImGui::SameLine();
    if (ImGui::GetContentRegionAvail().x < width) ImGui::NewLine();
}

float button_width(std::string_view label) {
    return ImGui::CalcTextSize(label.data(), label.data() + label.size(), true).x +
           ImGui::GetStyle().FramePadding.x * 2;
}

ItemLog& ItemLog::attach(gui::Context& context) { return context.memory<ItemLog>(item_log_id); }
ItemLog* ItemLog::of(gui::Context& context) { return context.find_memory<ItemLog>(item_log_id); }

const ItemLog::Item* ItemLog::find(std::string_view label, std::size_t nth) const {
    for (const Item& item : items)
        if (item.label == label && nth-- == 0) return &item;
    return nullptr;
}

void log_item(gui::Ui& ui, std::string_view label, bool enabled, std::string_view tip) {
    ItemLog* log = ItemLog::of(ui.context());
    if (!log) return;
    const ImRect& r = GImGui->LastItemData.Rect;
    log->items.push_back({std::string(label), gui::Rect{r.Min, r.Max}, enabled, std::string(tip)});
}

bool button(gui::Ui& ui, std::string_view label, bool enabled, std::string_view tip, std::string_view disabled_tip) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ui.button(label);
    ImGui::EndDisabled();
    const std::string_view shown = enabled ? tip : disabled_tip;
    if (!shown.empty() && ImGui::IsItemHovered(enabled ? 0 : ImGuiHoveredFlags_AllowWhenDisabled)) ui.tooltip(shown);
    log_item(ui, label, enabled, shown);
    return clicked && enabled;
}

Actions panel_ui(gui::Ui& ui, const PanelView& view, gui::Rect& rest) {
    if (ItemLog* log = ItemLog::of(ui.context())) log->items.clear();
    Actions actions;
    const ImGuiID open_id = ui.make_id("panel-open");
    const bool* stored = ui.context().find_memory<bool>(open_id);
    bool open = stored ? *stored : true;
    rest = ui.rect();
    if (open) {
        editor_panels::SidePanel side = editor_panels::left(ui, "shape-editor");
        // Never more than half the pane, so a panel widened in a large window leaves the canvas
        // room when the window is made smaller.
        side.default_width(240.0f).width_range(96.0f, std::max(96.0f, ui.rect().width() * 0.5f));
        rest = side.show([&](gui::Ui& region) {
            region.child(
                "content", region.rect(), [&](gui::Ui& content) { content_ui(content, view, actions, open); },
                {gui::Scroll::Vertical});
        });
    } else {
        // A small area over the canvas's top-left corner; a child region, so it lies above the canvas.
        const ImVec2 at{ui.rect().min.x + 8.0f, ui.rect().min.y + 8.0f};
        const ImGuiStyle& style = ImGui::GetStyle();
        const ImVec2 size{ImGui::CalcTextSize("\u2630").x + style.FramePadding.x * 2 + style.WindowPadding.x * 2,
                          ImGui::GetFrameHeight() + style.WindowPadding.y * 2};
        ui.child(ui.make_id("reopen"), gui::Rect::from_min_size(at, size), [&](gui::Ui& area) {
            ImGui::SetCursorScreenPos({area.rect().min.x + style.WindowPadding.x, area.rect().min.y + style.WindowPadding.y});
            if (button(area, "\u2630", true, "Show the panel")) open = true;
        });
    }
    ui.context().memory<bool>(open_id) = open;
    return actions;
}

std::optional<std::string> edited_name(gui::Ui& ui, std::pair<std::string_view, std::size_t> salt,
                                       const std::string& current) {
    const std::string key = fmt::format("{}#{}", salt.first, salt.second);
    ImGui::PushID(key.c_str());
    // Typed over `current` alone: another name under the field (another file, a reload, an undo)
    // ends the typing, so Enter renames nothing of the new document.
    const gui::Draft draft = gui::draft_text("##name", current);
    log_item(ui, key);
    std::optional<std::string> result;
    if (draft.entered) {
        const std::string trimmed(base::trim(draft.text));
        if (!trimmed.empty() && trimmed != current) result = trimmed;
    }
    ImGui::PopID();
    return result;
}

namespace points {

void ui(gui::Ui& ui, const PanelView& view, Actions& actions) {
    const auto& points = view.shapes.points;
    ui.label(fmt::format("Points: {}", points.size()));
    if (button(ui, named("Mirror", Shortcut::Mirror))) actions.push_back(action::Mirror{});
    beside(button_width("Delete (Del)"));
    const std::size_t count = view.selected_count;
    if (button(ui, "Delete (Del)", count > 0, fmt::format("Remove the {} selected points", count),
               "Select the points to remove"))
        actions.push_back(action::DeleteSelection{});
    if (view.single_selected && *view.single_selected < points.size()) {
        const std::size_t index = *view.single_selected;
        ui.label("Name");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(std::max(60.0f, ImGui::GetContentRegionAvail().x));
        if (auto name = edited_name(ui, {"point", index}, points.at(index).first.str()))
            actions.push_back(action::RenamePoint{index, std::move(*name)});
        if (view.point_note && view.point_note->first == index) note(ui, view.point_note->second);
    } else {
        ui.label("Select a single point to rename it");
    }
}

} // namespace points

void snapping_ui(gui::Ui& ui, const PanelView& view, Actions& actions) {
    using editor::Snapping;
    Snapping copy = view.snapping;
    ui.label("Snapping");
    const float radio = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x;
    if (ui.radio("Off", copy.kind == Snapping::Kind::Off)) copy = Snapping::off();
    log_item(ui, "Off");
    beside(radio + ImGui::CalcTextSize("Grid").x);
    if (ui.radio("Grid", copy.kind == Snapping::Kind::Grid)) copy = Snapping::grid();
    log_item(ui, "Grid");
    beside(radio + ImGui::CalcTextSize("Fixed").x);
    if (ui.radio("Fixed", copy.kind == Snapping::Kind::Fixed) && copy.kind != Snapping::Kind::Fixed)
        copy = Snapping::fixed(view.grid_exponent);
    log_item(ui, "Fixed");
    if (copy.kind == Snapping::Kind::Fixed) {
        // A stored exponent outside the range is pulled in as soon as the field shows.
        int exponent = std::clamp<int>(copy.exponent, -8, 8);
        ImGui::SetNextItemWidth(80.0f);
        gui::drag_int("##exponent", &exponent, 0.25f, -8, 8, "%d", ImGuiSliderFlags_AlwaysClamp);
        log_item(ui, "exponent");
        copy.exponent = static_cast<std::int8_t>(std::clamp(exponent, -8, 8));
        const std::string step = "= " + base::format_f32(std::ldexp(1.0f, copy.exponent));
        beside(ImGui::CalcTextSize(step.c_str()).x);
        ui.label(step);
    }
    if (!(copy == view.snapping)) actions.push_back(action::SetSnapping{copy});
}

void files_ui(gui::Ui& ui, Actions& actions) {
    if (button(ui, "Undo")) actions.push_back(action::Undo{});
    beside(button_width("Redo"));
    if (button(ui, "Redo")) actions.push_back(action::Redo{});
    if (button(ui, named("New", Shortcut::New))) actions.push_back(action::New{});
    if (button(ui, named("Open", Shortcut::Open))) actions.push_back(action::Open{});
    beside(button_width(named("Reload", Shortcut::Reload)));
    if (button(ui, named("Reload", Shortcut::Reload))) actions.push_back(action::Reload{});
    if (button(ui, named("Save", Shortcut::Save))) actions.push_back(action::Save{});
    beside(button_width(named("Save As", Shortcut::SaveAs)));
    if (button(ui, named("Save As", Shortcut::SaveAs))) actions.push_back(action::SaveAs{});
}

} // namespace shape_editor::gui_panel
