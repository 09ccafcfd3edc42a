/*
 * Checks the operations that restructure a tile tree: tidying, activating a branch and moving
 * tiles. Each test builds a small tree of string panes, applies an operation and compares child
 * lists, shares or active tabs. A move leaves emptied containers and bare panes behind, so most
 * move tests tidy before they look at the result. Tidying can replace the root, which is why the
 * fixture holds it beside the store and the tests read it again afterwards.
 */
#include "platform/tiles/tiles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tiles::Direction;
using tiles::InsertKind;
using tiles::Linear;
using tiles::TileId;

struct Fixture {
    tiles::Tiles<std::string> store;
    std::optional<TileId> root;

    TileId pane(const char* name) { return store.insert_pane(name); }
    // The children must all be panes, as the result of the pane lookup is dereferenced unchecked.
    std::vector<std::string> names(TileId group) const {
        std::vector<std::string> out;
        for (TileId id : tiles::children_of(*store.container(group))) out.push_back(*store.pane(id));
        return out;
    }
    // Needs a tab group whose active tab is set and is a pane.
    std::string active_name(TileId group) const { return *store.pane(*store.tabs(group)->active); }
    const Linear& linear(TileId id) const { return std::get<Linear>(*store.container(id)); }
    // Runs with the default options, so the expectations below depend on those defaults.
    void tidy() { tiles::simplify(store, root, {}); }
};

TEST(TreeTidy, LonePanesGetTabGroupsAndSingleChildSplitsCollapse) {
    Fixture f;
    const TileId a = f.pane("a"), b = f.pane("b");
    // This split first wraps b in a tab group and is then replaced by that group, so the root
    // finds only a left to wrap.
    const TileId inner = f.store.insert_vertical_tile({b});
    f.root = f.store.insert_horizontal_tile({a, inner});
    f.tidy();

    const Linear& root = f.linear(*f.root);
    ASSERT_EQ(root.children.size(), 2u);
    // Both panes now sit in tab groups of their own; the one-child vertical split is gone.
    for (TileId child : root.children) ASSERT_NE(f.store.tabs(child), nullptr);
    EXPECT_EQ(f.names(root.children[0]), std::vector<std::string>{"a"});
    EXPECT_EQ(f.names(root.children[1]), std::vector<std::string>{"b"});
    EXPECT_FALSE(f.store.contains(inner));
}

TEST(TreeTidy, RootPaneIsWrappedAndEmptyGroupsVanish) {
    Fixture f;
    const TileId a = f.pane("a");
    f.root = a;
    // A pane as root has no container to wrap it, so the wrapping happens after the walk and the
    // root id changes.
    f.tidy();
    ASSERT_NE(f.store.tabs(*f.root), nullptr);
    EXPECT_EQ(f.names(*f.root), std::vector<std::string>{"a"});

    f.store.remove(a); // as a close does: the group still lists the gone id
    // The group drops the gone id, is then empty and goes itself, which clears the root.
    f.tidy();
    EXPECT_FALSE(f.root.has_value());
    EXPECT_TRUE(f.store.empty());
}

TEST(TreeTidy, NestedSameDirectionSplitsMergeKeepingProportions) {
    Fixture f;
    const TileId a = f.store.insert_tab_tile({f.pane("a")});
    const TileId b = f.store.insert_tab_tile({f.pane("b")});
    const TileId c = f.store.insert_tab_tile({f.pane("c")});
    const TileId inner = f.store.insert_horizontal_tile({b, c});
    std::get<Linear>(*f.store.container(inner)).shares = {1.0f, 3.0f};
    f.root = f.store.insert_horizontal_tile({a, inner});
    std::get<Linear>(*f.store.container(*f.root)).shares = {2.0f, 2.0f};
    f.tidy();

    const Linear& root = f.linear(*f.root);
    EXPECT_EQ(root.children, (std::vector<TileId>{a, b, c}));
    // The inner split held a share of 2 and divided it 1 to 3: 2 * 1/4 = 0.5 and 2 * 3/4 = 1.5.
    // The total stays 4, so no tile changes size.
    EXPECT_EQ(root.shares, (std::vector<float>{2.0f, 0.5f, 1.5f}));
}

