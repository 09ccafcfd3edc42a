// The editable story graph: default names, linking nodes, removal with index fix-ups, copies,
// the outline rebuild, hit tests and where new nodes go.
#include <gtest/gtest.h>

#include "story_graph/braidline_editor_core/graph.h"

namespace {

using namespace braidline_editor_core::graph;
using braidline::Change;
using braidline_editor_core::outline::OutlineEvent;
using braidline_editor_core::outline::Pick;

// For an event the second index picks one alternative's node, so ev(0) means the first node of
// event 0 and ev(0, 1) its second.
SelectionIndex ev(std::uint64_t e, std::uint64_t a = 0) {
    return {SelectionKind::Event, e, a};
}
// For a value the first index is the aspect. Value 0 is the aspect's own first node, so selecting
// it for removal takes the whole aspect.
SelectionIndex val(std::uint64_t s, std::uint64_t v) {
    return {SelectionKind::Value, s, v};
}

// One event, one aspect with values 0, 1 and 2.
Graph small() {
    Graph g;
    g.add_event_at({0, 0});
    g.add_aspect_at({-100, 0});
    g.add_value_at(0, {-100, 40});
    g.add_value_at(0, {-100, 80});
    return g;
}

TEST(StoryGraph, default_names) {
    Graph g = small();
    EXPECT_EQ(g.events[0].name.text(), "Intro");
    g.add_event_at({0, 100});
    EXPECT_EQ(g.events[1].name.text(), "Event 1");
    EXPECT_EQ(g.aspects[0].name.text(), "aspect0");
    EXPECT_EQ(g.aspects[0].values[1].name.text(), "1");
    // Value 0 keeps an empty name, while later values are named after their index.
    EXPECT_EQ(g.value_name_at(0, 0), "");
    // Clearing a name does not leave it blank: value 2 falls back to its index as text.
    g.rename_value(0, 2, "");
    EXPECT_EQ(g.value_name_at(0, 2), "2");
    EXPECT_EQ(g.aspect_name_at(7), "aspect7");
    auto node = g.add_group_at(0, {0, 50});
    // The event was made with node 0, so its first added group is node 1.
    EXPECT_EQ(node->node, 1u);
    EXPECT_EQ(g.group_count(0), 2u);
    EXPECT_FALSE(g.add_group_at(9, {0, 0}));
}

TEST(StoryGraph, connect_makes_changes_and_conditions) {
    Graph g = small();
    // A link from event to value sets where the change ends. No change to aspect 0 existed, so it
    // starts from value 0.
    EXPECT_TRUE(g.connect(ev(0), val(0, 2), false));
    EXPECT_EQ(g.changes_at(0, 0), (std::vector<Change>{{0, {0, 2}}}));
    // The opposite direction sets only the starting value: {0, 2} becomes {1, 2} and the end
    // stays.
    EXPECT_TRUE(g.connect(val(0, 1), ev(0), false));
    EXPECT_EQ(g.changes_at(0, 0), (std::vector<Change>{{0, {1, 2}}}));
    // Repeating a link without the flag alters nothing and returns false. With the flag set the
    // existing link is taken away, and the whole change goes with it, its starting value 1
    // included.
    EXPECT_FALSE(g.connect(ev(0), val(0, 2), false));
    EXPECT_TRUE(g.connect(ev(0), val(0, 2), true));
    EXPECT_TRUE(g.changes_at(0, 0).empty());
    EXPECT_FALSE(g.connect(ev(0), ev(0), false));
    EXPECT_FALSE(g.connect(val(0, 1), val(0, 2), false));
    EXPECT_FALSE(g.connect(ev(5), val(0, 1), false));

    Graph fresh = small();
    // With no earlier change, a link from value to event fills both ends, giving {2, 2}: a
    // condition that leaves the value as it is.
    EXPECT_TRUE(fresh.connect(val(0, 2), ev(0), false));
    EXPECT_EQ(fresh.changes_at(0, 0), (std::vector<Change>{{0, {2, 2}}}));

    // Two alternatives that both need value 0 would be ambiguous: refused, graph unchanged.
    Graph twice = small();
    twice.add_group_at(0, {0, 50});
    // The first link is accepted although alternative 1 is still empty.
    ASSERT_TRUE(twice.connect(val(0, 0), ev(0, 0), false));
    EXPECT_FALSE(twice.connect(val(0, 0), ev(0, 1), false));
    EXPECT_TRUE(twice.changes_at(0, 1).empty());
}

TEST(StoryGraph, remove_fixes_indices) {
    Graph g = small();
    g.add_aspect_at({-200, 0});
    g.add_value_at(1, {-200, 40});
    // These lists are written directly, without the checks of connect. Alternative 1 can be filled
    // only after add_group_at has made it.
    g.alternatives[0][0] = {{0, {1, 2}}, {1, {0, 1}}};
    g.add_group_at(0, {0, 50});
    g.alternatives[0][1] = {{0, {2, 1}}};

    Graph values = g;
    // References to the removed value 1 fall back to 0 and higher ones move down by one, so {1, 2}
    // becomes {0, 1} and {2, 1} becomes {1, 0}. Aspect 1 is left alone.
    EXPECT_TRUE(values.remove({val(0, 1)}));
    EXPECT_EQ(values.changes_at(0, 0), (std::vector<Change>{{0, {0, 1}}, {1, {0, 1}}}));
    EXPECT_EQ(values.changes_at(0, 1), (std::vector<Change>{{0, {1, 0}}}));

    Graph aspect = g;
    // Removing value 0 removes aspect 0 with its changes. Aspect 1 becomes aspect 0, so its change
    // is renumbered, and alternative 1, which named only the removed aspect, reads as empty.
    EXPECT_TRUE(aspect.remove({val(0, 0)}));
    ASSERT_EQ(aspect.aspects.size(), 1u);
    EXPECT_EQ(aspect.changes_at(0, 0), (std::vector<Change>{{0, {0, 1}}}));
    EXPECT_TRUE(aspect.changes_at(0, 1).empty());

    Graph one = g;
    one.event_wiring_mut(0).owner.line = line_editing::TextLine::from_string("Guard");
    // While the event has two nodes, removing one drops only that alternative and its position,
    // and the former alternative 1 moves to index 0.
    EXPECT_TRUE(one.remove({ev(0, 0)}));
    EXPECT_EQ(one.events[0].positions.size(), 1u);
    EXPECT_EQ(one.changes_at(0, 0), (std::vector<Change>{{0, {2, 1}}}));
    // Removing the last node removes the event itself, and its entries in alternatives and wiring
    // must go too, as those lists share the event's index.
    EXPECT_TRUE(one.remove({ev(0, 0)}));
    EXPECT_TRUE(one.events.empty() && one.alternatives.empty() && one.wiring.empty());
    EXPECT_FALSE(one.remove({}));
}

TEST(StoryGraph, duplicate_and_unique_names) {
    Graph g = small();
    g.events[0].name = line_editing::TextLine::from_string("Door");
    g.add_event_at({0, 100});
    g.events[1].name = line_editing::TextLine::from_string("Door 2");
    g.alternatives[0][0] = {{0, {0, 1}}};
    // Without detaching, the copied event keeps its changes, still pointing at value 1 and not at
    // that value's copy. The value is appended to its own aspect as value 3.
    auto made = g.duplicate({ev(0), val(0, 1)}, false);
    ASSERT_EQ(made.size(), 2u);
    // The number is raised until the name is free: "Door 2" is taken, so the copy is "Door 3".
    EXPECT_EQ(g.events[2].name.text(), "Door 3");
    EXPECT_EQ(g.changes_at(2, 0), (std::vector<Change>{{0, {0, 1}}}));
    EXPECT_EQ(made[1], val(0, 3));
    // Value names are copied as they are, so the node at index 3 is also called "1".
    EXPECT_EQ(g.aspects[0].values[3].name.text(), "1");
    // Detached copies lose their ties: the event has no changes, and the value becomes value 0 of
    // a new aspect.
    auto detached = g.duplicate({ev(0), val(0, 2)}, true);
    EXPECT_TRUE(g.changes_at(detached[0].index, 0).empty());
    EXPECT_EQ(detached[1], val(1, 0));
}

TEST(StoryGraph, outline_hits_and_spawn) {
    Graph g;
    g.add_event_at({0, -20});
    g.add_event_at({0, 40});
    g.event_wiring_mut(1).dialog.line = line_editing::TextLine::from_string("d");
    g.add_aspect_at({30, 100});
    // The new place lies 64 below the lowest node, here the aspect: 100 + 64 = 164.
    EXPECT_EQ(g.spawn_pos(), (Point{0, 164}));
    EXPECT_EQ(Graph{}.spawn_pos(), (Point{0, 0}));

    // The event at x = 0 reaches 48 to the right, edge included, so 48.01 already misses.
    EXPECT_EQ(g.get_at({48, 40}), ev(1));
    EXPECT_EQ(g.get_at({48.01f, 40}), std::nullopt);
    g.add_value_at(0, {40, 40}); // overlaps event 1's rectangle
    EXPECT_EQ(g.get_at({40, 40}), ev(1));
    EXPECT_EQ(g.get_at({30, 110}), val(0, 0));

    // The first field is the event's old index, or empty for a new event. Old event 1 moves to the
    // front and must bring its position and wiring along, while the new one gets the spawn
    // position.
    g.apply_outline({OutlineEvent{1, {"Hall"}, "Second"}, OutlineEvent{0, {}, "First"}, OutlineEvent{{}, {}, "New"}});
    ASSERT_EQ(g.events.size(), 3u);
    EXPECT_EQ(g.events[0].name.text(), "Second");
    EXPECT_EQ(g.events[0].group, (std::vector<std::string>{"Hall"}));
    EXPECT_EQ(g.events[0].positions[0], (Point{0, 40}));
    EXPECT_EQ(g.wiring[0].dialog.line.text(), "d");
    EXPECT_EQ(g.wiring.size(), 3u);
    EXPECT_EQ(g.events[2].positions[0], (Point{0, 164}));
}

TEST(StoryGraph, change_edits_through_picks) {
    Graph g = small();
    EXPECT_TRUE(g.add_change(0, 0, Pick{Pick::New{"door"}}));
    EXPECT_EQ(g.aspects.size(), 2u);
    EXPECT_EQ(g.changes_at(0, 0), (std::vector<Change>{{1, {0, 0}}}));
    // The flag picks the end of the change, not its start. The new value "open" is appended to
    // aspect 1 as value 1, so {0, 0} becomes {0, 1}.
    EXPECT_TRUE(g.set_change_value(0, 0, 0, true, Pick{Pick::New{"open"}}));
    EXPECT_EQ(g.changes_at(0, 0), (std::vector<Change>{{1, {0, 1}}}));
    EXPECT_FALSE(g.set_change_value(0, 0, 0, false, Pick{Pick::Existing{5}}));
    EXPECT_FALSE(g.add_change(0, 0, Pick{Pick::Existing{9}}));
    // The same aspect twice in one alternative: made, but reported as no longer a story.
    EXPECT_FALSE(g.add_change(0, 0, Pick{Pick::Existing{1}}));
    // Moving the second change to aspect 0 leaves two different aspects in the alternative, so the
    // result is true again.
    EXPECT_TRUE(g.set_change_aspect(0, 0, 1, Pick{Pick::Existing{0}}));
}

} // namespace

