// Story documents on disk: the story text written and read back, the layout and wiring texts,
// their lines applied by position, and a document saved with its companions.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <random>
#include <unistd.h>

#include "story_graph/braidline_editor_core/files.h"
#include "story_graph/braidline_editor_core/layout.h"

#include <fmt/format.h>

#include "base/files.h"
#include "documents/document.h"

namespace {

using namespace braidline_editor_core;
using graph::Graph;
using line_editing::TextLine;

constexpr std::string_view story_text = "door: closed\nkey: none\n\n# Hall\n\n## Find key\n\nkey: none > found\n\n"
                                        "## Open door\n\ndoor: closed > open\nkey: found\n\n";

Graph read(std::string_view text) {
    auto g = Graph::load(text, std::nullopt);
    EXPECT_TRUE(g) << (g ? "" : g.error().message);
    return g ? *g : Graph{};
}

TEST(StoryFiles, story_text_round_trip) {
    Graph g = read(story_text);
    EXPECT_EQ(g.store(), story_text);
    EXPECT_EQ(Graph{}.store(), "");
    EXPECT_EQ(Graph::load("## a\n", std::nullopt).error().message, "Line 1: Subheader without matching header");

    // Alternatives, empty ones skipped, and fallback names.
    Graph more = read("# E\na: x > y\n\na: y > x\n");
    more.add_group_at(0, {0, 0});
    more.add_event_at({0, 0});
    EXPECT_EQ(more.store(), "a: \n\n# E\n\na: x > y\n\na: y > x\n\n# Event 1\n\n\n");
}

// Most events of a large story are ungrouped: their group keeps no allocation of the path it came
// from, while a grouped one keeps its groups.
TEST(StoryFiles, an_ungrouped_event_holds_no_group_storage) {
    auto loaded = Graph::load("# Intro\n\n# Hall\n\n## Open door\n", std::nullopt);
    ASSERT_TRUE(loaded);
    const Graph& g = *loaded; // a copy would drop the spare room this is about
    ASSERT_EQ(g.events.size(), 2u);
    EXPECT_TRUE(g.events[0].group.empty());
    EXPECT_EQ(g.events[0].group.capacity(), 0u);
    EXPECT_EQ(g.events[1].group, std::vector<std::string>{"Hall"});
    EXPECT_EQ(g.events[1].name.text(), "Open door");
}

// The events of a group share its names once read: changing one event's path, or a copy's, leaves
// the others as they were.
TEST(StoryFiles, events_read_into_one_group_change_their_paths_apart) {
    Graph g = read(story_text);
    ASSERT_EQ(g.events.size(), 2u);
    const std::vector<std::string> hall{"Hall"};
    const Graph before = g;
    g.events[0].group.insert(g.events[0].group.begin(), "Top");
    g.events[1].group.erase(g.events[1].group.begin());
    EXPECT_EQ(g.events[0].group, (std::vector<std::string>{"Top", "Hall"}));
    EXPECT_TRUE(g.events[1].group.empty());
    EXPECT_EQ(before.events[0].group, hall);
    EXPECT_EQ(before.events[1].group, hall);
    Graph copy = before;
    copy.events[1].group = {"Yard"};
    EXPECT_EQ(before.events[1].group, hall);
    EXPECT_EQ(copy.events[0].group, hall);
    EXPECT_EQ(copy.store(), "door: closed\nkey: none\n\n# Hall\n\n## Find key\n\nkey: none > found\n\n"
                            "# Yard\n\n## Open door\n\ndoor: closed > open\nkey: found\n\n");
    EXPECT_EQ(before.store(), story_text);
}

TEST(StoryFiles, texts_read_back_as_the_graph_they_were_written_from) {
    // Each text as the writer gives it: read, written, read and written again it is the same text.
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"an empty value after a declared default", "door: closed\n\n# E\n\ndoor: \n\n"},
        {"a change from and to the empty value", "door: closed\n\n# E\n\ndoor:  > open\n\ndoor: open > \n\n"},
        {"an event without conditions, then one in a group of its name",
         "a: x\n\n# e\n\n\n# e\n\n## e\n\na: x\n\n"},
        {"the same with empty names", "a: x\n\n# \n\n\n# \n\n## \n\na: x\n\n"},
        {"empty names at three levels", "a: \n\n# \n\na: x\n\n## \n\n\n## \n\n### \n\na: \n\n"},
        {"an event with conditions in a group of its name", "a: x\n\n# e\n\na: x\n\n## e\n\na: \n\n"},
    };
    for (const Case& c : cases) {
        Graph g = read(c.text);
        EXPECT_EQ(g.store(), c.text) << c.name;
        EXPECT_EQ(read(g.store()).store(), g.store()) << c.name;
    }
    // The events and values of the first reading are those of the second.
    Graph lost = read("a: x\n\n# e\n\n# e\n\n## e\n\na: x\n\n");
    Graph again = read(lost.store());
    ASSERT_EQ(again.events.size(), lost.events.size());
    for (std::size_t e = 0; e < lost.events.size(); ++e)
        EXPECT_EQ(files::event_namespace(again.events, e), files::event_namespace(lost.events, e));
    Graph door = read("door: closed\n\n# E\n\ndoor:\n\n");
    ASSERT_EQ(read(door.store()).aspects.at(0).values.size(), 2u);
    EXPECT_EQ(read(door.store()).aspects[0].values[1].name.text(), "");
}

