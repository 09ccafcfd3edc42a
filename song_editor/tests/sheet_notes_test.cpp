// The sheet's note list (which notes, colours, flags), stack lanes, paint order, gutter labels
// and phrase-tie predecessors, built over songs made in code.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <algorithm>
#include <limits>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <tuple>

#include "song_editor/gui/sheet.h"
#include "song_editor/gui/sheet_draw.h"
#include "song_editor/tests/app_fixture.h"

namespace melvarn::ui::sheet {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of Made.
// A failed comparison of counters then prints them by name instead of as raw bytes.
void PrintTo(const Made& m, std::ostream* os) {
    *os << "index " << m.index << ", lanes " << m.lanes << ", range " << m.range << ", length " << m.length;
}
} // namespace melvarn::ui::sheet

namespace {

using namespace melvarn;
using namespace melvarn::ui::sheet;
using melvarn_test::note;

// Sets only what the lane rules read. Layer, index, colour and flags keep their defaults, so a
// test that needs them fills them in itself.
SheetNote at(float pitch, float start, float duration) {
    SheetNote n;
    n.pitch = pitch;
    n.start = start;
    n.duration = duration;
    return n;
}

// The shift brings the alpha byte down to the lowest eight bits and the cast drops the rest.
std::uint8_t alpha(ImU32 c) { return static_cast<std::uint8_t>(c >> IM_COL32_A_SHIFT); }

// The four notes on row 60 span 0-2, 1-3, 2.5-3.5 and 3.5-4.5. The third overlaps the second but
// finds lane 0 free since beat 2, so the cluster stays two lanes wide. The fourth starts exactly
// where the cluster ends and so opens a new one.
TEST(SheetLanes, overlapping_notes_stack_per_row_and_clusters_close) {
    std::vector<SheetNote> notes{at(60, 0, 2), at(60, 1, 2), at(60, 2.5f, 1), at(60, 3.5f, 1),
                                 at(59.6f, 10, 1), at(60.4f, 10, 1), at(60.5f, 10, 1), at(-0.5f, 10, 1),
                                 at(5, 4, 0), at(5, 4, 1)};
    // Lanes are written in place and the list keeps its order, which is why the results can be
    // compared position by position.
    assign_stack_lanes(notes);
    std::vector<std::pair<std::size_t, std::size_t>> got;
    for (const auto& n : notes) got.emplace_back(n.lane, n.lanes);
    std::vector<std::pair<std::size_t, std::size_t>> want{
        {0, 2}, {1, 2}, {0, 2}, {0, 1}, // the third reuses lane 0; the fourth starts a cluster
        {0, 2}, {1, 2},                 // 59.6 and 60.4 share row 60
        {0, 1}, {0, 1},                 // 60.5 is row 61, -0.5 row -1
        {0, 1}, {0, 1},                 // a zero-length note blocks nothing at its own start
    };
    EXPECT_EQ(got, want);
}

// Lanes as the rule states them: each note of a cluster takes the first lane free by its start.
std::vector<std::pair<std::size_t, std::size_t>> reference_lanes(const std::vector<SheetNote>& notes) {
    // Each pair is a note's lane and the number of lanes in its cluster.
    std::vector<std::pair<std::size_t, std::size_t>> out(notes.size(), {0, 1});
    std::map<long, std::vector<std::size_t>> rows;
    // std::lround takes halves away from zero, so 60.5 falls on row 61 and -0.5 on row -1.
    // Rounding by a cast or to the nearest even number would put such notes on other rows.
    for (std::size_t k = 0; k < notes.size(); ++k) rows[std::lround(notes[k].pitch)].push_back(k);
    for (auto& [row, group] : rows) {
        // The sort must be stable: of two notes with the same start, the one earlier in the list
        // gets the lower lane.
        std::ranges::stable_sort(group, {}, [&](std::size_t k) { return notes[k].start; });
        // Holds, per lane of the open cluster, the end of the last note put there. Its size is
        // therefore the cluster's lane count so far.
        std::vector<float> ends;
        std::vector<std::size_t> cluster;
        float end = -std::numeric_limits<float>::infinity();
        // The lane count is known only once the cluster has taken its last note, so it is written
        // back to the members here and not as each one is placed.
        auto close = [&] {
            for (auto k : cluster) out[k].second = ends.size();
            ends.clear();
            cluster.clear();
        };
        for (auto k : group) {
            float s = notes[k].start, e = s + notes[k].duration;
            // Touching notes do not overlap, and neither do notes that overlap by no more than
            // about 0.0001 beats, so rounding in start + duration does not join two clusters.
            if (!cluster.empty() && !(s < end - 0.0001f)) close();
            std::size_t lane = 0;
            while (lane < ends.size() && !(ends[lane] <= s + 0.0001f)) ++lane;
            if (lane == ends.size()) ends.push_back(e);
            else ends[lane] = e;
            out[k].first = lane;
            cluster.push_back(k);
            // A long early note can outlast the ones after it. With notes at 0-10, 1-2 and 5-6 the
            // end stays at 10, so the third still belongs to the cluster.
            end = std::max(end, e);
        }
        // The last cluster of a row has no following note to close it. Without this call its notes
        // would keep a lane count of 1.
        close();
    }
    return out;
}

TEST(SheetLanes, many_overlapping_notes_take_the_first_free_lane) {
    // A fixed seed makes a failing round repeatable.
    std::mt19937 rng(3);
    for (int round = 0; round < 20; ++round) {
        std::vector<SheetNote> notes;
        for (int i = 0; i < 400; ++i) {
            // Starts and lengths are multiples of a quarter beat, which floats hold exactly. Many
            // notes therefore share a start or begin exactly where another ends, and a length of 0
            // occurs too. Four rows over 20 beats keep the 400 notes crowded.
            float start = static_cast<float>(std::uniform_int_distribution<int>(0, 80)(rng)) * 0.25f;
            float length = static_cast<float>(std::uniform_int_distribution<int>(0, 24)(rng)) * 0.25f;
            notes.push_back(at(static_cast<float>(std::uniform_int_distribution<int>(0, 3)(rng)), start, length));
        }
        auto want = reference_lanes(notes);
        assign_stack_lanes(notes);
        for (std::size_t k = 0; k < notes.size(); ++k)
            ASSERT_EQ((std::pair{notes[k].lane, notes[k].lanes}), want[k]) << "round " << round << ", note " << k;
    }
}

// The expected order is the inactive note, then the unselected active notes 2 and 3 in index
// order, then the selected note 0.
TEST(SheetLanes, paint_order_puts_ghosts_under_and_the_selection_on_top) {
    std::vector<SheetNote> notes(4);
    notes[0].active = true, notes[0].layer = 0, notes[0].index = 0;
    notes[1].active = false;
    notes[2].active = true, notes[2].layer = 0, notes[2].index = 2;
    notes[3].active = true, notes[3].layer = 0, notes[3].index = 3;
    // The second address, {0, 9}, matches no note in the list and must not disturb the order.
    sort_paint_order(notes, {{0, 0}, {0, 9}});
    EXPECT_EQ(notes[0].active, false);
    EXPECT_EQ(notes[1].index, 2u);
    EXPECT_EQ(notes[2].index, 3u);
    EXPECT_EQ(notes[3].index, 0u);
}

// Three layers hold one note each at beat 0 and pitch 0. Layer 0 also has a trimmed placement of
// motif "m" and a placement whose motif does not exist.
struct Collect : ::testing::Test {
    App app{App::Services{false, false}};
    void SetUp() override {
        auto& s = app.edit_song();
        s.layers.resize(3);
        s.layers[0].notes = {note(0, 0, 1, "a")};
        s.layers[1].notes = {note(0, 0, 1, "a")};
        s.layers[2].notes = {note(0, 0, 1, "b")};
        // Start and pitch of each motif note equal its index, so a ghost can be recognised by its
        // pitch. Placed at beat 8 and transposed by 12, note 3 shows at beat 11 and pitch 15.
        s.motifs["m"] = {note(0, 0, 1, "a"), note(1, 1, 1, "a"), note(2, 2, 1, "a"),
                         note(3, 3, 1, "a"), note(4, 4, 1, "a"), note(5, 5, 1, "a")};
        sulvane::MotifInstance p;
        p.name = "m";
        p.start = 8;
        p.transpose = 12;
        // Keeps three notes from index 2 on, that is 2, 3 and 4. Trimming does not pull them
        // forward: note 2 still sounds at 8 + 2 = 10.
        p.trim = sulvane::Trim{2, 3};
        s.layers[0].motif_instances = {p};
        sulvane::MotifInstance missing;
        missing.name = "nowhere";
        s.layers[0].motif_instances.push_back(missing);
    }
};

// The steps build on each other, so the mute and the solo are taken back before the selection is
// tested. The indices rely on the collection order: 0 is layer 0's note, 1 to 3 its ghosts, 4
// layer 1 and 5 layer 2.
TEST_F(Collect, song_view_hides_muted_and_unsoloed_layers_and_fades_unselected_ones) {
    auto all = collect_sheet_notes(app);
    // Three layer notes, then the trimmed placement's ghosts 2, 3, 4 (the missing motif shows nothing).
    // Layer 0's note and its ghosts, then layers 1 and 2.
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[4].layer, 1u);
    // The mask leaves alpha out, so the two colours must differ in hue or brightness and not
    // merely in fading.
    EXPECT_NE(all[0].colour & 0xFFFFFF, all[4].colour & 0xFFFFFF) << "one sound gets a colour per layer";
    std::vector<float> ghost_pitches;
    for (const auto& n : all)
        if (n.layer == MOTIF_ROW) ghost_pitches.push_back(n.pitch);
    EXPECT_EQ(ghost_pitches, (std::vector<float>{14, 15, 16}));

