// The hooks through which the tiling layout asks its user how tabs look, what tiles are called,
// what a pane shows and what a close means. Every hook but `pane_ui` and `tile_title` has a plain
// default; a dock's behaviour overrides the ones it decides.
//
// The layout wraps tab bars, so it asks a tab's widths (`tab_width`, `tab_steady_width`) before it
// places the tab, then hands the placed rectangle (which may be narrower than the full width) to
// `tab_ui`, which draws it and returns its interaction response. A
// `tab_ui` that closes its tab removes the tile from the store; the layout tidies the tree after.
#pragma once

#include "platform/tiles/tiles.h"

#include <imgui.h>

#include <string>

namespace gui {
class Ui;
struct Rect;
struct Response;
} // namespace gui

namespace tiles {

struct TabState {
    bool active = false;        // the shown tab of its group
    bool being_dragged = false; // a dragged tab leaves only its empty place in the bar
    bool closable = false;
};

struct Stroke {
    float width = 1.0f;
    Color32 color;
};

enum class PaneResponse : std::uint8_t { None, DragStarted };

class Behavior {
  public:
    virtual ~Behavior() = default;

    // Draws a pane's body into its region.
    virtual PaneResponse pane_ui(gui::Ui& ui, Store& store, TileId pane) = 0;
    // The label of any tile: a pane's title, or a container's.
    virtual std::string tile_title(const Store& store, TileId tile) = 0;

    // The full width of a tab, as `tab_ui` will draw it.
    virtual float tab_width(const Store& store, TileId tile, const TabState& state);
    // The width the bar breaks its rows by: the tab's width without what its title shows only for
    // now (a file name, a mark), which then never moves a row. The default is the full width.
    virtual float tab_steady_width(const Store& store, TileId tile, const TabState& state) {
        return tab_width(store, tile, state);
    }
    virtual gui::Response tab_ui(Store& store, gui::Ui& bar, ImGuiID id, TileId tile, const TabState& state,
                                 const gui::Rect& rect);
    virtual Color32 tab_bg_color(const ImGuiStyle& style, const Store& store, TileId tile, const TabState& state);
    virtual Color32 tab_text_color(const ImGuiStyle& style, const Store& store, TileId tile,
                                   const TabState& state);
    virtual bool is_tab_closable(const Store& store, TileId tile);
    // Asked before a tab closes; the default lets it.
    virtual bool on_tab_close(Store& store, TileId tile);
    virtual int max_rows() { return 1; }
    // The widgets after the tabs of one tab group, drawn in the rest of the bar's last row.
    virtual void top_bar_right_ui(Store& store, gui::Ui& ui, TileId group);
    virtual Color32 drag_preview_color(const ImGuiStyle& style);
    virtual Stroke drag_preview_stroke(const ImGuiStyle& style);
    virtual SimplifyOptions simplification_options() { return {}; }
};

} // namespace tiles
