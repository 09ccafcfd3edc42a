/*
 * Turns key presses into at most one tree action per frame and carries it out against the rows
 * drawn in that frame. A press is looked up in a fixed table, and apply_action takes the resulting
 * action with a reference row and a page size, resolving movements to a row index. The selection
 * is changed on the spot, while edits to the tree, opening and renaming are only reported in the
 * Outcome. Type-to-jump is separate: it takes the stored text and returns the new state for the
 * caller to store.
 */
#include "panels/arborel/keyboard.h"

#include "base/unicode.h"
#include "platform/gui/modifiers.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace arborel::hierarchy::keyboard {

namespace {

using gui::Key;
using Kind = Action::Kind;

struct Binding {
    Key key;
    gui::Modifiers modifiers;
    Action action;
};

using namespace gui::mods;

// The order is part of the meaning: Alt+Shift+Up swaps, Shift+Ctrl+Up moves the cursor.
const std::array<Binding, 29> table{{
    {Key::ArrowUp, alt, {Kind::SwapUp}},
    {Key::ArrowDown, alt, {Kind::SwapDown}},
    {Key::ArrowUp, ctrl, {Kind::Cursor, Direction::Up}},
    {Key::ArrowDown, ctrl, {Kind::Cursor, Direction::Down}},
    {Key::Space, ctrl, {Kind::Toggle}},
    {Key::ArrowUp, shift, {Kind::Extend, Direction::Up}},
    {Key::ArrowDown, shift, {Kind::Extend, Direction::Down}},
    {Key::PageUp, shift, {Kind::Extend, Direction::PageUp}},
    {Key::PageDown, shift, {Kind::Extend, Direction::PageDown}},
    {Key::Home, shift, {Kind::Extend, Direction::Home}},
    {Key::End, shift, {Kind::Extend, Direction::End}},
    {Key::Home, ctrl_shift, {Kind::Extend, Direction::Home}},
    {Key::End, ctrl_shift, {Kind::Extend, Direction::End}},
    {Key::Home, ctrl, {Kind::Cursor, Direction::Home}},
    {Key::End, ctrl, {Kind::Cursor, Direction::End}},
    {Key::A, ctrl, {Kind::SelectAll}},
    {Key::ArrowRight, alt, {Kind::Indent}},
    {Key::ArrowLeft, alt, {Kind::Outdent}},
    {Key::ArrowUp, none, {Kind::Move, Direction::Up}},
    {Key::ArrowDown, none, {Kind::Move, Direction::Down}},
    {Key::PageUp, none, {Kind::Move, Direction::PageUp}},
    {Key::PageDown, none, {Kind::Move, Direction::PageDown}},
    {Key::Home, none, {Kind::Move, Direction::Home}},
    {Key::End, none, {Kind::Move, Direction::End}},
    {Key::ArrowLeft, none, {Kind::Collapse}},
    {Key::ArrowRight, none, {Kind::Expand}},
    {Key::F2, none, {Kind::Rename}},
    {Key::Delete, none, {Kind::Remove}},
    {Key::Enter, none, {Kind::Activate}},
}};

// Both lookups go through this one test, so action_for and pressed agree on which entry a press
// matches.
bool matches(const Binding& binding, Key key, gui::Modifiers held) {
    return binding.key == key && gui::modifiers_match(held, binding.modifiers, gui::Match::Logical);
}

// A linear search by full path. It finds only rows in the span, so a node that is not among them
// gives nullopt.
std::optional<std::size_t> row_with(std::span<const Row> rows, std::span<const std::size_t> path) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (std::ranges::equal(rows[i].path, path)) return i;
    return std::nullopt;
}

// Path of a child: {0, 2} with index 1 gives {0, 2, 1}.
IndexPath extended(std::span<const std::size_t> path, std::size_t index) {
    IndexPath out(path.begin(), path.end());
    out.push_back(index);
    return out;
}

} // namespace

std::optional<Action> action_for(Key key, gui::Modifiers held) {
    for (const Binding& binding : table)
        if (matches(binding, key, held)) return binding.action;
    return std::nullopt;
}

std::optional<Action> Action::pressed(gui::Input& input) {
    // The table is the outer loop, so with several presses in one frame the earlier table entry
    // wins, not the earlier press.
    for (const Binding& binding : table) {
        for (const gui::Event& event : input.events()) {
            const auto* press = std::get_if<gui::KeyEvent>(&event);
            if (press == nullptr || !press->pressed || !matches(binding, press->logical, press->modifiers))
                continue;
            // Consumes with the entry's own modifiers, not the held ones, and returns at once, so
            // the event list is not read again after it changes.
            input.consume_key(binding.key, binding.modifiers, gui::Match::Logical);
            return binding.action;
        }
    }
    return std::nullopt;
}

// Movements stop at the ends and do not wrap around. With page 10 and 15 rows, PageUp from 4 gives
// 0 and from 12 gives 2, while PageDown from 12 gives 14. The tests before subtracting keep the
// unsigned index from wrapping below zero.
std::size_t target(Direction direction, std::size_t i, std::size_t n, std::size_t page) {
    switch (direction) {
    case Direction::Up:
        return i == 0 ? 0 : i - 1;
    case Direction::Down:
        return std::min(i + 1, n - 1);
    case Direction::PageUp:
        return page > i ? 0 : i - page;
    case Direction::PageDown:
        return std::min(i + page, n - 1);
    case Direction::Home:
        return 0;
    case Direction::End:
        return n - 1;
    }
    return i;
}

