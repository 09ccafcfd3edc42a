// The dock's tab widget and its colour rules, shared by every pane type. A pane tab's colours come
// from the owner's family for the pane, always at vividness 1 (the user's vividness reaches tabs only
// through the style's panel fill); a tab that shows a group, a split or a missing tile uses the panel
// fill and the plain text colour.
#pragma once

#include "panels/accent.h"
#include "platform/tiles/behavior.h"

#include "platform/gui/toolkit.h"

#include <string_view>

namespace gui {
class Ui;
struct Rect;
struct Response;
} // namespace gui

namespace editor_panels::dock {

struct TabColors {
    accent::Color background, text;
};

// What the tab rules read from the current style.
struct TabStyle {
    accent::Base base = accent::Base::Dark;
    accent::Color panel_fill, active_fill, plain_text, selection_fill;
    float rounding = 0.0f;
    float selection_stroke = 1.0f;
};
[[nodiscard]] TabStyle tab_style(const gui::Ui& ui);

// `hue` matters only for pane tabs.
[[nodiscard]] TabColors tab_colors(const TabStyle& style, bool is_pane, bool active, accent::Hue hue);
// The widest a tab shows its title: a longer one is cut with an ellipsis, so a title as long as a
// path never pushes the tabs after it (or its own cross) out of reach.
inline constexpr float max_tab_title_width = 300.0f;
// The title's width (at most `max_tab_title_width`) plus 8 on each side, and 16 more for the close
// cross.
[[nodiscard]] float tab_width(float title_width, bool closable);
// The drag preview: the selection fill scaled by 0.3, outlined in the selection fill.
[[nodiscard]] accent::Color drag_preview_color(const TabStyle& style);
[[nodiscard]] tiles::Stroke drag_preview_stroke(const TabStyle& style);

// Draws one tab in `rect` and senses clicks and drags on it. `close` is set when the tab is
// closable and its cross was clicked or the tab was clicked with the middle button. The tab of the
// pane that has the keys (`keys`) carries a bar of its text colour along its top edge. A title
// wider than the tab is cut with an ellipsis and shown whole in a tooltip while the tab is hovered.
gui::Response draw_tab(gui::Ui& bar, ImGuiID id, const gui::Rect& rect, std::string_view title,
                       const TabStyle& style, const TabColors& colors, const tiles::TabState& state,
                       bool keys, bool& close);

} // namespace editor_panels::dock
