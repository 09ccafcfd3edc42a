// What a dock asks of its owner, for the owner's pane type P: tab titles and colour families, pane
// bodies, the widgets after the tabs of each bar, whether a tab may close, and notice of a closed
// tab. The workspace and the tools with a dock of their own implement it. An owner refuses a close
// that would drop unsaved work (`may_close`), asks the user, and closes the pane itself afterwards
// (`Dock::remove`); `closed` is a notice, and owners that must act on it (close a document, drop a
// song) collect the panes and act after the dock has been drawn.
#pragma once

#include "panels/accent.h"
#include "platform/tiles/tiles.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace gui {
class Ui;
struct Rect;
} // namespace gui

namespace editor_panels::dock {

template <class P> class Panes {
  public:
    virtual ~Panes() = default;

    // The text of the pane's tab.
    virtual std::string title(const P& pane) = 0;
    // The part of the title that stays while the pane is open (no file name, no mark): the bar
    // breaks its rows by it, so a title that grows or shrinks never moves the rows.
    virtual std::string steady_title(const P& pane) { return title(pane); }
    // A label for a whole tab group from its direct pane children, in tab order; none gives "Tabs".
    virtual std::optional<std::string> group_title(std::span<const P> panes) {
        (void)panes;
        return std::nullopt;
    }
    // The colour family of the pane's tab.
    virtual accent::Hue hue(const P& pane) {
        (void)pane;
        return accent::Hue::Neutral;
    }
    // Draws the body of a visible pane.
    virtual void ui(const P& pane, gui::Ui& ui) = 0;
    // Drawn after the tabs of one tab bar: `group` is the bar's tab group, `panes` its pane tabs.
    virtual void bar_ui(gui::Ui& ui, tiles::TileId group, std::span<const P> panes) {
        (void)ui, (void)group, (void)panes;
    }
    // Where the pane's tab was drawn this frame (an owner giving keys to the pane of a pressed tab).
    virtual void tab_drawn(const P& pane, const gui::Rect& rect) { (void)pane, (void)rect; }
    // Whether the keys go to this pane; its tab then shows the accent mark.
    virtual bool has_keys(const P& pane) {
        (void)pane;
        return false;
    }
    // Asked when the user closes the pane's tab (its cross or a middle click): false keeps the tab.
    virtual bool may_close(const P& pane) {
        (void)pane;
        return true;
    }
    // The pane's tab was closed; its group is already remembered.
    virtual void closed(const P& pane) { (void)pane; }
    // The most rows a tab bar of this dock wraps onto (at least 1).
    virtual int max_rows() = 0;
    // Every pane the owner can show, in its own order; the dock never asks.
    virtual std::vector<P> all() { return {}; }
};

} // namespace editor_panels::dock