TEST(TreeTidy, SingleChildGroupInsideGroupCollapsesAndClosedActiveTabPassesOn) {
    Fixture f;
    const TileId x = f.pane("x");
    const TileId inner = f.store.insert_tab_tile({x});
    const TileId a = f.pane("a"), b = f.pane("b"), c = f.pane("c");
    f.root = f.store.insert_tab_tile({a, inner, b, c});
    f.store.tabs(*f.root)->active = b;
    f.tidy();
    // The inner group collapses into its pane, which already lies in a group.
    EXPECT_EQ(f.names(*f.root), (std::vector<std::string>{"a", "x", "b", "c"}));

    f.store.remove(b);
    // The tabs were a, x, b, c. With b gone from place 2, c stands there and is shown.
    f.tidy();
    EXPECT_EQ(f.active_name(*f.root), "c"); // the tab that took its place
    f.store.remove(c);
    // Place 2 is now past the end of a, x, so the last tab is taken.
    f.tidy();
    EXPECT_EQ(f.active_name(*f.root), "x"); // the last tab went: the one before it
}

TEST(TreeTidy, UnreachableTilesAreDropped) {
    Fixture f;
    const TileId a = f.pane("a");
    f.root = f.store.insert_tab_tile({a});
    const TileId stray = f.pane("stray");
    // No container lists the stray pane, so the walk from the root never meets it.
    f.tidy();
    EXPECT_FALSE(f.store.contains(stray));
    EXPECT_TRUE(f.store.contains(a));
}

TEST(TreeTidy, AContainerListedInsideItselfIsCutLoose) {
    Fixture f;
    const TileId a = f.pane("a"), b = f.pane("b");
    const TileId group = f.store.insert_tab_tile({a, b});
    const TileId split = f.store.insert_vertical_tile({group});
    f.store.add_child(group, split); // a cycle: group -> split -> group
    f.root = group;
    // Inside the split the group is met again while still being tidied, so the split lets go of it
    // without removing it. The split is then empty and goes.
    f.tidy();
    EXPECT_EQ(f.root, group);
    EXPECT_EQ(f.names(group), (std::vector<std::string>{"a", "b"}));
    // The group and its two panes.
    EXPECT_EQ(tiles::tree_order(f.store, f.root).size(), 3u);
}

TEST(TreeActivate, EveryGroupOnThePathShowsTheBranch) {
    Fixture f;
    const TileId a = f.pane("a"), b = f.pane("b"), c = f.pane("c");
    const TileId inner = f.store.insert_tab_tile({b, c});
    const TileId other = f.store.insert_tab_tile({f.pane("d")});
    const TileId split = f.store.insert_vertical_tile({inner, other});
    f.root = f.store.insert_tab_tile({a, split});

    // The path is root, split, inner, c. The root and the inner group each get the next step as
    // active tab; the split has none to set.
    EXPECT_TRUE(tiles::make_active(f.store, f.root, [&](TileId t) { return t == c; }));
    EXPECT_EQ(f.store.tabs(*f.root)->active, split);
    EXPECT_EQ(f.store.tabs(inner)->active, c);
    EXPECT_FALSE(tiles::make_active(f.store, f.root, [](TileId) { return false; }));
}

// Starts from a horizontal split of {a, b} and {c}, with a and c as the shown tabs.
struct MoveFixture : Fixture {
    TileId left, right;
    TileId a, b, c;
    MoveFixture() {
        a = pane("a");
        b = pane("b");
        c = pane("c");
        left = store.insert_tab_tile({a, b});
        right = store.insert_tab_tile({c});
        root = store.insert_horizontal_tile({left, right});
    }
};

