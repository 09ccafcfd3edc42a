// A press, drag and release selection over items that have positions: it keeps the set of selected
// item indices and decides from presses, pointer movement and releases which items become
// selected, when a press turns into a drag, when a new item is made and when items are snapped.
// Item positions are in item space; the drag threshold is measured between screen positions.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

namespace touch_selection {

// What the selection asks of the items: the one under a position, and a new one at a position.
template <class T, class P>
concept Selectable = requires(T& items, const P& position, std::optional<std::size_t> hint) {
    { items.get(position) } -> std::same_as<std::optional<std::size_t>>;
    { items.add(position, hint) } -> std::same_as<std::size_t>;
};

// What decides drags and snapping: whether a pointer moved far enough, and the end of an item's drag.
template <class T, class P, class Items>
concept Selector = requires(T& selector, const P& a, Items& items, std::size_t index) {
    { selector.moved(a, a) } -> std::same_as<bool>;
    selector.stop(items, index);
};

enum class PressKind : std::uint8_t { Pick, Edit };
enum class Phase : std::uint8_t { Idle, Pressed, Dragging };

struct Pressed {
    std::size_t index = 0;
    PressKind kind = PressKind::Pick;
    friend bool operator==(const Pressed&, const Pressed&) = default;
};

using IndexSet = std::unordered_set<std::size_t>;

// The selected indices as a list, in the set's own order.
[[nodiscard]] inline std::vector<std::size_t> to_vec(const IndexSet& set) { return {set.begin(), set.end()}; }

template <class P, class S = IndexSet> struct Selection {
    S selected;
    std::optional<Pressed> pressed;
    P press_position{};
    Phase phase = Phase::Idle;
    P start{};
    bool created = false;

    // A button went down at `item` (item space) and `screen`; `edit` makes it an editing press,
    // which creates an item when none is there.
    template <class Items, class Sel>
        requires Selectable<Items, P> && Selector<Sel, P, Items>
    void press(Items& items, Sel& selector, P item, P screen, bool edit) {
        const std::optional<std::size_t> found = items.get(item);
        pressed.reset();
        if (found) pressed = Pressed{*found, PressKind::Pick};
        press_position = item;
        start = screen;
        phase = Phase::Pressed;
        created = false;
        if (!edit) return;
        if (pressed) {
            pressed->kind = PressKind::Edit;
            return;
        }
        const std::size_t made = items.add(item, std::nullopt);
        selector.stop(items, made);
        pressed = Pressed{made, PressKind::Edit};
        created = true;
    }

    template <class Sel> void on_moved(Sel& selector, P screen) {
        if (phase != Phase::Pressed || !selector.moved(start, screen)) return;
        phase = Phase::Dragging;
        created = false;
        // Dragging a selected item drags the whole selection; an unselected one is taken alone.
        if (pressed && !selected.contains(pressed->index)) select_only(pressed->index);
    }

    template <class Sel, class Items>
        requires Selectable<Items, P> && Selector<Sel, P, Items>
    void release(Sel& selector, Items& items, P item) {
        const Phase was = phase;
        phase = Phase::Idle;
        if (was == Phase::Idle) return;
        const bool click = was == Phase::Pressed;
        if (!pressed) {
            if (click) selected.clear();
            return;
        }
        for (const std::size_t index : selected) selector.stop(items, index);
        const std::size_t index = pressed->index;
        if (pressed->kind == PressKind::Pick) {
            if (!click) return;
            if (selected.contains(index)) selected.erase(index);
            else selected.insert(index);
            return;
        }
        if (!click) {
            std::optional<std::size_t> target = items.get(item);
            if (!target) {
                target = items.add(item, index);
                selector.stop(items, *target);
            }
            select_only(*target);
            return;
        }
        if (selected.contains(index)) select_only(index);
        else if (created) selected.insert(index);
    }

  private:
    void select_only(std::size_t index) {
        selected.clear();
        selected.insert(index);
    }
};

} // namespace touch_selection