TEST(StoryFiles, layout_and_wiring_texts) {
    Graph g = read("door: closed\n\n# Intro\n# Hall\n## Open door\ndoor: closed > open\n\ndoor: open > closed\n");
    g.events[1].positions = {{128, -48}, {128, 0}};
    g.aspects[0].values[0].position = {-128, -24};
    g.aspects[0].values[1].position = {-128, 24};
    EXPECT_EQ(files::store_layout(g), "# events\n\n## Intro\npos 0 0\n\n## Hall Open door\npos 128 -48\npos 128 0\n\n"
                                      "# aspects\n\n## door\nvalue -128 -24 closed\nvalue -128 24 open\n\n");
    EXPECT_EQ(files::store_wiring(g), std::nullopt);
    g.event_wiring_mut(1).owner.line = TextLine::from_string("Guard");
    g.event_wiring_mut(1).dialog.line = TextLine::from_string("hall_guard");
    g.idle.emplace_back("Guard", "guard_idle");
    EXPECT_EQ(files::store_wiring(g), "# events\n\n## Hall Open door\nowner Guard\ndialog hall_guard\n\n"
                                      "# idle\n\n## Guard\ndialog guard_idle\n\n");

    Graph back = read("door: closed\n\n# Intro\n# Hall\n## Open door\ndoor: closed > open\n\ndoor: open > closed\n");
    files::apply_layout(back, files::store_layout(g));
    files::apply_wiring(back, *files::store_wiring(g));
    EXPECT_EQ(back.events[1].positions, g.events[1].positions);
    EXPECT_EQ(back.aspects[0].values[1].position, (graph::Point{-128, 24}));
    EXPECT_EQ(back.wiring[1].owner.line.text(), "Guard");
    EXPECT_EQ(back.idle, g.idle);
}

TEST(StoryFiles, layout_lines_by_position) {
    Graph g = read("# Intro\na: x\n");
    files::apply_layout(g, "# events\n\n## Intro\npos 1 x\npos 5\npos 1 2 extra\npos 3 4\npos nan 1\npos 5 6\n\n"
                           "# aspects\n\n## a\npos 1 2\nvalue 7 8 ignored\nvalue 7 8\nvalue 3 4 very  big\nvalue 9 9\n");
    EXPECT_EQ(g.events[0].positions, (graph::Positions{{1, 2}, {3, 4}, {5, 6}}));
    EXPECT_EQ(g.alternatives[0].size(), 3u);
    EXPECT_TRUE(g.alternatives[0][2].empty());
    ASSERT_EQ(g.aspects[0].values.size(), 4u);
    EXPECT_EQ(g.aspects[0].values[0].name.text(), "");
    EXPECT_EQ(g.aspects[0].values[2].name.text(), "very big");
    EXPECT_EQ(g.aspects[0].values[3].name.text(), "");

    files::apply_wiring(g, "# events\n\n## Intro\nowner\ndialog   a b\nowner:  Guard\n## Nobody\nowner x\n");
    EXPECT_EQ(g.wiring[0].owner.line.text(), "");
    EXPECT_EQ(g.wiring[0].dialog.line.text(), "a b");
}

