// The tree widget's decisions that need no GUI: what drag and drop and the structural keys may do
// (`Arrange`), where a dragged node lands and which change a drop makes, the one drag payload of a
// window with its "first target takes it" rule, and the two-click removal's armed record.
#pragma once

#include "panels/arborel/change.h"

#include "platform/gui/ui.h"

#include <cstdint>
#include <optional>

namespace arborel {

enum class Arrange : std::uint8_t {
    Free,     // drag to swap, to move into a row or into a gap; swap keys too
    MoveOnly, // drops into a row (anywhere on it) or into a gap only; no swapping
    Locked,   // no dragging, no gaps, no structural keys, no removal buttons
};

// Height of a row's bottom band, the part that takes "move into" drops where rows also swap.
inline constexpr float into_band = 6.0f;

enum class DropKind : std::uint8_t { None, Into, Swap };

// `header` is the row's stored rectangle less its 2-point margins.
[[nodiscard]] DropKind row_drop_kind(const gui::Rect& header, std::optional<ImVec2> pointer, Arrange arrange);

// Whether dropping `payload` on row `path` as `kind` is allowed.
[[nodiscard]] bool row_drop_valid(DropKind kind, std::span<const std::size_t> payload,
                                  std::span<const std::size_t> path, bool accepts);
// The change a valid drop on a row makes: into appends as the last child, swap exchanges.
[[nodiscard]] std::optional<Change> row_drop_change(DropKind kind, std::span<const std::size_t> payload,
                                                    std::span<const std::size_t> path,
                                                    std::size_t child_count);

// A gap among `parent`'s children takes the payload when the parent accepts children (the top level
// always does) and the payload is not `parent` or above it.
[[nodiscard]] bool gap_valid(std::span<const std::size_t> payload, std::span<const std::size_t> parent,
                             bool parent_accepts);

// The dragged node of a window. Drop areas can overlap; they are processed in drawing order and the
// first one that accepts the release takes the payload, so later ones receive nothing.
struct Payload {
    ImGuiID tree = 0;
    IndexPath path;
    std::uint64_t released_at = 0; // frame of the release, 0 while the button is held
    bool taken = false;
    std::uint64_t seen = 0; // last frame a tree was drawn with it

    // True once per release: for the first target that asks in the release frame.
    bool take(std::uint64_t frame) {
        if (released_at != frame || taken) return false;
        taken = true;
        return true;
    }
};

// The one armed removal button of a window.
struct Armed {
    ImGuiID row = 0;        // the button's id
    double armed_at = 0.0;  // input clock at the arming click
    std::uint64_t pass = 0; // frame number of the arming click
};

[[nodiscard]] bool is_armed(const std::optional<Armed>& armed, ImGuiID button, double now, double timeout);
// A primary click on `button`: arms it, or, when it is armed, confirms. The result is the confirmed
// removal's keep-contents flag (the command modifier at the confirming click).
[[nodiscard]] std::optional<bool> removal_click(std::optional<Armed>& armed, ImGuiID button, double now,
                                                std::uint64_t pass, double timeout, bool command);
// Any click in a later frame than the arming one disarms.
void disarm_on_click(std::optional<Armed>& armed, std::uint64_t pass, bool clicked);

} // namespace arborel
