// The story controller driven headless: undo with its limit and typing merges, clean state after
// save and undo, grouping, zoom, and pointer gestures as press, move and release sequences.
#include <gtest/gtest.h>

#include <set>
#include <fmt/format.h>

#include <fstream>
#include <unistd.h>

#include "story_graph/braidline_editor_core/editor.h"

namespace {

using namespace braidline_editor_core;
using editor::Button;
using editor::Editor;
using editor::Modifiers;
using graph::Graph;
using graph::Point;
using graph::SelectionIndex;
using graph::SelectionKind;
using line_editing::TextLine;

struct NoDialogs : dialog_provider::DialogProvider {
    std::optional<std::filesystem::path> save_to;
    std::optional<std::filesystem::path> pick_open() override { return std::nullopt; }
    std::optional<std::filesystem::path> pick_save() override { return save_to; }
    bool confirm_discard() override { return false; }
};

Editor make(std::optional<std::filesystem::path> save_to = std::nullopt) {
    auto dialogs = std::make_unique<NoDialogs>();
    dialogs->save_to = std::move(save_to);
    return Editor::create(std::move(dialogs), 800, 600);
}

// Moves the pointer to a world point (zoom 1, no pan) and runs one frame.
void move_to(Editor& e, Point world) {
    e.set_cursor(world[0] + 400, world[1] + 300);
    e.update(0);
}

TEST(StoryEditor, undo_limit_and_typing_merge) {
    Editor e = make();
    for (int i = 0; i < 101; ++i) {
        e.push_undo({});
        e.change([&](Graph& m) { m.add_event_at({0, static_cast<float>(i)}); });
    }
    EXPECT_EQ(e.history.undo.size(), 100u);
    for (int i = 0; i < 100; ++i) e.undo();
    EXPECT_EQ(e.graph().events.size(), 1u); // the first recorded edit stays

    Editor t = make();
    t.change([](Graph& m) {
        m.add_event_at({0, 0});
        m.events[0].cursor = 5;
    });
    t.selection = {{SelectionKind::Event, 0, 0}};
    for (char32_t c : U"abc") t.text_input(c, false);
    EXPECT_EQ(t.graph().events[0].name.text(), "Introabc");
    EXPECT_EQ(t.history.undo.size(), 1u);
    t.text_field = 1;
    t.text_input(U'x', false);
    EXPECT_EQ(t.history.undo.size(), 2u);
    EXPECT_EQ(t.graph().wiring[0].owner.line.text(), "x");
    t.undo();
    t.undo();
    EXPECT_EQ(t.graph().events[0].name.text(), "Intro");

    // A character outside the name rule never enters a name; typing with nothing selected still edits.
    Editor n = make();
    n.change([](Graph& m) {
        m.add_event_at({0, 0});
        m.events[0].cursor = 5;
    });
    n.selection = {{SelectionKind::Event, 0, 0}};
    n.text_input(U'.', false);
    EXPECT_EQ(n.graph().events[0].name.text(), "Intro");
    // ... and is said, until a character is taken or the selection changes.
    EXPECT_NE(n.refused_note().find("\u201c.\u201d cannot be part of a name"), std::string_view::npos);
    n.text_input(U'x', false);
    EXPECT_EQ(n.refused_note(), "");
    n.text_input(U'\U0001F6AA', false);
    EXPECT_NE(n.refused_note().find("\U0001F6AA"), std::string_view::npos);
    n.selection.clear();
    EXPECT_EQ(n.refused_note(), "");
    Editor clean = make();
    clean.text_input(U'a', false);
    EXPECT_TRUE(clean.is_modified());
}

// Every kind of edit, undone step by step to the start and redone again, gives each step's graph
// exactly (carets and positions included), also over changes that record no step of their own: a
// caret moved, the layout redone during a simulation.
TEST(StoryEditor, undo_and_redo_put_back_every_step_exactly) {
    using outline::Pick;
    Editor e = make();
    e.change([](Graph& m) {
        for (std::uint64_t i = 0; i < 4; ++i) {
            m.add_aspect_at({-128, 96.0f * float(i)});
            m.add_value_at(i, {-128, 96.0f * float(i) + 48});
            m.add_event_at({128, 96.0f * float(i)});
        }
    });
    // The graph after each recorded step; a change that records none joins the step before it.
    std::vector<Graph> states{e.graph()};
    auto step = [&](auto&& edit, bool records = true) {
        edit();
        if (records)
            states.push_back(e.graph());
        else
            states.back() = e.graph();
    };
    step([&] { EXPECT_TRUE(e.rename_aspect(1, "door")); });
    step([&] { EXPECT_TRUE(e.create_aspect("lamp")); });
    step([&] { EXPECT_TRUE(e.add_change(2, 0, Pick{Pick::Existing{1}})); });
    step([&] { EXPECT_TRUE(e.set_change_value(2, 0, 0, true, Pick{Pick::New{"open"}})); });
    step([&] { EXPECT_TRUE(e.add_change(0, 0, Pick{Pick::New{"key"}})); });
    step([&] { EXPECT_FALSE(e.rename_value(9, 0, "none")); }, false); // refused
    step([&] { EXPECT_TRUE(e.rename_value(0, 1, "shut")); });
    step([&] {
        e.selection = {{SelectionKind::Event, 1, 0}, {SelectionKind::Value, 2, 1}};
        e.add_variant();
    });
    step([&] {
        e.selection = {{SelectionKind::Event, 3, 0}};
        e.text_field = 1;
        for (char32_t c : U"Guard")
            e.text_input(c, false);
        e.text_field = 0;
        e.move_text_cursor(true, false);
    });
    step([&] {
        e.selection = {{SelectionKind::Event, 1, 0}, {SelectionKind::Event, 2, 0}};
        e.group_selected(false);
    });
    step([&] { e.paste_data("event\tPasted\t5\t5\tOwner\tline\naspect\tloose\t1\t2"); });
    step([&] {
        e.selection.clear();
        move_to(e, {128, 0});
        e.press(Button::Primary, {});
        move_to(e, {300, 40});
        e.release(Button::Primary, {});
    });
    step([&] {
        move_to(e, {-128, 240});
        e.press(Button::Secondary, {});
        move_to(e, {128, 192});
        e.release(Button::Secondary, {});
    });
    step(
        [&] {
            e.toggle_simulation();
            e.auto_layout();
            e.toggle_simulation();
        },
        false);
    step([&] {
        e.selection = {{SelectionKind::Value, 1, 1}};
        e.delete_selected();
    });
    step([&] { EXPECT_TRUE(e.remove_change(0, 0, 0)); });
    step([&] {
        std::vector<outline::OutlineEvent> rows;
        for (std::uint64_t n = e.graph().events.size(); n-- > 1;)
            rows.push_back({n, {"Hall"}, "Moved"});
        rows.push_back({std::nullopt, {}, "Fresh"});
        EXPECT_TRUE(e.apply_outline(rows));
    });
    step([&] { EXPECT_TRUE(e.remove_aspect(0)); });

    // Back to the start, a caret moved on the way (no step), then forward again.
    for (std::size_t n = states.size() - 1; n > 0; --n) {
        e.undo();
        ASSERT_EQ(e.graph(), states[n - 1]) << "undoing step " << n;
    }
    e.selection = {{SelectionKind::Value, 0, 0}};
    e.move_text_cursor(true, true);
    for (std::size_t n = 1; n < states.size(); ++n) {
        e.redo();
        ASSERT_EQ(e.graph(), states[n]) << "redoing step " << n;
    }
    EXPECT_TRUE(e.history.redo.empty());
}

// An outline edit of one aspect keeps that aspect for its undo step, not a copy of the story.
TEST(StoryEditor, the_step_of_an_aspect_renamed_keeps_that_aspect_alone) {
    Editor e = make();
    e.change([](Graph& m) {
        for (int i = 0; i < 50; ++i) {
            m.add_aspect_at({0, float(i)});
            m.add_event_at({100, float(i)});
        }
    });
    ASSERT_TRUE(e.rename_aspect(20, "door"));
    const auto& part = e.history.undo.back().part;
    ASSERT_TRUE(part.aspects);
    ASSERT_EQ(part.aspects->items.size(), 1u);
    EXPECT_EQ(part.aspects->items[0].name.text(), "aspect20");
    EXPECT_FALSE(part.events || part.alternatives || part.wiring || part.idle);
    e.undo();
    EXPECT_EQ(e.graph().aspects[20].name.text(), "aspect20");
    EXPECT_EQ(e.history.redo.back().part.aspects->items[0].name.text(), "door");
}

TEST(StoryEditor, typing_into_several_nodes_of_one_event_edits_once) {
    Editor e = make();
    e.change([](Graph& m) {
        m.add_event_at({0, 0});
        m.add_group_at(0, {0, 50});
        m.events[0].cursor = 5;
    });
    e.select_all();
    e.text_input(U'!', false); // not a name character: dropped
    e.text_input(U'X', false);
    EXPECT_EQ(e.graph().events[0].name.text(), "IntroX");
}

TEST(StoryEditor, save_then_undo_counts_as_modified_until_back_at_the_save) {
    char pattern[] = "/tmp/story-editor-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    std::filesystem::path file = std::filesystem::path(pattern) / "tale.brdx";
    Editor e = make(file);
    e.push_undo({});
    e.change([](Graph& m) { m.add_event_at({0, 0}); });
    ASSERT_TRUE(e.save()); // no path: asks for one
    EXPECT_FALSE(e.is_modified());
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(pattern) / "tale.brlx"));
    e.undo(); // back to the empty graph taken before the save
    EXPECT_TRUE(e.is_modified());
    e.redo(); // forward to the saved graph again
    EXPECT_FALSE(e.is_modified());
    // A story that would not read back is never written.
    e.change([](Graph& m) { m.events[0].name = TextLine::from_string("Bad.name"); });
    std::string before;
    std::getline(std::ifstream(file), before, '\0');
    EXPECT_FALSE(e.save());
    std::string after;
    std::getline(std::ifstream(file), after, '\0');
    EXPECT_EQ(before, after);
    std::filesystem::remove_all(pattern);

    Editor untitled = make();
    EXPECT_FALSE(untitled.save());
}

