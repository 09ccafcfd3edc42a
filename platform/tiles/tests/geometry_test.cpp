/*
 * Checks the arithmetic of tile placement, from dividing a length up to finding a drop target. The
 * first tests pass plain numbers to the splitting, wrapping and fitting functions, with named
 * table rows so that a failure tells which case broke. The later ones build a store with two tab
 * groups side by side, lay it out in a rectangle of 200 by 120 and read the rectangles back. Tab
 * and widget widths come from lambdas, so nothing has to be drawn or measured.
 */
#include "platform/tiles/geometry.h"
#include "platform/tiles/layout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tiles::Direction;
using tiles::InsertKind;
using tiles::Rect;
using tiles::TileId;
using tiles::Wrap;

TEST(Split, SharesDivideTheRoomLeftByGaps) {
    const std::vector<float> shares{1.0f, 3.0f};
    // The gap comes off first: 104 - 4 = 100, shared 1 to 3 as 25 and 75, and the second part
    // starts at 25 + 4 = 29.
    const auto parts = tiles::split({{0, 0}, {104, 50}}, Direction::Horizontal, shares, 4.0f);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0], (Rect{{0, 0}, {25, 50}}));
    EXPECT_EQ(parts[1], (Rect{{29, 0}, {104, 50}}));

    std::vector<float> resized{1.0f, 3.0f};
    // The first child is to take 50 of the pair's 100. The two shares keep their sum of 4, so each
    // becomes 2.
    tiles::resize_pair(resized, 0, 50.0f, 100.0f);
    EXPECT_EQ(resized, (std::vector<float>{2.0f, 2.0f}));
}

TEST(Split, GridFillsRowByRow) {
    // Three cells in a square need two columns and two rows; the unused fourth place is not
    // returned.
    const auto cells = tiles::grid_cells({{0, 0}, {100, 100}}, 3, 0.0f);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0], (Rect{{0, 0}, {50, 50}}));
    EXPECT_EQ(cells[1], (Rect{{50, 0}, {100, 50}}));
    EXPECT_EQ(cells[2], (Rect{{0, 50}, {50, 100}}));
}

TEST(WrapRows, Table) {
    using Rows = std::vector<Wrap::Row>;
    // Rows are half-open ranges of tab indices, so {2, 2} is a row that holds no tab.
    struct Case {
        std::string name;
        std::vector<float> widths;
        float trailing, available;
        int max_rows;
        Rows rows;
        std::size_t trailing_row;
    };
    // Spacing is 2 between tabs and before the trailing widget. Two tabs of 60 take 122 and fit
    // 130, while a third would need 184 and wraps. Two tabs of 50 take 102 and fit 110, but a
    // widget of 30 brings that to 134, so it gets a row of its own if one is free. At the row
    // limit the last row takes whatever is left and overflows.
    const std::vector<Case> cases{
        {"all fit", {30, 30, 30}, 10, 200, 3, {{0, 3}}, 0},
        {"wraps at the edge", {60, 60, 60}, 10, 130, 3, {{0, 2}, {2, 3}}, 1},
        {"never more rows than allowed", {60, 60, 60, 60, 60}, 10, 70, 3, {{0, 1}, {1, 2}, {2, 5}}, 2},
        {"one row overflows", {60, 60, 60}, 10, 70, 1, {{0, 3}}, 0},
        {"wider than the bar keeps a row", {300, 20}, 10, 100, 3, {{0, 1}, {1, 2}}, 1},
        {"trailing widget takes the next row", {50, 50}, 30, 110, 3, {{0, 2}, {2, 2}}, 1},
        {"trailing widget stays when no row is free", {50, 50}, 30, 110, 1, {{0, 2}}, 0},
        {"no tabs", {}, 30, 100, 3, {{0, 0}}, 0},
    };
    for (const Case& c : cases) {
        const Wrap w = tiles::wrap_rows(c.widths, c.trailing, c.available, c.max_rows, 2.0f);
        EXPECT_EQ(w.rows, c.rows) << c.name;
        EXPECT_EQ(w.trailing_row, c.trailing_row) << c.name;
    }
}

