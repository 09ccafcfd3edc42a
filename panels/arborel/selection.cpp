/*
 * Changes a selection held as a lead path plus a list of further ones; if the lead is set whenever
 * the list is non-empty, each operation keeps it so. Clicks set the anchor, and a range reads it
 * without moving it, so repeated ranges pivot on one row. `changed` is only raised here, and
 * comparisons for it come before the assignments because they need the old state.
 */
#include "panels/arborel/selection.h"

#include <algorithm>

namespace arborel {

namespace {

// An unset optional matches nothing, not even the empty path.
bool same(const std::optional<IndexPath>& held, std::span<const std::size_t> path) {
    return held && std::ranges::equal(*held, path);
}

IndexPath owned(std::span<const std::size_t> path) {
    return IndexPath(path.begin(), path.end());
}

std::optional<std::size_t> row_of(std::span<const Row> rows, std::span<const std::size_t> path) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (std::ranges::equal(rows[i].path, path)) return i;
    return std::nullopt;
}

} // namespace

bool Selection::is_selected(std::span<const std::size_t> path) const {
    if (same(primary, path)) return true;
    return std::ranges::any_of(others, [&](const IndexPath& p) { return std::ranges::equal(p, path); });
}

std::vector<IndexPath> Selection::selected_paths() const {
    std::vector<IndexPath> paths;
    if (primary) paths.push_back(*primary);
    paths.insert(paths.end(), others.begin(), others.end());
    return paths;
}

void Selection::click_select(std::span<const std::size_t> path) {
    if (!same(primary, path) || !others.empty()) changed = true;
    primary = owned(path);
    others.clear();
    cursor.reset();
    anchor = owned(path);
}

void Selection::click_toggle(std::span<const std::size_t> path) {
    changed = true;
    // The cursor stays on the toggled row even when the toggle deselects it.
    cursor = owned(path);
    if (same(primary, path)) {
        if (others.empty()) {
            primary.reset();
        } else {
            // The last added path takes over the lead: with primary {2} and others {0}, {1},
            // toggling {2} leaves {1} leading and {0} in the list.
            primary = std::move(others.back());
            others.pop_back();
        }
    } else if (auto it = std::ranges::find_if(
                   others, [&](const IndexPath& p) { return std::ranges::equal(p, path); });
               it != others.end()) {
        others.erase(it);
    } else {
        if (primary) others.push_back(std::move(*primary));
        primary = owned(path);
    }
    anchor = owned(path);
}

void Selection::select(std::span<const std::size_t> path) {
    if (!same(primary, path) || !others.empty()) changed = true;
    others.clear();
    cursor.reset();
    anchor = owned(path);
    primary = owned(path);
    reveal = true;
}

void Selection::select_all(std::span<const IndexPath> paths) {
    std::optional<IndexPath> first;
    std::vector<IndexPath> rest;
    if (!paths.empty()) {
        first = paths.front();
        rest.assign(paths.begin() + 1, paths.end());
    }
    // Order counts: the same paths with another one first are a change.
    if (primary != first || others != rest) changed = true;
    primary = std::move(first);
    others = std::move(rest);
    cursor.reset();
    anchor = primary;
    reveal = true;
}

void Selection::move_cursor(std::span<const std::size_t> path) {
    cursor = owned(path);
    reveal = true;
}

void Selection::clear() {
    if (primary || !others.empty()) changed = true;
    primary.reset();
    others.clear();
    cursor.reset();
    anchor.reset();
    reveal = false;
}

void select_range(Selection& selection, std::span<const Row> rows, std::span<const std::size_t> target) {
    // This refers into `selection`, so its row is looked up before `primary` is overwritten.
    const std::optional<IndexPath>& start = selection.anchor ? selection.anchor : selection.primary;
    if (!start) {
        selection.click_select(target);
        return;
    }
    std::optional<std::size_t> t = row_of(rows, target);
    std::optional<std::size_t> a = row_of(rows, *start);
    if (!t || !a) {
        selection.click_select(target);
        return;
    }
    std::vector<IndexPath> range;
    // Both ends are included, in row order, and the target is left out because it becomes the
    // lead: anchor row 4 and target row 1 give others 2, 3, 4.
    for (std::size_t i = std::min(*a, *t); i <= std::max(*a, *t); ++i)
        if (i != *t) range.push_back(rows[i].path);
    if (!same(selection.primary, target) || selection.others != range) selection.changed = true;
    selection.cursor.reset();
    selection.primary = owned(target);
    selection.others = std::move(range);
}

} // namespace arborel
