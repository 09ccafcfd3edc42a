// Files dropped on the window go to one pane of a dock: the pane under the pointer at the drop, else
// the active pane (the one in which a pointer button last went down), never to several. The dock
// shows the drop in the input only while it draws that pane, so a tool reads drops as if it were
// the only reader; a dock nested in that pane routes it again among its own panes.
#pragma once

#include "platform/gui/input.h"
#include "platform/gui/ui.h"
#include "platform/tiles/tiles.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace editor_panels::dock {

// Where one pane was drawn.
struct PaneSpot {
    tiles::TileId tile;
    gui::Rect rect;
    bool active = false;
};

// The pane a drop at `at` goes to, among the panes of one drawing of a dock.
[[nodiscard]] std::optional<tiles::TileId> drop_target(const std::optional<gui::PointerMovedEvent>& at,
                                                       std::span<const PaneSpot> panes);

// Whether the window's last pointer press landed inside `area`.
[[nodiscard]] bool last_press_inside(const gui::Rect& area);

// A dock's routing state, kept with the dock: the panes of its last drawing.
class DropRouting {
  public:
    // Draws one pane's body through `body` with the frame's drop visible only when it is this
    // pane's; after this pane's turn nobody else sees it.
    void pane(gui::Ui& ui, tiles::TileId tile, const std::function<void()>& body);

  private:
    std::uint64_t frame_ = ~std::uint64_t{0};
    std::vector<PaneSpot> last_, now_;
    std::optional<tiles::TileId> target_;
};

} // namespace editor_panels::dock
