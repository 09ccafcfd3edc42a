// The Shape tool's side panel: a column at the left of the pane showing the document (points,
// paths, animations) and the editor's settings, turning every request into a `PanelAction`. It
// never changes the document itself. What must outlive a frame (the open flag, text being typed
// into a name field, the name of an animation about to be added) lives in the GUI's per-id memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/gui/ui.h"
#include "shapes/shape_tool/panel_action.h"

namespace shape_editor::gui_panel {

using Actions = std::vector<PanelAction>;

// Draws the panel, open or closed, into the pane region; `rest` becomes the part of the pane left
// for the canvas. Returns this frame's actions in the order of the controls.
[[nodiscard]] Actions panel_ui(gui::Ui& ui, const PanelView& view, gui::Rect& rest);

// A one-line name field: the trimmed new name in the frame the user commits one with Enter.
[[nodiscard]] std::optional<std::string> edited_name(gui::Ui& ui, std::pair<std::string_view, std::size_t> salt,
                                                     const std::string& current);

void snapping_ui(gui::Ui& ui, const PanelView& view, Actions& actions);
void files_ui(gui::Ui& ui, Actions& actions);

namespace points {
void ui(gui::Ui& ui, const PanelView& view, Actions& actions);
}
namespace paths {
enum class Kind : std::uint8_t { Move, Line, Quad, Cubic, Close };
void ui(gui::Ui& ui, const game_shapes::Shapes& shapes, Actions& actions);
// A 72-wide drop-down of the point names showing the current one ("?" when it is none): whether
// another entry was chosen this frame, and the index now chosen.
[[nodiscard]] std::pair<bool, std::size_t>
point_combo(gui::Ui& ui, std::tuple<std::string_view, std::size_t, std::size_t> salt,
            const game_shapes::OrderedMap<game_shapes::Name, ga2::vector::Vector>& points, std::size_t current);
} // namespace paths
namespace animations {
void ui(gui::Ui& ui, const PanelView& view, Actions& actions);
[[nodiscard]] std::optional<std::string> added_animation(gui::Ui& ui, const game_shapes::Shapes& shapes);
}

// The next control, `width` wide, goes beside the last one when it fits there, else on a line of
// its own, so that no row runs past the panel's edge at its narrow default width.
void beside(float width);
// The width of a button showing `label`.
[[nodiscard]] float button_width(std::string_view label);

// Buttons with the panel's tooltip rules: `tip` while enabled, `disabled_tip` only while disabled.
bool button(gui::Ui& ui, std::string_view label, bool enabled = true, std::string_view tip = {},
            std::string_view disabled_tip = {});

// What the panel drew this frame, kept only when a test has asked for it (`ItemLog::attach`).
struct ItemLog {
    struct Item {
        std::string label;
        gui::Rect rect;
        bool enabled = true;
        std::string tip; // the tooltip this control shows in its current state
    };
    std::vector<Item> items;

    static ItemLog& attach(gui::Context& context);
    [[nodiscard]] static ItemLog* of(gui::Context& context);
    // The nth item of that label drawn this frame.
    [[nodiscard]] const Item* find(std::string_view label, std::size_t nth = 0) const;
};
// Notes the last item drawn under `label`.
void log_item(gui::Ui& ui, std::string_view label, bool enabled = true, std::string_view tip = {});

} // namespace shape_editor::gui_panel
