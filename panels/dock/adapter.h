// The tab behaviour of every dock: built by the owner for one drawing of its dock, over itself (its
// `Panes`) and the dock's remembered list. It names tiles, colours tabs from the owner's families,
// hands pane bodies and the widgets after the tabs to the owner (a frame's dropped files to one pane
// body only), and when the user closes a tab the owner agrees to close, it records the pane's group,
// tells the owner and removes the tab.
//
//     editor_panels::dock::draw(dock, owner, ui);   // the usual way: one Adapter for one drawing
#pragma once

#include "panels/dock/dock.h"
#include "panels/dock/drop.h"
#include "panels/dock/panes.h"
#include "panels/dock/tab.h"
#include "platform/gui/ui.h"
#include "platform/tiles/ui.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace editor_panels::dock {

template <class P> class Adapter final : public tiles::Behavior {
  public:
    Adapter(Panes<P>& panes, Dock<P>& dock)
        : panes_(panes), remembered_(dock.remembered),
          drops_(dock.drops ? *dock.drops : *(dock.drops = std::make_shared<DropRouting>())) {}

    tiles::PaneResponse pane_ui(gui::Ui& ui, tiles::Store& store, tiles::TileId tile) override {
        // A copy: the owner may not reach into the store through the pane it is drawing.
        base_ = tab_style(ui).base;
        if (const P* pane = typed(store).pane(tile)) {
            const P copy = *pane;
            drops_.pane(ui, tile, [&] { panes_.ui(copy, ui); });
        }
        return tiles::PaneResponse::None;
    }

    std::string tile_title(const tiles::Store& store, tiles::TileId tile) override {
        const tiles::Tiles<P>& tiles = typed(store);
        if (const P* pane = tiles.pane(tile)) return panes_.title(*pane);
        const tiles::Container* c = tiles.container(tile);
        if (!c) return "MISSING TILE";
        if (std::holds_alternative<tiles::Tabs>(*c)) {
            const auto panes = child_panes(tiles, tile);
            return panes_.group_title(panes).value_or("Tabs");
        }
        if (const auto* linear = std::get_if<tiles::Linear>(c))
            return linear->direction == tiles::Direction::Horizontal ? "Horizontal" : "Vertical";
        return "Grid";
    }

    float tab_width(const tiles::Store& store, tiles::TileId tile, const tiles::TabState& state) override {
        return width_of(tile_title(store, tile), state);
    }

    float tab_steady_width(const tiles::Store& store, tiles::TileId tile, const tiles::TabState& state) override {
        const P* pane = typed(store).pane(tile);
        return width_of(pane ? panes_.steady_title(*pane) : tile_title(store, tile), state);
    }

    gui::Response tab_ui(tiles::Store& store, gui::Ui& bar, ImGuiID id, tiles::TileId tile,
                         const tiles::TabState& state, const gui::Rect& rect) override {
        const tiles::Tiles<P>& tiles = typed(store);
        const TabStyle style = tab_style(bar);
        base_ = style.base;
        const P* pane = tiles.pane(tile);
        const TabColors colors = tab_colors(style, pane != nullptr, state.active,
                                            pane ? panes_.hue(*pane) : accent::Hue::Neutral);
        bool close = false;
        const bool keys = pane != nullptr && panes_.has_keys(*pane);
        gui::Response response =
            draw_tab(bar, id, rect, tile_title(store, tile), style, colors, state, keys, close);
        if (pane != nullptr) panes_.tab_drawn(*pane, rect);
        if (close && (pane == nullptr || panes_.may_close(*pane))) {
            on_tab_close(store, tile);
            store.remove(tile); // whatever the hook answered
        }
        return response;
    }

    tiles::Color32 tab_bg_color(const ImGuiStyle&, const tiles::Store& store, tiles::TileId tile,
                                const tiles::TabState& state) override {
        return colors_for(store, tile, state).background;
    }

    tiles::Color32 tab_text_color(const ImGuiStyle&, const tiles::Store& store, tiles::TileId tile,
                                  const tiles::TabState& state) override {
        return colors_for(store, tile, state).text;
    }

    bool is_tab_closable(const tiles::Store& store, tiles::TileId tile) override { return store.is_pane(tile); }

    bool on_tab_close(tiles::Store& store, tiles::TileId tile) override {
        const tiles::Tiles<P>& tiles = typed(store);
        if (tiles.empty()) return true;
        remember(remembered_, tiles, tile);
        if (const P* pane = tiles.pane(tile)) {
            const P copy = *pane;
            panes_.closed(copy);
        }
        return true;
    }

    int max_rows() override { return std::max(1, panes_.max_rows()); }

    void top_bar_right_ui(tiles::Store& store, gui::Ui& ui, tiles::TileId group) override {
        const auto panes = child_panes(typed(store), group);
        panes_.bar_ui(ui, group, panes);
    }

    tiles::Color32 drag_preview_color(const ImGuiStyle&) override { return dock::drag_preview_color(style_now()); }
    tiles::Stroke drag_preview_stroke(const ImGuiStyle&) override { return dock::drag_preview_stroke(style_now()); }
    tiles::SimplifyOptions simplification_options() override { return {}; } // all six rules on

  private:
    static const tiles::Tiles<P>& typed(const tiles::Store& store) {
        const auto* tiles = dynamic_cast<const tiles::Tiles<P>*>(&store);
        if (!tiles) std::abort(); // an adapter only ever draws its own dock's tree
        return *tiles;
    }
    static tiles::Tiles<P>& typed(tiles::Store& store) {
        return const_cast<tiles::Tiles<P>&>(typed(static_cast<const tiles::Store&>(store)));
    }

    static float width_of(const std::string& title, const tiles::TabState& state) {
        return dock::tab_width(ImGui::CalcTextSize(gui::display_text(title).c_str()).x, state.closable);
    }

    static std::vector<P> child_panes(const tiles::Tiles<P>& tiles, tiles::TileId group) {
        std::vector<P> out;
        if (const tiles::Container* c = tiles.container(group))
            for (tiles::TileId child : tiles::children_of(*c))
                if (const P* p = tiles.pane(child)) out.push_back(*p);
        return out;
    }

    // The hooks that get only the style: the theme is the one the last tab or pane drawn saw.
    TabStyle style_now() const {
        const ImGuiStyle& style = ImGui::GetStyle();
        TabStyle s;
        s.selection_fill = tiles::from_imgui(style.Colors[ImGuiCol_TextSelectedBg]);
        return s;
    }

    TabColors colors_for(const tiles::Store& store, tiles::TileId tile, const tiles::TabState& state) {
        const P* pane = typed(store).pane(tile);
        TabStyle style = style_now();
        const ImGuiStyle& im = ImGui::GetStyle();
        style.base = base_;
        style.panel_fill = tiles::from_imgui(im.Colors[ImGuiCol_WindowBg]);
        style.plain_text = tiles::from_imgui(im.Colors[ImGuiCol_Text]);
        return tab_colors(style, pane != nullptr, state.active, pane ? panes_.hue(*pane) : accent::Hue::Neutral);
    }

    Panes<P>& panes_;
    Remembered<P>& remembered_;
    DropRouting& drops_;
    accent::Base base_ = accent::Base::Dark;
};

// Draws the dock into `ui` with an Adapter over `owner` for this one drawing.
template <class P> void draw(Dock<P>& dock, Panes<P>& owner, gui::Ui& ui) {
    Adapter<P> adapter(owner, dock);
    tiles::ui(dock.tree, adapter, ui);
}

} // namespace editor_panels::dock
