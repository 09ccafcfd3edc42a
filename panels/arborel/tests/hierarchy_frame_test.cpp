#include "panels/arborel/hierarchy.h"
#include "panels/arborel/pass.h"

#include "platform/gui/testing.h"
#include "platform/gui/text_field.h"

#include "platform/gui/typing.h"

#include <gtest/gtest.h>
#include "platform/gui/toolkit.h"
#include "platform/gui/toolkit_internal.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using arborel::Change;
using arborel::IndexPath;
using gui::testing::Harness;

struct TestNode final : arborel::Node {
    std::string label;
    std::vector<TestNode> kids;
    bool folder = false;
    std::string editable; // what a rename starts from when it is not the label

    std::string_view name() const override { return label; }
    std::string_view rename_text() const override { return editable.empty() ? label : editable; }
    std::size_t child_count() const override {
        ++asked;
        return kids.size();
    }
    const Node& child(std::size_t index) const override { return kids[index]; }
    bool accepts_children() const override { return folder; }
    static inline std::size_t asked = 0; // child counts asked for, over all nodes
};

TestNode leaf(std::string label) {
    TestNode node;
    node.label = std::move(label);
    return node;
}
TestNode folder(std::string label, std::vector<TestNode> kids) {
    TestNode node = leaf(std::move(label));
    node.kids = std::move(kids);
    node.folder = true;
    return node;
}

// A tree drawn into the whole display each frame, collecting what it reports.
struct Tree {
    Harness h;
    std::vector<TestNode> nodes{folder("assets", {leaf("hero.png")}), leaf("notes.md"), folder("src", {})};
    arborel::Selection selection;
    std::vector<Change> changes;
    ImGuiID tree = 0;
    arborel::Arrange arrange = arborel::Arrange::MoveOnly;
    bool insert_buttons = false;
    std::uint64_t document = 0; // the document the tree shows (gui::DocumentFields)
    bool with_body = false;     // rows get an empty body: every row is laid out, none from the kept index
    // Rows get bodies of a line or more (a leaf's one more than its label's length mod 3), drawn
    // whole for each row unless their heights are given; `short_by` gives the rows named "x" a height
    // that many points too short, which only drawing them shows.
    bool lines = false, heights = false, collapsible_leaves = false;
    float short_by = 0.0f;
    int bodies_drawn = 0; // in the last frame
    float end = 0.0f;           // where the tree left the cursor
    ImGuiID hovered = 0;        // the item under the pointer when the tree was drawn

    std::optional<gui::Rect> area; // the tree's part of the display; none: all of it
    bool scrolls = false;          // the area is a child region that scrolls, as a pane's
    std::optional<std::uint64_t> version; // the nodes' version, when they carry one
    float indent = 16.0f;

