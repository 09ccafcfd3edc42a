/*
 * Decides what a drag or a removal click means, without drawing anything. For a drop on a row,
 * row_drop_kind picks the kind from the pointer, row_drop_valid checks it, and row_drop_change
 * builds the change. The removal functions work on one armed record that the caller owns.
 */
#include "panels/arborel/model.h"

namespace arborel {

DropKind row_drop_kind(const gui::Rect& header, std::optional<ImVec2> pointer, Arrange arrange) {
    if (arrange == Arrange::Locked) return DropKind::None;
    // Without swapping, the whole row takes the drop: a file let go on a folder's name goes into it.
    if (arrange == Arrange::MoveOnly) return DropKind::Into;
    // With a header bottom at 30, y from 24 to 30 means into; elsewhere on the row, or without a
    // pointer, Free swaps.
    if (pointer && pointer->x >= header.min.x && pointer->x <= header.max.x &&
        pointer->y >= header.max.y - into_band && pointer->y <= header.max.y)
        return DropKind::Into;
    return arrange == Arrange::Free ? DropKind::Swap : DropKind::None;
}

bool row_drop_valid(DropKind kind, std::span<const std::size_t> payload, std::span<const std::size_t> path,
                    bool accepts) {
    switch (kind) {
    // Only moving into a row depends on whether it accepts children; a swap ignores that.
    case DropKind::Into:
        return accepts && can_move_into(payload, path);
    case DropKind::Swap:
        return can_swap(payload, path);
    case DropKind::None:
        break;
    }
    return false;
}

// Checks nothing itself, so the drop must have passed row_drop_valid first.
std::optional<Change> row_drop_change(DropKind kind, std::span<const std::size_t> payload,
                                      std::span<const std::size_t> path, std::size_t child_count) {
    IndexPath from(payload.begin(), payload.end());
    IndexPath to(path.begin(), path.end());
    switch (kind) {
    case DropKind::Into:
        return change::Move{std::move(from), std::move(to), child_count};
    case DropKind::Swap:
        return change::Swap{std::move(from), std::move(to)};
    case DropKind::None:
        break;
    }
    return std::nullopt;
}

bool gap_valid(std::span<const std::size_t> payload, std::span<const std::size_t> parent,
               bool parent_accepts) {
    return (parent.empty() || parent_accepts) && can_move_into(payload, parent);
}

bool is_armed(const std::optional<Armed>& armed, ImGuiID button, double now, double timeout) {
    return armed && armed->row == button && now - armed->armed_at < timeout;
}

// With a timeout of 3, a button armed at 10 is confirmed at 12.9 but armed anew at 13. Arming
// another button replaces the record.
std::optional<bool> removal_click(std::optional<Armed>& armed, ImGuiID button, double now, std::uint64_t pass,
                                  double timeout, bool command) {
    if (is_armed(armed, button, now, timeout)) {
        armed.reset();
        return command;
    }
    armed = Armed{button, now, pass};
    return std::nullopt;
}

// The pass test spares the click that armed the button. Run this after the buttons, or a
// confirming click would find nothing armed.
void disarm_on_click(std::optional<Armed>& armed, std::uint64_t pass, bool clicked) {
    if (clicked && armed && armed->pass != pass) armed.reset();
}

} // namespace arborel