// A layout line off the form the tool writes (other white space, more digits, other notation)
// gives the position the same words give; a line whose words do not make one changes nothing.
TEST(StoryFiles, layout_lines_read_by_their_words) {
    struct Case {
        std::string_view line;
        std::optional<graph::Point> at;
    };
    const Case cases[] = {
        {"pos 1 2", graph::Point{1, 2}},        {"pos\t1\t2", graph::Point{1, 2}},
        {"  pos  1  2  ", graph::Point{1, 2}},  {"pos 1 2\tname", graph::Point{1, 2}},
        {"pos 12345678 -3", graph::Point{12345678, -3}}, {"pos 1e2 2.5", graph::Point{100, 2.5f}},
        {"pos +1 2", graph::Point{1, 2}},       {"pos1 2 3", std::nullopt},
        {"POS 1 2", std::nullopt},              {"pos 1 inf", std::nullopt},
        {"pos 1", std::nullopt},                {"pos 1- 2", std::nullopt},
    };
    for (const auto& c : cases) {
        Graph g = read("# Intro\na: x\n");
        g.events[0].positions[0] = {7, 7};
        files::apply_layout(g, fmt::format("# events\n## Intro\n{}\n", c.line));
        EXPECT_EQ(g.events[0].positions[0], c.at.value_or(graph::Point{7, 7})) << c.line;
    }
    Graph zero = read("# Intro\na: x\n");
    files::apply_layout(zero, "# events\n## Intro\npos -0 0\n");
    EXPECT_TRUE(std::signbit(zero.events[0].positions[0][0]));
    Graph named = read("# Intro\na: x\n");
    files::apply_layout(named, "# aspects\n## a\nvalue 0 0\nvalue 0 0 x\nvalue\t3 4 very\tbig\n");
    ASSERT_EQ(named.aspects[0].values.size(), 3u);
    EXPECT_EQ(named.aspects[0].values[2].name.text(), "very big");
    EXPECT_EQ(named.aspects[0].values[2].position, (graph::Point{3, 4}));
}

// A wiring keyword ends at the first white space of any script, and only there.
TEST(StoryFiles, wiring_keywords_end_at_white_space) {
    Graph g = read("# Intro\na: x\n# Hall\na: y\n");
    files::apply_wiring(g, "# events\n## Intro\nowner\xe3\x80\x80Guard\n## Hall\nowner\x01x\ndialog\tcall  me\n");
    EXPECT_EQ(g.wiring[0].owner.line.text(), "Guard");
    EXPECT_EQ(g.wiring[1].owner.line.text(), "");
    EXPECT_EQ(g.wiring[1].dialog.line.text(), "call  me");
}

// Events whose paths join to one key (here by an empty group entry, which adds no space): the
// k-th header of the key goes to the k-th such event, extra headers to the last one.
TEST(StoryFiles, shared_keys_by_occurrence) {
    Graph g = read("# A B\na: x\n# A B\na: y\n# C\na: z\n");
    g.events[1].group = {"", "A"};
    g.events[1].name = TextLine::from_string("B");
    ASSERT_EQ(files::event_layout_key(g.events, 1), "A B");
    files::apply_layout(g, "# events\n## A B\npos 1 1\n## C\npos 5 5\n## A B\npos 2 2\n## A B\npos 3 3\n");
    EXPECT_EQ(g.events[0].positions, (graph::Positions{{1, 1}}));
    EXPECT_EQ(g.events[1].positions, (graph::Positions{{2, 2}, {3, 3}}));
    EXPECT_EQ(g.events[2].positions, (graph::Positions{{5, 5}}));
    files::apply_wiring(g, "# events\n## A B\nowner first\n## A B\nowner second\n## A B\ndialog third\n");
    EXPECT_EQ(g.wiring[0].owner.line.text(), "first");
    EXPECT_EQ(g.wiring[1].owner.line.text(), "second");
    EXPECT_EQ(g.wiring[1].dialog.line.text(), "third");
}

// Headers out of index order, or with events left out, still find their events.
TEST(StoryFiles, layout_headers_in_any_order_find_their_events) {
    for (std::string_view layout : {"# events\n## c\npos 3 3\n## a\npos 1 1\n## b\npos 2 2\n",
                                    "# events\n## a\npos 1 1\n## c\npos 3 3\n## b\npos 2 2\n"}) {
        Graph g = read("# a\nx: 1\n# b\nx: 2\n# c\nx: 3\n");
        files::apply_layout(g, layout);
        for (std::size_t e = 0; e < 3; ++e) {
            const float at = static_cast<float>(e + 1);
            EXPECT_EQ(g.events[e].positions, (graph::Positions{{at, at}})) << layout << " event " << e;
        }
    }
}

