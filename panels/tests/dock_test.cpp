/*
 * Checks the dock's operations on its tile tree directly, without drawing anything. Fixture builds
 * a left group with two panes and a right group with one, keeping the tile ids so that tests can
 * compare groups by identity. Removing a pane records the container it left, and adding it again
 * uses that record up. A group that has lost its last pane goes away when the tree is simplified,
 * so tests that need it gone call tidy() between removing and adding.
 */
#include "panels/dock/dock.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using editor_panels::dock::Dock;
using tiles::TileId;

using Pane = std::string;

// Two tab groups side by side: left [a, b], right [c].
struct Fixture {
    TileId left, right, a, b, c; // set by make(), so declared before the dock
    Dock<Pane> dock;

    Fixture() : dock(make()) {}

    Dock<Pane> make() {
        tiles::Tree<Pane> tree;
        tree.id = "test-dock";
        a = tree.tiles.insert_pane("a");
        b = tree.tiles.insert_pane("b");
        c = tree.tiles.insert_pane("c");
        left = tree.tiles.insert_tab_tile({a, b});
        right = tree.tiles.insert_tab_tile({c});
        tree.root = tree.tiles.insert_horizontal_tile({left, right});
        return Dock<Pane>::from_tree(std::move(tree));
    }

    auto& tiles() { return dock.tree.tiles; }
    // The panes directly in a group, in tab order; children that are containers are skipped. The
    // group must exist, as the result of container() is dereferenced unchecked.
    std::vector<Pane> tabs(TileId group) {
        std::vector<Pane> out;
        for (TileId id : tiles::children_of(*tiles().container(group)))
            if (const Pane* p = tiles().pane(id)) out.push_back(*p);
        return out;
    }
    // Needs a tab group that has an active tab, as each step is dereferenced without a check.
    Pane shown(TileId group) { return *tiles().pane(*tiles().tabs(group)->active); }
    // The first tab group in store order: where a pane without a usable memory goes.
    TileId first_group() {
        for (TileId id : tiles().ids())
            if (tiles().tabs(id)) return id;
        return {};
    }
    void tidy() { dock.tree.simplify(); }
};

TEST(Dock, ClosedPaneComesBackToItsGroupAsTheShownTab) {
    Fixture f;
    f.dock.remove("a");
    ASSERT_EQ(f.dock.remembered.size(), 1u);
    EXPECT_EQ(f.dock.remembered[0].second, f.left);
    f.tidy();
    f.dock.add("a");
    EXPECT_TRUE(f.dock.remembered.empty());
    // The pane returns at the end, not at its old place: [a, b] has become [b, a].
    EXPECT_EQ(f.tabs(f.left), (std::vector<Pane>{"b", "a"}));
    EXPECT_EQ(f.shown(f.left), "a");
}

TEST(Dock, PaneWhoseGroupWentLandsInTheFirstTabGroup) {
    Fixture f;
    f.dock.remove("c");
    f.tidy(); // the emptied right group goes
    ASSERT_FALSE(f.tiles().contains(f.right));
    f.dock.add("c");
    // The memory is used up even though the group it named no longer exists.
    EXPECT_TRUE(f.dock.remembered.empty());
    const TileId target = f.first_group();
    const auto tabs = f.tabs(target);
    EXPECT_EQ(tabs.back(), "c");
    EXPECT_EQ(f.shown(target), "c");
}

TEST(Dock, RememberedSplitReceivesThePane) {
    Fixture f;
    // The entry is written by hand and names the root, a horizontal split, so the pane becomes a
    // third column and not a tab.
    f.dock.remembered.emplace_back("z", *f.dock.tree.root);
    f.dock.add("z");
    const auto& root = std::get<tiles::Linear>(*f.tiles().container(*f.dock.tree.root));
    ASSERT_EQ(root.children.size(), 3u);
    EXPECT_EQ(*f.tiles().pane(root.children[2]), "z");
}

TEST(Dock, AddToNamedGroupOrFallBack) {
    Fixture f;
    f.dock.add_to(f.right, "d");
    EXPECT_EQ(f.tabs(f.right), (std::vector<Pane>{"c", "d"}));
    EXPECT_EQ(f.shown(f.right), "d");

    // A group id that names a pane behaves as add, and consumes the memory.
    f.dock.remembered.emplace_back("e", f.left);
    // f.a is the id of a pane, so it can't take tabs; the memory sends "e" to the left group.
    f.dock.add_to(f.a, "e");
    EXPECT_TRUE(f.dock.remembered.empty());
    EXPECT_EQ(f.tabs(f.left).back(), "e");
}

