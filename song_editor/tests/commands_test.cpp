// The Song tool's editing commands on documents in memory: clips and the clipboard, single-note
// edits, time edits with markers and subtitle cues, commands on the sheet's note selection,
// library objects and layers.
#include <gtest/gtest.h>

#include "audio/track/player/envelopes.h"
#include "song_editor/lib.h"
#include "song_editor/tests/app_fixture.h"

namespace {

using namespace melvarn;
using sulvane::Note;

using melvarn_test::make_app;
using melvarn_test::note;

// Builds a motif placement without adding it to a layer or checking that the motif exists; the
// test does what it needs of both.
sulvane::MotifInstance placement(std::string motif, float start, float transpose = 0) {
    sulvane::MotifInstance p;
    p.name = std::move(motif);
    p.start = start;
    p.sound = "s1";
    p.transpose = transpose;
    return p;
}

// An app whose song has one sound "s1" and the given layers of notes.
std::unique_ptr<App> with_layers(std::vector<std::vector<Note>> layers) {
    auto app = make_app();
    auto& s = app->edit_song();
    s.sounds.emplace("s1", default_sound());
    // Listed as the song's own as well as defined, which is also the state add_sound leaves a new
    // sound in.
    s.own_sounds.insert("s1");
    for (std::size_t i = 0; i < layers.size(); ++i) {
        s.layers.push_back(new_layer("l" + std::to_string(i)));
        s.layers.back().notes = std::move(layers[i]);
    }
    app->reserialize();
    // The given layers become the first history entry, so a test's commands start from them.
    app->clear_history();
    return app;
}

// Whether the command published: the stored text the document holds changed.
struct Published {
    const App& app;
    std::string before;
    // The text is taken when the object is made, so construct it after the setup and just before
    // the command. An edit in between would be counted as the command's.
    explicit Published(App& a) : app(a), before(a.live.doc.value().store()) {}
    // Looks at the text and not at the modified mark, so a command that touches the song but
    // leaves its text alone counts as not published.
    [[nodiscard]] bool operator()() const { return app.live.doc.value().store() != before; }
};

// Gives the starts in stored order, not by time. The tests use this to see that new notes go to
// the end of the list.
std::vector<float> starts(const std::vector<Note>& notes) {
    std::vector<float> out;
    for (const auto& n : notes) out.push_back(n.start);
    return out;
}

// ---- Clips and the clipboard --------------------------------------------------------------------

TEST(Clips, copy_and_paste_land_at_the_playhead_and_skip_missing_layers) {
    auto app = with_layers({{note(4), note(6)}, {}});
    // A selected sound is not a clip, so copying must leave the one entry below in the clipboard.
    app->live.selection = selection::Sound{"s1"};
    app->clipboard = {{0, ClipContent{note(9)}}};
    app->copy_selected_clips();
    EXPECT_EQ(app->clipboard.size(), 1u) << "a selection that is not clips keeps the clipboard";

    app->live.selection = selection::Clips{{{0, ClipRef::note(0)}, {0, ClipRef::note(1)}}};
    app->copy_selected_clips();
    ASSERT_EQ(app->clipboard.size(), 2u);
    app->clipboard.emplace_back(3, ClipContent{note(5)}); // a layer the song lacks
    // The earliest copied clip goes to the playhead and the others keep their distance: starts 4
    // and 6 become 1 and 3. The entry for layer 3 is dropped, since the song has two layers.
    app->playhead = 1;
    app->paste_clips();
    EXPECT_EQ(starts(app->song().layers[0].notes), (std::vector<float>{4, 6, 1, 3}));

    // The layer has four notes by now, so index 7 is stale.
    app->live.selection = selection::Clips{{{0, ClipRef::note(7)}}};
    app->copy_selected_clips();
    EXPECT_TRUE(app->clipboard.empty()) << "clips that no longer exist copy to nothing";
    // With an empty clipboard, pasting must leave the stored text as it is.
    Published published(*app);
    app->paste_clips();
    EXPECT_FALSE(published());
}

TEST(Clips, duplicate_delete_and_move) {
    auto app = with_layers({{note(2)}, {}});
    app->live.selection = selection::Clips{{{0, ClipRef::note(0)}}};
    app->duplicate_selected_clips();
    // The copy becomes the selection, so the second call copies the copy. Each one starts half a
    // beat after its source, giving 2, 2.5 and 3.
    app->duplicate_selected_clips();
    EXPECT_EQ(starts(app->song().layers[0].notes), (std::vector<float>{2, 2.5f, 3}));
    EXPECT_EQ(app->live.selection, (Selection{selection::Clips{{{0, ClipRef::note(2)}}}}));

    // A clip that does not exist gives no copy, and the selection ends as an empty set of clips,
    // not as Nothing.
    app->live.selection = selection::Clips{{{0, ClipRef::note(9)}}};
    app->duplicate_selected_clips();
    EXPECT_EQ(app->live.selection, (Selection{selection::Clips{}}));

    // Deleting note 1 moves the former note 2 to index 1; its sheet address follows it, and the
    // deleted note's address is gone, so the next Delete cannot hit a note nobody picked.
    app->live.selected_notes = {{0, 1}, {0, 2}};
    app->delete_clip(0, ClipRef::note(1));
    EXPECT_EQ(starts(app->song().layers[0].notes), (std::vector<float>{2, 3}));
    EXPECT_EQ(app->live.selection, Selection{selection::Nothing{}});
    EXPECT_EQ(app->live.selected_notes, (std::set<std::pair<std::size_t, std::size_t>>{{0, 1}}));

    app->edit_song().layers[0].motif_instances.push_back(placement("m", 1));
    // A note address is selected on the sheet first, to show that moving a placement to another
    // layer clears it.
    app->live.selected_notes = {{0, 0}};
    app->move_clip_between_tracks(0, ClipRef::instance(0), 1);
    EXPECT_EQ(app->song().layers[1].motif_instances.size(), 1u);
    EXPECT_EQ(app->live.selection, (Selection{selection::Clips{{{1, ClipRef::instance(0)}}}}));
    EXPECT_TRUE(app->live.selected_notes.empty());
    // For a note the sheet selection follows instead: the note becomes the first on layer 1 and
    // its address turns into {1, 0}.
    app->move_clip_between_tracks(0, ClipRef::note(0), 1);
    EXPECT_EQ(app->live.selected_notes, (std::set<std::pair<std::size_t, std::size_t>>{{1, 0}}));

    std::string text = app->song().text();
    // A move onto the same layer, a move to a layer that does not exist and a delete on a missing
    // layer must all leave the text alone.
    app->move_clip_between_tracks(1, ClipRef::note(0), 1);
    app->move_clip_between_tracks(1, ClipRef::note(0), 5);
    app->delete_clip(4, ClipRef::note(0));
    EXPECT_EQ(app->song().text(), text);
}

TEST(Clips, mirror_and_clamp_the_selection) {
    auto app = with_layers({{note(0), note(1)}, {note(0)}, {}});
    app->live.selected_notes = {{0, 1}, {1, 0}};
    // Carries the sheet's selection over to the clip selection. The sources have a rank, tested by
    // adding one at a time without clearing the last: an open motif goes before an edited
    // placement, and that before the selected notes.
    app->mirror_sheet_selection();
    EXPECT_EQ(app->live.selection, (Selection{selection::Clips{{{0, ClipRef::note(1)}, {1, ClipRef::note(0)}}}}));
    app->live.edited_placement = std::pair<std::size_t, std::size_t>{2, 0};
    app->mirror_sheet_selection();
    EXPECT_EQ(app->live.selection, (Selection{selection::Clips{{{2, ClipRef::instance(0)}}}}));
    app->live.open_motif = "m";
    app->mirror_sheet_selection();
    EXPECT_EQ(app->live.selection, (Selection{selection::Motif{"m"}}));

    struct Case {
        Selection in, out;
    };
    // A clip stays only if its layer and its index exist: layer 1 has one note, so its index 3
    // goes, and layer 7 is not there at all. If no clip is left the selection becomes Nothing.
    // Layer 2 is the last of three and stays, while 5 goes.
    std::vector<Case> cases = {
        {selection::Clips{{{0, ClipRef::note(1)}, {1, ClipRef::note(3)}, {7, ClipRef::note(0)}}},
         selection::Clips{{{0, ClipRef::note(1)}}}},
        {selection::Clips{{{7, ClipRef::note(0)}}}, selection::Nothing{}},
        {selection::Layer{5}, selection::Nothing{}},
        {selection::Layer{2}, selection::Layer{2}},
        {selection::Sound{"s1"}, selection::Sound{"s1"}},
        {selection::Wave{"w"}, selection::Nothing{}},
    };
    for (const auto& c : cases) {
        app->live.selection = c.in;
        app->clamp_selection();
        EXPECT_EQ(app->live.selection, c.out);
    }
}

// ---- Single-note edits ------------------------------------------------------------------------

TEST(NoteEdits, adding_notes) {
    auto app = make_app();
    app->edit_song().song_order.clear(); // a document without songs of its own
    // Points at a layer that does not exist; adding a note has to make the first layer and use
    // index 0.
    app->live.active_layer = 4;
    // The arguments are pitch, start and length. A start of -1 is raised to 0 and a length of 0.01
    // to the minimum of 0.05.
    auto address = app->sheet_add_note(0, -1, 0.01f);
    ASSERT_EQ(address, (std::pair<std::size_t, std::size_t>{0, 0}));
    const auto& layer = app->song().layers.at(0);
    EXPECT_EQ(layer.name, "track 1");
    EXPECT_EQ(layer.notes[0].start, 0);
    EXPECT_EQ(layer.notes[0].duration(), 0.05f);
    EXPECT_EQ(layer.notes[0].sound, "default");
    EXPECT_EQ(app->song().song_order, std::vector<std::string>{"song"}) << "the new layer has a song that plays it";

    // Overlap: same sound, within half a semitone, sharing time.
    EXPECT_FALSE(app->sheet_add_note(0.4f, 0, 1));
    // The first note is at pitch 0 from beat 0 to 0.05. Pitch 0.4 was refused for being too near,
    // while exactly half a semitone away is allowed.
    EXPECT_TRUE(app->sheet_add_note(0.5f, 0, 1));
    EXPECT_TRUE(app->sheet_add_note(0, 0.05f, 1)) << "starting where the other ends is no clash";

    // While a placement is edited no note can be added, not even at pitch 10 and beat 10, where
    // nothing is in the way.
    app->live.edited_placement = std::pair<std::size_t, std::size_t>{0, 0};
    EXPECT_FALSE(app->sheet_add_note(10, 10, 1));
    app->live.edited_placement.reset();

    app->edit_song().motifs["m"] = {};
    app->live.open_motif = "m";
    // MOTIF_ROW stands in the address where a layer index would. The overlap rule does not apply
    // in a motif, so the same note can be added twice, at indexes 0 and 1.
    EXPECT_EQ(app->sheet_add_note(0, 0, 1), (std::pair<std::size_t, std::size_t>{MOTIF_ROW, 0}));
    EXPECT_EQ(app->sheet_add_note(0, 0, 1), (std::pair<std::size_t, std::size_t>{MOTIF_ROW, 1}));
    // A motif's note names no sound of its own; the placement gives it one.
    EXPECT_EQ(app->song().motifs.at("m")[0].sound, "");
}

TEST(NoteEdits, a_sung_sound_takes_scat_syllables_in_turn) {
    auto app = with_layers({{}});
    auto sung = default_sound();
    // The voice is what makes the added notes take a syllable.
    sung.voice = "female";
    app->edit_song().sounds["voice"] = sung;
    app->live.selected_sound = "voice";
    std::vector<std::string> lyrics;
    for (int i = 0; i < 6; ++i) {
        // The notes follow one another a beat apart with a length of 1, so none overlaps the one
        // before. The sixth starts the five syllables over with "la".
        auto a = app->sheet_add_note(0, static_cast<float>(i), 1);
        ASSERT_TRUE(a);
        lyrics.push_back(app->song().layers[0].notes[a->second].parts().text);
    }
    EXPECT_EQ(lyrics, (std::vector<std::string>{"la", "da", "di", "ba", "ta", "la"}));
}

TEST(NoteEdits, moves_durations_glides_and_trajectories) {
    auto app = with_layers({{note(4, 60, 1)}});
    // The end of the note stays put: it was at beat 5 and pitch 60, so from beat 4.5 and pitch 61
    // the length is 0.5 and the glide -1.
    app->sheet_move_note_start(0, 0, 61, 4.5f);
    const auto& n = app->song().layers[0].notes[0];
    EXPECT_EQ(n.start, 4.5f);
    EXPECT_EQ(n.pitch, 61);
    EXPECT_EQ(n.last_segment.length, 0.5f);
    EXPECT_EQ(n.last_segment.delta, -1);

    // Two segments of one beat each. Setting the duration to 1 scales both by a half, so their
    // proportion is kept.
    auto& two = app->edit_song().layers[0].notes[0];
    two.segments = {{0, 1, {}}};
    two.last_segment = {0, 1, {}};
    app->sheet_set_duration(0, 0, 1);
    EXPECT_EQ(app->song().layers[0].notes[0].segments[0].length, 0.5f);
    EXPECT_EQ(app->song().layers[0].notes[0].last_segment.length, 0.5f);
    // A duration of 0 is raised to 0.01, so the segments can still be scaled back up afterwards.
    app->sheet_set_duration(0, 0, 0);
    EXPECT_FLOAT_EQ(app->song().layers[0].notes[0].duration(), 0.01f);

    app->sheet_set_duration(0, 0, 2);
    // The last argument is the new duration, not a beat: the note starts at 4.5 and lasts 3
    // afterwards. The pitch is absolute and is stored as the step from 61 to 64.
    app->sheet_move_note_end(0, 0, 64, 3);
    EXPECT_FLOAT_EQ(app->song().layers[0].notes[0].duration(), 3);
    EXPECT_FLOAT_EQ(app->song().layers[0].notes[0].last_segment.delta, 64 - 61);

    // A simple glide keeps its shape; any other curve becomes a simple glide with shape ease.
    app->set_curve_points(0, 0, false, sulvane::ramp_curve(false, true, 1));
    app->sheet_set_glide(0, 0, 2);
    // The last argument picks the curve: false for pitch, true for volume.
    auto curve = *app->curve_points(0, 0, false);
    ASSERT_EQ(curve.size(), 2u);
    // The ramp was an ease-out, and changing its height from 1 to 2 must leave that alone.
    EXPECT_EQ(curve[0].curve, sulvane::CurveKind::ease_out_only());
    EXPECT_FLOAT_EQ(curve[1].y, 2);
    // Three points are no simple glide, so setting a glide replaces them with two points and the
    // ease shape.
    app->set_curve_points(0, 0, false, {{0, 0, {}}, {0.5f, 3, {}}, {1, 1, {}}});
    app->sheet_set_glide(0, 0, 2);
    curve = *app->curve_points(0, 0, false);
    ASSERT_EQ(curve.size(), 2u);
    EXPECT_EQ(curve[0].curve, sulvane::CurveKind::ease());
    EXPECT_FLOAT_EQ(app->sheet_note_fields(0, 0)->glide, 2);

    // A trajectory is a list of beat and pitch pairs. A single point gives a flat note of the
    // minimum length, 0.05.
    std::vector<std::pair<float, float>> one{{8, 67}};
    app->sheet_set_trajectory(0, 0, one);
    EXPECT_EQ(app->sheet_note_fields(0, 0), (NoteFields{67, 8, 0.05f, 0}));
    // The first point sets start 1 and pitch 60, and each later one ends a segment: +2 over one
    // beat, then -1 over two. That makes one inner segment, a last segment and a duration of 3.
    std::vector<std::pair<float, float>> three{{1, 60}, {2, 62}, {4, 61}};
    app->sheet_set_trajectory(0, 0, three);
    const auto& t = app->song().layers[0].notes[0];
    EXPECT_EQ(t.segments.size(), 1u);
    EXPECT_EQ(t.last_segment.delta, -1);
    EXPECT_EQ(t.duration(), 3);
}

TEST(NoteEdits, curve_points) {
    auto app = with_layers({{note(0)}});
    app->set_curve_points(0, 0, true, {{0, 0.5f, {}}, {0.5f, 1, {}}, {1, 1, {}}});
    // Even the first point is held 0.001 away from x 0, while its y is taken as given.
    app->sheet_set_curve_point(0, 0, 0, true, 0, 0.7f);
    EXPECT_EQ(app->sheet_curve_point(0, 0, 0, true), (std::pair{0.001f, 0.7f}));
    app->sheet_set_curve_point(0, 0, 2, true, 0.2f, 1);
    EXPECT_EQ(app->sheet_curve_point(0, 0, 2, true)->first, 1) << "the last point stays at x 1";
    // An x of 1.5 is brought back to 1, and the new point goes after the one already there, at
    // index 3.
    EXPECT_EQ(app->sheet_insert_curve_point(0, 0, true, 1.5f, 1), 3u);
    EXPECT_EQ(app->sheet_curve_point(0, 0, 3, true)->first, 1);
    // The points that stay are all at y 1, which changes nothing, so the curve is removed instead
    // of being stored.
    app->sheet_delete_curve_point(0, 0, 0, true);
    EXPECT_TRUE(app->song().layers[0].notes[0].parts().volume_curve.empty()) << "only neutral points were left";

    // Neighbours closer than 0.002: the point keeps its x.
    app->set_curve_points(0, 0, true, {{0, 1, {}}, {0.5f, 1, {}}, {0.501f, 0.2f, {}}, {0.5015f, 1, {}}, {1, 1, {}}});
    // The neighbours lie at 0.5 and 0.5015, too close to keep 0.001 free on both sides. The x is
    // left alone, but the new y is still taken.
    app->sheet_set_curve_point(0, 0, 2, true, 0.9f, 0.3f);
    EXPECT_EQ(app->sheet_curve_point(0, 0, 2, true), (std::pair{0.501f, 0.3f}));
}

// Edits a motif's note through one placement. The values read back include the placement's start
// and transpose, while the changes are stored as overrides on that placement.
TEST(NoteEdits, placement_notes_edit_overrides_only) {
    auto app = with_layers({{}});
    app->edit_song().motifs["m"] = {note(0, 5, 1, ""), note(1, 7, 1, "")};
    app->edit_song().layers[0].motif_instances.push_back(placement("m", 8, 12));
    app->live.edited_placement = std::pair<std::size_t, std::size_t>{0, 0};
    // The motif's note has pitch 7 and start 1; the placement adds 12 and 8, which gives 19 and 9.
    EXPECT_EQ(app->sheet_note_fields(PLACEMENT_ROW, 1), (NoteFields{19, 9, 1, 0}));
    EXPECT_FALSE(app->curve_points(PLACEMENT_ROW, 0, true));

    app->set_curve_points(PLACEMENT_ROW, 0, false, sulvane::ramp_curve(true, true, 3));
    // The glide takes the place of the curve set just before: an override holds one or the other.
    app->sheet_set_glide(PLACEMENT_ROW, 0, 2);
    const auto& o = app->song().layers[0].motif_instances[0].overrides.at(0);
    EXPECT_EQ(o.glide, 2);
    EXPECT_FALSE(o.pitch_curve);
    EXPECT_EQ(app->sheet_note_fields(PLACEMENT_ROW, 0)->glide, 2);

    // The minimum of 0.05 holds for an override too, and the motif's own note keeps its length of
    // 1.
    app->sheet_move_note_end(PLACEMENT_ROW, 1, 0, 0.01f);
    EXPECT_EQ(app->sheet_note_fields(PLACEMENT_ROW, 1)->duration, 0.05f);
    EXPECT_EQ(app->song().motifs.at("m")[1].duration(), 1) << "the motif itself is untouched";
}

// ---- Time, markers and subtitles --------------------------------------------------------------

TEST(Time, insert_remove_and_scale) {
    // The first note starts exactly at the insertion point and moves to 12. The second starts
    // before it and sounds across it, so it stays, with nothing split.
    auto app = with_layers({{note(8), note(7.5f, 0, 2)}});
    app->edit_song().markers.push_back({"m", 10});
    app->insert_time(8, 4);
    EXPECT_EQ(starts(app->song().layers[0].notes), (std::vector<float>{12, 7.5f}));
    EXPECT_EQ(app->song().markers[0].beat, 10);
    EXPECT_EQ(app->status, "Inserted 4 beats at 8");
    app->status.reset();
    // Inserting no beats does nothing, so the status stays unset.
    app->insert_time(8, 0);
    EXPECT_FALSE(app->status);

    app = with_layers({{note(4), note(5.9f), note(3.5f, 0, 2), note(6)}});
    app->edit_song().subtitles = {{6, "x"}};
    app->edit_song().length = 16;
    app->region = std::pair{1.0f, 2.0f};
    app->live.selected_notes = {{0, 0}};
    // Cuts beats 4 to 6. The notes at 4 and 5.9 start inside and go, the one at 3.5 keeps its full
    // length, and the one at 6 moves to 4. The cue at 6 and the song's length move back by 2 as
    // well.
    app->remove_time(4, 2);
    EXPECT_EQ(starts(app->song().layers[0].notes), (std::vector<float>{3.5f, 4}));
    EXPECT_EQ(app->song().layers[0].notes[0].duration(), 2);
    EXPECT_EQ(app->song().subtitles[0].beat, 4);
    EXPECT_EQ(app->song().length, 14);
    // The marked region and the note addresses refer to the song before the cut, so both are
    // dropped.
    EXPECT_FALSE(app->region);
    EXPECT_TRUE(app->live.selected_notes.empty());
    EXPECT_EQ(app->status, "Removed 2 beats at 4");

    app = with_layers({{note(6), note(8)}});
    app->edit_song().layers[0].motif_instances.push_back(placement("m", 5));
    // Inside the region a distance from its start is multiplied: 6 becomes 4 + 2 * 2 = 8 and the
    // placement at 5 goes to 6. The note at 8 is on the end and counts as outside, so it just
    // moves by the 4 beats gained.
    app->scale_region({4, 8}, 2);
    EXPECT_EQ(starts(app->song().layers[0].notes), (std::vector<float>{8, 12}));
    EXPECT_EQ(app->song().layers[0].notes[0].duration(), 2);
    EXPECT_EQ(app->song().layers[0].motif_instances[0].start, 6);
    // The region grows with its content, from 4..8 to 4..12.
    EXPECT_EQ(app->region, (std::pair{4.0f, 12.0f}));
    EXPECT_EQ(app->status, "Scaled 4..8 by 2× — 1 motif instance(s) moved but kept their length");

    app = with_layers({{note(8.5f)}});
    // The region shrinks by 2 beats, so the note after it moves from 8.5 to 6.5 and keeps its
    // length.
    app->scale_region({4, 8}, 0.5f);
    EXPECT_EQ(app->song().layers[0].notes[0].start, 6.5f);
    EXPECT_EQ(app->song().layers[0].notes[0].duration(), 1);
    EXPECT_EQ(app->status, "Scaled 4..8 by 0.5×");
    app->status.reset();
    // An empty region and a factor of 0 are both refused without a status.
    app->scale_region({4, 4}, 2);
    app->scale_region({4, 8}, 0);
    EXPECT_FALSE(app->status);
}

TEST(Markers, names_and_order) {
    auto app = make_app();
    // Names count in the order of creation while the list is sorted by beat, so "section-2" at
    // beat 2 comes before "section-1" at beat 4.
    app->add_marker(4);
    app->add_marker(2);
    EXPECT_EQ(app->song().markers[0].name, "section-2");
    EXPECT_EQ(app->song().markers[1].name, "section-1");
    // Renaming frees "section-1", which the next marker then takes.
    app->edit_song().markers[1].name = "intro";
    // A beat before 0 is raised to 0.
    app->add_marker(-3);
    app->add_marker(0);
    EXPECT_EQ(app->song().markers[0].name, "section-1");
    EXPECT_EQ(app->song().markers[0].beat, 0);
    EXPECT_EQ(app->song().markers[1].name, "section-3") << "a new marker goes after those at the same beat";

    struct Case {
        std::size_t index;
        std::string name;
        std::optional<std::string> error;
    };
    const std::string one_word = "A marker name is one word — the format reads only the first";
    const std::string number = "A marker name may not be a bare number — a jump could not tell it from a beat";
    // The index says which marker is being renamed, so that it may keep its own name: "intro" is
    // at 3 by now, and 9 stands for none of them. Anything that reads as a number is refused,
    // which includes "1e3", "inf" and "+2".
    std::vector<Case> cases = {
        {9, "intro2", std::nullopt},
        {9, "", "A marker needs a name"},
        {9, "two words", one_word},
        {9, "   ", one_word},
        {9, "12", number},
        {9, "1e3", number},
        {9, "inf", number},
        {9, "+2", number},
        {9, "intro", "This song already has a marker of that name"},
        {3, "intro", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(app->marker_name_error(c.index, c.name), c.error) << c.name;
}

TEST(Subtitles, cue_text_in_both_formats) {
    auto app = make_app();
    // Without cues the result is just the given header.
    EXPECT_EQ(app->subtitle_cues("WEBVTT\n\n", ".", false), "WEBVTT\n\n");
    EXPECT_EQ(app->subtitle_cues("", ",", true), "");
    // The cues are given out of order and written by beat. At 120 bpm beat 4 falls at 2 s; the
    // first cue lasts until then, and the last one gets two beats, which is 1 s.
    app->set_subtitles({{4, "World"}, {0, "Hello"}});
    // The arguments are the header, the mark before the milliseconds and whether the cues are
    // numbered.
    EXPECT_EQ(app->subtitle_cues("", ",", true),
              "1\n00:00:00,000 --> 00:00:02,000\nHello\n\n2\n00:00:02,000 --> 00:00:03,000\nWorld\n\n");
    EXPECT_EQ(app->subtitle_cues("WEBVTT\n\n", ".", false),
              "WEBVTT\n\n00:00:00.000 --> 00:00:02.000\nHello\n\n00:00:02.000 --> 00:00:03.000\nWorld\n\n");

    // An empty cue is not written but ends the one before; a cue at the next one's beat lasts
    // 0.1 s; a cue before 0 starts at 0; an empty line inside a text would end the cue early.
    app->set_subtitles({{-4, "early"}, {0, "a"}, {0, "b\n\nc\r\nd"}, {1, ""}, {7200 * 2, "late"}});
    // At 120 bpm the empty cue at beat 1 ends the third one at 0.5 s, and beat 14400 falls at 7200
    // s, written as 02:00:00. The number counts written cues, so the empty one takes none.
    EXPECT_EQ(app->subtitle_cues("", ",", true),
              "1\n00:00:00,000 --> 00:00:00,100\nearly\n\n"
              "2\n00:00:00,000 --> 00:00:00,100\na\n\n"
              "3\n00:00:00,000 --> 00:00:00,500\nb\nc\nd\n\n"
              "4\n02:00:00,000 --> 02:00:01,000\nlate\n\n");
}

TEST(Subtitles, a_ramped_song_times_cues_over_its_rendered_length) {
    // This note sets the song's length of 8 beats, and the tempo ramp is spread over that length.
    auto app = with_layers({{note(0, 0, 8)}});
    app->edit_song().tempo = {60, 2};
    app->set_subtitles({{4, "x"}});
    // 60 bpm rising to 120 over the 8 beats the song lasts: beat 4 comes at 8·ln(1.5) s.
    EXPECT_EQ(app->subtitle_cues("", ",", false), "00:00:03,244 --> 00:00:04,477\nx\n\n");
}

// ---- The note selection -------------------------------------------------------------------------

TEST(NoteSelection, selecting) {
    auto app = with_layers({{note(0)}, {note(1), note(2, 0, 1, "s2")}, {note(3)}});
    // With a layer selected, "all" means the notes of that layer; once the set is cleared further
    // down, it means all four notes of the song.
    app->live.selected_layers = {1};
    app->select_all_notes();
    EXPECT_EQ(app->live.selected_notes, (std::set<std::pair<std::size_t, std::size_t>>{{1, 0}, {1, 1}}));
    app->select_notes_by_sound("s2");
    EXPECT_EQ(app->live.selected_notes, (std::set<std::pair<std::size_t, std::size_t>>{{1, 1}}));
    // Choosing notes on the sheet also sets the clip selection to the same notes.
    EXPECT_EQ(app->live.selection, (Selection{selection::Clips{{{1, ClipRef::note(1)}}}}));
    app->live.selected_layers.clear();
    app->select_all_notes();
    EXPECT_EQ(app->live.selected_notes.size(), 4u);
    app->select_track_notes(2);
    EXPECT_EQ(app->live.selected_notes, (std::set<std::pair<std::size_t, std::size_t>>{{2, 0}}));
    // A layer that does not exist leaves nothing selected, rather than the notes chosen before.
    app->select_track_notes(9);
    EXPECT_TRUE(app->live.selected_notes.empty());

    app->edit_song().motifs["m"] = {note(0), note(1)};
    // An open motif takes the sheet over, so its notes are selected and not those of the layers.
    app->live.open_motif = "m";
    app->select_all_notes();
    EXPECT_EQ(app->live.selected_notes,
              (std::set<std::pair<std::size_t, std::size_t>>{{MOTIF_ROW, 0}, {MOTIF_ROW, 1}}));
}

TEST(NoteSelection, stepping_to_the_adjacent_note) {
    // Two of the starts differ by just 0.00005 beats and two are equal, to test what counts as the
    // next note.
    auto app = with_layers({{note(1), note(2), note(2.00005f), note(3), note(3)}});
    app->live.selected_notes = {{0, 1}};
    // From beat 2 the note at 2.00005 counts as being at the same time and is passed over. Of the
    // two at beat 3, the one stored first is chosen, and playback starts from there too.
    EXPECT_TRUE(app->select_adjacent_note(true));
    EXPECT_EQ(app->live.selected_notes, (std::set<std::pair<std::size_t, std::size_t>>{{0, 3}}));
    EXPECT_EQ(app->playhead, 3);
    EXPECT_EQ(app->play_from, 3);
    // Going back, the nearest earlier note is the one at 2.00005, index 2.
    EXPECT_TRUE(app->select_adjacent_note(false));
    EXPECT_EQ(app->live.selected_notes, (std::set<std::pair<std::size_t, std::size_t>>{{0, 2}}));
    app->live.selected_notes = {{0, 0}, {0, 1}};
    // A step needs exactly one selected note to start from, and there is nothing before the first
    // note.
    EXPECT_FALSE(app->select_adjacent_note(true));
    app->live.selected_notes = {{0, 0}};
    EXPECT_FALSE(app->select_adjacent_note(false));
}

TEST(NoteSelection, nudge_quantize_and_volume) {
    struct Case {
        float snap, start, length;
        float new_start, new_length;
    };
    // A snap of 0 falls back to a grid of 0.25. A length is at least one grid step, so 0.1 becomes
    // 0.25 and not 0; a length of 2.5 on a grid of 1 is rounded up to 3.
    for (const Case& c : std::vector<Case>{{0, 1.13f, 0.3f, 1.25f, 0.25f},
                                           {0, 1.13f, 0.1f, 1.25f, 0.25f},
                                           {0.5f, 1.3f, 1.3f, 1.5f, 1.5f},
                                           {1, 0.4f, 2.5f, 0, 3}}) {
        auto app = with_layers({{note(c.start, 0, c.length)}});
        app->snap = c.snap;
        app->live.selected_notes = {{0, 0}};
        app->quantize_selection();
        EXPECT_FLOAT_EQ(app->song().layers[0].notes[0].start, c.new_start);
        EXPECT_FLOAT_EQ(app->song().layers[0].notes[0].duration(), c.new_length);
    }

    auto app = with_layers({{note(0.25f, 60)}});
    // The address {0, 7} names no note, and the commands below must pass over it.
    app->live.selected_notes = {{0, 0}, {0, 7}};
    // 0.25 less 0.5 would be negative, so the start stops at 0 while the pitch still moves in
    // full.
    app->sheet_nudge_selection(1, -0.5f);
    EXPECT_EQ(app->song().layers[0].notes[0].start, 0);
    EXPECT_EQ(app->song().layers[0].notes[0].pitch, 61);
    // Volume is kept between 0 and 2: the first call would go past the top and the second below
    // the bottom.
    app->sheet_adjust_volume(1.5f);
    EXPECT_EQ(app->song().layers[0].notes[0].volume, 2);
    app->sheet_adjust_volume(-5);
    EXPECT_EQ(app->song().layers[0].notes[0].volume, 0);

    // Placement notes: overrides relative to the placement, volume from 1 without an override.
    app->edit_song().motifs["m"] = {note(1, 5)};
    app->edit_song().layers[0].motif_instances.push_back(placement("m", 8, 12));
    app->live.edited_placement = std::pair<std::size_t, std::size_t>{0, 0};
    app->live.selected_notes = {{PLACEMENT_ROW, 0}};
    // The override counts in the motif's own terms: pitch 5 becomes 6 and start 1 becomes 2,
    // without the placement's transpose of 12 or its start of 8.
    app->sheet_nudge_selection(1, 1);
    const auto& o = app->song().layers[0].motif_instances[0].overrides.at(0);
    EXPECT_EQ(o.pitch, 6);
    EXPECT_EQ(o.start, 2);
    app->sheet_adjust_volume(-0.25f);
    EXPECT_EQ(app->song().layers[0].motif_instances[0].overrides.at(0).volume, 0.75f);
}

TEST(NoteSelection, delete_and_duplicate) {
    auto app = with_layers({{note(0), note(1), note(2), note(3), note(4)}});
    // Index 9 does not exist. The other two must be removed as they were before the deletion:
    // taking 1 out first and then the new index 3 would remove the note at beat 4.
    app->live.selected_notes = {{0, 1}, {0, 3}, {0, 9}};
    app->sheet_delete_selection();
    EXPECT_EQ(starts(app->song().layers[0].notes), (std::vector<float>{0, 2, 4}));
    EXPECT_TRUE(app->live.selected_notes.empty());

    app->live.selected_notes = {{0, 0}, {0, 2}};
    // The copies keep their starts and go to the end of the list, at 3 and 4, where they become
    // the selection. The address returned is that of the copy of the note named in the call, so a
    // drag can go on with it.
    auto copy = app->sheet_duplicate_selection(0, 2);
    EXPECT_EQ(copy, (std::pair<std::size_t, std::size_t>{0, 4}));
    EXPECT_EQ(starts(app->song().layers[0].notes), (std::vector<float>{0, 2, 4, 0, 4}));
    EXPECT_EQ(app->live.selected_notes, (std::set<std::pair<std::size_t, std::size_t>>{{0, 3}, {0, 4}}));

    // While a placement is edited, deleting hides its notes there and leaves the motif whole.
    app->edit_song().motifs["m"] = {note(0), note(1)};
    app->edit_song().layers[0].motif_instances.push_back(placement("m", 0));
    app->live.edited_placement = std::pair<std::size_t, std::size_t>{0, 0};
    app->live.selected_notes = {{PLACEMENT_ROW, 1}};
    // Notes of a placement cannot be copied, so the same address comes back.
    EXPECT_EQ(app->sheet_duplicate_selection(PLACEMENT_ROW, 1), (std::pair<std::size_t, std::size_t>{PLACEMENT_ROW, 1}));
    app->sheet_delete_selection();
    EXPECT_EQ(app->song().motifs.at("m").size(), 2u);
    // Position 0 in the list is the first override, not the first note; the note it applies to is
    // in its index field, here 1.
    EXPECT_TRUE(app->song().layers[0].motif_instances[0].overrides.at(0).skip);
    EXPECT_EQ(app->song().layers[0].motif_instances[0].overrides.at(0).index, 1u);
}

} // namespace

namespace {

// ---- Library objects ----------------------------------------------------------------------------

TEST(Library, new_names_and_values) {
    auto app = make_app();
    app->edit_song().sounds["sound 1"] = default_sound();
    app->edit_song().sounds["sound 3"] = default_sound();
    // Here a gap is filled: with 1 and 3 taken, the new sound gets 2.
    app->add_sound();
    EXPECT_TRUE(app->song().sounds.contains("sound 2"));
    EXPECT_TRUE(app->song().own_sounds.contains("sound 2"));
    EXPECT_EQ(app->live.selection, (Selection{selection::Sound{"sound 2"}}));
    app->edit_song().motifs["motif1"] = {};
    // Motif names have no blank before the number, and the new motif is opened at once.
    app->add_motif();
    EXPECT_TRUE(app->song().motifs.contains("motif2"));
    EXPECT_EQ(app->live.open_motif, "motif2");
    app->add_wave();
    app->add_tuning();
    EXPECT_EQ(app->song().tunings.at("tuning 1"), sulvane::Tuning::standard());
    std::string text = app->song().text();
    EXPECT_NE(text.find("## wave 1\n0 -1\n0.5 1\n"), std::string::npos) << text;

    // The function passed in says whether a name is taken. It refuses all but "x 7", so the count
    // has to go on up to 7.
    EXPECT_EQ(unique_name("x", [](const std::string& n) { return n != "x 7"; }), "x 7");
    auto s = default_sound();
    EXPECT_EQ(s.harmonics, (std::vector<sulvane::Harmonic>{{"sine", 1, 1, 0}}));
    EXPECT_EQ(s.attack, (sulvane::EnvelopeStage{0.01f, sulvane::CurveKind::linear()}));
    EXPECT_EQ(s.decay, (sulvane::EnvelopeStage{0.2f, sulvane::CurveKind::linear()}));
    EXPECT_EQ(s.release.duration, 0);
}

TEST(Library, renames_rewrite_references_and_refuse_bad_names) {
    auto app = with_layers({{note(0, 0, 1, "s1")}});
    auto& s = app->edit_song();
    s.other_layers.push_back(new_layer("elsewhere"));
    s.other_layers.back().notes.push_back(note(0, 0, 1, "s1"));
    s.layers[0].motif_instances.push_back(placement("m", 0));
    s.motifs["m"] = {note(0, 0, 1, "s1")};
    s.waves["w"] = {{0, 1, {}}, {1, -1, {}}};
    // This sound is defined but not listed as the song's own. Its harmonic uses wave "w", so a
    // wave rename has to reach it as well.
    s.sounds["imported"] = default_sound();
    s.sounds["imported"].harmonics[0].wave = "w";
    s.tunings["t"] = sulvane::Tuning::equal(19);
    s.layers[0].edit_parts().tuning = "t";
    s.layers[0].motif_instances[0].tuning = "t";
    app->reserialize();

    // Nothing, a blank inside, the sound's present name and the name of another sound: each has to
    // leave the text untouched.
    for (std::string bad : {"", "two words", "s1", "imported"}) {
        Published published(*app);
        app->rename_sound("s1", bad);
        EXPECT_FALSE(published()) << bad;
    }
    // The blanks around the name are cut off first, so this is a valid single word.
    app->rename_sound("s1", "  lead  ");
    EXPECT_EQ(app->song().layers[0].notes[0].sound, "lead");
    EXPECT_EQ(app->song().other_layers[0].notes[0].sound, "s1") << "layers the song does not play keep the name";
    EXPECT_EQ(app->song().layers[0].motif_instances[0].sound, "s1");
    EXPECT_EQ(app->song().motifs.at("m")[0].sound, "s1");
    EXPECT_TRUE(app->song().own_sounds.contains("lead"));
    EXPECT_EQ(app->live.selection, (Selection{selection::Sound{"lead"}}));

    app->rename_wave("w", "saw");
    EXPECT_EQ(app->song().sounds.at("imported").harmonics[0].wave, "saw");
    // A tuning is named both by layers and by placements, and both must follow.
    app->rename_tuning("t", "t19");
    EXPECT_EQ(app->song().layers[0].parts().tuning, "t19");
    EXPECT_EQ(app->song().layers[0].motif_instances[0].tuning, "t19");
    app->live.open_motif = "m";
    // The open motif is held by name, so it is renamed along with the placements.
    app->rename_motif("m", "hook");
    EXPECT_EQ(app->song().layers[0].motif_instances[0].name, "hook");
    EXPECT_EQ(app->live.open_motif, "hook");

    // The harmonic that used the wave stays, with an empty wave name.
    app->delete_wave("saw");
    EXPECT_EQ(app->song().sounds.at("imported").harmonics[0].wave, "");
    // Layers and placements that used the tuning end up with none set.
    app->delete_tuning("t19");
    EXPECT_FALSE(app->song().layers[0].parts().tuning);
    EXPECT_FALSE(app->song().layers[0].motif_instances[0].tuning);
    app->add_motif(); // opens motif1
    // The placements of a deleted motif go with it, as nothing would be left for them to play.
    app->delete_motif("hook");
    EXPECT_TRUE(app->song().layers[0].motif_instances.empty());
    EXPECT_FALSE(app->live.open_motif) << "deleting any motif closes the open one";
    // Unlike a wave or tuning, a deleted sound is still named by its notes, so it is then reported
    // as missing.
    app->delete_sound("lead");
    EXPECT_EQ(app->missing_sounds(), std::vector<std::string>{"lead"});
    EXPECT_EQ(app->live.selection, Selection{selection::Nothing{}});
}

TEST(Library, duplicates_default_sound_and_focus) {
    auto app = make_app();
    EXPECT_EQ(app->active_sound_name(), "default");
    EXPECT_EQ(app->song().sounds.at("default"), default_sound());
    app->edit_song().sounds["bass"] = default_sound();
    app->edit_song().sounds["bass_2"] = default_sound();
    // Copies are numbered with an underscore; "bass_2" exists, so this one is "bass_3".
    app->duplicate_sound("bass");
    EXPECT_TRUE(app->song().sounds.contains("bass_3"));
    EXPECT_TRUE(app->song().own_sounds.contains("bass_3"));
    // A selected sound that is not in the song is passed over, and the first one by name is used
    // instead.
    app->live.selected_sound = "gone";
    EXPECT_EQ(app->active_sound_name(), "bass");

    app->edit_song().layers.push_back(new_layer("drums"));
    app->edit_song().other_layers.push_back(new_layer("hidden"));
    app->edit_song().motifs["m"] = {};
    struct Case {
        std::string kind, name;
        bool found;
    };
    // A kind may be singular or plural, start with a capital and have blanks around it, but all
    // capitals are not accepted. "hidden" is not found, since the active song does not play that
    // layer.
    for (const Case& c : std::vector<Case>{{"Sounds", "bass_2", true},
                                            {" sound ", "bass", true},
                                            {"SOUNDS", "bass", false},
                                            {"s", "bass", false},
                                            {"mesh", "bass", false},
                                            {"sound", "nope", false},
                                            {"layer", "drums", true},
                                            {"layer", "hidden", false},
                                            {"motifs", "m", true},
                                            {"song", "song", true}})
        EXPECT_EQ(app->focus_object(c.kind, c.name), c.found) << c.kind << " " << c.name;
    // The last case focuses a song, and that must leave the motif opened by the case before it as
    // it was.
    EXPECT_EQ(app->live.open_motif, "m");
    EXPECT_EQ(app->library_tab, LibraryTab::Motifs);
}

// ---- Layers ------------------------------------------------------------------------------------

TEST(Layers, add_delete_detach_and_rename) {
    auto app = make_app();
    // An empty list means the document has no song of its own yet, so adding the layer must also
    // enter the active one there.
    app->edit_song().song_order.clear();
    app->add_track();
    EXPECT_EQ(app->song().layers[0].name, "Layer 1");
    EXPECT_EQ(app->song().song_order, std::vector<std::string>{"song"});
    app->edit_song().layers[0].name = "Layer 3";
    app->edit_song().layers.push_back(new_layer("Layer 1"));
    app->edit_song().other_layers.push_back(new_layer("Layer 2"));
    app->add_track();
    EXPECT_EQ(app->song().layers.back().name, "Layer 2");

    // Two songs play "Layer 1"; deleting it drops it from the other's list and mends the sheet.
    app->edit_song().other_songs["b"] = edit_song::empty_song();
    app->edit_song().other_songs["b"].layers = {"Layer 1", "Layer 2"};
    app->edit_song().layers[2].notes = {note(0), note(1)};
    app->live.selected_notes = {{1, 0}, {2, 1}};
    app->live.selected_layers = {2};
    app->live.active_layer = 2;
    // Layer 2 moves down to 1. The address {1, 0} was on the deleted layer and goes, {2, 1}
    // becomes {1, 1}, and the selected and active layers change from 2 to 1.
    app->delete_track(1);
    EXPECT_EQ(app->song().other_songs.at("b").layers, std::vector<std::string>{"Layer 2"});
    EXPECT_EQ(app->live.selected_notes, (std::set<std::pair<std::size_t, std::size_t>>{{1, 1}}));
    EXPECT_EQ(app->live.selected_layers, std::set<std::size_t>{1});
    EXPECT_EQ(app->live.active_layer, 1u);
    EXPECT_EQ(app->songs_using_layer("Layer 2"), (std::vector<std::string>{"b", "song"}));

    app->rename_layer("Layer 3", "Layer 2");
    EXPECT_EQ(app->song().layers[0].name, "Layer 3") << "a name another song's layer bears is taken";
    // Songs refer to layers by name, so the new name has to go into both layer lists and into the
    // list of song "b".
    app->rename_layer("Layer 2", "bass");
    EXPECT_EQ(app->song().layers[1].name, "bass");
    EXPECT_EQ(app->song().other_layers[0].name, "bass");
    EXPECT_EQ(app->song().other_songs.at("b").layers, std::vector<std::string>{"bass"});

    // The layer is kept, but the song no longer plays it. It stood before the active layer, whose
    // index goes from 1 to 0.
    app->detach_layer(0);
    EXPECT_EQ(app->song().other_layers.back().name, "Layer 3");
    EXPECT_EQ(app->live.active_layer, 0u);
    // Detaching put it last among the unplayed layers; attaching adds it at the end of the played
    // ones and makes it active.
    app->attach_layer(app->song().other_layers.size() - 1);
    EXPECT_EQ(app->song().layers.back().name, "Layer 3");
    EXPECT_EQ(app->live.active_layer, app->song().layers.size() - 1);
    // Index 0 counts in other_layers, which is "bass" here, so song "b" must lose its reference to
    // it too.
    app->delete_inactive_layer(0);
    EXPECT_TRUE(app->song().other_songs.at("b").layers.empty());
}

TEST(Layers, reorder_keeps_selected_clips_on_their_layers) {
    auto app = with_layers({{}, {}, {}, {}});
    // The layers are empty and the note indexes just serve as labels: each differs, so the result
    // shows which layer a clip went with.
    app->live.selection = selection::Clips{{{0, ClipRef::note(0)}, {1, ClipRef::note(1)}, {2, ClipRef::note(2)}, {3, ClipRef::note(3)}}};
    // The target is a gap counted before the layer is taken out: moving 0 to 3 puts it in front of
    // "l3", where it ends at index 2.
    app->reorder_track(0, 3);
    std::vector<std::string> names;
    for (const auto& l : app->song().layers) names.push_back(l.name);
    EXPECT_EQ(names, (std::vector<std::string>{"l1", "l2", "l0", "l3"}));
    EXPECT_EQ(app->live.selection, (Selection{selection::Clips{
                                       {{2, ClipRef::note(0)}, {0, ClipRef::note(1)}, {1, ClipRef::note(2)}, {3, ClipRef::note(3)}}}}));
    // Moving up, the target is also the final index, since nothing before it was taken out.
    app->reorder_track(3, 1);
    EXPECT_EQ(app->song().layers[1].name, "l3");
    // A target past the end puts the layer last.
    app->reorder_track(0, 9);
    EXPECT_EQ(app->song().layers.back().name, "l1");
}

TEST(Layers, motif_placements_and_tunings) {
    auto app = make_app();
    app->edit_song().layers.push_back(new_layer("a"));
    app->add_motif_instance(0, 1);
    EXPECT_TRUE(app->song().layers[0].motif_instances.empty()) << "no motif at all";
    app->edit_song().motifs["b"] = {};
    app->edit_song().motifs["a"] = {};
    // With no motif selected the first by name is used, "a", although "b" was added before it. The
    // start of -2 is raised to 0.
    app->add_motif_instance(0, -2);
    const auto& p = app->song().layers[0].motif_instances.at(0);
    EXPECT_EQ(p.name, "a");
    EXPECT_EQ(p.start, 0);
    EXPECT_EQ(p.sound, "default");
    EXPECT_EQ(app->live.selection, (Selection{selection::Clips{{{0, ClipRef::instance(0)}}}}));
    // A selected motif goes before the first by name.
    app->live.selection = selection::Motif{"b"};
    app->add_motif_instance(0, 4);
    EXPECT_EQ(app->song().layers[0].motif_instances.at(1).name, "b");

    auto& s = app->edit_song();
    s.tunings["t19"] = sulvane::Tuning::equal(19);
    // Despite its name this tuning has twelve equal steps, the same as the standard one, so a
    // change to it needs no conversion.
    s.tunings["just"] = sulvane::Tuning::equal(12);
    s.layers[0].notes = {note(0, 3), note(1, 100), note(2, -3)};
    // Nineteen steps do not match the twelve in use, so the change is held as pending and the
    // layer stays as it is until apply_tuning_change is called.
    app->request_layer_tuning(0, "t19");
    EXPECT_EQ(app->pending_tuning, (PendingTuning{std::nullopt, "t19", 0}));
    EXPECT_FALSE(app->song().layers[0].parts().tuning);
    // The steps are the same, so this is applied at once and the pitches keep their numbers.
    app->request_layer_tuning(0, "just");
    EXPECT_EQ(app->song().layers[0].parts().tuning, "just");
    EXPECT_EQ(app->song().layers[0].notes[0].pitch, 3);

    // The last argument asks for the pitches to be converted, and that brings them into range even
    // between equal tunings, as the note at 100 shows.
    app->apply_tuning_change(0, std::nullopt, true);
    std::vector<float> pitches;
    for (const auto& n : app->song().layers[0].notes) pitches.push_back(n.pitch);
    EXPECT_EQ(pitches, (std::vector<float>{3, 72, -3})) << "equal steps stay; beyond the range lands on 72";
    // Twelve steps of an octave to nineteen: 3 semitones (ratio 2^(3/12)) is nearest step 5 of 19.
    app->apply_tuning_change(0, "t19", true);
    EXPECT_EQ(app->song().layers[0].notes[0].pitch, 5);
    EXPECT_EQ(app->song().layers[0].parts().tuning, "t19");
}

} // namespace
