/*
 * Drives a dock through a gui test harness with real clicks, drags and file drops, and checks both
 * the resulting tile tree and what the pane owner was told. Owner records the calls the dock makes
 * to it; DockFrame holds the harness, the owner and a two-group dock, and draws one frame at a
 * time. Input is queued on the harness and takes effect in the frames drawn afterwards, so a test
 * acts, draws a few frames, and then reads the records. Click positions come from sizes measured
 * during a frame, so one must have been drawn before they are used.
 */
#include "panels/dock/adapter.h"

#include "platform/gui/testing.h"

#include <gtest/gtest.h>
#include "platform/gui/toolkit.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

namespace {

using editor_panels::dock::Dock;
using gui::testing::Harness;
using tiles::TileId;

using Pane = std::string;

// Panes are plain strings that serve as their own titles. The lists only grow here; whoever draws
// the frames decides which are cleared, and when.
struct Owner : editor_panels::dock::Panes<Pane> {
    std::vector<std::pair<Pane, gui::Rect>> bodies;
    std::vector<TileId> bars;
    std::vector<std::vector<Pane>> bar_panes;
    std::vector<Pane> closed_panes;
    // Panes whose close the owner refuses, and the closes it was asked about.
    std::vector<Pane> kept, asked;
    std::vector<std::pair<Pane, std::vector<std::filesystem::path>>> drops; // who saw a drop, what
    int rows = 3;

    std::string title(const Pane& p) override { return p; }
    editor_panels::accent::Hue hue(const Pane&) override { return editor_panels::accent::Hue::Blue; }
    // Called for panes whose body is drawn, so `bodies` tells which tabs are in front and where
    // they lie.
    void ui(const Pane& p, gui::Ui& ui) override {
        bodies.emplace_back(p, ui.rect());
        // Recorded only when files are present, so an entry in `drops` means this pane was the one
        // shown them.
        const auto files = ui.input().dropped_files();
        if (!files.empty()) drops.emplace_back(p, std::vector(files.begin(), files.end()));
        ui.label(p);
    }
    void bar_ui(gui::Ui& ui, TileId group, std::span<const Pane> panes) override {
        bars.push_back(group);
        bar_panes.emplace_back(panes.begin(), panes.end());
        (void)ui.small_button("+");
    }
    void closed(const Pane& p) override { closed_panes.push_back(p); }
    // Each question is noted before it is answered, so a test can tell a refused close from one
    // that was never asked about.
    bool may_close(const Pane& p) override {
        asked.push_back(p);
        return std::find(kept.begin(), kept.end(), p) == kept.end();
    }
    int max_rows() override { return rows; }
    std::vector<Pane> all() override { return {"a", "b", "c"}; }

    // The panes drawn since `bodies` was last cleared, in drawing order: the left group's comes
    // before the right one's.
    std::vector<Pane> shown() const {
        std::vector<Pane> out;
        for (const auto& [p, r] : bodies) out.push_back(p);
        return out;
    }
};

// Two tab groups side by side: left [a, b] and right [c].
struct DockFrame {
    Harness h;
    Owner owner;
    // make() sets these while `dock` is being initialised, and members are initialised in the
    // order they are declared, so they have to stand above it.
    TileId left, right;
    Dock<Pane> dock;
    float row = 0.0f, width_a = 0.0f;
    std::size_t dropped_after_dock = 0; // dropped files still in the input once the dock is drawn

    // One frame is drawn at once, so that `row` and `width_a` are measured before a test aims a
    // click with them.
    DockFrame() : dock(make()) { frame(); }

    Dock<Pane> make() {
        tiles::Tree<Pane> tree;
        tree.id = "test-dock";
        const TileId a = tree.tiles.insert_pane("a"), b = tree.tiles.insert_pane("b");
        const TileId c = tree.tiles.insert_pane("c");
        left = tree.tiles.insert_tab_tile({a, b});
        right = tree.tiles.insert_tab_tile({c});
        tree.root = tree.tiles.insert_horizontal_tile({left, right});
        return Dock<Pane>::from_tree(std::move(tree));
    }

