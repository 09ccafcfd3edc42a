// Keyboard commands of the tree widget, as pure rules over the rows drawn in a frame: the key table
// (tested top to bottom, first match wins), movement targets, what each command does to the selection
// and which changes it reports, and type-to-jump over the rows' lower-cased names.
#pragma once

#include "panels/arborel/model.h"
#include "panels/arborel/selection.h"

#include "platform/gui/input.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace arborel::hierarchy::keyboard {

enum class Direction : std::uint8_t { Up, Down, PageUp, PageDown, Home, End };

struct Action {
    enum class Kind : std::uint8_t {
        Move,   // select the target row
        Extend, // extend a range to the target row
        Cursor, // move only the keyboard cursor
        Collapse,
        Expand,
        Indent,
        Outdent,
        Rename,
        Remove,
        SelectAll,
        Toggle,
        Activate,
        SwapUp,
        SwapDown,
    };
    Kind kind = Kind::Move;
    Direction direction = Direction::Up; // for Move, Extend and Cursor

    // The first table entry matched by a press of this frame; every press of that key with those
    // modifiers is consumed. At most one action per frame.
    [[nodiscard]] static std::optional<Action> pressed(gui::Input& input);
    bool operator==(const Action&) const = default;
};

// The table entry a press of `key` with `held` modifiers matches, without consuming anything.
[[nodiscard]] std::optional<Action> action_for(gui::Key key, gui::Modifiers held);

// Target row of a movement from row `i` of `n` (n > 0) with `page` rows per page.
[[nodiscard]] std::size_t target(Direction direction, std::size_t i, std::size_t n, std::size_t page);

// Rows per page: the visible height over the reference row's stored height, at least 1.
[[nodiscard]] std::size_t page_rows(float visible_height, std::optional<float> row_height);

struct Flags {
    bool multi_select = false;
    bool renamable = false;
    Arrange arrange = Arrange::MoveOnly;
};

// What a command asks of the widget beyond the selection.
struct Outcome {
    std::vector<Change> changes;
    std::optional<std::pair<IndexPath, bool>> set_open; // open or close a node
    std::optional<IndexPath> rename;                    // start an inline rename
};

// Applies `action` with row `reference` (the cursor row, else the primary row) of `rows`.
[[nodiscard]] Outcome apply_action(Selection& selection, std::span<const Row> rows, std::size_t reference,
                                   Action action, std::size_t page, const Flags& flags);

// Type-to-jump state of one tree.
struct Typed {
    std::string text; // lower case
    double time = 0.0;
};

// Buffers must be refreshed after this many seconds without a keystroke.
inline constexpr double typed_pause = 1.0;

struct Jump {
    Typed typed;                    // the state to store
    std::optional<std::size_t> row; // the row to select, if any matches
};
// `typed` is this frame's text; `reference` the position of the reference row when it is visible.
[[nodiscard]] Jump jump_to_typed(const std::optional<Typed>& stored, std::string_view typed, double now,
                                 std::span<const Row> rows, std::optional<std::size_t> reference);

} // namespace arborel::hierarchy::keyboard
