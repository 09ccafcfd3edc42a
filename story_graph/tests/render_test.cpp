// The controller's drawing pass recorded call by call: arrows of the default view, the single
// lines of the aspect and event views, selection cursors, simulation states, items outside the
// viewport, the drag overlay and the search strip.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "story_graph/braidline_editor_core/editor.h"

namespace {

using namespace braidline_editor_core;
using editor::Editor;
using graph::Graph;
using graph::SelectionKind;
using renderer::EdgeStyle;
using renderer::Endpoint;

struct NoDialogs : dialog_provider::DialogProvider {
    std::optional<std::filesystem::path> pick_open() override { return std::nullopt; }
    std::optional<std::filesystem::path> pick_save() override { return std::nullopt; }
    bool confirm_discard() override { return false; }
};

struct Recorder final : renderer::Renderer {
    struct Event {
        renderer::Point at;
        std::string name;
        std::uint8_t edit;
        std::uint64_t cursor;
        bool selected;
        std::uint8_t status;
    };
    struct Value {
        renderer::Point at;
        std::string aspect, value;
        bool colored;
        std::uint8_t state;
        std::optional<std::uint64_t> cursor;
    };
    struct Edge {
        Endpoint from, to;
        EdgeStyle style;
    };
    std::vector<std::string> calls;
    std::vector<Event> events;
    std::vector<Value> values;
    std::vector<Edge> edges;
    std::optional<std::pair<std::string, std::optional<std::pair<std::uint64_t, std::uint64_t>>>> search;
    std::optional<std::pair<renderer::Point, renderer::Point>> box;

    void draw_event(renderer::Point p, const renderer::EventDrawInfo& info, bool selected, std::uint8_t status,
                    float) override {
        calls.push_back("event");
        events.push_back({p, std::string(info.name->text()), info.edit, info.cursor, selected, status});
    }
    void draw_value(renderer::Point p, const renderer::ValueDrawInfo& info, bool, float) override {
        calls.push_back("value");
        values.push_back({p, std::string(info.aspect->text()), std::string(info.value->text()), info.colored, info.state, info.cursor});
    }
    void draw_search_bar(std::array<float, 2>, std::string_view query,
                         std::optional<std::pair<std::uint64_t, std::uint64_t>> results) override {
        calls.push_back("search");
        search = std::pair{std::string(query), results};
    }
    void draw_selection_box(renderer::Point a, renderer::Point b) override {
        calls.push_back("box");
        box = std::pair{a, b};
    }
    void clear() override { calls.push_back("clear"); }
    void draw_edge(const Endpoint& from, const Endpoint& to, const EdgeStyle& style) override {
        calls.push_back("edge");
        edges.push_back({from, to, style});
    }
    // Unordered centre pairs of the plain lines.
    std::set<std::pair<renderer::Point, renderer::Point>> lines() const {
        std::set<std::pair<renderer::Point, renderer::Point>> out;
        for (const auto& e : edges) out.insert(std::minmax(e.from.center, e.to.center));
        return out;
    }
};

Editor make(std::string_view story) {
    Editor e = Editor::create(std::make_unique<NoDialogs>(), 800, 600);
    auto g = Graph::load(story, std::nullopt);
    EXPECT_TRUE(g) << (g ? "" : g.error().message);
    if (g) e.change([&](braidline_editor_core::graph::Graph& m) { m = std::move(*g); });
    return e;
}

Recorder draw(const Editor& e) {
    Recorder r;
    e.render(r);
    return r;
}

TEST(StoryDrawing, default_view_arrows_and_order) {
    // Event 0 has a condition on key and a change of door; values sit at distinct places.
    Editor e = make("door: closed\nkey: none\n\n# Open\n\ndoor: closed > open\nkey: found\n\n");
    e.change([&](Graph& g) {
        g.events[0].positions = {{0, 0}};
        g.aspects[0].values[0].position = {-100, 0};
        g.aspects[0].values[1].position = {100, 0};
        g.aspects[1].values[1].position = {0, 100};
    });
    e.zoom = 0.5f;
    e.pan = {10, 20};
    Recorder r = draw(e);
    ASSERT_GE(r.calls.size(), 2u);
    EXPECT_EQ(r.calls.front(), "clear");
    ASSERT_EQ(r.edges.size(), 4u);
    const Endpoint event = Endpoint::rectangle(48, 16, {10, 20});
    // The change: one straight arrow in, one out.
    EXPECT_EQ(r.edges[0].from, Endpoint::circle(8, {-40, 20}));
    EXPECT_EQ(r.edges[0].to, event);
    EXPECT_EQ(r.edges[0].style, (EdgeStyle{true, 8, {0, 0, 0, 255}, 2, 0}));
    EXPECT_EQ(r.edges[1].from, event);
    EXPECT_EQ(r.edges[1].to, Endpoint::circle(8, {60, 20}));
    // The condition: two bent arrows, in opposite directions.
    EXPECT_EQ(r.edges[2].from, Endpoint::circle(8, {10, 70}));
    EXPECT_EQ(r.edges[2].to, event);
    EXPECT_EQ(r.edges[3].from, event);
    EXPECT_EQ(r.edges[2].style.bend, 8);
    EXPECT_EQ(r.edges[3].style.bend, 8);
    // Edges, then events, then values.
    std::vector<std::string> kinds(r.calls.begin() + 1, r.calls.end());
    EXPECT_TRUE(std::is_sorted(kinds.begin(), kinds.end(), [](const std::string& a, const std::string& b) {
        auto rank = [](const std::string& k) { return k == "edge" ? 0 : k == "event" ? 1 : 2; };
        return rank(a) < rank(b);
    }));
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0].name, "Open");
    EXPECT_EQ(r.values.size(), 4u);
    EXPECT_FALSE(r.values[0].colored); // value 0 of every aspect
    EXPECT_TRUE(r.values[1].colored);

    // An empty graph only clears.
    Editor empty = make("");
    EXPECT_EQ(draw(empty).calls, std::vector<std::string>{"clear"});
}