    void frames(int count = 1) {
        for (int i = 0; i < count; ++i)
            h.frame([&](gui::Ui& ui) {
                if (area && scrolls) ui.child("tree", *area, [&](gui::Ui& inner) { draw(inner); });
                else if (area) ui.scope("tree", *area, [&](gui::Ui& inner) { draw(inner); });
                else draw(ui);
            });
    }
    void draw(gui::Ui& ui) {
                const gui::DocumentFields fields(document);
                arborel::Hierarchy settings;
                settings.selection = &selection;
                settings.renamable = true;
                settings.multi_select = true;
                settings.arrange = arrange;
                settings.insert_buttons = insert_buttons;
                settings.row_spacing = 1.0f;
                settings.collapsible_leaves = collapsible_leaves;
                settings.version = version;
                settings.indent = indent;
                tree = ui.id();
                auto line_count = [](const arborel::Node& node) { return 1 + static_cast<int>(node.name().size() % 3); };
                const arborel::Callback body = [](gui::Ui&, const arborel::Node&, const IndexPath&) {};
                bodies_drawn = 0;
                const arborel::Callback drawn_lines = [&](gui::Ui&, const arborel::Node& node, const IndexPath&) {
                    ++bodies_drawn;
                    for (int k = 0; k < line_count(node); ++k) ImGui::Dummy(ImVec2(20.0f, 6.0f));
                };
                if (heights)
                    settings.body_height = [&](const arborel::Node& node, const IndexPath&) {
                        return static_cast<float>(line_count(node)) * 7.0f - (node.name() == "x" ? short_by : 0.0f);
                    };
                std::vector<Change> got = settings.show(
                    ui, std::span<const TestNode>(nodes), lines ? drawn_lines : with_body ? body : arborel::Callback{});
                end = ImGui::GetCursorScreenPos().y;
                hovered = GImGui->HoveredId;
                changes.insert(changes.end(), got.begin(), got.end());
    }
    gui::Rect rect(const IndexPath& path) {
        auto r = arborel::row_rect(h.context(), tree, path);
        EXPECT_TRUE(r.has_value());
        return r.value_or(gui::Rect{});
    }
    void click(ImVec2 at, gui::Modifiers held = {}) {
        if (held.ctrl) h.key_down(gui::Key::LeftCtrl, held);
        h.click(at);
        if (held.ctrl) h.key_up(gui::Key::LeftCtrl);
        frames(4);
    }
    void tap(gui::Key key, gui::Modifiers held = {}) {
        h.key_tap(key, held);
        frames(3);
    }
    // How many times the tree's kept row index was laid out.
    std::uint64_t indexed() {
        return arborel::detail::kept_index(h.context(), tree).index.made();
    }
    ImVec2 on_name(const IndexPath& path) {
        gui::Rect r = rect(path);
        // The name starts after the disclosure slot of the row's level.
        return {r.min.x + 16.0f + 6.0f, r.center().y};
    }
};

TEST(HierarchyFrame, ClicksSelectAndEmptySpaceClears) {
    Tree t;
    t.frames(2);
    t.click(t.on_name({1}));
    EXPECT_EQ(t.selection.primary, IndexPath{1});
    EXPECT_TRUE(t.selection.clicked);
    // Far right on the row, away from the name: the row area selects as well.
    gui::Rect row = t.rect({2});
    t.click({row.max.x - 60.0f, row.center().y});
    EXPECT_EQ(t.selection.primary, IndexPath{2});
    // Below every row.
    t.click({200.0f, 500.0f});
    EXPECT_FALSE(t.selection.primary);
    EXPECT_TRUE(t.changes.empty());
}

TEST(HierarchyFrame, ALongTreeLaysOutOnlyTheRowsInViewButTheKeysReachEveryRow) {
    Tree t;
    t.nodes.clear();
    for (int i = 0; i < 3000; ++i)
        t.nodes.push_back(leaf("row " + std::to_string(i)));
    t.area = gui::Rect{{0.0f, 0.0f}, {300.0f, 200.0f}};
    t.frames(2);
    EXPECT_TRUE(arborel::row_response(t.h.context(), t.tree, IndexPath{0}));
    EXPECT_FALSE(arborel::row_response(t.h.context(), t.tree, IndexPath{2999}));
    t.tap(gui::Key::ArrowDown);
    t.tap(gui::Key::End);
    EXPECT_EQ(t.selection.primary, IndexPath{2999});
    // A click still selects the rows that are shown.
    t.click(t.on_name({3}));
    EXPECT_EQ(t.selection.primary, IndexPath{3});
}

