/*
 * Turns a tile tree into rectangles for one frame, and a pointer position back into a place in
 * that tree. A recursive builder starts at the root and gives each tile it reaches a rectangle; a
 * tab group stacks its wrapped rows of tabs above a body that goes to its active child alone.
 * Splits and grids divide their rectangle among their children, and a split also records a handle
 * between neighbours. A group's bar is appended before the builder enters its body, so outer bars
 * come ahead of inner ones. Drop resolution reads a finished layout beside the store, so both must
 * describe the same tree.
 */
#include "platform/tiles/layout.h"

#include <algorithm>
#include <cmath>

namespace tiles {

// The pointer leads into `bars`, so it holds only while this layout lives and that vector is
// unchanged. Null for a tile that is no tab group, and for a group that was not laid out, such as
// one on a hidden tab.
const Layout::Bar* Layout::bar(TileId group) const {
    for (const Bar& b : bars)
        if (b.group == group) return &b;
    return nullptr;
}

namespace {

// The part of `r` inside `bounds`, empty (no width or no height) when none is. The rows of a bar
// that wrapped in a group shorter than them, and a tab wider than its group, are cut at the group's
// edge: laid over the neighbour, they would take the pointer from its split handle and its tabs.
Rect within(Rect r, Rect bounds) {
    // Min is clamped first and max is then kept from falling below it, so a rectangle wholly
    // outside ends with no size at the edge instead of inverted. In a group ending at y 30, a tab
    // from 20 to 40 becomes 20 to 30, and one from 40 to 60 becomes 30 to 30.
    r.min.x = std::min(std::max(r.min.x, bounds.min.x), bounds.max.x);
    r.min.y = std::min(std::max(r.min.y, bounds.min.y), bounds.max.y);
    r.max.x = std::min(std::max(r.max.x, r.min.x), bounds.max.x);
    r.max.y = std::min(std::max(r.max.y, r.min.y), bounds.max.y);
    return r;
}

// Keeps references to its inputs, so it must not outlive the call that supplied them.
struct Builder {
    const Store& store;
    const Metrics& metrics;
    const std::function<TabWidth(TileId)>& tab_width;
    const std::function<float(TileId)>& trailing_width;
    int max_rows;
    Layout out;
    int depth = 0;

    void tile(TileId id, Rect rect) {
        // A well-formed tree is shallow; the bound only stops a malformed one from recursing forever.
        if (!store.contains(id) || depth > 64 || out.rects.contains(id)) return;
        // Recorded before going down, so the check above also stops a tile that is listed twice or
        // inside itself: it keeps the rectangle of its first visit.
        out.rects.emplace(id, rect);
        const Container* c = store.container(id);
        if (!c) {
            out.panes.emplace_back(id, rect);
            return;
        }
        ++depth;
        if (const auto* tabs = std::get_if<Tabs>(c)) {
            tab_group(id, *tabs, rect);
        } else if (const auto* linear = std::get_if<Linear>(c)) {
            split_container(id, *linear, rect);
        } else {
            // Empty grid cells are already left out of `kids`, so the children after them move up.
            const auto kids = children_of(*c);
            const auto cells = grid_cells(rect, kids.size(), metrics.gap);
            for (std::size_t i = 0; i < kids.size(); ++i) tile(kids[i], cells[i]);
        }
        --depth;
    }