TEST(FitRow, Table) {
    using Widths = std::vector<float>;
    struct Case {
        std::string name;
        Widths steady, full;
        float room;
        Widths want;
    };
    // Spacing of 2 comes off the room first. 224 less two spaces is 220: the want of 60 is met and
    // the other 160 is halved to 80 each. 150 less one space is 148: a full width of 40 stays as
    // it is and leaves 108. When the steady widths alone do not fit, they are kept and the row
    // overflows.
    const std::vector<Case> cases{
        {"full widths fit", {50, 50}, {80, 60}, 200, {80, 60}},
        {"the smaller want is met, the larger cut", {50, 50, 50}, {60, 150, 150}, 224, {60, 80, 80}},
        {"cut alike", {50, 50}, {150, 130}, 162, {80, 80}},
        {"steady widths alone overflow", {60, 60}, {90, 90}, 100, {60, 60}},
        {"a full width below the steady one is kept", {60, 60}, {40, 200}, 150, {40, 108}},
        {"no tabs", {}, {}, 100, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(tiles::fit_row(c.steady, c.full, c.room, 2.0f), c.want) << c.name;
}

// A horizontal split of a group with tabs a and b and a group with c. With no gap each group is
// 100 wide.
struct LayoutFixture {
    tiles::Tiles<std::string> store;
    std::optional<TileId> root;
    TileId a, b, c, left, right;
    // Rows are 20 high, and gap and tab spacing are 0, so expected positions are plain sums of
    // widths.
    tiles::Metrics metrics{20.0f, 0.0f, 0.0f};

    LayoutFixture() {
        a = store.insert_pane("a");
        b = store.insert_pane("b");
        c = store.insert_pane("c");
        left = store.insert_tab_tile({a, b});
        right = store.insert_tab_tile({c});
        root = store.insert_horizontal_tile({left, right});
    }
    // Gives each tab the same steady and full width, so fitting has nothing to stretch or cut.
    tiles::Layout layout(float tab, int max_rows) const {
        return layout([=](TileId) { return tiles::TabWidth{tab, tab}; }, max_rows);
    }
    tiles::Layout layout(const std::function<tiles::TabWidth(TileId)>& tab, int max_rows) const {
        return tiles::compute_layout(store, root, {{0, 0}, {200, 120}}, metrics, tab, [](TileId) { return 10.0f; },
                                     max_rows);
    }
};

TEST(ComputeLayout, BarsWrapAndShowOnlyTheActiveTab) {
    LayoutFixture f;
    // 30 + 30 and the widget's 10 make 70, which fits one row of 100. Of the three panes, b is
    // behind a and gets no rectangle.
    const auto one = f.layout(30.0f, 3);
    ASSERT_EQ(one.bars.size(), 2u);
    EXPECT_EQ(one.bar(f.left)->rows, 1u);
    EXPECT_EQ(one.bar(f.left)->body, (Rect{{0, 20}, {100, 120}}));
    ASSERT_EQ(one.panes.size(), 2u);
    EXPECT_EQ(one.panes[0].first, f.a);
    EXPECT_EQ(one.splitters.size(), 1u);

    // 60 + 60 is over 100, so b moves to a second row and the body starts at 2 * 20 = 40.
    const auto wrapped = f.layout(60.0f, 3);
    EXPECT_EQ(wrapped.bar(f.left)->rows, 2u);
    EXPECT_EQ(wrapped.bar(f.left)->body.min.y, 40.0f);
    EXPECT_EQ(wrapped.bar(f.left)->tab_rects[1], (Rect{{0, 20}, {60, 40}}));
}

TEST(ComputeLayout, LongTitlesCutTabsButKeepTheRowsAndTheBody) {
    // Both groups are 100 wide. The left one's two tabs of steady width 40 fit one row; titles
    // growing to 60 and 200 would wrap the bar by their full widths, so they share the row instead,
    // and the body below stays where it was.
    LayoutFixture f;
    const auto steady = f.layout(40.0f, 3);
    const auto grown = f.layout(
        [&](TileId t) { return tiles::TabWidth{40.0f, t == f.a ? 60.0f : t == f.b ? 200.0f : 40.0f}; }, 3);
    // Points into `grown`, which has to stay alive while the bar is read.
    const tiles::Layout::Bar& bar = *grown.bar(f.left);
    EXPECT_EQ(bar.rows, 1u);
    EXPECT_EQ(bar.body, steady.bar(f.left)->body);
    // The trailing widget (10) leaves 90: 40 each and the 10 over shared, as even the smaller want
    // (20) is more than half of it.
    EXPECT_EQ(bar.tab_rects[0], (Rect{{0, 0}, {45, 20}}));
    EXPECT_EQ(bar.tab_rects[1], (Rect{{45, 0}, {90, 20}}));
    EXPECT_EQ(bar.trailing.min.x, 90.0f);
}

TEST(ComputeLayout, NoPartOfABarLeavesItsGroup) {
    // The left group, 100 wide, shown 30 high above a 90 high one: tabs of 60 wrap to two rows
    // (40 high), and one of 130 is wider than its group. What would reach past the group is cut at
    // its edge, where it would cover the split handle below or the group beside it.
    LayoutFixture f;
    const TileId below = f.store.insert_tab_tile({f.store.insert_pane("d")});
    // The right side of an assignment is evaluated first, so the new split is in the store before
    // the root's child list is reached.
    std::get<tiles::Linear>(*f.store.container(*f.root)).children[0] = f.store.insert_vertical_tile({f.left, below});
    // The root no longer lists the left group, so its parent is now the new vertical split.
    auto& column = std::get<tiles::Linear>(*f.store.container(f.store.parent_of(f.left).value()));
    // Shares of the full height of 120: 30 for the left group, 90 for the one below.
    column.shares = {0.25f, 0.75f};
    for (float tab : {60.0f, 130.0f}) {
        const auto layout = f.layout(tab, 3);
        const tiles::Layout::Bar& bar = *layout.bar(f.left);
        const Rect group = layout.rects.at(f.left);
        ASSERT_EQ(group, (Rect{{0, 0}, {100, 30}})) << tab;
        auto inside = [&](const Rect& r) {
            return r.min.x >= group.min.x && r.max.x <= group.max.x && r.min.y >= group.min.y && r.max.y <= group.max.y;
        };
        for (const Rect& r : bar.tab_rects) EXPECT_TRUE(inside(r)) << tab;
        EXPECT_TRUE(inside(bar.trailing)) << tab;
        // The tabs keep their places where they show: the second row starts one row down.
        EXPECT_EQ(bar.tab_rects[1].min, (tiles::Vec2{0, 20})) << tab;
        // The second row would run from 20 to 40; the group ends at 30.
        EXPECT_EQ(bar.tab_rects[1].max.y, 30.0f) << tab;
    }
}

TEST(ResolveDrop, BarBodyCentreAndEdges) {
    LayoutFixture f;
    // Tabs lie at 0 to 30 and 30 to 60 in the left bar; the right body spans 100 to 200 across and
    // 20 to 120 down.
    const auto layout = f.layout(30.0f, 3);
    struct Case {
        tiles::Vec2 at;
        std::optional<tiles::InsertionPoint> want;
    };
    // At x 50 the pointer is past the centre of the second tab (45), so the place is 2, counted
    // with the dragged tab still in the group. At x 105 it is 5 of 100 into the right body,
    // nearest the left edge.
    const std::vector<Case> cases{
        {{5, 10}, tiles::InsertionPoint{f.left, InsertKind::Tabs, 0}},    // before the first tab
        {{50, 10}, tiles::InsertionPoint{f.left, InsertKind::Tabs, 2}},   // after the last tab
        {{150, 70}, tiles::InsertionPoint{f.right, InsertKind::Tabs, 1}}, // body centre
        {{105, 70}, tiles::InsertionPoint{f.right, InsertKind::Horizontal, 0}},
        {{195, 70}, tiles::InsertionPoint{f.right, InsertKind::Horizontal, 1}},
        {{150, 25}, tiles::InsertionPoint{f.right, InsertKind::Vertical, 0}},
        {{150, 118}, tiles::InsertionPoint{f.right, InsertKind::Vertical, 1}},
        {{500, 500}, std::nullopt},
    };
    for (const Case& c : cases) {
        // The dragged tile is a pane, so neither group lies inside it and both stay targets.
        const auto drop = tiles::resolve_drop(f.store, layout, f.b, c.at);
        ASSERT_EQ(drop.has_value(), c.want.has_value()) << c.at.x << "," << c.at.y;
        if (drop) {
            EXPECT_EQ(drop->at, *c.want) << c.at.x << "," << c.at.y;
        }
    }
    // A group dragged over itself has no target.
    EXPECT_FALSE(tiles::resolve_drop(f.store, layout, f.left, {50, 70}).has_value());
}

} // namespace