    app.edit_song().layers[1].mute = true;
    EXPECT_EQ(collect_sheet_notes(app).size(), 5u);
    // Soloing layer 2 hides layer 0's ghosts together with its note, which leaves one note of the
    // five.
    app.edit_song().layers[2].solo = true;
    auto soloed = collect_sheet_notes(app);
    ASSERT_EQ(soloed.size(), 1u);
    EXPECT_EQ(soloed[0].layer, 2u);

    app.edit_song().layers[1].mute = false;
    app.edit_song().layers[2].solo = false;
    app.live.selected_layers = {1};
    auto faded = collect_sheet_notes(app);
    EXPECT_EQ(alpha(faded[0].colour), 55);
    EXPECT_FALSE(faded[0].active);
    EXPECT_EQ(alpha(faded[4].colour), 255);
    EXPECT_TRUE(faded[4].active);
    EXPECT_EQ(alpha(faded[1].colour), 60) << "ghosts of an unselected layer";
    // Index 1 is the first ghost of "m". Hovering the motif highlights it although its layer is
    // not selected.
    app.hovered_motif = "m";
    EXPECT_TRUE(collect_sheet_notes(app)[1].highlighted);
}

TEST_F(Collect, an_edited_placement_shows_context_and_its_hidden_notes_faint) {
    auto& p = app.edit_song().layers[0].motif_instances[0];
    sulvane::NoteOverride flat;
    // An override names the note by its index in the motif, not by its position after the trim.
    // Index 3 is therefore found at notes[6], behind the three context notes.
    flat.index = 3;
    flat.glide = 0;
    flat.pitch = 7;
    p.overrides = {flat};
    app.edit_song().motifs["m"][3].last_segment.delta = 2; // the motif note glides; the override flattens it
    app.live.edited_placement = std::pair{std::size_t{0}, std::size_t{0}};
    auto notes = collect_sheet_notes(app);
    // Three context notes (alpha 30), then the six placement notes.
    ASSERT_EQ(notes.size(), 9u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(alpha(notes[i].colour), 30);
        // Context notes carry MOTIF_ROW in both halves of the address, so they do not name a note
        // of the song that could be edited.
        EXPECT_EQ(notes[i].address(), (Address{MOTIF_ROW, MOTIF_ROW}));
    }
    for (std::size_t i = 0; i < 6; ++i) {
        const auto& n = notes[3 + i];
        // The trim keeps indices 2 to 4. The other three are still listed, inactive and faint, so
        // a trimmed note can be seen while its placement is edited.
        bool kept = i >= 2 && i < 5;
        EXPECT_EQ(n.address(), (Address{PLACEMENT_ROW, i}));
        EXPECT_EQ(n.active, kept) << i;
        EXPECT_EQ(alpha(n.colour), kept ? 255 : 60) << i;
    }
    // The override's glide of 0 wins over the motif note's delta of 2, so no curve is left to
    // draw.
    EXPECT_TRUE(notes[6].pitch_curve.empty());
    EXPECT_FLOAT_EQ(notes[6].pitch, 19); // override pitch 7 + transpose 12
    // The override sets no start, so the note stays at the motif's beat 3 plus the placement's 8.
    EXPECT_FLOAT_EQ(notes[6].start, 11);
}