TEST(Dock, FocusOrAddShowsAnExistingTabAndAddDuplicates) {
    Fixture f;
    f.dock.focus_or_add("a");
    // Focusing a pane that is already there leaves the number and order of tabs alone.
    EXPECT_EQ(f.tabs(f.left), (std::vector<Pane>{"a", "b"}));
    f.tiles().tabs(f.left)->active = f.b;
    f.dock.focus_or_add("a");
    EXPECT_EQ(f.shown(f.left), "a");
    // Unlike focus_or_add, add does not look for an existing pane, so a second "a" appears.
    f.dock.add("a");
    std::size_t count = 0;
    for (TileId id : f.tiles().ids())
        if (const Pane* p = f.tiles().pane(id); p && *p == "a") ++count;
    EXPECT_EQ(count, 2u);
}

TEST(Dock, RememberKeepsOneEntryPerPaneAndAddSwapRemoves) {
    Fixture f;
    auto& list = f.dock.remembered;
    editor_panels::dock::remember(list, f.tiles(), f.a);
    editor_panels::dock::remember(list, f.tiles(), f.b);
    editor_panels::dock::remember(list, f.tiles(), f.c);
    editor_panels::dock::remember(list, f.tiles(), f.left); // not a pane: no entry
    ASSERT_EQ(list.size(), 3u);
    // Recording a again moves it to the end with the later container.
    f.dock.remove("a");
    // Still three entries: the older one for "a" was replaced, not joined by another.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.back().first, "a");

    list = {{"a", f.left}, {"b", f.left}, {"c", f.right}};
    // Taking out an entry moves the last one into its place, so [a, b, c] becomes [c, b] and the
    // order is not kept.
    f.dock.add("a");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].first, "c");
    EXPECT_EQ(list[1].first, "b");
}

TEST(Dock, RemoveOfAbsentPaneChangesNothing) {
    Fixture f;
    const std::size_t tiles_before = f.tiles().size();
    f.dock.remove("nobody");
    EXPECT_TRUE(f.dock.remembered.empty());
    EXPECT_EQ(f.tiles().size(), tiles_before);
}

TEST(Dock, EmptyDockGetsANewTabGroup) {
    Fixture f;
    for (const char* p : {"a", "b", "c"}) f.dock.remove(p);
    f.tidy();
    // Simplifying a tree with no panes left clears its root, so the add below has no group to fall
    // back on.
    ASSERT_FALSE(f.dock.tree.root.has_value());
    f.dock.add("fresh");
    ASSERT_TRUE(f.dock.tree.root.has_value());
    EXPECT_EQ(f.tabs(*f.dock.tree.root), std::vector<Pane>{"fresh"});
    EXPECT_EQ(f.shown(*f.dock.tree.root), "fresh");
}

TEST(Dock, LonePaneRootAndNewPaneShareAGroup) {
    tiles::Tree<Pane> tree;
    const TileId only = tree.tiles.insert_pane("only");
    // The root is a bare pane with no group around it, so adding a second pane has to make a group
    // that holds both.
    tree.root = only;
    auto dock = Dock<Pane>::from_tree(std::move(tree));
    dock.add("next");
    const tiles::Tabs* group = dock.tree.tiles.tabs(*dock.tree.root);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->children.size(), 2u);
    EXPECT_EQ(*dock.tree.tiles.pane(*group->active), "next");
}

TEST(Dock, ResetRestoresTheBuiltLayoutAndForgets) {
    Fixture f;
    f.dock.remove("a");
    f.dock.add_to(f.right, "x");
    f.tidy();
    // The layout comes back with the same tile ids, which is why f.left and f.right can still be
    // used below.
    f.dock.reset();
    EXPECT_TRUE(f.dock.remembered.empty());
    EXPECT_EQ(f.tabs(f.left), (std::vector<Pane>{"a", "b"}));
    EXPECT_EQ(f.tabs(f.right), std::vector<Pane>{"c"});
    EXPECT_FALSE(f.dock.contains("x"));
}

} // namespace
