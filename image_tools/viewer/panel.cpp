// The panel's frame: the accent look, the tool bar, the view area with its pointer, animation,
// status and modification clocks, the keys, and the viewport's drawing.
#include "image_tools/viewer/panel.h"

#include "base/unicode.h"
#include "image_tools/viewer/paths.h"
#include "image_tools/viewer/viewport.h"
#include "panels/accent.h"
#include "panels/confirm/save.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>

namespace viewer {

namespace panel {

bool tool(gui::Ui& ui, std::string_view label, std::string_view tip, std::string_view shortcut) {
    const bool clicked = ui.button(label);
    if (ImGui::IsItemHovered()) ui.tooltip(fmt::format("{} ({})", tip, shortcut));
    return clicked;
}

} // namespace panel

namespace editor {

void Editor::toolbar_ui(gui::Ui& ui) {
    using editor_panels::save::SaveAction;
    const auto action = editor_panels::save::save_indicator(ui, is_modified());
    if (action == SaveAction::Save) save_current();
    if (action == SaveAction::SaveAs) save_current_as();
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    if (panel::tool(ui, "\u23F4", "Previous image", "PageUp")) previous();
    ImGui::SameLine();
    if (panel::tool(ui, "\u23F5", "Next image", "PageDown")) next();
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    if (panel::tool(ui, "\u26F6", "Fit to window", "0")) fit();
    ImGui::SameLine();
    if (panel::tool(ui, "1:1", "Actual size", "1")) actual_size();
    ImGui::SameLine();
    ui.label_disabled(fmt::format("{}%", zoom_percent()));
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    if (panel::tool(ui, "\u27F3", "Rotate 90\u00B0 clockwise", "Shift+R")) rotate();
    ImGui::SameLine();
    if (panel::tool(ui, "\u2B0C", "Mirror horizontally", "H")) mirror();
    if (status) {
        ImGui::SameLine();
        ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
        ImGui::SameLine();
        ui.label_disabled(status->text);
    }
}

void Editor::copy_current_path() {
    if (!has_current()) return;
    std::error_code ec;
    const auto canonical = std::filesystem::canonical(paths[index], ec);
    const std::string text = ec ? paths[index] : base::to_utf8_lossy(canonical.native());
    ImGui::SetClipboardText(text.c_str());
    set_status("Path copied", 2.0f);
}

void Editor::keyboard_input(gui::Ui& ui, float dt) {
    gui::Input& input = ui.input();
    auto held = [&](gui::Key key) { return input.key_down(key) ? 1.0f : 0.0f; };
    pan[0] += (held(gui::Key::ArrowLeft) - held(gui::Key::ArrowRight)) * 1024 * dt;
    pan[1] += (held(gui::Key::ArrowUp) - held(gui::Key::ArrowDown)) * 1024 * dt;
    const gui::Modifiers none{};
    const gui::Modifiers shift{.shift = true};
    const gui::Modifiers ctrl{.ctrl = true};
    using gui::Match;
    if (input.consume_key(gui::Key::PageDown, none, Match::Exact)) next();
    if (input.consume_key(gui::Key::PageUp, none, Match::Exact)) previous();
    if (input.consume_key(gui::Key::Home, none, Match::Exact)) first();
    if (input.consume_key(gui::Key::End, none, Match::Exact)) last();
    if (input.consume_key(gui::Key::Num0, none, Match::Exact)) fit();
    if (input.consume_key(gui::Key::Num1, none, Match::Exact)) actual_size();
    if (input.consume_key(gui::Key::R, shift, Match::Exact)) rotate();
    if (input.consume_key(gui::Key::H, none, Match::Exact)) mirror();
    if (input.consume_key(gui::Key::C, ctrl, Match::Exact)) copy_current_path();
}

void Editor::panel_ui(gui::Ui& ui) {
    auto look = editor_panels::accent::apply(ui, editor_panels::accent::Hue::Violet,
                                             accent_dark_base ? editor_panels::accent::Base::Dark
                                                              : editor_panels::accent::Base::Light,
                                             vividness);
    const gui::Rect area = editor_panels::top(ui, "toolbar").show([&](gui::Ui& bar) { toolbar_ui(bar); });
    const bool active = editor_panels::is_active(ui);
    gui::Response response{};
    ui.scope("view", area, [&](gui::Ui& view) {
        response = view.interact(area, view.make_id("view_area"), gui::Sense::ClickAndDrag);
    });
    const ImGuiIO& io = ImGui::GetIO();
    const float ppp = io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1.0f;
    view_size = {area.width() * ppp, area.height() * ppp};
    const float dt = std::min(io.DeltaTime, 0.1f);
    animate(dt);
    tick(dt);
    check_modification(dt);

    PointerFrame pointer;
    if (ImGui::IsMousePosValid(&io.MousePos)) {
        const ImVec2 centre = area.center();
        pointer.pointer = std::array{(io.MousePos.x - centre.x) * ppp, (io.MousePos.y - centre.y) * ppp};
    }
    if (response.dragged) pointer.drag = std::array{io.MouseDelta.x * ppp, io.MouseDelta.y * ppp};
    pointer.hovered = response.hovered;
    if (response.hovered) {
        for (const gui::Event& e : ui.input().events())
            if (const auto* s = std::get_if<gui::ScrollEvent>(&e)) {
                pointer.scroll[0] += s->dx * gui::points_per_wheel_step;
                pointer.scroll[1] += s->dy * gui::points_per_wheel_step;
            }
    }
    pointer.command = ui.input().modifiers().command();
    pointer.shift = ui.input().modifiers().shift;
    pointer_navigation(pointer);

    if (active && !io.WantTextInput) keyboard_input(ui, dt);

    if (viewport) {
        auto held = std::move(viewport);
        ui.scope("picture", area, [&](gui::Ui& view) { held->show(*this, view, area); });
        viewport = std::move(held);
    }
}

} // namespace editor

} // namespace viewer