// With a motif open the list holds its six notes and nothing from the layers. An entry in
// motif_origins is what turns them inactive.
TEST_F(Collect, an_imported_motif_opens_inactive_and_own_motifs_are_editable) {
    app.live.open_motif = "m";
    auto own = collect_sheet_notes(app);
    ASSERT_EQ(own.size(), 6u);
    EXPECT_TRUE(own[0].active);
    EXPECT_EQ(own[4].address(), (Address{MOTIF_ROW, 4}));
    EXPECT_EQ(own[0].colour, motif_colour("m"));
    app.edit_song().motif_origins["m"] = "lib.track";
    EXPECT_FALSE(collect_sheet_notes(app)[0].active);
}

TEST_F(Collect, a_beat_span_leaves_out_what_is_not_in_view) {
    auto& s = app.edit_song();
    s.layers[2].notes.push_back(note(100, 0, 1, "b"));
    // Only the note at beat 100 is in this span. The second span ends at 10.5, so it takes the
    // ghost at 10 but not those at 11 and 12.
    EXPECT_EQ(collect_sheet_notes(app, std::pair{50.0f, 120.0f}).size(), 1u);
    EXPECT_EQ(collect_sheet_notes(app, std::pair{0.0f, 10.5f}).size(), 4u) << "three notes and the ghost at 10";
}