// An event's positions stay in place up to one and move to the heap past it: growing from the
// place, a value of the list pushed onto it, erasing, inserting, and copies and moves either way.
TEST(StoryGraph, positions_keep_their_values_in_place_and_on_the_heap) {
    using braidline_editor_core::graph::Positions;
    using P = braidline_editor_core::graph::Point;
    Positions p{{1, 1}};
    // The argument refers into the list's own storage, which this push outgrows, so its value must
    // survive the move to the heap.
    p.push_back(p[0]);
    p.push_back({3, 3});
    EXPECT_EQ(p, (Positions{{1, 1}, {1, 1}, {3, 3}}));
    p.erase(p.begin() + 1);
    p.insert(p.begin(), P{0, 0});
    EXPECT_EQ(p, (Positions{{0, 0}, {1, 1}, {3, 3}}));
    Positions copy = p, moved = std::move(p);
    EXPECT_EQ(copy, moved);
    // A moved-from list must be empty, not merely valid.
    EXPECT_TRUE(p.empty());
    Positions one{{5, 5}};
    moved = one;
    EXPECT_EQ(moved, one);
    one = std::move(copy);
    EXPECT_EQ(one.size(), 3u);
    EXPECT_EQ(one.back(), (P{3, 3}));
    // The source range lies inside the list being assigned, so elements must not be overwritten
    // before they are read.
    one.assign(one.begin() + 1, one.end());
    EXPECT_EQ(one, (Positions{{1, 1}, {3, 3}}));
    one.resize(1);
    one.assign(4, P{2, 2});
    EXPECT_EQ(one, (Positions{{2, 2}, {2, 2}, {2, 2}, {2, 2}}));
}

