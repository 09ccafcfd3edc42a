// The outline panel: the event tree built from group paths, tree changes replayed with the Move
// index adjustment and flattened into rows, picker suggestions, and, through the GUI harness, a
// field that commits when it loses the focus, the new-aspect row, and a long story drawn only where
// the view shows it.
#include <gtest/gtest.h>

#include "platform/gui/toolkit.h"
#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "base/tests/remade.h"
#include "platform/gui/testing.h"
#include "story_graph/braidline_editor/editor.h"
#include "story_graph/braidline_editor/outline.h"

namespace {

using namespace braidline_editor::outline;
using arborel::Change;
namespace ch = arborel::change;
using braidline_editor_core::editor::Editor;
using braidline_editor_core::graph::Graph;

Graph story(std::string_view text) {
    auto g = Graph::load(text, std::nullopt);
    EXPECT_TRUE(g) << (g ? "" : g.error().message);
    return g ? *g : Graph{};
}

std::vector<OutlineEvent> rows_after(std::vector<OutlineNode> roots, const std::vector<Change>& changes) {
    apply_changes(roots, changes);
    std::vector<std::string> path;
    std::vector<OutlineEvent> rows;
    flatten(roots, path, rows);
    return rows;
}

std::string describe(const std::vector<OutlineEvent>& rows) {
    std::string out;
    for (const auto& row : rows) {
        for (const auto& p : row.path) out += p + "/";
        out += row.name + (row.index ? "#" + std::to_string(*row.index) : "+") + " ";
    }
    return out;
}

OutlineNode event(std::uint64_t index, std::string name, std::vector<OutlineNode> kids = {}) {
    OutlineNode n;
    n.kind = NodeKind::Event;
    n.event = index;
    n.label = std::move(name);
    n.children = std::move(kids);
    return n;
}

OutlineNode group(std::string name, std::vector<OutlineNode> kids) {
    OutlineNode n;
    n.kind = NodeKind::Group;
    n.label = std::move(name);
    n.children = std::move(kids);
    return n;
}

TEST(Outline, tree_from_group_paths) {
    Graph g = story("# Act 1\n\n## Meet\n\n## Scene\n\n### Talk\n\n# Event\n\n");
    auto roots = build_tree(g);
    EXPECT_EQ(describe(rows_after(roots, {})), "Act 1/Meet#0 Act 1/Scene/Talk#1 Event#2 ");
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0].kind, NodeKind::Group);
    EXPECT_EQ(roots[0].children[1].label, "Scene");
}

TEST(Outline, tree_changes_replayed) {
    const std::vector<OutlineNode> flat{event(0, "A"), event(1, "B"), event(2, "C"), event(3, "D")};
    struct Case {
        std::vector<Change> changes;
        std::string rows;
    };
    const std::vector<Case> cases = {
        // Index 0 to the gap at 3 of the same list lands between the former 2 and 3.
        {{ch::Move{{0}, {}, 3}}, "B#1 C#2 A#0 D#3 "},
        {{ch::Move{{3}, {}, 0}}, "D#3 A#0 B#1 C#2 "},
        {{ch::Move{{1}, {2}, 0}}, "A#0 C#2 C/B#1 D#3 "}, // into a later sibling: its path shifts down
        {{ch::Move{{1}, {1}, 0}}, "A#0 B#1 C#2 D#3 "},   // into itself: refused
        {{ch::Swap{{0}, {3}}}, "D#3 B#1 C#2 A#0 "},
        {{ch::Remove{{1}}, ch::Remove{{9}}}, "A#0 C#2 D#3 "}, // a path that does not resolve is skipped
        {{ch::Rename{{2}, "See"}}, "A#0 B#1 See#2 D#3 "},
        {{ch::Insert{{}, 1}, ch::Insert{{}, 99}}, "A#0 Event+ B#1 C#2 D#3 Event 2+ "},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(rows_after(flat, c.changes)), c.rows);

    // Roots [event A, group B, group C]: A into C lands as C's first child.
    const std::vector<OutlineNode> grouped{event(0, "A"), group("B", {event(1, "b")}), group("C", {event(2, "c")})};
    EXPECT_EQ(describe(rows_after(grouped, {ch::Move{{0}, {2}, 0}})), "B/b#1 C/A#0 C/c#2 ");
    // Removing a group removes its events; dissolving it moves them up.
    EXPECT_EQ(describe(rows_after(grouped, {ch::Remove{{1}}})), "A#0 C/c#2 ");
    EXPECT_EQ(describe(rows_after(grouped, {ch::RemoveKeepContents{{1}}})), "A#0 b#1 C/c#2 ");
    // A group named "Event" blocks the bare name too.
    const std::vector<OutlineNode> named{group("Event", {event(0, "x")})};
    EXPECT_EQ(describe(rows_after(named, {ch::Insert{{}, 1}, ch::Insert{{}, 2}})), "Event/x#0 Event 2+ Event 3+ ");
}