// A generated song over 200 beats: notes that start before a span and end inside or after it,
// zero-length notes on the span's edges, long notes, curves, placements with trims and overrides
// that move their notes, a muted and a soloed layer.
struct Indexed : ::testing::Test {
    App app{App::Services{false, false}};
    void SetUp() override {
        std::mt19937 rng(7);
        auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
        auto& s = app.edit_song();
        // One gliding note, one of zero length and one of six beats, so each placement brings the
        // three kinds that are easy to miss at a span's edge.
        s.motifs["m"] = {note(0, 0, 1, "a"), note(1.5f, 2, 0, "a"), note(3, 4, 6, "a")};
        s.motifs["m"][0].last_segment.delta = 3;
        s.layers.resize(4);
        for (std::size_t l = 0; l < s.layers.size(); ++l) {
            auto& layer = s.layers[l];
            for (int i = 0; i < 150; ++i) {
                // Every third note starts at random and the others on a grid of 1.25 beats, so the
                // list is not in time order and an index has to sort it.
                float start = i % 3 == 0 ? real(0, 200) : static_cast<float>(i) * 1.25f;
                float length = i % 7 == 0 ? 0.0f : (i % 11 == 0 ? real(10, 60) : real(0.1f, 3));
                layer.notes.push_back(note(start, real(-12, 12), length, i % 2 ? "a" : "b"));
                if (i % 5 == 0) layer.notes.back().last_segment.delta = 2;
            }
            // Spans used by the tests begin or end at 10, 40 and 40.5. A zero-length note lying
            // exactly on such an edge counts as inside.
            for (float edge : {10.0f, 40.0f, 40.5f, 120.0f})
                layer.notes.push_back(note(edge, 0, 0, "a"));
            for (int k = 0; k < 12; ++k) {
                sulvane::MotifInstance p;
                // Placements 4 and 9 name a motif that does not exist, and must be passed over
                // without shifting the indices of those after them.
                p.name = k % 5 == 4 ? "missing" : "m";
                p.start = static_cast<float>(k) * 17 + static_cast<float>(l);
                if (k % 3 == 1) p.trim = sulvane::Trim{1, 2};
                // Applies to placements 2, 6 and 10. Number 10 is also trimmed to notes 1 and 2,
                // so trim and overrides meet in one placement.
                if (k % 4 == 2) {
                    sulvane::NoteOverride moved;
                    moved.index = 2;
                    moved.start = 90; // far from the placement's other notes
                    moved.duration = 2;
                    sulvane::NoteOverride skipped;
                    skipped.index = 0;
                    skipped.skip = true;
                    p.overrides = {moved, skipped};
                }
                layer.motif_instances.push_back(p);
            }
        }
        // Short layers, whose notes and placements the index keeps as their counts alone: out of
        // time order, one starting at no number, one ending before it starts.
        auto& few = s.layers.emplace_back();
        few.notes = {note(45, 1, 2, "a"), note(3, 2, 1, "a"), note(std::numeric_limits<float>::quiet_NaN(), 0, 1, "a"),
                     note(40.25f, 0, 0, "b"), note(11, 3, -4, "a"), note(4.5f, 1, 1, "a")};
        for (float start : {2.0f, 80.0f, 38.0f}) {
            sulvane::MotifInstance p;
            p.name = "m";
            p.start = start;
            few.motif_instances.push_back(p);
        }
        s.layers.emplace_back().notes = {note(12, -3, 1, "b")};
        s.layers[1].mute = true;
    }
    // Runs `check` in the song view, with a selected layer and a hovered motif, with a soloed layer,
    // with a placement edited and with a motif open, in that order.
    template <class Check> void in_each_mode(Check&& check) {
        check("song view");
        app.live.selected_layers = {2};
        app.hovered_motif = "m";
        check("a selected layer");
        app.edit_song().layers[3].solo = true;
        check("a soloed layer");
        // Placement 2 of layer 0 is one of those with a moved and a skipped note.
        app.live.edited_placement = std::pair{std::size_t{0}, std::size_t{2}};
        check("an edited placement");
        app.live.edited_placement.reset();
        app.live.open_motif = "m";
        check("an open motif");
    }
    // What a walk over everything shows of [from, to]: every layer note, context note and ghost
    // that meets it; the notes of an open motif or an edited placement whole.
    std::vector<SheetNote> walked(float from, float to) const {
        auto all = collect_sheet_notes(app);
        std::erase_if(all, [&](const SheetNote& n) {
            // The layer alone does not tell an open motif's notes from ghosts and context notes,
            // since both can have MOTIF_ROW there. A real index marks the notes that are shown
            // whole.
            bool whole = n.index != MOTIF_ROW && (n.layer == MOTIF_ROW || n.layer == PLACEMENT_ROW);
            // Both ends are inclusive. Written as a negated test it also drops a note whose start
            // is NaN, because every comparison with NaN is false.
            return !whole && !(n.start <= to && n.start + n.duration >= from);
        });
        return all;
    }
};

// Takes the list by value, as it lays out lanes and sorts. Lanes are assigned to the already cut
// list on both sides of a comparison, so this checks which notes are found and not their lanes in
// the whole song.
auto shown(std::vector<SheetNote> notes, const std::set<Address>& selected) {
    assign_stack_lanes(notes);
    sort_paint_order(notes, selected);
    std::vector<std::tuple<Address, float, float, float, ImU32, bool, bool, std::size_t, std::size_t, std::size_t>> out;
    for (const auto& n : notes)
        out.emplace_back(n.address(), n.pitch, n.start, n.duration, n.colour, n.active, n.highlighted, n.lane, n.lanes,
                         n.pitch_curve.size());
    return out;
}