// A long tree is placed from the rows it kept: opening a node, from the widget or outside it, and
// a node gaining a child move the rows after it; a key reaching a row far out of view scrolls to it.
TEST(HierarchyFrame, ALongTreeFollowsOpeningsAndNewChildrenAndScrollsToAFarRow) {
    Tree t;
    t.nodes.clear();
    for (int i = 0; i < 400; ++i)
        t.nodes.push_back(folder("group " + std::to_string(i), {leaf("a"), leaf("b")}));
    t.area = gui::Rect{{0.0f, 0.0f}, {300.0f, 200.0f}};
    t.scrolls = true;
    t.frames(2);
    const float step = t.rect({1}).min.y - t.rect({0}).min.y;
    EXPECT_FALSE(arborel::row_rect(t.h.context(), t.tree, IndexPath{0, 0}));

    arborel::set_open(t.h.context(), t.tree, IndexPath{0}, true);
    t.frames(2);
    EXPECT_GT(t.rect({0, 1}).min.y, t.rect({0, 0}).min.y);
    EXPECT_GT(t.rect({1}).min.y, t.rect({0, 1}).max.y) << "the next row moves below the opened children";

    t.nodes[0].kids.push_back(leaf("c"));
    t.frames(2);
    EXPECT_GT(t.rect({1}).min.y, t.rect({0, 2}).max.y) << "and below a child the node gained";

    // Its disclosure control closes it again: the rows after it are where they were at first.
    t.click({t.rect({0}).min.x + 8.0f, t.rect({0}).center().y});
    EXPECT_EQ(arborel::stored_open(t.h.context(), t.tree, IndexPath{0}), false);
    EXPECT_FLOAT_EQ(t.rect({1}).min.y - t.rect({0}).min.y, step);

    t.click(t.on_name({1}));
    t.tap(gui::Key::End);
    t.frames(2);
    EXPECT_EQ(t.selection.primary, IndexPath{399});
    const gui::Rect last = t.rect({399});
    EXPECT_GE(last.min.y, -2.0f);
    EXPECT_LE(last.max.y, 202.0f) << "the last row is scrolled into view";
    EXPECT_FALSE(arborel::row_rect(t.h.context(), t.tree, IndexPath{1})) << "and the first rows left it";
}

