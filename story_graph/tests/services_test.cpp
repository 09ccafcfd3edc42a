// Search, the clipboard text and automatic layout of the story graph.
#include <gtest/gtest.h>

#include "story_graph/braidline_editor_core/clipboard.h"
#include "story_graph/braidline_editor_core/layout.h"
#include "story_graph/braidline_editor_core/search.h"

namespace {

using namespace braidline_editor_core;
using graph::Graph;
using graph::SelectionIndex;
using graph::SelectionKind;
using line_editing::TextLine;

TEST(StoryServices, search_matches_event_and_value_names) {
    Graph g;
    g.add_event_at({0, 0});
    g.events[0].name = TextLine::from_string("Door");
    g.add_group_at(0, {0, 50});
    g.add_group_at(0, {0, 100});
    g.add_event_at({0, 0});
    g.events[1].name = TextLine::from_string("Undo");
    g.create_aspect("door");
    search::Search s;
    s.query = TextLine::from_string("Do");
    s.current = 7;
    s.update_results(g);
    EXPECT_EQ(s.results.size(), 4u); // three nodes of Door, one of Undo; the aspect name is not searched
    EXPECT_EQ(s.current, 0u);
    s.query = TextLine::from_string("");
    s.update_results(g);
    EXPECT_TRUE(s.results.empty());
}

TEST(StoryServices, clipboard_round_trip) {
    Graph g;
    g.add_event_at({10, 20});
    g.events[0].name = TextLine::from_string("Start");
    g.event_wiring_mut(0).owner.line = TextLine::from_string("Guard");
    EXPECT_EQ(clipboard::serialize(g, {{SelectionKind::Event, 0, 0}}), "event\tStart\t10\t20\tGuard\t");
    EXPECT_EQ(clipboard::serialize(g, {}), std::nullopt);
    EXPECT_EQ(clipboard::serialize(g, {{SelectionKind::Event, 4, 0}}), std::nullopt);

    auto made = clipboard::paste(g, "event\tStart\t10\t20\tGuard\t\r\naspect\topen\t-128\t0\nEvent\tx\t1\t2\n"
                                    "event\tthree\tfields\nevent\tAt\tabc\t4");
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(g.events[1].name.text(), "Start");
    EXPECT_EQ(g.events[1].positions[0], (graph::Point{26, 36}));
    EXPECT_EQ(g.wiring[1].owner.line.text(), "Guard");
    EXPECT_EQ(made[1], (SelectionIndex{SelectionKind::Value, 0, 0}));
    EXPECT_EQ(g.aspects[0].name.text(), "aspect0");
    EXPECT_EQ(g.aspects[0].values[0].name.text(), "open");
    EXPECT_EQ(g.aspects[0].values[0].position, (graph::Point{-112, 16}));
    EXPECT_EQ(g.events[2].positions[0], (graph::Point{16, 20}));
}

TEST(StoryServices, auto_layout_columns) {
    Graph g;
    g.create_aspect("a");
    g.add_value_at(0, {0, 0});
    g.create_aspect("b");
    g.add_event_at({0, 0});
    g.alternatives[0][0] = {{0, {1, 1}}, {1, {0, 0}}};
    g.add_group_at(0, {0, 0});
    layout::auto_layout(g);
    EXPECT_EQ(g.aspects[0].values[0].position, (graph::Point{-128, -72}));
    EXPECT_EQ(g.aspects[0].values[1].position, (graph::Point{-128, -24}));
    EXPECT_EQ(g.aspects[1].values[0].position, (graph::Point{-128, 24}));
    EXPECT_EQ(g.events[0].positions[0], (graph::Point{128, 0}));
    EXPECT_EQ(g.events[0].positions[1], (graph::Point{128, -24}));
}

} // namespace