TEST_F(Indexed, a_span_collects_exactly_what_a_walk_over_every_note_finds) {
    // Besides ordinary spans there is a single point (10-10), one that only touches beat 0 from
    // below, one past the end of the song, and a reversed one. For 60-44 the rule finds just the
    // notes that start by 44 and last until 60 or longer.
    const std::pair<float, float> spans[] = {{0, 16}, {10, 10}, {40, 40.5f}, {37.5f, 52.25f}, {-5, 0}, {119, 121},
                                             {0, 1000}, {500, 600}, {60, 44}};
    auto compare = [&](const char* what) {
        app.live.selected_notes = {{0, 3}, {2, 10}};
        for (auto [from, to] : spans) {
            auto indexed = collect_sheet_notes(app, std::pair{from, to});
            EXPECT_EQ(shown(indexed, app.live.selected_notes), shown(walked(from, to), app.live.selected_notes))
                << what << ", span " << from << "-" << to;
        }
    };
    // Guards against a comparison of two empty lists. It runs before the modes, which change what
    // is shown.
    ASSERT_GT(collect_sheet_notes(app, std::pair{37.5f, 52.25f}).size(), 10u);
    in_each_mode(compare);
}

TEST_F(Indexed, an_edit_is_seen_by_the_next_collection) {
    // Collecting once before the edit matters: anything kept from this call would be out of date
    // afterwards, and the second collection must not use it.
    auto before = collect_sheet_notes(app, std::pair{500.0f, 600.0f});
    EXPECT_TRUE(before.empty());
    app.edit_song().layers[0].notes[5].start = 550;
    // The first placement has neither trim nor overrides, so the ghosts start at 540, 541.5 and
    // 543, all within the span.
    app.edit_song().layers[2].motif_instances[0].start = 540;
    auto after = collect_sheet_notes(app, std::pair{500.0f, 600.0f});
    EXPECT_EQ(shown(after, {}), shown(walked(500, 600), {}));
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after[0].address(), (Address{0, 5}));
    EXPECT_EQ(after.size(), 4u) << "the moved note and the placement's three ghosts";
}

// A frame whose visible part shows the beats [from, to] and every row.
SheetFrame frame_over(float from, float to, float beat_width = 10) {
    SheetFrame f;
    f.beat_width = beat_width;
    f.rect = {{0, 0}, {1e6f, 1e6f}};
    // The visible width is the gutter plus the span: 0-16 at 10 points a beat gives gutter_width +
    // 160.
    f.vis = {{from * beat_width, 0}, {gutter_width + to * beat_width, 1e6f}};
    return f;
}

// Unlike shown(), this neither lays out lanes nor sorts, so it compares the lanes and the order
// just as they were delivered.
auto laned(const std::vector<SheetNote>& notes) {
    std::vector<std::tuple<Address, float, float, float, ImU32, bool, std::size_t, std::size_t>> out;
    for (const auto& n : notes) out.emplace_back(n.address(), n.pitch, n.start, n.duration, n.colour, n.active, n.lane, n.lanes);
    return out;
}

TEST_F(Indexed, notes_in_view_have_the_lanes_of_the_whole_list) {
    auto compare = [&](const char* what) {
        auto whole = collect_sheet_notes(app);
        // Lanes are laid out over the whole song first and the list is cut afterwards. A note must
        // keep its lane while the view scrolls, even when the notes it is stacked with are out of
        // sight.
        assign_stack_lanes(whole);
        for (auto [from, to] : {std::pair{0.0f, 16.0f}, {37.5f, 52.25f}, {119.0f, 121.0f}, {0.0f, 1000.0f}}) {
            auto want = whole;
            std::erase_if(want, [&](const SheetNote& n) {
                bool always = n.index != MOTIF_ROW && (n.layer == MOTIF_ROW || n.layer == PLACEMENT_ROW);
                return !always && !(n.start <= to && n.start + n.duration >= from);
            });
            EXPECT_EQ(laned(sheet_notes_in_view(app, frame_over(from, to), false)), laned(want))
                << what << ", span " << from << "-" << to;
        }
    };
    in_each_mode(compare);
}