// The kept row index of nodes that carry a version is laid out again when the version, an open
// state or a setting changes, and for nothing else: frames, the pointer and clicks on rows keep
// it. Nodes without a version are compared with it every frame instead.
TEST(HierarchyFrame, AKeptIndexIsLaidOutAgainForAnEditOrAViewChangeAndNothingElse) {
    Tree t;
    t.nodes.clear();
    for (int i = 0; i < 200; ++i)
        t.nodes.push_back(folder("group " + std::to_string(i), {leaf("a"), leaf("b")}));
    t.area = gui::Rect{{0.0f, 0.0f}, {300.0f, 200.0f}};
    t.scrolls = true;
    t.version = 1;
    t.frames(2);
    ASSERT_EQ(t.indexed(), 1u);
    // A frame looks at the rows that show, not at every node.
    TestNode::asked = 0;
    t.frames(1);
    EXPECT_LT(TestNode::asked, 100u);
    struct Case {
        const char* what;
        std::function<void()> act;
        bool again;
    };
    const std::vector<Case> cases{
        {"frames", [&] { t.frames(3); }, false},
        {"the pointer over a row", [&] { t.h.pointer_move(t.on_name({1})); t.frames(2); }, false},
        {"a click selecting a row", [&] { t.click(t.on_name({2})); }, false},
        {"an edit with its version", [&] { t.nodes[0].kids.push_back(leaf("c")); t.version = 2; t.frames(2); }, true},
        {"a node opened outside the tree", [&] { arborel::set_open(t.h.context(), t.tree, IndexPath{0}, true); t.frames(2); }, true},
        {"its disclosure control", [&] { t.click({t.rect({0}).min.x + 8.0f, t.rect({0}).center().y}); }, true},
        {"another indent", [&] { t.indent = 20.0f; t.frames(2); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t before = t.indexed();
        c.act();
        EXPECT_EQ(t.indexed() - before, c.again ? 1u : 0u);
    }
    arborel::set_open(t.h.context(), t.tree, IndexPath{0}, true);
    t.frames(2);
    EXPECT_GT(t.rect({0, 2}).min.y, t.rect({0, 1}).min.y) << "the child of the edit shows";
    // Without a version the nodes themselves are the check: a child gained is seen.
    t.version.reset();
    t.frames(2);
    const std::uint64_t before = t.indexed();
    TestNode::asked = 0;
    t.frames(1);
    EXPECT_GE(TestNode::asked, 200u);
    t.frames(1);
    EXPECT_EQ(t.indexed(), before);
    t.nodes[0].kids.push_back(leaf("d"));
    t.frames(2);
    EXPECT_EQ(t.indexed(), before + 1);
    EXPECT_GT(t.rect({0, 3}).min.y, t.rect({0, 2}).min.y);
}

// The kept index keeps rows only and makes the gaps and spaces between them again: it must place
// every row where laying out every row places it, closed and empty nodes and levels that end
// together included, scrolled or not, with gaps or without.
TEST(HierarchyFrame, AKeptIndexPlacesRowsAsLayingOutEveryRowDoes) {
    const std::vector<TestNode> nested{
        folder("a", {leaf("a0"), folder("b", {leaf("b0"), leaf("b1")}), folder("empty", {}),
                     folder("closed", {leaf("c0")})}),
        leaf("x"),
        folder("e", {folder("f", {folder("g", {leaf("deep")})})}),
    };
    const std::vector<IndexPath> open{{0}, {0, 1}, {2}, {2, 0}, {2, 0, 0}};
    const std::vector<IndexPath> rows{{0},    {0, 0}, {0, 1},    {0, 1, 0}, {0, 1, 1},      {0, 2},
                                      {0, 3}, {1},    {2},       {2, 0},    {2, 0, 0},      {2, 0, 0, 0}};
    // Kept trees with bodies: with and without a disclosure control on leaves, and with an estimate
    // too short for a row in view, which its drawing mends.
    struct Bodies {
        bool on = false, collapsible = false;
    };
    for (const Bodies bodies : {Bodies{}, Bodies{true, false}, Bodies{true, true}}) {
    for (const auto arrange : {arborel::Arrange::MoveOnly, arborel::Arrange::Locked}) {
        for (const bool scrolled : {false, true}) {
            Tree kept, full;
            full.with_body = true;
            for (Tree* t : {&kept, &full}) {
                t->lines = bodies.on;
                t->collapsible_leaves = bodies.collapsible;
            }
            kept.heights = bodies.on;
            kept.short_by = scrolled ? 0.0f : 3.0f;
            for (Tree* t : {&kept, &full}) {
                t->nodes.clear();
                // Scrolled: enough copies that the view ends far below the first.
                for (int copy = 0; copy < (scrolled ? 40 : 1); ++copy)
                    t->nodes.insert(t->nodes.end(), nested.begin(), nested.end());
                t->arrange = arrange;
                // Bodies make a copy taller: the view then reaches over one from the row revealed.
                t->area = gui::Rect{{0.0f, 0.0f}, {300.0f, scrolled ? (bodies.on ? 400.0f : 200.0f) : 900.0f}};
                t->scrolls = true;
                t->frames(1);
                const std::size_t base = t->nodes.size() - nested.size();
                for (std::size_t copy = 0; copy < t->nodes.size(); copy += nested.size())
                    for (IndexPath path : open) {
                        path[0] += copy;
                        arborel::set_open(t->h.context(), t->tree, path, true);
                    }
                if (scrolled) {
                    t->selection.select(IndexPath{base + 2, 0, 0, 0});
                    t->selection.reveal = true;
                }
                t->frames(3);
            }
            const std::size_t base = kept.nodes.size() - nested.size();
            for (IndexPath path : rows) {
                path[0] += base;
                auto a = arborel::row_rect(kept.h.context(), kept.tree, path);
                auto b = arborel::row_rect(full.h.context(), full.tree, path);
                ASSERT_TRUE(a && b) << path.size() << " bodies " << bodies.on << bodies.collapsible;
                EXPECT_EQ(a->min.y, b->min.y) << path[0] << "/" << path.size() << " bodies " << bodies.on
                                              << bodies.collapsible;
                EXPECT_EQ(a->min.x, b->min.x) << path[0] << "/" << path.size();
            }
            if (bodies.on) {
                EXPECT_LT(kept.bodies_drawn, full.bodies_drawn / 2 + 12) << "bodies out of view drawn";
            }
            EXPECT_EQ(kept.end, full.end) << "the tree ends where it would";
            if (scrolled || arrange == arborel::Arrange::Locked) continue;
            // The gaps, each row's and each level's closing one, are where they would be: the
            // pointer finds the same insert gap or row at every height.
            kept.insert_buttons = full.insert_buttons = true;
            for (float y = 0.0f; y < kept.end; y += 1.0f) {
                for (Tree* t : {&kept, &full}) {
                    t->h.pointer_move({150.0f, y});
                    t->frames(2);
                }
                EXPECT_EQ(kept.hovered, full.hovered) << y;
            }
        }
    }
    }
}

TEST(HierarchyFrame, KeyboardMovesOpensAndDeletes) {
    Tree t;
    t.frames(2);
    t.tap(gui::Key::ArrowDown);
    EXPECT_EQ(t.selection.primary, IndexPath{0}) << "with nothing selected a key selects the first row";
    t.tap(gui::Key::ArrowRight);
    EXPECT_EQ(arborel::stored_open(t.h.context(), t.tree, IndexPath{0}), true);
    t.tap(gui::Key::ArrowDown);
    EXPECT_EQ(t.selection.primary, (IndexPath{0, 0}));
    t.tap(gui::Key::Delete);
    ASSERT_EQ(t.changes.size(), 1u);
    EXPECT_EQ(t.changes[0], Change(arborel::change::Remove{{0, 0}}));
    t.tap(gui::Key::Escape);
    EXPECT_FALSE(t.selection.primary);
}

// A press elsewhere in the window (another pane) takes the keys from the tree until it is pressed
// again, whether it was the active tree or no tree was.
TEST(HierarchyFrame, APressOutsideTheTreeTakesItsKeys) {
    Tree t;
    t.area = gui::Rect{{0, 0}, {400, 600}};
    t.frames(2);
    for (bool clicked_first : {false, true}) {
        SCOPED_TRACE(clicked_first ? "active tree" : "no active tree");
        t.changes.clear();
        if (clicked_first) t.click(t.on_name({1}));
        else t.selection.click_select(IndexPath{1});
        t.click({600, 300});
        t.tap(gui::Key::Delete);
        t.tap(gui::Key::ArrowDown);
        EXPECT_TRUE(t.changes.empty());
        EXPECT_EQ(t.selection.primary, IndexPath{1});
        t.click(t.on_name({2})); // another row: a click on the selected one's name would rename it
        t.tap(gui::Key::Delete);
        ASSERT_EQ(t.changes.size(), 1u);
        EXPECT_EQ(t.changes[0], Change(arborel::change::Remove{{2}}));
    }
    // A press on the tree's free part gives the keys back too (it clears the selection, and a key
    // then selects the first row).
    t.click({600, 300});
    t.click({200, 500});
    t.tap(gui::Key::ArrowDown);
    EXPECT_EQ(t.selection.primary, IndexPath{0});
}

TEST(HierarchyFrame, InlineRenameReportsTheTypedName) {
    Tree t;
    t.frames(2);
    t.click(t.on_name({1}));
    t.tap(gui::Key::F2);
    t.frames(2);
    t.h.text("todo.txt");
    t.frames(2);
    t.tap(gui::Key::Enter);
    ASSERT_EQ(t.changes.size(), 1u);
    EXPECT_EQ(t.changes[0], Change(arborel::change::Rename{{1}, "todo.txt"}));
    EXPECT_FALSE(t.selection.activated) << "the Enter that ends the edit is not also an activation";

    // Escape cancels without a report and keeps the selection.
    t.changes.clear();
    t.tap(gui::Key::F2);
    t.frames(2);
    t.h.text("zzz");
    t.frames(2);
    t.tap(gui::Key::Escape);
    EXPECT_TRUE(t.changes.empty());
    EXPECT_EQ(t.selection.primary, IndexPath{1});
}

// A rename being typed belongs to the document whose tree it was typed in: another document with a
// node at the same place (another scene opened into the tab) is renamed by nothing.
TEST(HierarchyFrame, ARenameTypedInOneDocumentRenamesNothingInTheNext) {
    Tree t;
    t.document = 1;
    t.frames(2);
    t.click(t.on_name({1}));
    t.tap(gui::Key::F2);
    t.frames(2);
    t.h.text("todo.txt");
    t.frames(2);
    t.document = 2;
    t.frames(2);
    t.tap(gui::Key::Enter);
    t.h.text("x");
    t.frames(2);
    t.tap(gui::Key::Enter);
    EXPECT_TRUE(t.changes.empty());
}

// The row under a rename field shows another name now (another program renamed the file, or one
// sorted into its place): the field goes, the row shows what is there, and Enter renames nothing.
TEST(HierarchyFrame, ARenameEndsWhenItsRowNoLongerShowsTheNameItBeganOn) {
    for (const bool typed : {false, true}) {
        Tree t;
        t.frames(2);
        t.click(t.on_name({1}));
        t.tap(gui::Key::F2);
        t.frames(2);
        if (typed) t.h.text("todo.txt");
        t.frames(2);
        ASSERT_TRUE(gui::text_field_typing());
        t.nodes[1].label = "plans.md";
        t.frames(2);
        EXPECT_FALSE(gui::text_field_typing()) << typed;
        t.tap(gui::Key::Enter);
        EXPECT_TRUE(t.changes.empty()) << typed;
    }
}

TEST(HierarchyFrame, ARenameStartsFromTheNodesRenameTextNotItsLabel) {
    Tree t;
    t.nodes[1].label = "docs/notes.md";
    t.nodes[1].editable = "notes.md";
    t.frames(2);
    t.click(t.on_name({1}));
    t.tap(gui::Key::F2);
    t.frames(2);
    t.tap(gui::Key::End); // off the selected text, so typing adds to it
    t.h.text("x");
    t.frames(2);
    t.tap(gui::Key::Enter);
    ASSERT_EQ(t.changes.size(), 1u);
    EXPECT_EQ(t.changes[0], Change(arborel::change::Rename{{1}, "notes.mdx"}));
}

TEST(HierarchyFrame, OnlyASecondClickThatStaysRenamesAndOnlyEnterConfirmsIt) {
    Tree t;
    t.frames(2);
    const double double_click = ImGui::GetIO().MouseDoubleClickTime;
    const int wait = static_cast<int>(double_click * 60.0) + 4;
    // Types a key and Enter: what a field that took the keys would report.
    auto type_and_enter = [&](const char* typed) {
        t.h.text(typed);
        t.frames(2);
        t.tap(gui::Key::Enter);
    };
    // A double-click on an unselected row and on the selected one: no field opens.
    for (int round = 0; round < 2; ++round) {
        t.h.click(t.on_name({1}));
        t.frames(1);
        t.h.click(t.on_name({1}));
        t.frames(wait);
        type_and_enter("2");
        EXPECT_TRUE(t.changes.empty()) << "round " << round;
        EXPECT_EQ(t.selection.primary, IndexPath{1});
    }
    // The same on slow frames: the events' own times tell the double-click.
    t.h.set_delta_time(0.25f);
    t.h.pointer_move(t.on_name({1}));
    std::uint32_t ms = 5000;
    for (bool pressed : {true, false, true, false}) {
        const ImVec2 at = t.on_name({1});
        t.h.adapter().push(
            gui::PointerButtonEvent{gui::PointerButton::Primary, pressed, at.x, at.y, ms += 60});
    }
    t.frames(8);
    type_and_enter("3");
    EXPECT_TRUE(t.changes.empty());
    t.h.set_delta_time(1.0f / 60.0f);

    // A second click whose pointer then leaves the row opens nothing.
    t.click(t.on_name({1}));
    t.h.pointer_move({t.on_name({1}).x, t.on_name({1}).y + 200.0f});
    t.frames(wait);
    type_and_enter("x");
    EXPECT_TRUE(t.changes.empty());

    // A second click that stays opens the field once a double-click can no longer follow; a click
    // elsewhere, and Escape, end it without a rename.
    t.click(t.on_name({1}));
    t.frames(wait);
    t.h.text("f");
    t.frames(2);
    t.click(t.on_name({2}));
    EXPECT_TRUE(t.changes.empty());
    EXPECT_EQ(t.selection.primary, IndexPath{2});
    t.frames(wait);
    t.click(t.on_name({2}));
    t.frames(wait);
    t.h.text("f");
    t.frames(2);
    t.tap(gui::Key::Escape);
    EXPECT_TRUE(t.changes.empty());
    EXPECT_EQ(t.selection.primary, IndexPath{2}) << "the Escape ended the edit, not the selection";
    t.frames(wait);
    t.click(t.on_name({2}));
    t.frames(wait);
    type_and_enter("lib");
    ASSERT_EQ(t.changes.size(), 1u);
    EXPECT_EQ(t.changes[0], Change(arborel::change::Rename{{2}, "lib"}));
}

TEST(HierarchyFrame, TwoClicksOnTheRemovalButton) {
    Tree t;
    t.frames(2);
    gui::Rect row = t.rect({1});
    // The button sits at the trailing end of the row.
    const ImVec2 button{row.max.x - 10.0f, row.center().y};
    t.h.pointer_move(button);
    t.frames(2);
    t.click(button);
    EXPECT_TRUE(t.changes.empty()) << "the first click only arms";
    t.click(button);
    ASSERT_EQ(t.changes.size(), 1u);
    EXPECT_EQ(t.changes[0], Change(arborel::change::Remove{{1}}));
}

// Presses on `from`, moves to `to` in steps and releases there.
void drag(Tree& t, ImVec2 from, ImVec2 to) {
    t.h.pointer_move(from);
    t.frames(1);
    t.h.button_down();
    t.frames(2);
    for (float step = 1; step <= 4; ++step) {
        t.h.pointer_move({from.x + (to.x - from.x) * step / 4.0f, from.y + (to.y - from.y) * step / 4.0f});
        t.frames(1);
    }
    t.frames(1);
    t.h.button_up();
    t.frames(3);
}

TEST(HierarchyFrame, DropsIntoGapsAndNeverIntoTheOwnSubtree) {
    Tree t;
    t.frames(1);
    arborel::set_open(t.h.context(), t.tree, IndexPath{0}, true);
    t.frames(2);
    // The gap above the first row.
    drag(t, t.on_name({1}), {t.on_name({0}).x, t.rect({0}).min.y - 1.0f});
    ASSERT_EQ(t.changes.size(), 1u);
    EXPECT_EQ(t.changes[0], Change(arborel::change::Move{{1}, {}, 0}));

    // The folder onto the gap after its own child: refused.
    t.changes.clear();
    t.frames(2);
    drag(t, t.on_name({0}), {t.on_name({0, 0}).x, t.rect({0, 0}).max.y + 1.0f});
    EXPECT_TRUE(t.changes.empty());
}

TEST(HierarchyFrame, DragIntoAFolderRowsBottomBand) {
    Tree t;
    t.frames(2);
    const ImVec2 from = t.on_name({1});
    const gui::Rect target = t.rect({2});
    t.h.pointer_move(from);
    t.frames(1);
    t.h.button_down();
    t.frames(2);
    for (float step = 1; step <= 4; ++step) {
        t.h.pointer_move({from.x + 10.0f * step, from.y + (target.max.y - 4.0f - from.y) * step / 4.0f});
        t.frames(1);
    }
    t.frames(1);
    t.h.button_up();
    t.frames(3);
    ASSERT_EQ(t.changes.size(), 1u) << "one target takes the drop";
    EXPECT_EQ(t.changes[0], Change(arborel::change::Move{{1}, {2}, 0}));
}

// Without swapping, the whole row of a folder takes a drop: let go on its name, the node goes in.
TEST(HierarchyFrame, DropOnAFolderRowsNameWhereRowsDoNotSwap) {
    Tree t;
    t.arrange = arborel::Arrange::MoveOnly;
    t.frames(2);
    drag(t, t.on_name({1}), t.on_name({2}));
    ASSERT_EQ(t.changes.size(), 1u) << "one target takes the drop";
    EXPECT_EQ(t.changes[0], Change(arborel::change::Move{{1}, {2}, 0}));
}

TEST(HierarchyFrame, AnEmptyTreeOffersOneInsertGap) {
    Tree t;
    t.nodes.clear();
    t.insert_buttons = true;
    t.arrange = arborel::Arrange::Free;
    t.frames(2);
    // The root region has no padding: the gap is the first 2 points.
    t.click({100.0f, 1.0f});
    ASSERT_EQ(t.changes.size(), 1u);
    EXPECT_EQ(t.changes[0], Change(arborel::change::Insert{{}, 0}));
}

} // namespace