std::size_t page_rows(float visible_height, std::optional<float> row_height) {
    // Written as a negated comparison so that a NaN height is rejected along with zero and
    // negative ones.
    if (!row_height || !(*row_height > 0.0f)) return 1;
    const float quotient = std::floor(visible_height / *row_height);
    // Converting a negative or non-finite float to an unsigned integer is undefined, so those end
    // here. A height of 250 over rows of 24 gives 10.
    if (!std::isfinite(quotient) || quotient < 1.0f) return 1;
    return static_cast<std::size_t>(quotient);
}

Outcome apply_action(Selection& selection, std::span<const Row> rows, std::size_t i, Action action,
                     std::size_t page, const Flags& flags) {
    Outcome out;
    const std::size_t n = rows.size();
    // Also covers an empty tree, so target is never called below with n = 0.
    if (i >= n) return out;
    const Row& r = rows[i];
    // Structural commands act on the primary node when it is visible, otherwise on the reference row.
    const Row* p = &r;
    if (selection.primary)
        if (auto at = row_with(rows, *selection.primary)) p = &rows[*at];

    switch (action.kind) {
    case Kind::Move: {
        std::size_t t = target(action.direction, i, n, page);
        selection.select(rows[t].path);
        break;
    }
    case Kind::Extend: {
        std::size_t t = target(action.direction, i, n, page);
        if (flags.multi_select)
            select_range(selection, rows, rows[t].path);
        else
            selection.select(rows[t].path);
        break;
    }
    case Kind::Cursor:
        selection.move_cursor(rows[target(action.direction, i, n, page)].path);
        break;
    // Closes an open row first; a second press, or a press on a leaf, goes to the parent. A
    // top-level row has a path of one index and stays selected.
    case Kind::Collapse:
        if (r.open && r.child_count > 0)
            out.set_open = std::pair{r.path, false};
        else if (r.path.size() >= 2)
            selection.select(parent_of(r.path));
        break;
    // Opens a closed row; on one already open it steps to the next row, which in drawing order is
    // its first child.
    case Kind::Expand:
        if (r.child_count == 0) break;
        if (!r.open)
            out.set_open = std::pair{r.path, true};
        else if (i + 1 < n)
            selection.select(rows[i + 1].path);
        break;
    case Kind::Indent: {
        // The first child has no sibling above to move into.
        if (flags.arrange == Arrange::Locked || p->path.empty() || p->path.back() == 0) break;
        IndexPath previous = p->path;
        previous.back() -= 1;
        auto at = row_with(rows, previous);
        if (!at || !rows[*at].accepts) break;
        // The child count is the index just past the last child, so the node is appended. {2, 3}
        // under a sibling {2, 2} with four children becomes {2, 2, 4}, which is selected ahead of
        // the change being applied.
        const std::size_t index = rows[*at].child_count;
        out.changes.push_back(change::Move{p->path, previous, index});
        selection.select(extended(previous, index));
        break;
    }
    case Kind::Outdent: {
        if (flags.arrange == Arrange::Locked || p->path.size() < 2) break;
        // The old parent's own index; the node lands right after it. {1, 2, 3} gives k = 2 and
        // moves to {1, 3}.
        const std::size_t k = p->path[p->path.size() - 2];
        IndexPath grand(p->path.begin(), p->path.end() - 2);
        out.changes.push_back(change::Move{p->path, grand, k + 1});
        selection.select(extended(grand, k + 1));
        break;
    }
    case Kind::Rename:
        if (flags.renamable) out.rename = r.path;
        break;
    case Kind::Remove:
        if (flags.arrange != Arrange::Locked) out.changes.push_back(change::Remove{p->path});
        break;
    case Kind::SelectAll:
        if (flags.multi_select) {
            std::vector<IndexPath> all;
            all.reserve(n);
            for (const Row& row : rows)
                all.push_back(row.path);
            selection.select_all(all);
        }
        break;
    case Kind::Toggle:
        if (flags.multi_select)
            selection.click_toggle(r.path);
        else
            selection.select(r.path);
        break;
    case Kind::Activate:
        selection.activated = true;
        break;
    case Kind::SwapUp:
    case Kind::SwapDown: {
        if (flags.arrange != Arrange::Free || p->path.empty()) break;
        // Index 0 has no sibling above, and subtracting from it would wrap.
        if (action.kind == Kind::SwapUp && p->path.back() == 0) break;
        IndexPath q = p->path;
        q.back() = action.kind == Kind::SwapUp ? q.back() - 1 : q.back() + 1;
        // Doubles as the lower bound for SwapDown: past the last sibling no row has this path.
        if (!row_with(rows, q)) break;
        out.changes.push_back(change::Swap{p->path, q});
        // The selection follows the node to the place it takes once the swap is made.
        selection.select(q);
        break;
    }
    }
    return out;
}

Jump jump_to_typed(const std::optional<Typed>& stored, std::string_view typed, double now,
                   std::span<const Row> rows, std::optional<std::size_t> reference) {
    // After a pause the search text starts over; otherwise the new characters extend it.
    const bool fresh = !stored || now - stored->time >= typed_pause;
    Jump jump{Typed{fresh ? std::string() : stored->text, now}, std::nullopt};
    jump.typed.text += base::to_lowercase(typed);
    const std::size_t n = rows.size();
    if (n == 0) return jump;
    std::size_t start = 0;
    // A fresh search begins after the reference row, so repeating a letter after a pause steps
    // through its matches: from row 4 of 5 it starts at 0. A continued one begins on the reference
    // row, which stays chosen while it still fits the longer text.
    if (reference && *reference < n) start = (*reference + (fresh ? 1 : 0)) % n;
    for (std::size_t step = 0; step < n; ++step) {
        const Row& row = rows[(start + step) % n];
        if (row.key.starts_with(jump.typed.text)) {
            jump.row = (start + step) % n;
            break;
        }
    }
    return jump;
}

} // namespace arborel::hierarchy::keyboard