// An event with an empty name joins to a key that ends in the space before it; its header reads
// back without that space, and must still find the event rather than a namesake's.
TEST(StoryFiles, layout_of_an_unnamed_event_reads_back_to_it) {
    Graph g = read("# a\n# a\n##");
    ASSERT_EQ(g.events.size(), 2u);
    std::string layout = files::store_layout(g);
    for (int save = 0; save < 3; ++save) {
        Graph back = read("# a\n# a\n##");
        files::apply_layout(back, layout);
        EXPECT_EQ(back.events[0].positions, g.events[0].positions);
        EXPECT_EQ(back.events[1].positions, g.events[1].positions);
        ASSERT_EQ(files::store_layout(back), layout);
    }
}

TEST(StoryFiles, document_with_companions_on_disk) {
    char pattern[] = "/tmp/story-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    std::filesystem::path folder = pattern;
    Graph g = read(story_text);
    g.events[0].positions[0] = {10, 20};
    g.event_wiring_mut(1).owner.line = TextLine::from_string("Guard");
    auto extra = g.extra_files(folder / "tale.brdx");
    ASSERT_EQ(extra.size(), 2u);
    EXPECT_EQ(extra[0].path, folder / "tale.brlx");
    EXPECT_EQ(extra[1].path, folder / "tale.brwx");
    std::ofstream(folder / "tale.brdx") << g.store();
    for (const auto& f : extra) std::ofstream(f.path) << f.bytes;
    auto back = Graph::load(g.store(), folder / "tale.brdx");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->events[0].positions[0], (graph::Point{10, 20}));
    EXPECT_EQ(back->wiring[1].owner.line.text(), "Guard");
    // An unreadable layout only warns; a missing one says nothing.
    std::ofstream(folder / "tale.brlx") << "\xff";
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Graph::load(g.store(), folder / "tale.brdx"));
    EXPECT_TRUE(testing::internal::GetCapturedStderr().starts_with("Ignoring layout file: "));
    std::filesystem::remove(folder / "tale.brlx");
    std::filesystem::create_directory(folder / "tale.brwx.d");
    std::filesystem::remove(folder / "tale.brwx");
    std::filesystem::rename(folder / "tale.brwx.d", folder / "tale.brwx");
    testing::internal::CaptureStderr();
    auto without = Graph::load(g.store(), folder / "tale.brdx");
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(without);
    EXPECT_EQ(said.find("layout"), std::string::npos) << said;
    EXPECT_TRUE(said.starts_with("Ignoring wiring file: ")) << said; // a folder in its place
    std::filesystem::remove_all(folder);
}