TEST(Outline, picker_suggestions) {
    const std::vector<Choice> choices{{0, "Door"}, {1, "door key"}, {2, "Window"}};
    auto labels = [&](std::string_view typed) {
        std::string out;
        for (const auto& [pick, label] : suggestions(choices, typed)) {
            out += label;
            if (auto* n = std::get_if<Pick::New>(&pick.value)) out += "=" + n->name;
            out += ";";
        }
        return out;
    };
    EXPECT_EQ(labels(""), "Door;door key;Window;");
    EXPECT_EQ(labels("DOOR"), "Door;door key;"); // equal in another case: no new entry
    EXPECT_EQ(labels("  oo "), "Door;door key;+ oo=oo;");
    EXPECT_EQ(labels("gate"), "+ gate=gate;");

    Graph g = story("door: closed\n\n# Open\n\ndoor: closed > open\n\n");
    g.rename_value(0, 0, "");
    EXPECT_EQ(value_label(g, 0, 0), "(default)");
    EXPECT_EQ(value_label(g, 0, 1), "open");
}

TEST(Outline, field_commits_when_it_loses_focus) {
    gui::testing::Harness h;
    std::optional<std::pair<Field, std::string>> editing;
    std::vector<std::optional<std::string>> results;
    ImVec2 at{0, 0};
    std::string current = "door";
    auto frame = [&] {
        h.frame([&](gui::Ui& ui) {
            ui.child("form", ui.rect(), [&](gui::Ui& inner) {
                results.push_back(text_field(inner, editing, Field{Field::AspectName{0}}, current, 200, "aspect"));
                at = ImGui::GetItemRectMin();
            });
        });
    };
    auto committed = [&] {
        for (const auto& r : results)
            if (r) return r;
        return std::optional<std::string>{};
    };
    frame();
    h.click({at.x + 100, at.y + 5});
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_TRUE(editing);
    h.key_tap(gui::Key::End);
    h.text("s");
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(editing->second, "doors"); // typed text survives the rebuilds
    EXPECT_FALSE(committed());
    h.click({700, 500}); // elsewhere
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_FALSE(editing);
    EXPECT_EQ(committed(), "doors");

    // Leaving it unchanged commits nothing.
    results.clear();
    h.click({at.x + 100, at.y + 5});
    for (int i = 0; i < 3; ++i) frame();
    h.click({700, 500});
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_FALSE(committed());
}

TEST(Outline, new_aspect_row_creates_an_aspect) {
    gui::testing::Harness h;
    Editor editor = Editor::create(std::make_unique<braidline_editor::HostDialogs>(), 800, 600);
    OutlineState state;
    auto frame = [&] { h.frame([&](gui::Ui& ui) { OutlinePanel(editor, state).ui(ui); }); };
    frame();
    // Without aspects the new-aspect field is the first row.
    h.click({200, 12});
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_TRUE(state.editing);
    EXPECT_TRUE(std::holds_alternative<Field::NewAspect>(state.editing->first.value));
    h.text("mood");
    h.key_tap(gui::Key::Enter);
    for (int i = 0; i < 4; ++i) frame();
    ASSERT_EQ(editor.graph().aspects.size(), 1u);
    EXPECT_EQ(editor.graph().aspect_name_at(0), "mood");
    EXPECT_EQ(editor.history.undo.size(), 1u);
}

// The tree of events is made again for each version of the story and for nothing else: not another
// frame, a pan or a selection.
TEST(Outline, the_tree_is_made_again_by_an_edit_of_the_story_alone) {
    gui::testing::Harness h;
    Editor editor = Editor::create(std::make_unique<braidline_editor::HostDialogs>(), 800, 600);
    OutlineState state;
    auto frame = [&] { h.frame([&](gui::Ui& ui) { OutlinePanel(editor, state).ui(ui); }); };
    frame();
    const base_testing::Remade steps[] = {
        {"another frame", [] {}, false},
        {"a pan", [&] { editor.pan_by({30, 0}); }, false},
        {"a selection",
         [&] {
             const std::vector<arborel::IndexPath> first{{0}};
             state.selection.select_all(first);
         },
         false},
        {"an event added", [&] { ASSERT_TRUE(editor.apply_outline({OutlineEvent{.name = "door"}})); }, true},
        {"an undo", [&] { editor.undo(); }, true},
    };
    base_testing::expect_remade(steps, frame, [&] { return state.tree.made(); });
}

// A long story costs what the view shows: aspect rows and event blocks out of view are not laid
// out, so a frame of 2,000 aspects and 2,000 events stays within some milliseconds of one of 40 of
// each, where laying every row out took some hundred milliseconds (the toolkit clips the vertices
// of hidden widgets either way, but not their work).
TEST(Outline, lays_out_only_the_rows_in_view) {
    auto frame_ms = [](std::uint64_t count) {
        gui::testing::Harness h;
        Editor editor = Editor::create(std::make_unique<braidline_editor::HostDialogs>(), 800, 600);
        std::vector<OutlineEvent> rows(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            EXPECT_TRUE(editor.create_aspect(fmt::format("aspect{}", i)));
            rows[i].name = fmt::format("event{}", i);
        }
        EXPECT_TRUE(editor.apply_outline(rows));
        for (std::uint64_t e = 0; e < count; ++e) EXPECT_TRUE(editor.add_change(e, 0, Pick{Pick::Existing{e}}));
        OutlineState state;
        double fastest = 1e9;
        for (int i = 0; i < 5; ++i) {
            const auto start = std::chrono::steady_clock::now();
            h.frame([&](gui::Ui& ui) { OutlinePanel(editor, state).ui(ui); });
            fastest = std::min(fastest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        return fastest;
    };
    const double few = frame_ms(40);
    const double many = frame_ms(2000);
    EXPECT_LT(many, 20 * few + 60) << few << " ms a frame for 40 aspects and events";
}

} // namespace
