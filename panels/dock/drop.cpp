#include "panels/dock/drop.h"

#include "platform/gui/context.h"

#include "platform/gui/toolkit.h"

namespace editor_panels::dock {

std::optional<tiles::TileId> drop_target(const std::optional<gui::PointerMovedEvent>& at,
                                         std::span<const PaneSpot> panes) {
    if (at) {
        for (const PaneSpot& spot : panes)
            if (spot.rect.contains({at->x, at->y})) return spot.tile;
    }
    for (const PaneSpot& spot : panes)
        if (spot.active) return spot.tile;
    return std::nullopt;
}

bool last_press_inside(const gui::Rect& area) {
    const ImGuiIO& io = ImGui::GetIO();
    int latest = -1;
    for (int b = 0; b < 3; ++b) {
        if (io.MouseClickedTime[b] > 0 && (latest < 0 || io.MouseClickedTime[b] > io.MouseClickedTime[latest])) latest = b;
    }
    if (latest < 0) return false;
    return area.contains(io.MouseClickedPos[latest]);
}

void DropRouting::pane(gui::Ui& ui, tiles::TileId tile, const std::function<void()>& body) {
    gui::Input& input = ui.input();
    const std::uint64_t frame = ui.context().frame_number();
    if (frame != frame_) {
        // The first pane of a new drawing: the drop is placed against where the panes were last
        // drawn, which is what the user saw when letting go.
        frame_ = frame;
        if (!now_.empty()) last_ = std::move(now_);
        now_.clear();
        target_.reset();
        if (!input.dropped_files().empty()) target_ = drop_target(input.drop().at, last_);
    }
    now_.push_back({tile, ui.rect(), last_press_inside(ui.rect())});
    if (input.dropped_files().empty()) {
        body();
        return;
    }
    if (target_ == tile) {
        body();
        (void)input.take_drop(); // taken or not, it was this pane's alone
        return;
    }
    gui::DroppedFiles held = input.take_drop();
    body();
    input.set_drop(std::move(held));
}

} // namespace editor_panels::dock