// A document opened from its three files gives the graph the story's model, read the long way and
// given the companions line by line, gives; every node stands where the layout put it and every
// event keeps its wiring. For the example's story and for one whose events cross-link: shared
// aspects across groups, alternatives from lists and operators, an event that is also a group, two
// events of one key, a value only the layout holds and an alternative only the layout restores.
TEST(StoryFiles, a_document_opens_to_the_graph_its_model_and_companions_give) {
    const auto example = base::read_file(std::filesystem::path(QUORLIN_SOURCE_DIR) / "examples/tiny_game/assets/story/evening.brdx");
    ASSERT_TRUE(example && !example->empty());
    const std::string linked = "door: closed\nlamp: off\nkey:\n\n"
                               "# Hall\n\n## Enter\n\ndoor: closed > open\nkey: > held # picked up\n\n"
                               "door: open > closed\n\n"
                               "## Enter\n\nlamp: off > on; on > off\n\n"
                               "## Wait\n\n### Longer\n\n(door: open | door: ajar) & lamp: on\n\n"
                               "# Cellar\n\n## Light\n\nlamp: off > on\nkey: held\n\n"
                               "## Leave\n\ndoor: ajar > closed\nlamp: on > off\nkey: held > \n\n# Quiet\n";
    char pattern[] = "/tmp/story-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path folder = pattern;
    for (const std::string& text : {*example, linked}) {
        Graph saved = read(text);
        ASSERT_FALSE(saved.events.empty());
        float y = 0;
        for (auto& event : saved.events)
            for (auto& p : event.positions) p = {128, y += 48};
        for (auto& aspect : saved.aspects)
            for (auto& v : aspect.values) v.position = {-128, y += 48};
        saved.aspects[0].values.push_back(graph::NodeVisual::make("kept by the layout", {-128, y += 48}));
        saved.events.back().positions.push_back({300, y += 48});
        saved.alternatives.back().emplace_back();
        for (std::size_t e = 0; e < saved.events.size(); e += 2) {
            auto& owner = saved.event_wiring_mut(e).owner;
            owner.line = TextLine::from_string(fmt::format("owner {}", e));
            owner.cursor = owner.line.length();
        }
        const std::filesystem::path file = folder / "tale.brdx";
        std::ofstream(file) << saved.store();
        for (const auto& f : saved.extra_files(file)) std::ofstream(f.path) << f.bytes;

        auto opened = pellock::Document<Graph>::open(file);
        ASSERT_TRUE(opened);
        auto model = braidline_parser::parse_braidline(saved.store());
        ASSERT_TRUE(model);
        Graph expected = files::graph_from_info(*model);
        ASSERT_TRUE(files::load_layout(expected, folder / "tale.brlx"));
        ASSERT_TRUE(files::load_wiring(expected, folder / "tale.brwx"));
        EXPECT_EQ(opened->value, expected) << text;
        for (std::size_t e = 0; e < saved.events.size(); ++e) {
            // The second event of a shared key has no lines of its own: it takes them in turn.
            EXPECT_EQ(opened->value.events[e].positions, saved.events[e].positions) << e;
            EXPECT_EQ(opened->value.wiring[e], e < saved.wiring.size() ? saved.wiring[e] : graph::EventWiring{}) << e;
        }
        for (std::size_t a = 0; a < saved.aspects.size(); ++a)
            EXPECT_EQ(opened->value.aspects[a], saved.aspects[a]) << a;
    }
    std::filesystem::remove_all(folder);
}

// No two nodes of the graph cover each other with their texts.
void expect_apart(const Graph& g) {
    std::vector<layout::Footprint> boxes;
    for (auto kind : {graph::SelectionKind::Event, graph::SelectionKind::Value})
        for (const auto& n : g.indices(kind))
            boxes.push_back(layout::footprint(kind, *g.position_of(n)));
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t j = i + 1; j < boxes.size(); ++j)
            EXPECT_FALSE(boxes[i].overlaps(boxes[j])) << i << " " << j;
}

TEST(StoryFiles, a_story_without_positions_is_laid_out_and_a_node_the_layout_misses_finds_room) {
    char pattern[] = "/tmp/story-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    std::filesystem::path folder = pattern;
    auto opened = Graph::load(story_text, folder / "tale.brdx");
    ASSERT_TRUE(opened);
    Graph laid = read(story_text);
    layout::auto_layout(laid);
    EXPECT_EQ(files::store_layout(*opened), files::store_layout(laid)) << "no layout file: the auto layout";
    expect_apart(*opened);

    // The layout names the events of an older text: "Open door" was renamed outside, and a new
    // event came in. Both are placed clear of every node instead of at the origin.
    std::ofstream(folder / "tale.brlx") << files::store_layout(laid);
    const std::string renamed =
        std::string(story_text).replace(std::string(story_text).find("Open door"), 9, "Unlock") +
        "## Leave\n\ndoor: open\n\n";
    auto moved = Graph::load(renamed, folder / "tale.brdx");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->events[0].positions[0], laid.events[0].positions[0]) << "a placed node stays";
    expect_apart(*moved);
    std::filesystem::remove_all(folder);
}

// A layout that names the events but none of the values (its aspects section lost): every value is
// placed clear of the rest, in about the time reading it takes. Placing them one by one against
// every node placed before took tens of seconds here and hours at 10,000 events.
TEST(StoryFiles, a_layout_missing_thousands_of_nodes_places_them_apart_at_once) {
    std::string text, positions = "# events\n\n";
    for (int a = 0; a < 1500; ++a) text += fmt::format("a{}: off\n", a);
    for (int e = 0; e < 1500; ++e) {
        text += fmt::format("\n# E {}\n\na{}: off > on\n", e, e);
        positions += fmt::format("## E {}\npos 128 {}\n\n", e, e * 48);
    }
    char pattern[] = "/tmp/story-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path folder = pattern;
    std::ofstream(folder / "tale.brlx") << positions;
    const auto start = std::chrono::steady_clock::now();
    auto g = Graph::load(text, folder / "tale.brdx");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(g);
    EXPECT_LT(seconds, 3.0);
    EXPECT_EQ(g->events[7].positions[0], (graph::Point{128, 7 * 48})) << "a placed node stays";
    expect_apart(*g);
}