    void tab_group(TileId id, const Tabs& tabs, Rect rect) {
        Layout::Bar bar;
        bar.group = id;
        // Both lists run parallel to `bar.tabs`. Ids that have gone are skipped, so the row ranges
        // below index the bar's tabs, not the group's children.
        std::vector<float> steady, full;
        for (TileId child : tabs.children)
            if (store.contains(child)) {
                bar.tabs.push_back(child);
                const TabWidth w = tab_width(child);
                steady.push_back(w.steady);
                full.push_back(w.full);
            }
        const float trailing = trailing_width(id);
        // Breaking rows by the steady widths keeps the bar's height, and with it the body, in
        // place while a title changes.
        const Wrap wrap = wrap_rows(steady, trailing, rect.width(), max_rows, metrics.tab_spacing);
        bar.rows = wrap.rows.size();
        const float bar_height = metrics.row_height * static_cast<float>(bar.rows);
        // In a group shorter than its bar the bar stops at the group's lower edge and the body has
        // no height: two rows of 20 in a group 30 high give a bar of 30.
        bar.bar = {rect.min, {rect.max.x, std::min(rect.max.y, rect.min.y + bar_height)}};
        bar.body = {{rect.min.x, bar.bar.max.y}, rect.max};
        float x = rect.min.x;
        for (std::size_t row = 0; row < wrap.rows.size(); ++row) {
            x = rect.min.x;
            const float top = rect.min.y + metrics.row_height * static_cast<float>(row);
            const auto [begin, end] = wrap.rows[row];
            float room = rect.width();
            // Tabs that share the row with the trailing widget give up its width and the space
            // before it: 100 wide with a widget of 10 and no spacing leaves 90.
            if (row == wrap.trailing_row && end > begin) room -= metrics.tab_spacing + trailing;
            const std::span<const float> row_steady(steady), row_full(full);
            const std::vector<float> widths = fit_row(row_steady.subspan(begin, end - begin),
                                                      row_full.subspan(begin, end - begin), room, metrics.tab_spacing);
            for (std::size_t i = begin; i < end; ++i) {
                if (i > wrap.rows[row].begin) x += metrics.tab_spacing;
                const float width = widths[i - begin];
                bar.tab_rects.push_back(within({{x, top}, {x + width, top + metrics.row_height}}, rect));
                bar.tab_rows.push_back(row);
                x += width;
            }
            if (row == wrap.trailing_row) {
                if (wrap.rows[row].end > wrap.rows[row].begin) x += metrics.tab_spacing;
                // The widget's place runs to the group's right edge, not just its own width. If
                // the tabs overran the row, max keeps the rectangle from inverting and the cut
                // leaves it empty.
                bar.trailing = within({{x, top}, {std::max(x, rect.max.x), top + metrics.row_height}}, rect);
            }
        }
        out.bars.push_back(bar);
        // Without an active tab, or with one that has gone, the body stays empty.
        if (tabs.active && store.contains(*tabs.active)) tile(*tabs.active, bar.body);
    }

    void split_container(TileId id, const Linear& linear, Rect rect) {
        std::vector<TileId> kids;
        // A gone child is skipped together with its share, so the others divide its room. A child
        // without a share counts as 1.
        std::vector<float> shares;
        for (std::size_t i = 0; i < linear.children.size(); ++i)
            if (store.contains(linear.children[i])) {
                kids.push_back(linear.children[i]);
                shares.push_back(i < linear.shares.size() ? linear.shares[i] : 1.0f);
            }
        const auto parts = split(rect, linear.direction, shares, metrics.gap);
        const bool horizontal = linear.direction == Direction::Horizontal;
        // Comparing `i + 1` also holds for an empty list, where `size() - 1` would wrap around.
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            Layout::Splitter s;
            s.container = id;
            // Index into the container's own children, which may list ids that have gone.
            s.index = static_cast<std::size_t>(
                std::find(linear.children.begin(), linear.children.end(), kids[i]) - linear.children.begin());
            s.direction = linear.direction;
            s.handle = horizontal ? Rect{{parts[i].max.x, rect.min.y}, {parts[i + 1].min.x, rect.max.y}}
                                  : Rect{{rect.min.x, parts[i].max.y}, {rect.max.x, parts[i + 1].min.y}};
            // Sizes run along the split and leave out the gap. With 104 of width, a gap of 4 and
            // shares 1 and 3, the parts are 25 and 75, so the first size is 25 and the pair's is
            // 100.
            s.first_size = horizontal ? parts[i].width() : parts[i].height();
            s.pair_size = s.first_size + (horizontal ? parts[i + 1].width() : parts[i + 1].height());
            out.splitters.push_back(s);
        }
        for (std::size_t i = 0; i < kids.size(); ++i) tile(kids[i], parts[i]);
    }
};

// Index 0 is the left or top half, any other index the right or bottom one.
Rect half(Rect r, InsertKind kind, std::size_t index) {
    const float mx = (r.min.x + r.max.x) * 0.5f, my = (r.min.y + r.max.y) * 0.5f;
    if (kind == InsertKind::Horizontal) return index == 0 ? Rect{r.min, {mx, r.max.y}} : Rect{{mx, r.min.y}, r.max};
    return index == 0 ? Rect{r.min, {r.max.x, my}} : Rect{{r.min.x, my}, r.max};
}

} // namespace

Layout compute_layout(const Store& store, std::optional<TileId> root, Rect rect, const Metrics& metrics,
                      const std::function<TabWidth(TileId)>& tab_width,
                      const std::function<float(TileId)>& trailing_width, int max_rows) {
    Builder b{store, metrics, tab_width, trailing_width, max_rows, {}};
    if (root) b.tile(*root, rect);
    // A member of a local is not moved on return by itself; without the move the whole layout
    // would be copied.
    return std::move(b.out);
}

