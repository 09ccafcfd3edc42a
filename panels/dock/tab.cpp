#include "panels/dock/tab.h"

#include "platform/fonts/fonts.h"
#include "platform/gui/context.h"
#include "platform/gui/ui.h"
#include "platform/tiles/ui.h"

#include "platform/gui/toolkit_internal.h"

#include <algorithm>
#include <optional>
#include <string>

namespace editor_panels::dock {

TabStyle tab_style(const gui::Ui& ui) {
    const ImGuiStyle& style = ImGui::GetStyle();
    TabStyle out;
    out.base = ui.context().theme() == gui::Theme::Dark ? accent::Base::Dark : accent::Base::Light;
    out.panel_fill = tiles::from_imgui(style.Colors[ImGuiCol_WindowBg]);
    out.active_fill = tiles::from_imgui(style.Colors[ImGuiCol_ButtonActive]);
    out.plain_text = tiles::from_imgui(style.Colors[ImGuiCol_Text]);
    out.selection_fill = tiles::from_imgui(style.Colors[ImGuiCol_TextSelectedBg]);
    out.rounding = style.FrameRounding;
    out.selection_stroke = 1.0f;
    return out;
}

TabColors tab_colors(const TabStyle& style, bool is_pane, bool active, accent::Hue hue) {
    if (!is_pane) return {style.panel_fill, style.plain_text};
    const accent::Color text = accent::accent(hue, style.base, 1.0f);
    if (active) return {accent::tinted(hue, style.base, 1.0f), text};
    return {{0, 0, 0, 0}, accent::lerp(text, style.panel_fill, 0.45f)};
}

float tab_width(float title_width, bool closable) {
    return std::min(title_width, max_tab_title_width) + 16.0f + (closable ? 16.0f : 0.0f);
}

accent::Color drag_preview_color(const TabStyle& style) { return accent::scaled(style.selection_fill, 0.3f); }

tiles::Stroke drag_preview_stroke(const TabStyle& style) { return {style.selection_stroke, style.selection_fill}; }

gui::Response draw_tab(gui::Ui& bar, ImGuiID id, const gui::Rect& rect, std::string_view title,
                       const TabStyle& style, const TabColors& colors, const tiles::TabState& state,
                       bool keys, bool& close) {
    close = false;
    const gui::Rect inner = rect.shrink(8.0f);
    const float cy = rect.center().y;
    const gui::Rect cross{{inner.max.x - 12.0f, cy - 6.0f}, {inner.max.x, cy + 6.0f}};
    // The cross is sensed before the tab it lies on, so it wins the pointer there.
    std::optional<gui::Response> hit;
    if (state.closable && !state.being_dragged)
        hit = bar.interact(cross, ImHashStr("tab_close", 0, id), gui::Sense::Click);
    gui::Response response = bar.interact(rect, id, gui::Sense::ClickAndDrag);
    if (response.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (hit && hit->hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Arrow);
    if (state.closable && ((hit && hit->clicked) || response.middle_clicked)) close = true;
    if (bar.clip_rect().intersect(rect).empty() || state.being_dragged) return response;

    ImDrawList* painter = bar.painter();
    const gui::Rect body = rect.shrink(0.5f);
    const ImU32 background = tiles::to_imgui(colors.background);
    painter->AddRectFilled(body.min, body.max, background, style.rounding, ImDrawFlags_RoundCornersTop);
    if (state.active) {
        painter->AddRect(body.min, body.max, tiles::to_imgui(style.active_fill), style.rounding,
                         ImDrawFlags_RoundCornersTop, 1.0f);
        // The active tab runs into the pane below it.
        painter->AddLine({rect.min.x, rect.max.y}, {rect.max.x, rect.max.y}, background, 2.0f);
    }
    // Cut only what is wider than the room the tab was laid out with (the toolkit stops measuring a
    // text at a width it reaches exactly, so the room is given a point more).
    const float room = inner.width() - (state.closable ? 16.0f : 0.0f);
    // The title is cut in reading order, so a right-to-left one keeps its start, on the right.
    const std::string whole = gui::display_text(title);
    const std::string shown = gui::fit_width(title, std::max(room, 0.0f) + 1.0f);
    // A cut title is read whole on hover.
    if (shown != whole && response.hovered && !(hit && hit->hovered)) bar.tooltip(title);
    const ImVec2 size = ImGui::CalcTextSize(shown.c_str());
    const ImU32 text = tiles::to_imgui(colors.text);
    if (keys)
        painter->AddRectFilled(body.min, {body.max.x, body.min.y + 3.0f}, text, style.rounding,
                               ImDrawFlags_RoundCornersTop);
    // Shown text is drawn as it stands: shaping it again would turn its right-to-left letters back.
    const float x = fonts::starts_right_to_left(title) ? std::max(inner.min.x, inner.min.x + room - size.x) : inner.min.x;
    painter->AddText({x, cy - size.y * 0.5f}, text, shown.c_str());
    if (hit) {
        const gui::Rect lines = cross.shrink(2.0f);
        painter->AddLine(lines.min, lines.max, text, 1.0f);
        painter->AddLine({lines.min.x, lines.max.y}, {lines.max.x, lines.min.y}, text, 1.0f);
    }
    return response;
}

} // namespace editor_panels::dock