TEST(TreeMove, TabToAnotherGroupBecomesItsShownTab) {
    MoveFixture f;
    // Taking a out leaves b as the left group's active tab, and b keeps that group since a lone
    // pane under a split needs one.
    ASSERT_TRUE(tiles::move_tile(f.store, f.root, f.a, {f.right, InsertKind::Tabs, 0}));
    f.tidy();
    EXPECT_EQ(f.names(f.right), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(f.active_name(f.right), "a");
    EXPECT_EQ(f.names(f.left), std::vector<std::string>{"b"});
    EXPECT_EQ(f.active_name(f.left), "b");
}

TEST(TreeMove, ReorderWithinAGroupCountsTheOldPlace) {
    MoveFixture f;
    const TileId d = f.pane("d");
    f.store.add_child(f.left, d); // a b d
    // Place 2 is counted with a still at 0. Once a is out it becomes 1, between b and d.
    ASSERT_TRUE(tiles::move_tile(f.store, f.root, f.a, {f.left, InsertKind::Tabs, 2}));
    EXPECT_EQ(f.names(f.left), (std::vector<std::string>{"b", "a", "d"}));
}

TEST(TreeMove, TabToAnEdgeMakesASplit) {
    MoveFixture f;
    // The target is a tab group, so a new vertical split takes its place in the root and holds the
    // group and then b.
    ASSERT_TRUE(tiles::move_tile(f.store, f.root, f.b, {f.right, InsertKind::Vertical, 1}));
    f.tidy();
    const Linear& root = f.linear(*f.root);
    ASSERT_EQ(root.children.size(), 2u);
    const Linear& column = f.linear(root.children[1]);
    EXPECT_EQ(column.direction, Direction::Vertical);
    ASSERT_EQ(column.children.size(), 2u);
    EXPECT_EQ(column.children[0], f.right);
    EXPECT_EQ(f.names(column.children[1]), std::vector<std::string>{"b"});
}

TEST(TreeMove, SameDirectionEdgeJoinsTheEnclosingSplit) {
    MoveFixture f;
    // The move itself nests a second horizontal split; tidying merges it into the root, hence
    // three children.
    ASSERT_TRUE(tiles::move_tile(f.store, f.root, f.b, {f.right, InsertKind::Horizontal, 1}));
    f.tidy();
    const Linear& root = f.linear(*f.root);
    ASSERT_EQ(root.children.size(), 3u);
    EXPECT_EQ(f.names(root.children[2]), std::vector<std::string>{"b"});
}

TEST(TreeMove, ImpossibleMovesChangeNothing) {
    MoveFixture f;
    // The root has no place to be taken from, and in the next case the target lies inside the
    // moved tile. Both are refused before anything is detached.
    EXPECT_FALSE(tiles::move_tile(f.store, f.root, *f.root, {f.left, InsertKind::Tabs, 0}));
    EXPECT_FALSE(tiles::move_tile(f.store, f.root, f.left, {f.a, InsertKind::Tabs, 0}));
    EXPECT_EQ(f.names(f.left), (std::vector<std::string>{"a", "b"}));
}

TEST(TreeMove, WholeGroupMovesIntoAnotherGroup) {
    MoveFixture f;
    // The root split keeps one child and is replaced by it. The moved group has two tabs, so it
    // stays a group of its own inside the other.
    ASSERT_TRUE(tiles::move_tile(f.store, f.root, f.left, {f.right, InsertKind::Tabs, 1}));
    f.tidy();
    // The right group is all that is left: its tabs are c and the moved group.
    EXPECT_EQ(f.root, f.right);
    EXPECT_EQ(tiles::children_of(*f.store.container(f.right)), (std::vector<TileId>{f.c, f.left}));
    EXPECT_EQ(f.names(f.left), (std::vector<std::string>{"a", "b"}));
}

} // namespace