// An aspect's value nodes own their names: each stays whole through growth past the two kept in
// place, erasing, inserting and moves of either kind of list.
TEST(StoryGraph, value_nodes_keep_their_names_in_place_and_on_the_heap) {
    using braidline_editor_core::graph::NodeVisual;
    using braidline_editor_core::graph::ValueNodes;
    // A comma follows each name, so a lost, extra or empty node shows up in the result.
    auto names = [](const ValueNodes& nodes) {
        std::string out;
        for (const auto& node : nodes) (out += node.name.text()) += ",";
        return out;
    };
    const std::string long_name(40, 'x'); // on the heap of its own string
    ValueNodes nodes;
    nodes.push_back(NodeVisual::make("closed", {0, 0}));
    nodes.push_back(NodeVisual::make(long_name, {0, 32}));
    // Copied while both nodes are still in place, so the moves below cover both kinds of storage.
    ValueNodes in_place = nodes;
    // Pushes one of the list's own nodes just as the third node forces growth, so its long name
    // must be copied before the old storage goes.
    nodes.push_back(nodes[1]);
    nodes.emplace_back(NodeVisual::make("open", {0, 64}));
    EXPECT_EQ(names(nodes), "closed," + long_name + "," + long_name + ",open,");
    nodes.erase(nodes.begin() + 1);
    nodes.insert(nodes.begin(), NodeVisual::make("ajar", {0, 96}));
    EXPECT_EQ(names(nodes), "ajar,closed," + long_name + ",open,");
    ValueNodes moved = std::move(in_place), heap = std::move(nodes);
    EXPECT_EQ(names(moved), "closed," + long_name + ",");
    EXPECT_EQ(heap.size(), 4u);
    EXPECT_TRUE(in_place.empty() && nodes.empty());
    // Puts a two-node list over a four-node one on the heap, then moves it back.
    heap = moved;
    moved = std::move(heap);
    EXPECT_EQ(names(moved), "closed," + long_name + ",");
    moved.resize(1);
    EXPECT_EQ(names(moved), "closed,");
}