// Everything a graph holds, as text, to compare two graphs whole.
std::string everything(const Graph& g) {
    std::string out = g.store() + files::store_layout(g) + files::store_wiring(g).value_or("-");
    for (const auto& e : g.events) out += fmt::format("{} {}|", e.cursor, e.name.text());
    for (const auto& a : g.aspects) {
        out += fmt::format("{} {}:", a.cursor, a.name.text());
        for (const auto& v : a.values) out += fmt::format("{} {},", v.cursor, v.name.text());
    }
    for (const auto& [name, dialog] : g.idle) out += name + "=" + dialog + ";";
    return out;
}

// An opened story's first undo snapshot is rebuilt from what was read when it is needed: undo
// brings back the opened graph whole (positions, values only the layout names, wiring), the
// companions changed on disk since do not leak in, and the rebuild repeats no warning.
TEST(StoryFiles, undo_after_open_brings_back_the_graph_that_was_read) {
    char pattern[] = "/tmp/story-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    std::filesystem::path folder = pattern;
    Graph g = read(story_text);
    g.events[0].positions[0] = {10, 20};
    g.aspects[0].values.push_back(graph::NodeVisual::make("ajar", {5, 6}));
    g.event_wiring_mut(1).owner.line = TextLine::from_string("Guard");
    std::ofstream(folder / "tale.brdx") << g.store();
    for (const auto& f : g.extra_files(folder / "tale.brdx")) std::ofstream(f.path) << f.bytes;
    std::ofstream(folder / "tale.brwx", std::ios::app) << "## Nowhere\nowner Ghost\n";

    testing::internal::CaptureStderr();
    auto opened = pellock::Document<Graph>::open(folder / "tale.brdx");
    std::string at_open = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(opened);
    auto& doc = *opened;
    EXPECT_NE(at_open.find("unknown event"), std::string::npos);
    const std::string read_back = everything(doc.value);
    EXPECT_EQ(doc.value.events[0].positions[0], (graph::Point{10, 20}));
    std::ofstream(folder / "tale.brlx") << "# events\n\n## Hall Find key\npos 99 99\n";

    testing::internal::CaptureStderr();
    doc.value.events[0].positions[0] = {30, 40};
    doc.value.event_wiring_mut(1).owner.line = TextLine::from_string("Cook");
    ASSERT_TRUE(doc.value.rename_aspect(0, "gate"));
    doc.pending_edit = true;
    doc.commit();
    EXPECT_EQ(doc.history.size(), 2u);
    EXPECT_TRUE(doc.is_modified());
    ASSERT_TRUE(doc.undo());
    Graph undone = doc.value;
    EXPECT_FALSE(doc.is_modified());
    EXPECT_EQ(doc.saved_bytes(), doc.value.store());
    ASSERT_TRUE(doc.redo());
    EXPECT_EQ(doc.value.events[0].positions[0], (graph::Point{30, 40}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(everything(undone), read_back);
    std::filesystem::remove_all(folder);
}

TEST(StoryFiles, mutated_companions) {
    Graph g = read(story_text);
    std::string seed = files::store_layout(g) + "## Hall Find key\nowner a\ndialog b\n# idle\n## x\ndialog y\n";
    std::mt19937 random(11);
    for (int round = 0; round < 2000; ++round) {
        std::string text = seed;
        for (int e = 0; e < 4 && !text.empty(); ++e) {
            std::size_t at = random() % text.size();
            if (random() % 2) text.insert(at, random() % 2 ? "#" : "\n");
            else text[at] = static_cast<char>(random() % 256);
        }
        Graph copy = g;
        files::apply_layout(copy, text);
        files::apply_wiring(copy, text);
        EXPECT_EQ(copy.alternatives.size(), copy.events.size());
        for (std::size_t e = 0; e < copy.events.size(); ++e)
            EXPECT_EQ(copy.alternatives[e].size(), copy.events[e].positions.size());
    }
}

} // namespace
