/*
 * Checks that a Selection keeps its primary row, the other selected rows, the anchor of a range
 * and the keyboard cursor in step while rows are clicked, toggled, ranged over and cleared. The
 * operations work on index paths alone, except select_range, which needs the visible rows to know
 * what lies between two of them. The changed flag stays set until the tests reset it by hand, so
 * they do that before a step that must leave it unset.
 */
#include "panels/arborel/selection.h"

#include <gtest/gtest.h>

namespace {

using arborel::IndexPath;
using arborel::Row;
using arborel::Selection;

// A range depends on the paths and their order, so the other fields are the same in all rows.
std::vector<Row> rows_of(std::initializer_list<IndexPath> paths) {
    std::vector<Row> rows;
    for (const IndexPath& p : paths)
        rows.push_back(Row{p, "", 0, true, true});
    return rows;
}

TEST(Selection, ClickSelectSetsChangedOnlyWhenTheSetChanges) {
    Selection s;
    s.click_select(IndexPath{1});
    EXPECT_TRUE(s.changed);
    s.changed = false;
    s.click_select(IndexPath{1});
    EXPECT_FALSE(s.changed) << "a plain click on the sole selected row";
    EXPECT_EQ(s.anchor, IndexPath{1});
    EXPECT_FALSE(s.reveal);
}

TEST(Selection, ToggleTable) {
    struct Case {
        const char* name;
        std::optional<IndexPath> primary;
        std::vector<IndexPath> others;
        IndexPath toggled;
        std::optional<IndexPath> primary_after;
        std::vector<IndexPath> others_after;
    };
    // Others are kept in the order they were added, which decides who follows primary. Taking {2}
    // out of {2} with others {0}, {5} promotes {5}, the last one. Adding {4} sends the old primary
    // {2} to the end of others.
    const Case cases[] = {
        {"the only selected row leaves nothing", IndexPath{2}, {}, {2}, std::nullopt, {}},
        {"primary gives way to the last added", IndexPath{2}, {{0}, {5}}, {2}, IndexPath{5}, {{0}}},
        {"an other is taken out in place", IndexPath{2}, {{0}, {5}, {7}}, {5}, IndexPath{2}, {{0}, {7}}},
        {"a new row becomes primary", IndexPath{2}, {{0}}, {4}, IndexPath{4}, {{0}, {2}}},
        {"onto nothing", std::nullopt, {}, {3}, IndexPath{3}, {}},
    };
    for (const Case& c : cases) {
        Selection s;
        s.primary = c.primary;
        s.others = c.others;
        s.click_toggle(c.toggled);
        EXPECT_EQ(s.primary, c.primary_after) << c.name;
        EXPECT_EQ(s.others, c.others_after) << c.name;
        EXPECT_TRUE(s.changed) << c.name;
        // Cursor and anchor go to the toggled row even when the toggle took it out of the
        // selection.
        EXPECT_EQ(s.cursor, c.toggled) << c.name;
        EXPECT_EQ(s.anchor, c.toggled) << c.name;
    }
}

TEST(Selection, SelectAllClearAndCursor) {
    Selection s;
    s.select_all(std::vector<IndexPath>{});
    EXPECT_FALSE(s.changed) << "nothing was selected";
    s.select_all(std::vector<IndexPath>{{0}, {1}, {1, 0}});
    EXPECT_TRUE(s.changed);
    // The first path in the list becomes both primary and anchor; the rest keep their order in
    // others.
    EXPECT_EQ(s.primary, IndexPath{0});
    EXPECT_EQ(s.others, (std::vector<IndexPath>{{1}, {1, 0}}));
    EXPECT_EQ(s.anchor, IndexPath{0});
    EXPECT_TRUE(s.reveal);
    s.changed = false;
    s.select_all(std::vector<IndexPath>{{0}, {1}, {1, 0}});
    EXPECT_FALSE(s.changed);

    s.move_cursor(IndexPath{4});
    EXPECT_FALSE(s.changed) << "the cursor is not the selection";
    EXPECT_EQ(s.cursor, IndexPath{4});
    // An empty list works as a clear: primary, anchor and cursor all go, and the change is
    // reported because something was selected.
    s.select_all(std::vector<IndexPath>{});
    EXPECT_TRUE(s.changed);
    EXPECT_FALSE(s.primary);
    EXPECT_FALSE(s.anchor);
    EXPECT_FALSE(s.cursor);

    s.changed = false;
    // Set by hand to show that clear resets it even when there is nothing to deselect.
    s.reveal = true;
    s.clear();
    EXPECT_FALSE(s.changed) << "clearing nothing";
    EXPECT_FALSE(s.reveal);
}

TEST(Selection, RangeTable) {
    const std::vector<Row> rows = rows_of({{0}, {1}, {1, 0}, {1, 1}, {2}});
    struct Case {
        const char* name;
        std::optional<IndexPath> anchor, primary;
        IndexPath target;
        IndexPath primary_after;
        std::vector<IndexPath> others_after;
        std::optional<IndexPath> anchor_after;
    };
    // The target becomes primary and the rest of the range goes to others in display order: from
    // {0} to {1, 1} that is positions 0 to 3, leaving {0}, {1} and {1, 0}. The anchor stays, so
    // the next range starts from the same row. A range begun from primary leaves the anchor unset,
    // while the fallback to a plain click sets it to the target.
    const Case cases[] = {
        {"down from the anchor",
         IndexPath{0},
         IndexPath{0},
         {1, 1},
         {1, 1},
         {{0}, {1}, {1, 0}},
         IndexPath{0}},
        {"up from the anchor", IndexPath{2}, IndexPath{2}, {1}, {1}, {{1, 0}, {1, 1}, {2}}, IndexPath{2}},
        {"on the anchor's own row", IndexPath{1}, IndexPath{2}, {1}, {1}, {}, IndexPath{1}},
        {"from primary without an anchor", std::nullopt, IndexPath{0}, {1}, {1}, {{0}}, std::nullopt},
        {"nothing to start from: a plain click", std::nullopt, std::nullopt, {1}, {1}, {}, IndexPath{1}},
        {"anchor collapsed out of view: a plain click",
         IndexPath{0, 3},
         IndexPath{0, 3},
         {2},
         {2},
         {},
         IndexPath{2}},
    };
    for (const Case& c : cases) {
        Selection s;
        s.anchor = c.anchor;
        s.primary = c.primary;
        // A path outside the rows, there only to show that select_range clears the cursor.
        s.cursor = IndexPath{9};
        arborel::select_range(s, rows, c.target);
        EXPECT_EQ(s.primary, c.primary_after) << c.name;
        EXPECT_EQ(s.others, c.others_after) << c.name;
        EXPECT_EQ(s.anchor, c.anchor_after) << c.name;
        EXPECT_FALSE(s.cursor) << c.name;
    }
    // Extending twice to the same place reports no change the second time.
    Selection s;
    // The first call makes {1} primary, but the anchor remains {0}, so the second call arrives at
    // the same set of rows.
    s.anchor = s.primary = IndexPath{0};
    arborel::select_range(s, rows, IndexPath{1});
    s.changed = false;
    arborel::select_range(s, rows, IndexPath{1});
    EXPECT_FALSE(s.changed);
}

} // namespace