TEST_F(Collect, an_edit_lays_the_lanes_out_again) {
    // Gives lane and lane count of layer 2's notes only. The ghosts lie on rows 14 to 16 and take
    // no part in the stack on row 0.
    auto lanes = [&] {
        std::vector<std::pair<std::size_t, std::size_t>> out;
        for (const auto& n : sheet_notes_in_view(app, frame_over(0, 20), false))
            if (n.layer == 2) out.emplace_back(n.lane, n.lanes);
        return out;
    };
    using Lanes = std::vector<std::pair<std::size_t, std::size_t>>;
    // The notes of layers 0 and 1 lie on row 0 at beat 0 too, in lanes 0 and 1.
    EXPECT_EQ(lanes(), (Lanes{{2, 3}}));
    // The new note spans 0.5-1.5 and overlaps all three at 0-1, so it takes lane 3 and the stack
    // becomes four wide. Moved to beat 5 it is a cluster of its own, and the first stack shrinks
    // back to three.
    app.edit_song().layers[2].notes.push_back(note(0.5f, 0, 1, "b"));
    EXPECT_EQ(lanes(), (Lanes{{2, 4}, {3, 4}}));
    app.edit_song().layers[2].notes.back().start = 5;
    EXPECT_EQ(lanes(), (Lanes{{2, 3}, {0, 1}}));
}

