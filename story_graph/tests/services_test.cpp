// Search, the clipboard text and automatic layout of the story graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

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
    // Two more events that start from value a1: level with it they would share one spot.
    g.add_event_at({0, 0});
    g.alternatives[1][0] = {{0, {1, 0}}};
    g.add_event_at({0, 0});
    g.alternatives[2][0] = {{0, {1, 1}}};
    layout::auto_layout(g);
    // Values are a value row apart, so one's name never runs under the next one's aspect name.
    EXPECT_EQ(g.aspects[0].values[0].position, (graph::Point{-128, -120}));
    EXPECT_EQ(g.aspects[0].values[1].position, (graph::Point{-128, -40}));
    EXPECT_EQ(g.aspects[1].values[0].position, (graph::Point{-128, 40}));
    EXPECT_EQ(g.events[0].positions[0], (graph::Point{128, 0}));
    // The second entry of the walk would sit at -24, over the first: it takes the nearest free row.
    EXPECT_EQ(g.events[0].positions[1], (graph::Point{128, -72}));
    // Level with a1 (-40) is taken by then, and so are the rows next to it.
    EXPECT_EQ(g.events[1].positions[0], (graph::Point{128, 56}));
    EXPECT_EQ(g.events[2].positions[0], (graph::Point{128, -136}));
    std::vector<layout::Footprint> boxes;
    for (const auto& n : g.indices(SelectionKind::Event))
        boxes.push_back(layout::footprint(SelectionKind::Event, *g.position_of(n)));
    for (const auto& n : g.indices(SelectionKind::Value))
        boxes.push_back(layout::footprint(SelectionKind::Value, *g.position_of(n)));
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t j = i + 1; j < boxes.size(); ++j)
            EXPECT_FALSE(boxes[i].overlaps(boxes[j])) << i << " " << j;
}

// Long names wrap onto several lines and events share the values they start from: after the
// layout no node's box, with its names as drawn, meets another's.
TEST(StoryServices, auto_layout_keeps_nodes_with_long_names_apart) {
    auto loaded = Graph::load("door: closed_and_locked_with_the_heavy_iron_bar\n"
                              "lamp: off\n\n"
                              "# Open the door\n\n"
                              "door: closed_and_locked_with_the_heavy_iron_bar > wide_open_to_the_cold_night_air_outside\n\n"
                              "# Slam the door\n\n"
                              "door: wide_open_to_the_cold_night_air_outside > closed_and_locked_with_the_heavy_iron_bar\n\n"
                              "# Light the lamp\n\n"
                              "door: wide_open_to_the_cold_night_air_outside\n"
                              "lamp: off > burning with a bright and steady yellow flame all night long\n\n"
                              "# Blow out the lamp that was burning with a bright and steady flame\n\n"
                              "lamp: burning with a bright and steady yellow flame all night long > off\n\n"
                              "# Knock\n\n"
                              "door: closed_and_locked_with_the_heavy_iron_bar\n",
                              std::nullopt);
    ASSERT_TRUE(loaded) << loaded.error().message;
    Graph g = *loaded;
    layout::auto_layout(g);
    std::vector<layout::Footprint> boxes;
    for (auto kind : {SelectionKind::Event, SelectionKind::Value})
        for (const auto& n : g.indices(kind)) boxes.push_back(layout::footprint(g, n, *g.position_of(n)));
    ASSERT_EQ(boxes.size(), 9u);
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t j = i + 1; j < boxes.size(); ++j)
            EXPECT_FALSE(boxes[i].overlaps(boxes[j])) << i << " " << j;
    // A longer name makes a taller footprint than a short one at the same spot.
    EXPECT_GT(layout::footprint(g, {SelectionKind::Value, 1, 1}, {0, 0}).boxes[2].bottom,
              layout::footprint(SelectionKind::Value, {0, 0}).boxes[2].bottom);
}

// Many events start from one mean (and some names wrap over lines): each still lands on the first
// free row in the order one down, one up, two down..., as stepping row by row would find it.
TEST(StoryServices, auto_layout_puts_piled_events_on_the_first_free_row_in_order) {
    std::string text = "door: shut\nlamp: off\n\n";
    for (int i = 0; i < 240; ++i) {
        std::string name = "Event " + std::to_string(i);
        if (i % 7 == 3) name += " with a name long enough to wrap over two or three lines of the box";
        text += "# " + name + "\n\n";
        if (i % 5 == 4) continue; // no changes: placed by its count, among the piled ones
        text += i % 3 == 0 ? "door: shut > open\n\n" : i % 3 == 1 ? "lamp: off > on\n\n" : "door: open\nlamp: on\n\n";
    }
    auto loaded = Graph::load(text, std::nullopt);
    ASSERT_TRUE(loaded) << loaded.error().message;
    Graph g = *loaded;
    layout::auto_layout(g);

    // Row by row, over the spans of the events placed before, in the layout's order.
    const float gap = 4;
    std::vector<std::pair<float, float>> spans;
    auto covered = [&](float y, float half) {
        return std::any_of(spans.begin(), spans.end(),
                           [&](const auto& s) { return s.first < y + half + gap && s.second > y - half - gap; });
    };
    const auto values = g.indices(SelectionKind::Value);
    const float h = static_cast<float>(values.size()) * 0.5f;
    std::uint64_t c = 0, piled = 0;
    for (std::uint64_t e = 0; e < g.alternatives.size(); ++e) {
        for (std::uint64_t a = 0; a < g.alternatives[e].size(); ++a, ++c) {
            float y = (static_cast<float>(c) - h) * layout::row_pitch;
            if (!g.alternatives[e][a].empty()) {
                float sum = 0;
                for (const auto& change : g.alternatives[e][a])
                    sum += g.aspects[change.aspect].values[change.values[0]].position[1];
                y = sum / static_cast<float>(g.alternatives[e][a].size());
            }
            const float half = layout::footprint(g, {SelectionKind::Event, e, a}, {0, 0}).boxes[0].bottom;
            float placed = y;
            for (std::uint64_t j = 1; covered(placed, half); ++j) {
                const float step = static_cast<float>((j + 1) / 2) * layout::row_pitch;
                placed = j % 2 == 1 ? y + step : y - step;
            }
            if (placed != y) ++piled;
            spans.emplace_back(placed - half, placed + half);
            ASSERT_EQ(g.events[e].positions[a][1], placed) << "event " << e;
        }
    }
    EXPECT_GT(piled, 150u) << "the events pile up";
}

TEST(StoryServices, a_free_spot_is_the_nearest_row_that_covers_nothing) {
    Graph g;
    g.add_event_at({128, 0});
    g.add_event_at({128, 48});
    EXPECT_EQ(layout::free_spot(g, SelectionKind::Event, {128, 200}), (graph::Point{128, 200}))
        << "nothing there";
    EXPECT_EQ(layout::free_spot(g, SelectionKind::Event, {128, 0}), (graph::Point{128, -48}));
    EXPECT_EQ(layout::free_spot(g, SelectionKind::Event, {128, 48}), (graph::Point{128, 96}));
    // A node is no obstacle to itself.
    EXPECT_EQ(
        layout::free_spot(g, SelectionKind::Event, {128, 0}, SelectionIndex{SelectionKind::Event, 0, 0}),
        (graph::Point{128, 0}));
}

} // namespace