    // Bodies and bars describe the latest frame only. Closes, questions and drops are kept across
    // frames, so a test that draws several still sees them, and sees it if one happened twice.
    void frame() {
        owner.bodies.clear();
        owner.bars.clear();
        owner.bar_panes.clear();
        h.frame([&](gui::Ui& ui) {
            // Measured inside the frame, where ImGui's font and style are in effect. `row` is the
            // height of one row of tabs, `width_a` the width of the tab of "a": its text plus 32.
            row = std::max(24.0f, ImGui::GetFrameHeight());
            width_a = ImGui::CalcTextSize("a").x + 32.0f;
            editor_panels::dock::draw(dock, owner, ui);
            // Read after the dock has been drawn, so it counts the files the dock left for
            // whatever comes later.
            dropped_after_dock = ui.input().dropped_files().size();
        });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Presses at `from`, moves through `path` one frame per point, and releases.
    void drag(ImVec2 from, std::initializer_list<ImVec2> path) {
        // The pointer rests at the start for a frame before the button goes down, and each point
        // of the path gets a frame of its own, so the dock sees a movement and not a jump.
        h.pointer_move(from);
        frame();
        h.button_down();
        frame();
        for (ImVec2 p : path) {
            h.pointer_move(p);
            frame();
        }
        h.button_up();
        frames(2);
    }
    // 5 in from the left edge and half a row down is on the first tab, clear of its cross.
    void drag_a(std::initializer_list<ImVec2> path) { drag({5.0f, row * 0.5f}, path); }
    // Empty both for a pane that is not in the dock and for one that has no parent.
    std::optional<TileId> group_of(const Pane& p) {
        const auto tile = dock.tree.tiles.find_pane(p);
        return tile ? dock.tree.tiles.parent_of(*tile) : std::nullopt;
    }
};

TEST(DockFrame, DrawsTheShownTabOfEachGroupAndTheBarWidgets) {
    DockFrame f;
    f.frame();
    EXPECT_EQ(f.owner.shown(), (std::vector<Pane>{"a", "c"}));
    ASSERT_EQ(f.owner.bars.size(), 2u);
    EXPECT_EQ(f.owner.bars[0], f.left);
    EXPECT_EQ(f.owner.bar_panes[0], (std::vector<Pane>{"a", "b"}));
    // The body of a lies below its one-row bar, in the left half.
    const gui::Rect body = f.owner.bodies[0].second;
    EXPECT_EQ(body.min.y, f.row);
    EXPECT_LT(body.max.x, 401.0f);
}

TEST(DockFrame, ClickingATabShowsIt) {
    DockFrame f;
    // 10 past the end of the tab of "a" falls on the tab of "b".
    f.h.click({f.width_a + 10.0f, f.row * 0.5f});
    f.frames(3);
    EXPECT_EQ(f.owner.shown(), (std::vector<Pane>{"b", "c"}));
}

TEST(DockFrame, MiddleClickClosesAPaneTabAndRemembersItsGroup) {
    DockFrame f;
    f.h.click({5.0f, f.row * 0.5f}, gui::PointerButton::Middle);
    f.frames(3);
    EXPECT_EQ(f.owner.closed_panes, std::vector<Pane>{"a"});
    EXPECT_FALSE(f.dock.contains("a"));
    ASSERT_EQ(f.dock.remembered.size(), 1u);
    // The memory holds the group's id, which stays valid here because "b" keeps the group alive.
    EXPECT_EQ(f.dock.remembered[0].second, f.left);
    EXPECT_EQ(f.owner.shown(), (std::vector<Pane>{"b", "c"}));
    // Coming back, it returns to the same group.
    f.dock.add("a");
    f.frame();
    EXPECT_EQ(f.group_of("a"), f.left);
    EXPECT_EQ(f.owner.shown(), (std::vector<Pane>{"a", "c"}));
}

TEST(DockFrame, CloseCrossClosesTheTab) {
    DockFrame f;
    // The cross is 12 wide, right-aligned 8 inside the tab.
    f.h.click({f.width_a - 14.0f, f.row * 0.5f});
    f.frames(3);
    EXPECT_EQ(f.owner.closed_panes, std::vector<Pane>{"a"});
    EXPECT_FALSE(f.dock.contains("a"));
}

TEST(DockFrame, AnOwnerThatRefusesACloseKeepsTheTabUntilItRemovesThePane) {
    DockFrame f;
    f.owner.kept = {"a"};
    // 14 in from the tab's right edge is the middle of the cross: the margin of 8 plus half of its
    // width of 12.
    f.h.click({f.width_a - 14.0f, f.row * 0.5f});
    f.frames(3);
    // One entry after three frames: the owner is asked once per click, not once per frame.
    EXPECT_EQ(f.owner.asked, std::vector<Pane>{"a"});
    EXPECT_TRUE(f.owner.closed_panes.empty());
    EXPECT_TRUE(f.dock.contains("a"));
    // Once the owner settles it (the user said discard), the pane leaves and its group is kept.
    f.dock.remove("a");
    f.frame();
    EXPECT_FALSE(f.dock.contains("a"));
    // The pane is absent by now, so this adds it, and the memory left by remove puts it back on
    // the left.
    f.dock.focus_or_add("a");
    f.frame();
    EXPECT_EQ(f.group_of("a"), f.left);
}

TEST(DockFrame, ClosingTheLastTabOfAGroupDropsTheGroup) {
    DockFrame f;
    f.h.click({405.0f, f.row * 0.5f}, gui::PointerButton::Middle);
    f.frames(3);
    EXPECT_EQ(f.owner.closed_panes, std::vector<Pane>{"c"});
    EXPECT_FALSE(f.dock.tree.tiles.contains(f.right));
    // With the right group gone the horizontal split had a single child, and that child has taken
    // its place as the root.
    EXPECT_EQ(f.dock.tree.root, f.left);
    // The whole width now goes to the remaining group.
    EXPECT_GT(f.owner.bodies[0].second.max.x, 700.0f);
}

TEST(DockFrame, DraggingATabIntoAnotherGroup) {
    DockFrame f;
    // The path ends well inside the body of the right group, away from its edges, which means
    // joining the group as a tab.
    f.drag_a({{30, 20}, {200, 100}, {500, 250}, {600, 300}});
    EXPECT_EQ(f.group_of("a"), f.right);
    // "b" comes forward in the group that lost its shown tab, and the dropped tab is the one shown
    // in its new group.
    EXPECT_EQ(f.owner.shown(), (std::vector<Pane>{"b", "a"}));
}

TEST(DockFrame, DraggingATabToAnEdgeSplitsTheGroup) {
    DockFrame f;
    // This path ends near the lower edge of the right group, which asks for a split instead of
    // another tab.
    f.drag_a({{30, 20}, {300, 300}, {600, 590}});
    // a now sits in a group of its own below c's.
    const auto group = f.group_of("a");
    ASSERT_TRUE(group.has_value());
    EXPECT_NE(*group, f.left);
    EXPECT_NE(*group, f.right);
    const auto column = f.dock.tree.tiles.parent_of(*group);
    ASSERT_TRUE(column.has_value());
    const auto& split = std::get<tiles::Linear>(*f.dock.tree.tiles.container(*column));
    EXPECT_EQ(split.direction, tiles::Direction::Vertical);
    // The order of children is the order on screen, so the new group listed second lies below.
    EXPECT_EQ(split.children, (std::vector<TileId>{f.right, *group}));
}

TEST(DockFrame, DraggingAGroupByItsBarMovesTheWholeGroup) {
    DockFrame f;
    // 300 is past both tabs but still over the left group's bar, so the drag takes hold of the
    // group and not of a tab.
    f.drag({300.0f, f.row * 0.5f}, {{320, 40}, {500, 250}, {600, 300}});
    // The left group is now a tab of the right one, which is all the root holds.
    EXPECT_EQ(f.dock.tree.root, f.right);
    EXPECT_EQ(f.group_of("a"), f.left);
    EXPECT_EQ(f.dock.tree.tiles.parent_of(f.left), f.right);
    // The moved group is now the shown tab of the right one, so "c" is hidden behind it and "a" is
    // the one body drawn.
    EXPECT_EQ(f.owner.shown(), std::vector<Pane>{"a"});
    // Its tab is labelled "Tabs" and has no cross: a middle click there closes nothing.
    f.h.click({f.width_a + 20.0f, f.row * 0.5f}, gui::PointerButton::Middle);
    f.frames(3);
    EXPECT_TRUE(f.owner.closed_panes.empty());
    EXPECT_TRUE(f.dock.tree.tiles.contains(f.left));
}

TEST(DockFrame, TabBarsWrapUpToTheOwnersRows) {
    for (int rows : {1, 2, 3}) {
        DockFrame f;
        f.owner.rows = rows;
        // Twelve long titles are enough to fill the largest limit tried, so the owner's limit
        // decides the bar's height: with rows of 24 and a limit of 2, the body starts at 48.
        for (int i = 0; i < 12; ++i) f.dock.add_to(f.left, "a rather long tab title " + std::to_string(i));
        f.frames(2);
        const auto& [pane, body] = f.owner.bodies[0];
        EXPECT_EQ(body.min.y, f.row * static_cast<float>(rows)) << rows;
    }
}

TEST(DockFrame, GroupTitleFallsBackToTabs) {
    DockFrame f;
    editor_panels::dock::Adapter<Pane> adapter(f.owner, f.dock);
    EXPECT_EQ(adapter.tile_title(f.dock.tree.tiles, f.left), "Tabs");
    EXPECT_EQ(adapter.tile_title(f.dock.tree.tiles, *f.dock.tree.root), "Horizontal");
    // An id that is not in the tree gets a placeholder title instead of failing.
    EXPECT_EQ(adapter.tile_title(f.dock.tree.tiles, TileId{999}), "MISSING TILE");
    EXPECT_TRUE(adapter.is_tab_closable(f.dock.tree.tiles, *f.dock.tree.tiles.find_pane("a")));
    // Only the pane's tab offers a close here; a tab that stands for a whole group does not.
    EXPECT_FALSE(adapter.is_tab_closable(f.dock.tree.tiles, f.left));
}

TEST(DockFrame, ADropGoesToThePaneUnderThePointerElseTheActivePaneAndOnlyOnce) {
    struct Case {
        const char* name;
        std::optional<ImVec2> press; // a click before the drop, making its pane the active one
        std::optional<gui::PointerMovedEvent> at;
        std::optional<Pane> receiver;
    };
    // Each case gets a fresh dock, so neither the active pane nor a recorded drop carries over to
    // the next.
    const Case cases[] = {
        {"over c", std::nullopt, gui::PointerMovedEvent{600, 300}, "c"},
        {"over a, c active", ImVec2{600, 300}, gui::PointerMovedEvent{100, 300}, "a"},
        {"over a tab bar, c active", ImVec2{600, 300}, gui::PointerMovedEvent{300, 5}, "c"},
        {"pointer unknown, a active", ImVec2{100, 300}, std::nullopt, "a"},
        {"outside the dock, nothing pressed", std::nullopt, gui::PointerMovedEvent{-50, -50}, std::nullopt},
    };
    const std::vector<std::filesystem::path> files{"/music/one.wav", "/music/two.mid"};
    for (const Case& c : cases) {
        DockFrame f;
        if (c.press) {
            f.h.click(*c.press);
            f.frames(3);
        }
        // Both files are queued before a frame is drawn, so they have to arrive as one drop with
        // two paths, in this order.
        for (const auto& file : files) f.h.adapter().push_drop(file, c.at);
        f.frames(3);
        std::vector<std::pair<Pane, std::vector<std::filesystem::path>>> expected;
        // Exactly one entry is expected after three frames, so a drop delivered again in a later
        // frame would fail the comparison. With no receiver the list has to stay empty.
        if (c.receiver) expected.emplace_back(*c.receiver, files);
        EXPECT_EQ(f.owner.drops, expected) << c.name;
        if (c.receiver) {
            EXPECT_EQ(f.dropped_after_dock, 0u) << c.name;
        }
    }
}

} // namespace

// A file name can be as long as a path: its tab is cut to a bounded width, so the tabs after it
// and its own cross stay in reach.
TEST(DockFrame, ATabOfAVeryLongTitleLeavesTheTabsAfterItInReach) {
    Harness h;
    Owner owner;
    const Pane long_name(20'000, 'x');
    tiles::Tree<Pane> tree;
    tree.id = "long-dock";
    // Elements of a braced list are evaluated from left to right, so the long pane is inserted
    // first and its tab comes before that of "b".
    const TileId group = tree.tiles.insert_tab_tile({tree.tiles.insert_pane(long_name), tree.tiles.insert_pane("b")});
    tree.root = tree.tiles.insert_horizontal_tile({group, tree.tiles.insert_tab_tile({tree.tiles.insert_pane("c")})});
    Dock<Pane> dock = Dock<Pane>::from_tree(std::move(tree));
    float row = 0.0f, long_tab = 0.0f;
    const auto frame = [&] {
        owner.bodies.clear();
        h.frame([&](gui::Ui& ui) {
            row = std::max(24.0f, ImGui::GetFrameHeight());
            // The width comes from the dock's own function, because a tab cut to a limit is no
            // longer its text plus a fixed margin.
            long_tab = editor_panels::dock::tab_width(ImGui::CalcTextSize(long_name.c_str()).x, true);
            editor_panels::dock::draw(dock, owner, ui);
        });
    };
    frame();
    // An ASSERT, since the clicks below would miss the tabs if the long one filled the group's
    // half.
    ASSERT_LT(long_tab, 400.0f); // the left group's half of the window
    h.click({long_tab + 5.0f, row * 0.5f});
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(owner.shown(), (std::vector<Pane>{"b", "c"}));
    // The long tab is no longer the shown one, yet its cross must still answer at the cut width.
    h.click({long_tab - 14.0f, row * 0.5f});
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(owner.closed_panes, std::vector<Pane>{long_name});
}