std::optional<Drop> resolve_drop(const Store& store, const Layout& layout, TileId dragged, Vec2 pointer) {
    // Bars are tried before bodies. A group that is the dragged tile or lies inside it is passed
    // over, as a tile cannot go into itself.
    for (const Layout::Bar& bar : layout.bars) {
        if (!bar.bar.contains(pointer) || is_within(store, bar.group, dragged)) continue;
        // Among the tabs of the row under the pointer: before the first whose centre lies right of it.
        const auto row = static_cast<std::size_t>(
            std::clamp((pointer.y - bar.bar.min.y) / std::max(1.0f, bar.bar.height() / bar.rows), 0.0f,
                       static_cast<float>(bar.rows - 1)));
        std::optional<std::size_t> index;
        float x = bar.bar.min.x;
        for (std::size_t i = 0; i < bar.tabs.size(); ++i) {
            if (bar.tab_rows[i] != row) continue;
            const Rect& t = bar.tab_rects[i];
            if (pointer.x < (t.min.x + t.max.x) * 0.5f) {
                index = i;
                x = t.min.x;
                break;
            }
            // Past the last tab of a wrapped row this is the index of the next row's first tab,
            // while the mark stays at the end of the row under the pointer.
            index = i + 1;
            x = t.max.x;
        }
        const float top = bar.bar.min.y + static_cast<float>(row) * bar.bar.height() / bar.rows;
        const Rect preview{{x - 2.0f, top}, {x + 2.0f, top + bar.bar.height() / bar.rows}};
        if (!index) {
            // A row with no tabs (the trailing widget's own row): after the last tab.
            index = bar.tabs.size();
        }
        // Positions count in the group's own children, which may list ids that have gone.
        std::size_t position = *index;
        if (const Tabs* tabs = store.tabs(bar.group)) {
            // Past the last tab means the end of the child list. The dragged tile still counts if
            // it is in this group; `move_tile` allows for its removal.
            position = tabs->children.size();
            if (*index < bar.tabs.size())
                position = static_cast<std::size_t>(
                    std::find(tabs->children.begin(), tabs->children.end(), bar.tabs[*index]) -
                    tabs->children.begin());
        }
        return Drop{{bar.group, InsertKind::Tabs, position}, preview};
    }
    for (const Layout::Bar& bar : layout.bars) {
        const Rect& body = bar.body;
        if (!body.contains(pointer) || is_within(store, bar.group, dragged)) continue;
        // A deeper bar inside this body takes precedence: bars are in tree order, so look further on.
        bool deeper = false;
        // The shown tab can be a split that holds further groups, so several bodies may contain
        // the pointer. Groups within the dragged tile do not count as deeper, which leaves the
        // group around them as the target.
        for (const Layout::Bar& other : layout.bars)
            if (&other != &bar && other.body.contains(pointer) && body.contains(other.body.min) &&
                other.body.width() * other.body.height() < body.width() * body.height() &&
                !is_within(store, other.group, dragged))
                deeper = true;
        if (deeper) continue;
        // Position as a fraction of the body, with the divisor held at 1 or more for an empty
        // body.
        const float u = (pointer.x - body.min.x) / std::max(1.0f, body.width());
        const float v = (pointer.y - body.min.y) / std::max(1.0f, body.height());
        if (u > 0.25f && u < 0.75f && v > 0.25f && v < 0.75f) {
            const std::size_t end = store.tabs(bar.group) ? store.tabs(bar.group)->children.size() : 0;
            return Drop{{bar.group, InsertKind::Tabs, end}, body};
        }
        const float left = u, right = 1.0f - u, top = v, bottom = 1.0f - v;
        // The result is a copy of one of the four, so comparing for equality is exact. Distances
        // are fractions, not pixels: in a body of 400 by 100, a point 40 from the left (0.1) and
        // 15 from the top (0.15) goes left. Ties go to right, then top, then bottom.
        const float nearest = std::min({left, right, top, bottom});
        InsertionPoint at{bar.group, InsertKind::Horizontal, 0};
        if (nearest == right) at = {bar.group, InsertKind::Horizontal, 1};
        else if (nearest == top) at = {bar.group, InsertKind::Vertical, 0};
        else if (nearest == bottom) at = {bar.group, InsertKind::Vertical, 1};
        // The preview covers the half the dropped tile will take, bar included.
        const Rect whole{bar.bar.min, body.max};
        return Drop{at, half(whole, at.kind, at.index)};
    }
    return std::nullopt;
}

} // namespace tiles