TEST(StoryDrawing, aspect_and_event_views_draw_each_line_once) {
    // Two events that share door and key, each with two alternatives.
    Editor e = make("door: a\nkey: x\n\n# One\n\ndoor: a > b\nkey: x\n\ndoor: b > a\nkey: y\n\n"
                    "# Two\n\ndoor: a > b\nkey: x\n\n");
    e.change([&](Graph& g) {
        for (std::uint64_t ev = 0; ev < g.events.size(); ++ev)
            for (std::size_t k = 0; k < g.events[ev].positions.size(); ++k)
                g.events[ev].positions[k] = {static_cast<float>(ev) * 200, static_cast<float>(k) * 60};
        for (std::uint64_t a = 0; a < g.aspects.size(); ++a)
            for (std::size_t v = 0; v < g.aspects[a].values.size(); ++v)
                g.aspects[a].values[v].position = {static_cast<float>(a) * 100 - 300,
                                                   static_cast<float>(v) * 50};
    });
    const Graph& g = e.graph();

    e.view_mode = 1;
    Recorder aspects = draw(e);
    EXPECT_TRUE(aspects.events.empty());
    EXPECT_EQ(aspects.values.size(), 4u);
    // One alternative gives door a, door b, key x: three lines; the same set again in Two adds none;
    // the second alternative gives door b, door a, key y: a-b is known, two more.
    EXPECT_EQ(aspects.edges.size(), 5u);
    EXPECT_EQ(aspects.lines().size(), 5u);
    for (const auto& edge : aspects.edges) {
        EXPECT_EQ(edge.from.shape, Endpoint::Shape::None);
        EXPECT_FALSE(edge.style.arrow);
    }

    e.view_mode = 2;
    Recorder events = draw(e);
    EXPECT_TRUE(events.values.empty());
    EXPECT_EQ(events.events.size(), 3u);
    // Three event nodes all mention door (and key): every pair once.
    EXPECT_EQ(events.edges.size(), 3u);
    EXPECT_EQ(events.lines().size(), 3u);

    // Two nodes on one spot would be joined by a line of no length, which is not issued; each keeps
    // its line to the third, drawn from the smaller node.
    e.change([](Graph& m) { m.events[0].positions[1] = m.events[0].positions[0]; });
    Recorder stacked = draw(e);
    ASSERT_EQ(stacked.edges.size(), 2u);
    auto canvas = [&](renderer::Point p) { return renderer::Point{p[0] * e.zoom + e.pan[0], p[1] * e.zoom + e.pan[1]}; };
    const renderer::Point spot = canvas(g.events[0].positions[0]), apart = canvas(g.events[1].positions[0]);
    for (const auto& edge : stacked.edges) {
        EXPECT_EQ(edge.from.center, spot);
        EXPECT_EQ(edge.to.center, apart);
    }
    e.view_mode = 1;
    e.change([](Graph& m) { m.aspects[0].values[1].position = m.aspects[0].values[0].position; });
    EXPECT_EQ(draw(e).edges.size(), 4u) << "door a and door b on one spot";
}