TEST(StoryEditor, grouping_zoom_and_search_navigation) {
    Editor e = make();
    const Graph& g = e.graph();
    e.change([](Graph& m) {
        m.add_event_at({0, 0});
        m.events[0].name = TextLine::from_string("Door");
        m.add_event_at({0, 50});
        m.events[1].name = TextLine::from_string("Key");
        m.add_event_at({0, 100});
        m.events[2].group = {"Group"};
    });
    e.selection = {{SelectionKind::Event, 0, 0}, {SelectionKind::Event, 1, 0}};
    e.group_selected(false);
    EXPECT_EQ(g.events[0].group, (std::vector<std::string>{"Group 2"}));
    e.change([](Graph& m) {
        m.events[0].group = {"A", "B", "C"};
        m.events[1].group = {"A", "B"};
    });
    e.ungroup_selected(false);
    EXPECT_EQ(g.events[0].group, (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(g.events[1].group, (std::vector<std::string>{"A"}));

    Editor fit = make();
    fit.change([](Graph& m) { m.add_aspect_at({100, 50}); });
    fit.zoom_to_fit();
    EXPECT_EQ(fit.zoom, 2);
    EXPECT_EQ(fit.pan, (Point{-200, -100}));
    for (int i = 0; i < 100; ++i) fit.zoom_by(0.1f);
    EXPECT_EQ(fit.zoom, editor::min_zoom);

    e.toggle_search();
    e.search.query = TextLine::from_string("e");
    e.search.update_results(g);
    ASSERT_EQ(e.search.results.size(), 2u); // Key and Event 2
    e.search_navigate(false);
    EXPECT_EQ(e.search.current, 1u);
}

TEST(StoryEditor, an_opened_story_too_tall_to_read_whole_shows_from_its_start) {
    Editor e = make(); // an 800 x 600 view
    e.change([](Graph& m) {
        for (int i = 0; i < 1000; ++i) m.add_event_at({0, 100.0f * static_cast<float>(i)});
    });
    e.zoom_to_fit(Editor::Fit::Readable);
    EXPECT_EQ(e.zoom, editor::readable_zoom) << "whole, the column of events would be a pixel wide";
    // The first event near the top of the view, the column centred across it.
    EXPECT_FLOAT_EQ(0 * e.zoom + e.pan[1], -300 + 96 * e.zoom);
    EXPECT_FLOAT_EQ(e.pan[0], 0);
    // The pane the view gets later (a tab laid out after the open) shows it fitted again.
    e.resize(400, 300);
    EXPECT_EQ(e.zoom, editor::readable_zoom);
    EXPECT_FLOAT_EQ(e.pan[1], -150 + 96 * e.zoom);
    // A story that reads whole is still shown whole.
    Editor small = make();
    small.change([](Graph& m) {
        for (int i = 0; i < 4; ++i) m.add_event_at({0, 100.0f * static_cast<float>(i)});
    });
    small.zoom_to_fit();
    EXPECT_FLOAT_EQ(small.zoom, 600.0f / (300 + 192));
}

TEST(StoryEditor, asked_for_a_fit_shows_the_whole_story_and_a_layout_uses_the_views_width) {
    Editor e = make(); // an 800 x 600 view
    e.change([](Graph& m) {
        for (int i = 0; i < 200; ++i) m.add_event_at({0, 100.0f * static_cast<float>(i)});
    });
    e.zoom_to_fit();
    EXPECT_FLOAT_EQ(e.zoom, 600.0f / (19900 + 192));
    EXPECT_FLOAT_EQ(e.pan[1], -19900.0f / 2 * e.zoom);
    // Clear of the corner the tab draws over: this narrow column is anyway; a story that fills the
    // view goes below it, or beside it when that shows it larger.
    e.fit_corner = {256, 80};
    e.zoom_to_fit();
    EXPECT_FLOAT_EQ(e.zoom, 600.0f / (19900 + 192));
    EXPECT_FLOAT_EQ(e.pan[0], 0);
    auto two = [](Point far) {
        Editor f = make();
        f.fit_corner = {256, 80};
        f.change([&](Graph& m) {
            m.add_event_at({0, 0});
            m.add_event_at(far);
        });
        f.zoom_to_fit();
        return std::pair{f.zoom, f.pan};
    };
    const auto [below_zoom, below_pan] = two({608, 408}); // 800 x 600 with the margins
    EXPECT_FLOAT_EQ(below_zoom, 520.0f / 600);
    EXPECT_FLOAT_EQ(below_pan[0], -304 * below_zoom);
    EXPECT_FLOAT_EQ(below_pan[1], -204 * below_zoom + 40);
    const auto [beside_zoom, beside_pan] = two({308, 408}); // 500 x 600
    EXPECT_FLOAT_EQ(beside_zoom, 1);
    EXPECT_FLOAT_EQ(beside_pan[0], -154 + 128);
    EXPECT_FLOAT_EQ(beside_pan[1], -204);
    e.change([](Graph& m) {
        for (int i = 200; i < 1000; ++i) m.add_event_at({0, 100.0f * static_cast<float>(i)});
    });

    // The layout of 1,000 events folds into column pairs side by side, each within the height the
    // view's width gives it, and the fit after it reads: not one column 48,000 tall.
    e.auto_layout();
    float left = 1e30f, right = -1e30f, top = 1e30f, bottom = -1e30f;
    for (const auto& event : e.graph().events) {
        left = std::min(left, event.positions[0][0]);
        right = std::max(right, event.positions[0][0]);
        top = std::min(top, event.positions[0][1]);
        bottom = std::max(bottom, event.positions[0][1]);
    }
    const float wide = right - left + 512, tall = bottom - top + 48;
    EXPECT_GT(wide / tall, 0.5f * 800 / 600) << wide << " x " << tall;
    EXPECT_LT(wide / tall, 2.0f * 800 / 600) << wide << " x " << tall;
    EXPECT_GT(e.zoom, 0.05f);
    // No two events on one spot.
    std::set<std::pair<float, float>> spots;
    for (const auto& event : e.graph().events) spots.insert({event.positions[0][0], event.positions[0][1]});
    EXPECT_EQ(spots.size(), 1000u);
}

TEST(StoryEditor, refused_edits_keep_the_story_readable) {
    Editor e = make();
    const Graph& g = e.graph();
    e.change([](Graph& m) {
        m.create_aspect("door");
        m.create_value(0, "open");
        m.create_value(0, "ajar");
        m.add_event_at({0, 0});
        m.add_group_at(0, {0, 50});
        m.alternatives[0][0] = {{0, {1, 1}}};
        m.alternatives[0][1] = {{0, {2, 2}}};
    });
    // Removing value 1 would turn the first alternative into a condition on value 0... still fine;
    // removing both named values would leave two alternatives on value 0: refused.
    e.selection = {{SelectionKind::Value, 0, 1}, {SelectionKind::Value, 0, 2}};
    e.delete_selected();
    EXPECT_EQ(g.aspects[0].values.size(), 3u);
    // Without its second change the first alternative would need only what the second needs too.
    e.change([](Graph& m) {
        m.create_aspect("key");
        m.create_value(1, "found");
        m.alternatives[0][0] = {{0, {1, 1}}, {1, {0, 0}}};
        m.alternatives[0][1] = {{0, {1, 1}}, {1, {1, 1}}};
    });
    ASSERT_TRUE(g.build_info());
    EXPECT_FALSE(e.remove_change(0, 0, 1));
    EXPECT_EQ(g.alternatives[0][0].size(), 2u);
    EXPECT_TRUE(e.rename_value(0, 1, "op;en"));
    EXPECT_EQ(e.graph().aspects[0].values[1].name.text(), "open");
}

// Dragging nodes into the 25 % margin scrolls the view toward that edge, faster the deeper the
// pointer is in it: a second at the margin's inner line, halfway and at the window's edge.
TEST(StoryEditor, edge_scrolling_grows_with_the_depth_in_the_margin) {
    // 800 x 600: the margin is 150, the inner half-width 250.
    for (const auto& [depth, speed] : {std::pair{0.0f, 0.0f}, {0.5f, 256.0f}, {1.0f, 1024.0f}}) {
        SCOPED_TRACE(depth);
        Editor e = make();
        e.change([](Graph& m) { m.add_event_at({0, 0}); });
        move_to(e, {0, 0});
        e.press(Button::Primary, {});
        move_to(e, {20, 0});
        e.set_cursor(400 + 250 + 150 * depth, 300);
        e.update(0);
        const Point before = e.pan;
        e.update(1);
        EXPECT_FLOAT_EQ(e.pan[0] - before[0], -speed);
        EXPECT_FLOAT_EQ(e.pan[1], before[1]);
        e.release(Button::Primary, {});
    }
}

TEST(StoryEditor, clicks_drags_and_links) {
    Editor e = make();
    const Graph& g = e.graph();
    e.change([](Graph& m) {
        m.add_event_at({0, 0});
        m.add_event_at({0, 100});
    });
    const std::filesystem::path saved =
        std::filesystem::temp_directory_path() / ("story-clicks-" + std::to_string(::getpid()) + ".brdx");
    ASSERT_TRUE(e.save_to(saved));
    // A primary click on an unselected node selects it alone.
    move_to(e, {0, 0});
    e.press(Button::Primary, {});
    e.release(Button::Primary, {});
    EXPECT_EQ(e.selection, (editor::Selection{{SelectionKind::Event, 0, 0}}));
    // A shift click adds; a shift click on a selected node removes it on release.
    move_to(e, {0, 100});
    e.press(Button::Primary, {true, false, false});
    e.release(Button::Primary, {true, false, false});
    EXPECT_EQ(e.selection.size(), 2u);
    e.press(Button::Primary, {true, false, false});
    e.release(Button::Primary, {true, false, false});
    EXPECT_EQ(e.selection.size(), 1u);

    // Dragging a selection of two nodes moves both and records one step; snapping rounds them.
    e.selection = {{SelectionKind::Event, 0, 0}, {SelectionKind::Event, 1, 0}};
    std::size_t steps = e.history.undo.size();
    move_to(e, {0, 0});
    e.press(Button::Primary, {});
    move_to(e, {10, 5});
    move_to(e, {40, 20});
    e.release(Button::Primary, {});
    EXPECT_EQ(e.history.undo.size(), steps + 1);
    EXPECT_EQ(g.events[0].positions[0], (Point{32, 32}));
    EXPECT_EQ(g.events[1].positions[0], (Point{32, 128}));
    // Positions are saved: the move marks the story modified.
    EXPECT_TRUE(e.is_modified());
    std::filesystem::remove(saved);
    std::filesystem::remove(std::filesystem::path(saved).replace_extension("brlx"));

    // A secondary drag with ctrl from an event to empty space makes an aspect whose value it sets.
    Editor link = make();
    link.change([](Graph& m) { m.add_event_at({0, 0}); });
    move_to(link, {0, 0});
    link.press(Button::Secondary, {});
    move_to(link, {64, 0});
    link.release(Button::Secondary, {false, true, false});
    ASSERT_EQ(link.graph().aspects.size(), 1u);
    EXPECT_EQ(link.graph().aspects[0].values[0].position, (Point{-64, 0}));
    EXPECT_EQ(link.graph().aspects[0].values[1].position, (Point{64, 0}));
    EXPECT_EQ(link.graph().changes_at(0, 0), (std::vector<braidline::Change>{{0, {0, 1}}}));

    // Between two events: a new aspect the first sets and the second needs.
    link.change([](Graph& m) { m.add_event_at({0, 200}); });
    move_to(link, {0, 0});
    link.press(Button::Secondary, {});
    move_to(link, {0, 200});
    link.release(Button::Secondary, {});
    link.toggle_simulation();
    EXPECT_EQ(link.event_sim(1), editor::EventSimStatus::Unavailable);
    move_to(link, {0, 0});
    link.press(Button::Primary, {false, false, true});
    EXPECT_EQ(link.event_sim(1), editor::EventSimStatus::CallableAndRevertable);
    EXPECT_FALSE(link.drag);
}

TEST(StoryEditor, box_select_and_create) {
    Editor e = make();
    e.change([](Graph& m) {
        m.add_event_at({120, 20});
        m.add_aspect_at({130, 20});
    });
    move_to(e, {0, 0});
    e.press(Button::Secondary, {});
    move_to(e, {100, 40});
    e.release(Button::Secondary, {});
    EXPECT_EQ(e.selection, (editor::Selection{{SelectionKind::Event, 0, 0}}));

    move_to(e, {-300, -200});
    e.press(Button::Primary, {false, true, false});
    EXPECT_EQ(e.graph().events.size(), 2u);
    EXPECT_EQ(e.graph().events[1].name.text(), "Event 1");
    EXPECT_EQ(e.graph().events[1].positions[0], (Point{-288, -192}));
    EXPECT_TRUE(e.selection.contains({SelectionKind::Event, 1, 0}));
}

} // namespace

namespace {

// Polls until the controller has seen the outside change (the watcher runs on its own thread).
template <class F> bool poll_until(Editor& e, F&& done) {
    for (int i = 0; i < 200; ++i) {
        e.poll();
        if (done()) return true;
        ::usleep(10000);
    }
    return false;
}

void write_file(const std::filesystem::path& p, std::string_view text) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A story file in a folder of its own, removed afterwards.
struct StoryFile {
    std::filesystem::path dir, file;
    explicit StoryFile(std::string_view text) {
        char pattern[] = "/tmp/story-editor-XXXXXX";
        if (::mkdtemp(pattern)) dir = pattern;
        file = dir / "tale.brdx";
        write_file(file, text);
    }
    ~StoryFile() { std::filesystem::remove_all(dir); }
};

TEST(StoryEditor, another_opened_story_is_shown_whole_whatever_the_last_view) {
    char pattern[] = "/tmp/story-fit-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path dir(pattern);
    write_file(dir / "a.brdx", "door: closed\n\n# Intro\n\ndoor: closed > open\n\n# Hall\n\n");
    write_file(dir / "b.brdx", "# One\n\n# Two\n\n# Three\n\n");
    Editor e = make();
    ASSERT_TRUE(e.open_path(dir / "a.brdx"));
    for (int i = 0; i < 100; ++i) e.zoom_by(0.1f);
    e.pan_by({5000, -3000});
    ASSERT_TRUE(e.open_path(dir / "b.brdx"));
    const float zoom = e.zoom;
    const Point pan = e.pan;
    e.zoom_to_fit();
    EXPECT_EQ(zoom, e.zoom);
    EXPECT_EQ(pan, e.pan);
    EXPECT_GT(zoom, editor::min_zoom);
    std::filesystem::remove_all(dir);
}

TEST(StoryEditor, outside_changes_merge_keeping_unsaved_layout_or_stay_a_conflict) {
    char pattern[] = "/tmp/story-merge-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    std::filesystem::path file = std::filesystem::path(pattern) / "tale.brdx";
    write_file(file, "door: closed\n\n# Intro\n\ndoor: closed > open\n\n# Hall\n\n");
    Editor e = make();
    ASSERT_TRUE(e.open_path(file));
    e.push_undo({});
    e.change_layout([](Graph& m) { m.events[0].positions[0] = {40, 80}; }); // unsaved move
    write_file(file, "door: closed\n\n# Intro\n\ndoor: closed > open\n\n# Hall\n\n# Cellar\n\n");
    // Asked, as in every tool: nothing is merged until the user says so.
    ASSERT_TRUE(poll_until(e, [&] { return e.has_conflict(); }));
    EXPECT_EQ(e.graph().events.size(), 2u);
    EXPECT_FALSE(e.save());
    ASSERT_TRUE(e.resolve_conflict_by_merge());
    EXPECT_EQ(e.graph().events.size(), 3u);
    EXPECT_EQ(e.graph().events[0].positions[0], (Point{40, 80}));
    EXPECT_FALSE(e.has_conflict());
    e.undo();
    EXPECT_EQ(e.graph().events.size(), 2u);

    // Both sides change the same line: no merge, and the conflict stays until resolved.
    e.change([](Graph& m) { m.events[0].name = TextLine::from_string("Start"); });
    write_file(file, "door: closed\n\n# Begin\n\ndoor: closed > open\n\n# Hall\n\n");
    ASSERT_TRUE(poll_until(e, [&] { return e.has_conflict(); }));
    EXPECT_FALSE(e.resolve_conflict_by_merge());
    EXPECT_TRUE(e.has_conflict());
    e.resolve_conflict_by_reload();
    EXPECT_FALSE(e.has_conflict());
    EXPECT_EQ(e.graph().events[0].name.text(), "Begin");

    // A clean story whose file becomes one the reader refuses keeps its graph and is a conflict,
    // so no save writes over the outside edit unseen.
    const std::string refused = "# Hall\n\n# Hall\n\n# Hall\n\n@@@ not a story\n";
    write_file(file, refused);
    ASSERT_TRUE(poll_until(e, [&] { return e.has_conflict(); }));
    EXPECT_EQ(e.graph().events[0].name.text(), "Begin");
    // The reader's own words say what is wrong with the file.
    EXPECT_EQ(e.question(), Editor::Question::Unreadable);
    EXPECT_TRUE(e.document.refusal() && !e.document.refusal()->empty());
    EXPECT_FALSE(e.save());
    EXPECT_EQ(read_file(file), refused);
    std::filesystem::remove_all(pattern);
}

TEST(StoryEditor, a_story_bound_to_the_store_follows_its_file_renamed_moved_or_trashed) {
    StoryFile story("door: closed\n\n# Intro\n\ndoor: closed > open\n\n");
    const std::filesystem::path& dir = story.dir;
    pellock::store::DocumentStore store;
    Editor e = make();
    ASSERT_TRUE(e.open_path(dir / "tale.brdx", &store));
    e.change_layout([](Graph& m) { m.events[0].positions[0] = {64, 0}; });
    // Renamed in Files: the next save goes to the new name, the old one is not made again.
    std::filesystem::rename(dir / "tale.brdx", dir / "saga.brdx");
    store.moved(dir / "tale.brdx", dir / "saga.brdx");
    e.poll();
    ASSERT_EQ(e.document.save_path(), dir / "saga.brdx");
    EXPECT_TRUE(e.is_modified());
    ASSERT_TRUE(e.save());
    EXPECT_FALSE(std::filesystem::exists(dir / "tale.brdx"));
    EXPECT_TRUE(std::filesystem::exists(dir / "saga.brlx"));
    // Trashed: the story stays open and modified and has no place to save until one is chosen.
    std::filesystem::remove(dir / "saga.brdx");
    store.removed(dir / "saga.brdx");
    e.poll();
    EXPECT_EQ(e.question(), Editor::Question::Removed);
    EXPECT_TRUE(e.is_modified());
    EXPECT_EQ(e.document.save_path(), std::nullopt);
    EXPECT_FALSE(e.save()); // no dialog answer: nothing written
    EXPECT_FALSE(std::filesystem::exists(dir / "saga.brdx"));
    ASSERT_TRUE(e.save_to(dir / "kept.brdx", &store));
    EXPECT_FALSE(e.is_modified());
}

// A story of `Editor::worker_bytes` with its layout, in `dir` as large.brdx; answers its text.
std::string write_large_story(const std::filesystem::path& dir) {
    std::string preamble, text, events = "# events\n\n", aspects = "# aspects\n\n";
    for (int i = 0; preamble.size() + text.size() < Editor::worker_bytes; ++i) {
        preamble += fmt::format("door{}: closed\n", i);
        text += fmt::format("# Room {0}\n\ndoor{0}: closed > open\n\n", i);
        events += fmt::format("## Room {}\npos 64 {}\n\n", i, 32 * i);
        aspects += fmt::format("## door{0}\nvalue -64 {1} closed\nvalue -64 {1} open\n\n", i, 32 * i);
    }
    text = preamble + "\n" + text;
    write_file(dir / "large.brdx", text);
    write_file(dir / "large.brlx", events + aspects);
    return text;
}

// A story too large for one frame is read on a worker: the story shown stays until a frame takes
// the new one, which is then what an open in one go gives, bound to its file and entry and clean.
// A save meanwhile is of the story shown, to its own file; one that does not read leaves the shown
// one.
TEST(StoryEditor, a_large_story_is_read_on_a_worker_and_taken_when_read) {
    const std::string small_text = "door: closed\n\n# Intro\n\ndoor: closed > open\n\n";
    StoryFile small(small_text);
    const std::filesystem::path& dir = small.dir;
    const std::string text = write_large_story(dir);
    pellock::store::DocumentStore store;
    Editor e = make();
    ASSERT_TRUE(e.open_path(small.file, &store));
    EXPECT_EQ(e.opening(), std::nullopt);
    ASSERT_TRUE(e.open_path(dir / "large.brdx", &store));
    ASSERT_EQ(e.opening(), dir / "large.brdx");
    EXPECT_EQ(e.graph().events.size(), 1u);
    e.finish_opening(true);
    EXPECT_EQ(e.opening(), std::nullopt);
    Editor whole = make();
    ASSERT_TRUE(whole.open_path(dir / "large.brdx"));
    EXPECT_TRUE(e.graph() == whole.graph());
    EXPECT_EQ(e.graph().events[1].positions[0], (Point{64, 32}));
    EXPECT_EQ(e.document.save_path(), dir / "large.brdx");
    EXPECT_FALSE(e.is_modified());
    EXPECT_TRUE(e.document.handle());

    ASSERT_TRUE(e.open_path(small.file, &store));
    ASSERT_TRUE(e.open_path(dir / "large.brdx", &store));
    ASSERT_TRUE(e.opening());
    ASSERT_TRUE(e.rename_aspect(0, "gate"));
    // The workspace saves to the shown story's file: that story is what is written there.
    ASSERT_TRUE(e.save_to(small.file, &store));
    EXPECT_EQ(read_file(small.file), "gate: closed\n\n# Intro\n\ngate: closed > open\n\n");
    EXPECT_EQ(read_file(dir / "large.brdx"), text);
    e.finish_opening(true);
    EXPECT_EQ(e.document.save_path(), dir / "large.brdx");
    write_file(small.file, small_text);

    write_file(dir / "large.brdx", text + "## a.b\n");
    ASSERT_TRUE(e.open_path(small.file, &store));
    ASSERT_TRUE(e.open_path(dir / "large.brdx", &store));
    e.finish_opening(true);
    EXPECT_TRUE(e.open_error().starts_with("Open failed: Line "));
    EXPECT_EQ(e.document.save_path(), small.file);
}

// What the user changes in the story shown while another is read is never dropped with it: the
// story read waits for an answer (Discard takes it, Cancel keeps the shown one, a save of the shown
// one lets it in). Edits made before the open, which the workspace asked about, do not hold it.
TEST(StoryEditor, edits_made_while_a_story_is_read_hold_it_until_the_user_answers) {
    StoryFile small("door: closed\n\n# Intro\n\ndoor: closed > open\n\n");
    const std::filesystem::path& dir = small.dir;
    (void)write_large_story(dir);
    pellock::store::DocumentStore store;
    Editor e = make();
    const auto edit_while_read = [&](auto&& edit) {
        ASSERT_TRUE(e.open_path(small.file, &store));
        ASSERT_TRUE(e.open_path(dir / "large.brdx", &store));
        edit();
        e.finish_opening(true);
        ASSERT_EQ(e.waiting_open(), dir / "large.brdx");
        EXPECT_EQ(e.document.save_path(), small.file);
        EXPECT_TRUE(e.is_modified());
        e.poll();
        EXPECT_TRUE(e.waiting_open());
    };
    edit_while_read([&] { ASSERT_TRUE(e.rename_aspect(0, "gate")); });
    e.drop_waiting_open();
    EXPECT_EQ(e.graph().aspects[0].name.text(), "gate");
    EXPECT_FALSE(e.waiting_open());
    e.undo();
    EXPECT_FALSE(e.is_modified());

    // A move of a node is an edit of the layout only.
    edit_while_read([&] { e.auto_layout(); });
    e.take_waiting_open();
    EXPECT_EQ(e.document.save_path(), dir / "large.brdx");
    EXPECT_FALSE(e.is_modified());

    edit_while_read([&] { ASSERT_TRUE(e.rename_aspect(0, "gate")); });
    ASSERT_TRUE(e.save());
    e.poll();
    EXPECT_FALSE(e.waiting_open());
    EXPECT_EQ(e.document.save_path(), dir / "large.brdx");
    EXPECT_EQ(read_file(small.file), "gate: closed\n\n# Intro\n\ngate: closed > open\n\n");

    ASSERT_TRUE(e.open_path(small.file, &store));
    ASSERT_TRUE(e.rename_aspect(0, "door"));
    ASSERT_TRUE(e.open_path(dir / "large.brdx", &store));
    e.finish_opening(true);
    EXPECT_FALSE(e.waiting_open());
    EXPECT_EQ(e.document.save_path(), dir / "large.brdx");
}

// Save as that answer writes the shown story to its file and takes the one read; a story with no
// file is not written anywhere but waits, edits kept, for the place the host asks for.
TEST(StoryEditor, save_as_the_answer_to_a_waiting_open_saves_where_the_story_has_a_file) {
    const std::string story = "door: closed\n\n# Intro\n\ndoor: closed > open\n\n";
    StoryFile small(story);
    const std::filesystem::path& dir = small.dir;
    (void)write_large_story(dir);
    pellock::store::DocumentStore store;
    for (const bool untitled : {true, false}) {
        Editor e = make(dir / "picked.brdx");
        if (!untitled) {
            ASSERT_TRUE(e.open_path(small.file, &store));
        }
        ASSERT_TRUE(e.open_path(dir / "large.brdx", &store));
        auto graph = Graph::load(story + "# Hall\n\n", std::nullopt);
        ASSERT_TRUE(graph);
        const std::string edited = graph->store();
        e.change([&](Graph& g) { g = std::move(*graph); });
        e.finish_opening(true);
        ASSERT_EQ(e.waiting_open(), dir / "large.brdx");
        if (untitled) {
            EXPECT_EQ(e.save_for_waiting_open(), Editor::WaitingSave::NeedsPlace);
            EXPECT_FALSE(std::filesystem::exists(dir / "picked.brdx"));
            e.poll();
            EXPECT_EQ(e.waiting_open(), dir / "large.brdx");
            EXPECT_TRUE(e.is_modified());
            ASSERT_TRUE(e.save_to(dir / "kept.brdx", &store)); // the host's Save As
            e.poll();
        } else {
            EXPECT_EQ(e.save_for_waiting_open(), Editor::WaitingSave::Saved);
        }
        EXPECT_FALSE(e.waiting_open());
        EXPECT_EQ(e.document.save_path(), dir / "large.brdx");
        EXPECT_FALSE(e.is_modified());
        EXPECT_EQ(read_file(untitled ? dir / "kept.brdx" : small.file), edited) << untitled;
    }
}

TEST(StoryEditor, every_edit_a_save_writes_marks_the_story_and_undo_back_to_the_save_clears_it) {
    StoryFile story("door: closed\n\n# Intro\n\ndoor: closed > open\n\n# Hall\n\n");
    Editor e = make();
    ASSERT_TRUE(e.open_path(story.file));
    // The automatic layout moves nodes, which the layout file keeps.
    e.auto_layout();
    EXPECT_TRUE(e.is_modified());
    e.undo();
    EXPECT_FALSE(e.is_modified());
    // A refused edit leaves the story as clean as it was.
    EXPECT_FALSE(e.remove_change(0, 0, 5));
    EXPECT_FALSE(e.is_modified());
    // A caret moved is no edit.
    e.selection = {{SelectionKind::Event, 0, 0}};
    e.move_text_cursor(true, false);
    EXPECT_FALSE(e.is_modified());
}

// The editor keeps its own steps: saving again and again keeps no copy of the story in the
// document's history, and still counts as clean exactly at the last save.
TEST(StoryEditor, saves_keep_no_copies_of_the_story_and_the_last_one_counts_as_clean) {
    StoryFile story("door: closed\n\n# Intro\n\ndoor: closed > open\n\n# Hall\n\n");
    Editor e = make();
    ASSERT_TRUE(e.open_path(story.file));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(e.rename_aspect(0, "door" + std::to_string(i)));
        EXPECT_TRUE(e.is_modified());
        ASSERT_TRUE(e.save());
        EXPECT_FALSE(e.is_modified());
    }
    EXPECT_EQ(e.document.document().history.size(), 1u);
    e.undo();
    EXPECT_TRUE(e.is_modified());
    EXPECT_EQ(e.graph().aspects[0].name.text(), "door1");
    e.redo();
    EXPECT_FALSE(e.is_modified());
}

TEST(StoryEditor, a_hosted_reload_over_unsaved_edits_asks_the_host_first) {
    StoryFile story("door: closed\n\n# Intro\n\ndoor: closed > open\n\n");
    Editor e = make();
    e.reload_asks = true;
    ASSERT_TRUE(e.open_path(story.file));
    e.change([](Graph& m) { m.events[0].name = TextLine::from_string("Start"); });
    e.reload();
    ASSERT_TRUE(e.open_request);
    EXPECT_EQ(e.open_request->path, story.file);
    EXPECT_TRUE(e.open_request->reload);
    EXPECT_EQ(e.graph().events[0].name.text(), "Start");
    e.reload_now(); // the user chose to drop the edits
    EXPECT_EQ(e.graph().events[0].name.text(), "Intro");
    EXPECT_FALSE(e.is_modified());
}

} // namespace