// What the sheet keeps between frames is made again by an edit of the song and by the view settings
// each value depends on, and by nothing else: not another frame, a scroll, a zoom or a selection.
TEST_F(Collect, kept_values_are_made_again_by_an_edit_and_their_own_settings_alone) {
    // Asks for all four kept values, as drawing the sheet would. A value that is not asked for is
    // not counted as made.
    auto frame = [&](float from) {
        (void)sheet_notes_in_view(app, frame_over(from, from + 16), true);
        (void)collect_sheet_notes(app, std::pair{from, from + 16});
        (void)pitch_range(app);
        (void)song_length(app);
    };
    frame(0);
    // The first frame asks for the notes twice, through the lanes and through the plain
    // collection, yet the index is made once.
    ASSERT_EQ(derived_made(app), (Made{1, 1, 1, 1}));
    struct Case {
        const char* what;
        std::function<void()> step;
        Made made; // made again: index, lanes, range, length
    };
    // The cases run in order on one app and each leaves its change behind, so the placement is
    // edited while the motif is still open. Reordering them can change the expected counts.
    const Case cases[] = {
        {"another frame", [] {}, {}},
        {"a scroll", [&] { frame(40); }, {}},
        {"a zoom", [&] { app.row_height *= 2; app.beat_width *= 2; }, {}},
        {"a selection", [&] { app.live.selected_notes = {{0, 0}, {2, 0}}; }, {}},
        {"a read of the song", [&] { (void)app.song().layers.size(); }, {}},
        {"an edit", [&] { app.edit_song().layers[2].notes.push_back(note(3, 0, 1, "b")); }, {1, 1, 1, 1}},
        {"a motif opened", [&] { app.live.open_motif = "m"; }, {0, 1, 1, 1}},
        {"a placement edited", [&] { app.live.edited_placement = std::pair{std::size_t{0}, std::size_t{0}}; }, {0, 1, 0, 0}},
        {"a sample decoded", [&] { app.audio_cache["kick.wav"] = {}; }, {1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counters only add up, so what a step caused is the difference between the totals
        // before and after it.
        const Made before = derived_made(app);
        c.step();
        frame(0);
        const Made after = derived_made(app);
        EXPECT_EQ((Made{after.index - before.index, after.lanes - before.lanes, after.range - before.range,
                        after.length - before.length}),
                  c.made);
    }
}

// Two tool states keep their own values: drawing one does not make the other's again.
TEST(SheetDerived, each_tool_state_keeps_its_own) {
    auto a_state = melvarn_test::make_app(), b_state = melvarn_test::make_app();
    App &a = *a_state, &b = *b_state;
    a.edit_song().layers = {sulvane::Layer{}};
    a.edit_song().layers[0].notes = {note(0, 0, 1)};
    b.edit_song().layers = {sulvane::Layer{}};
    b.edit_song().layers[0].notes = {note(0, 5, 2)};
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(pitch_range(a), (std::pair{-3.0f, 3.0f}));
        EXPECT_EQ(pitch_range(b), (std::pair{2.0f, 8.0f}));
        (void)sheet_notes_in_view(a, frame_over(0, 16), false);
        (void)sheet_notes_in_view(b, frame_over(0, 16), false);
    }
    // The length count is 0 because song_length is not called here.
    EXPECT_EQ(derived_made(a), (Made{1, 1, 1, 0}));
    EXPECT_EQ(derived_made(b), (Made{1, 1, 1, 0}));
}

TEST(SheetNotesInView, a_stack_taller_than_sixteen_bits_keeps_its_lanes) {
    App app{App::Services{false, false}};
    auto& s = app.edit_song();
    s.layers.resize(1);
    // All 70000 notes overlap, so the last one needs lane 69999, which is more than 16 bits can
    // hold (65535). The note at beat 6 starts after the stack has ended at 4 and gets a cluster of
    // one.
    s.layers[0].notes.assign(70000, note(0, 0, 4, "a"));
    s.layers[0].notes.push_back(note(6, 0, 1, "a"));
    auto shown = sheet_notes_in_view(app, frame_over(0, 10), false);
    ASSERT_EQ(shown.size(), 70001u);
    EXPECT_EQ(std::pair(shown[69999].lane, shown[69999].lanes), (std::pair<std::size_t, std::size_t>{69999, 70000}));
    EXPECT_EQ(std::pair(shown[70000].lane, shown[70000].lanes), (std::pair<std::size_t, std::size_t>{0, 1}));
}

TEST(SheetNotesInView, a_tall_stack_builds_only_the_lanes_in_the_visible_rows) {
    App app{App::Services{false, false}};
    auto& s = app.edit_song();
    // One note per layer at the same place makes a single stack of 300 lanes in which the layer
    // number identifies the bar.
    s.layers.resize(300);
    for (auto& layer : s.layers) layer.notes = {note(0, 0, 4, "a")};
    s.layers[7].notes[0].last_segment.delta = 2; // a curved note is never left out
    SheetFrame f = frame_over(0, 10);
    f.row_height = 8;
    f.lo = -3, f.hi = 3;
    // Lanes are 1.5 points high, centred on row 0's line: 450 points of bars around y(0).
    float centre = f.y(0);
    // The view shows 60 of the 450 points, about 40 lanes. The limit of 100 below leaves room for
    // a margin but fails if the rows are not culled.
    f.vis.min.y = centre - 30;
    f.vis.max.y = centre + 30;
    auto all = sheet_notes_in_view(app, f, false);
    auto culled = sheet_notes_in_view(app, f, true);
    ASSERT_EQ(all.size(), 300u);
    EXPECT_LT(culled.size(), 100u);
    // Layer 7's bar lies about 214 points above the centre, far outside the view, and is returned
    // only because it is curved.
    EXPECT_TRUE(std::ranges::any_of(culled, [](const SheetNote& n) { return n.layer == 7; }));
    for (const auto& n : all) {
        // The middle of a bar: lanes are spread evenly around the row's line. Of 300 lanes, lane 0
        // lies 149.5 * 1.5 = 224.25 points above it and lane 299 as far below.
        float y = f.y(n.pitch) + (static_cast<float>(n.lane) - (static_cast<float>(n.lanes) - 1) / 2) * 1.5f;
        bool kept = std::ranges::any_of(culled, [&](const SheetNote& c) { return c.address() == n.address(); });
        if (y >= f.vis.min.y - 4 && y <= f.vis.max.y + 4) {
            EXPECT_TRUE(kept) << "layer " << n.layer;
        }
        EXPECT_EQ(n.lanes, 300u);
    }
    // A pane that the panes around it cut short shows, and takes the pointer, only as far as its
    // painter reaches.
    f.clip = gui::Rect{{f.vis.min.x, f.vis.min.y - 100}, {f.vis.max.x, centre}};
    for (const auto& n : sheet_notes_in_view(app, f, true)) {
        float y = f.y(n.pitch) + (static_cast<float>(n.lane) - (static_cast<float>(n.lanes) - 1) / 2) * 1.5f;
        if (n.layer != 7) {
            EXPECT_LE(y, centre + 1.5f + 20) << "layer " << n.layer;
        }
    }
}

TEST_F(Indexed, chips_reaching_a_span_are_found_in_placement_order) {
    app.edit_song().motifs["empty"] = {};
    // Placement 4 named a missing motif until now. With an existing but empty motif it goes
    // through chip_span, where the missing one was skipped.
    app.edit_song().layers[3].motif_instances[4].name = "empty";
    const auto& song = app.song();
    for (auto [from, to] : {std::pair{0.0f, 16.0f}, {68.5f, 70.0f}, {30, 30}, {200, 300}}) {
        for (std::size_t l = 0; l < song.layers.size(); ++l) {
            std::vector<std::size_t> walk;
            const auto& placements = song.layers[l].motif_instances;
            for (std::size_t p = 0; p < placements.size(); ++p) {
                auto motif = song.motifs.find(placements[p].name);
                if (motif == song.motifs.end()) continue;
                auto [first, last] = chip_span(placements[p], motif->second);
                if (first <= to && last >= from) walk.push_back(p);
            }
            // The result lists placement indices in rising order, even for the short layer whose
            // placements are not in time order. Muted layers are asked too.
            EXPECT_EQ(placements_reaching(app, l, from, to), walk) << "layer " << l << ", span " << from << "-" << to;
        }
    }
}

TEST_F(Indexed, phrase_ties_in_a_span_are_the_ones_a_walk_finds) {
    for (auto& layer : app.edit_song().layers)
        for (std::size_t i = 0; i < layer.notes.size(); i += 3) layer.notes[i].edit_parts().continues_word = true;
    auto check = [&](const char* what) {
        for (auto [from, to] : {std::pair{-1000.0f, 1000.0f}, {30, 40.5f}, {10, 10}, {150, 220}}) {
            std::vector<PhraseTie> walk;
            for (std::size_t l = 0; l < app.song().layers.size(); ++l) {
                const auto& notes = app.song().layers[l].notes;
                // A tie belongs to the span by the start of its later note. The predecessor may
                // lie wholly before the span.
                for (std::size_t q = 0; q < notes.size(); ++q)
                    if (notes[q].parts().continues_word && notes[q].start >= from && notes[q].start <= to)
                        if (auto s = draw::tie_predecessor(notes, q)) walk.push_back({l, *s, q});
            }
            EXPECT_EQ(phrase_ties(app, from, to), walk) << what << ", span " << from << "-" << to;
        }
    };
    check("generated");
    ASSERT_GT(phrase_ties(app, 30, 40.5f).size(), 3u);
    auto& notes = app.edit_song().layers[0].notes;
    // Equal ends: the later in the list, whichever starts first.
    notes[10] = note(6, 0, 1, "a");
    // Notes 10 and 40 both end at 7, where note 41 starts. Note 40 wins by its place in the list
    // although it starts a beat earlier.
    notes[40] = note(5, 0, 2, "a");
    notes[41] = note(7, 0, 1, "a");
    notes[41].edit_parts().continues_word = true;
    ASSERT_EQ(draw::tie_predecessor(notes, 41), 40u);
    // It ends at 200, so it must not become the predecessor of a note that starts well before
    // that, even though it begins earlier.
    notes.push_back(note(0, 0, 200, "a")); // a long note reaching past every other
    check("equal ends and a long note");
    app.edit_song().layers[2].notes[4].last_segment.length = std::numeric_limits<float>::quiet_NaN();
    check("a length that is not a number");
}

TEST(SheetRange, every_point_of_a_pitch_curve_widens_the_range) {
    App app{App::Services{false, false}};
    auto& s = app.edit_song();
    s.layers.resize(1);
    auto bent = note(0, 10, 1, "a");
    // The curve runs 10, 15, 6, 7. The lowest point is in the middle, so reading just the first
    // and last pitch would miss both extremes.
    bent.segments = {{5, 1, {}}, {-9, 0, {}}}; // up 5, then a jump down 9, then up 1
    bent.last_segment.delta = 1;
    s.layers[0].notes = {bent};
    EXPECT_EQ(pitch_range(app), (std::pair<float, float>{10 - 4 - 3, 15 + 3}));
    app.edit_song().motifs["m"] = {bent};
    sulvane::MotifInstance low;
    low.name = "m";
    // Transposed, the curve runs from -14 to -5, which with the margin lowers the bottom to -17
    // and leaves the top at 18.
    low.transpose = -20;
    app.edit_song().layers[0].motif_instances = {low};
    EXPECT_EQ(pitch_range(app), (std::pair<float, float>{-10 - 4 - 3, 15 + 3})) << "placements count transposed";
}

TEST(SheetGutter, twelve_tone_and_tuning_labels) {
    using draw::gutter_label;
    // Without a period, pitches count semitones from A4, so -9 is C4 and 3 is C5. Only the C rows
    // of those tried here get a label.
    EXPECT_EQ(gutter_label(-9, std::nullopt, 8), "C4");
    EXPECT_EQ(gutter_label(3, std::nullopt, 8), "C5");
    EXPECT_EQ(gutter_label(0, std::nullopt, 8), "");
    EXPECT_EQ(gutter_label(0, 19, 8), "root");
    EXPECT_EQ(gutter_label(19, 19, 8), "+1");
    EXPECT_EQ(gutter_label(-19, 19, 8), "-1");
    // Below the root a degree is counted up from the period beneath: -1 in a 19-step tuning is
    // degree 18, not -1.
    EXPECT_EQ(gutter_label(-1, 19, 8), "18");
    EXPECT_EQ(gutter_label(-1, 19, 6), "") << "degrees hide on small rows";
    EXPECT_EQ(gutter_label(38, 19, 6), "+2") << "periods stay";
}

TEST(SheetTies, the_predecessor_is_the_same_sound_ending_last_before_the_start) {
    std::vector<sulvane::Note> notes{note(0, 0, 3, "v"), note(1, 0, 2, "v"), note(2, 0, 1.5f, "x"),
                                     note(3, 0, 1, "v"), note(5, 0, 1, "y")};
    EXPECT_EQ(draw::tie_predecessor(notes, 3), 1u) << "both end at 3: the later in the list";
    // Note 1 now ends at 2.5 while note 0 still ends at 3, so the later end decides. The place in
    // the list counts only between equal ends.
    notes[1].last_segment.length = 1.5f;
    EXPECT_EQ(draw::tie_predecessor(notes, 3), 0u) << "the one ending last, whatever the list order";
    notes[0].last_segment.length = 3.0005f;
    EXPECT_EQ(draw::tie_predecessor(notes, 3), 0u) << "within the tolerance";
    // An end 0.01 past the start at 3 is an overlap and rules note 0 out, so the choice falls back
    // to note 1, ending at 2.5.
    notes[0].last_segment.length = 3.01f;
    EXPECT_EQ(draw::tie_predecessor(notes, 3), 1u);
    EXPECT_EQ(draw::tie_predecessor(notes, 4), std::nullopt) << "no earlier note of its sound";
}

} // namespace
