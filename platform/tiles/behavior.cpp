/*
 * Answers the layout's questions about tabs and drags with plain defaults coloured from the
 * current ImGui style. The drawing hook calls the title and colour hooks virtually, so overriding
 * one of those changes the drawn tab without replacing the drawing itself.
 */
#include "platform/tiles/behavior.h"

#include "platform/gui/ui.h"
#include "platform/tiles/ui.h"

namespace tiles {

float Behavior::tab_width(const Store& store, TileId tile, const TabState& state) {
    const float text = ImGui::CalcTextSize(gui::display_text(tile_title(store, tile)).c_str()).x;
    // The 16 is 8 on each side of the text, matching the inset at which `tab_ui` starts the title;
    // a closable tab gets 16 more. Text 60 wide gives 76, or 92 when closable.
    return text + 16.0f + (state.closable ? 16.0f : 0.0f);
}

gui::Response Behavior::tab_ui(Store& store, gui::Ui& bar, ImGuiID id, TileId tile, const TabState& state,
                               const gui::Rect& rect) {
    // Runs for a dragged tab too, so its response is still returned while nothing is painted in
    // its place.
    gui::Response response = bar.interact(rect, id, gui::Sense::ClickAndDrag);
    if (!state.being_dragged) {
        const ImGuiStyle& style = ImGui::GetStyle();
        bar.painter()->AddRectFilled(rect.min, rect.max, to_imgui(tab_bg_color(style, store, tile, state)),
                                     style.TabRounding, ImDrawFlags_RoundCornersTop);
        const std::string title = tile_title(store, tile);
        const ImVec2 size = bar.text_size(title);
        // Centres the title vertically by its measured height.
        bar.paint_text({rect.min.x + 8.0f, rect.center().y - size.y * 0.5f},
                       to_imgui(tab_text_color(style, store, tile, state)), title);
    }
    return response;
}

Color32 Behavior::tab_bg_color(const ImGuiStyle& style, const Store&, TileId, const TabState& state) {
    return from_imgui(style.Colors[state.active ? ImGuiCol_TabActive : ImGuiCol_Tab]);
}

Color32 Behavior::tab_text_color(const ImGuiStyle& style, const Store&, TileId, const TabState&) {
    return from_imgui(style.Colors[ImGuiCol_Text]);
}

bool Behavior::is_tab_closable(const Store&, TileId) { return false; }
bool Behavior::on_tab_close(Store&, TileId) { return true; }
void Behavior::top_bar_right_ui(Store&, gui::Ui&, TileId) {}

Color32 Behavior::drag_preview_color(const ImGuiStyle& style) {
    return from_imgui(style.Colors[ImGuiCol_TextSelectedBg]);
}

Stroke Behavior::drag_preview_stroke(const ImGuiStyle& style) {
    return {1.0f, from_imgui(style.Colors[ImGuiCol_Text])};
}

} // namespace tiles