TEST(StoryDrawing, nodes_on_one_column_or_row_are_joined_to_their_neighbours_only) {
    // A column of 1,000 events and a row of three, all changing one aspect: the event view joins
    // every two, but on the column (and the row) the longer lines lie under the neighbours' lines.
    Graph g;
    g.create_aspect("mood");
    g.create_value(0, "up");
    auto add = [&](float x, float y) {
        auto node = g.add_event_at({x, y});
        g.alternatives[node.index][0] = {{0, {0, 1}}};
    };
    for (int i = 0; i < 1000; ++i)
        add(0, static_cast<float>(i) * 48);
    for (int i = 1; i <= 3; ++i)
        add(static_cast<float>(i) * 100, -300);
    Editor e = Editor::create(std::make_unique<NoDialogs>(), 800, 600);
    e.change([&](Graph& m) { m = std::move(g); });
    e.zoom = 0.01f;
    e.pan = {0, -240};
    e.view_mode = 2;
    Recorder r = draw(e);
    EXPECT_EQ(r.events.size(), 1003u);
    // 999 along the column, 2 along the row, and each row node to each column node.
    EXPECT_EQ(r.edges.size(), 999u + 2 + 3 * 1000);
    auto canvas = [&](float x, float y) {
        return renderer::Point{x * e.zoom + e.pan[0], y * e.zoom + e.pan[1]};
    };
    auto lines = r.lines();
    EXPECT_EQ(lines.size(), r.edges.size());
    for (int i = 0; i + 1 < 1000; ++i)
        EXPECT_TRUE(lines.contains(
            std::minmax(canvas(0, static_cast<float>(i) * 48), canvas(0, static_cast<float>(i + 1) * 48))));
    EXPECT_TRUE(lines.contains(std::minmax(canvas(100, -300), canvas(200, -300))));
    EXPECT_FALSE(lines.contains(std::minmax(canvas(100, -300), canvas(300, -300))));
    EXPECT_TRUE(lines.contains(std::minmax(canvas(300, -300), canvas(0, 999 * 48))));
}

TEST(StoryDrawing, selection_cursor_simulation_and_culling) {
    Editor e = make("door: closed\n\n# Open\n\ndoor: closed > open\n\ndoor: open > closed\n\n");
    e.change([&](Graph& g) {
        g.events[0].positions = {{0, 0}, {0, 80}};
        g.aspects[0].values[0].position = {-150, 0};
        g.aspects[0].values[1].position = {150, 0};
        e.selection = {{SelectionKind::Event, 0, 1}, {SelectionKind::Value, 0, 1}};
        e.text_field = 1;
        g.events[0].cursor = 2;
        g.event_wiring_mut(0).owner.cursor = 0;
        g.aspects[0].values[1].cursor = 2;
    });
    Recorder r = draw(e);
    ASSERT_EQ(r.events.size(), 2u);
    EXPECT_EQ(r.events[0].edit, 255);
    EXPECT_FALSE(r.events[0].selected);
    EXPECT_EQ(r.events[1].edit, 1); // the owner field shows the cursor
    EXPECT_TRUE(r.events[1].selected);
    ASSERT_EQ(r.values.size(), 2u);
    EXPECT_FALSE(r.values[0].cursor);
    EXPECT_EQ(r.values[1].cursor, 2u);

    e.selection.clear();
    e.toggle_simulation();
    r = draw(e);
    EXPECT_NE(r.events[0].status, 0); // the simulation colours apply
    EXPECT_EQ(r.values[0].state, 1);  // door starts closed
    EXPECT_EQ(r.values[1].state, 2);
    e.toggle_simulation();

    // Far outside the viewport: nodes are not issued, nor arrows between two of them; an arrow that
    // crosses the view is.
    e.change([](Graph& m) {
        m.aspects[0].values[1].position = {5000, 5000};
        m.events[0].positions[1] = {5000, 5100};
    });
    r = draw(e);
    EXPECT_EQ(r.values.size(), 1u);
    EXPECT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.edges.size(), 3u);
    e.change([](Graph& m) {
        m.aspects[0].values[1].position = {405, 0};
    }); // its circle reaches into the 800-wide view
    EXPECT_EQ(draw(e).values.size(), 2u);
}

TEST(StoryDrawing, drag_overlay_and_search_bar) {
    Editor e = make("door: closed\n\n# Open door\n\ndoor: closed > open\n\n");
    e.change([](Graph& g) { g.events[0].positions = {{0, 0}}; });
    e.drag = editor::DragState{};
    e.drag->kind = editor::DragKind::BoxSelect;
    e.drag->start = {10, 10};
    e.cursor = {50, 60};
    Recorder r = draw(e);
    ASSERT_TRUE(r.box);
    EXPECT_EQ(r.box->first, (renderer::Point{10, 10}));
    EXPECT_EQ(r.box->second, (renderer::Point{50, 60}));

    e.drag->kind = editor::DragKind::LinkFromEvent;
    e.drag->from = {SelectionKind::Event, 0, 0};
    r = draw(e);
    ASSERT_FALSE(r.edges.empty());
    EXPECT_EQ(r.edges.back().from, Endpoint::rectangle(96, 32, {0, 0}));
    EXPECT_EQ(r.edges.back().to, Endpoint::point({50, 60}));
    e.drag->from = {SelectionKind::Event, 7, 0}; // gone: nothing at a default place
    EXPECT_EQ(draw(e).edges.size(), r.edges.size() - 1);
    e.drag.reset();

    e.toggle_search();
    for (char32_t c : U"open") e.search_input(c, false);
    r = draw(e);
    EXPECT_EQ(r.calls.back(), "search");
    ASSERT_TRUE(r.search);
    EXPECT_EQ(r.search->first, "open");
    ASSERT_TRUE(r.search->second);
    EXPECT_EQ(r.search->second->first, 0u);
    EXPECT_EQ(r.search->second->second, 2u); // the event and the value "open"
    for (char32_t c : U"zz") e.search_input(c, false);
    EXPECT_FALSE(draw(e).search->second);
}

} // namespace
