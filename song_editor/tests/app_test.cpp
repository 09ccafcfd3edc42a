// The Song tool's state: construction, undo by frames, document tabs, song management and the
// load status, on documents in memory.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "song_editor/lib.h"
#include "song_editor/tests/app_fixture.h"

namespace {

using namespace melvarn;

using melvarn_test::edit_tempo;
using melvarn_test::make_app;
using melvarn_test::mark_saved;

// Appends a one-beat note to the first layer and makes that layer when the song has none. It names
// sound "s1" without defining it, and it opens no undo frame, so a caller that wants a step of its
// own calls begin_undo_frame around it.
void add_note(App& app, float start) {
    auto& s = app.edit_song();
    if (s.layers.empty()) {
        s.layers.push_back(sulvane::Layer{});
        s.layers.back().name = "lead";
    }
    sulvane::Note note;
    note.sound = "s1";
    note.start = start;
    note.last_segment.length = 1;
    s.layers[0].notes.push_back(note);
    // The new note reaches the stored text here, and the undo list compares that text.
    app.reserialize();
}

TEST(App, starts_with_one_untitled_tab_of_the_default_song) {
    auto app = make_app();
    EXPECT_EQ(app->documents.size(), 1u);
    EXPECT_EQ(app->active_document, 0u);
    EXPECT_EQ(app->document_title(0), "untitled");
    EXPECT_EQ(app->song().active_song, "song");
    EXPECT_EQ(app->song().tempo.bpm, 120);
    EXPECT_EQ(app->song().signature, (edit_song::Signature{4, 4}));
    EXPECT_EQ(app->beat_width, 60);
    EXPECT_EQ(app->row_height, 8);
    EXPECT_EQ(app->snap, 0.25f);
    EXPECT_EQ(app->volume, 0.5f);
    EXPECT_TRUE(app->show_subtitle_overlay);
    EXPECT_TRUE(app->fit_view);
    EXPECT_FALSE(app->sound_system);
    EXPECT_FALSE(app->live.is_modified());
    // The first undo step holds the song as opened, so a first edit records one step only.
    EXPECT_EQ(app->live.history().current().store(), app->song().text());
}

// Each case gets a fresh app whose one defined sound is "s", and the whole message is compared, so
// a change of wording has to be made here too.
TEST(App, load_status_rules) {
    auto layer = [](std::string name, std::vector<std::string> sounds) {
        sulvane::Layer l;
        l.name = std::move(name);
        for (auto& s : sounds) {
            sulvane::Note n;
            n.sound = s;
            l.notes.push_back(n);
        }
        return l;
    };
    struct Case {
        std::vector<sulvane::Layer> layers, other;
        bool import;
        std::string expected;
    };
    // The second case has an undefined sound "m" too, but its layers are played by no song, and
    // the message tells of that instead. In the third, y, x, s, y gives two names: "s" is defined,
    // the repeated y counts once, and the list is sorted to (x, y).
    std::vector<Case> cases = {
        {{layer("a", {"s"})}, {}, false, "Loaded x.track"},
        {{}, {layer("a", {"m"}), layer("b", {}), layer("c", {})}, false,
         "Loaded x.track, but no song plays its 3 layer(s) — add a `# Songs` block that lists them"},
        {{layer("a", {"y", "x", "s", "y"})}, {}, false, "Loaded x.track, but 2 sound(s) are undefined (x, y)"},
        {{layer("a", {"x"})}, {}, true,
         "Loaded x.track, but 1 sound(s) are undefined (x) — check that its @import files are reachable"},
    };
    for (const auto& c : cases) {
        auto app = make_app();
        auto& s = app->edit_song();
        s.sounds["s"] = sulvane::Sound{};
        s.layers = c.layers;
        s.other_layers = c.other;
        // An import changes nothing but the end of the message: the same undefined "x" then brings
        // the hint about reachable files.
        if (c.import) s.imports.push_back({"lib.track", std::nullopt, false});
        EXPECT_EQ(app->load_status("x.track"), c.expected);
    }
}

// Follows 120, 100 and 80 bpm through three history entries. A frame's edit becomes an entry when
// the next begin_undo_frame runs, so each size is checked after that call and not after the edit.
TEST(Undo, a_key_edit_is_a_step_of_its_own_and_one_undo_leaves_the_document_clean) {
    auto app = make_app();
    // Frame 1: the baseline, then a key command after the tick.
    app->begin_undo_frame(false);
    edit_tempo(*app, 100);
    // Frame 2 opens by committing frame 1.
    app->begin_undo_frame(false);
    // The entries are now the opening song at 120 bpm and the song at 100.
    EXPECT_EQ(app->live.history().size(), 2u);
    edit_tempo(*app, 80);
    app->begin_undo_frame(false);
    EXPECT_EQ(app->live.history().size(), 3u);
    app->undo();
    EXPECT_EQ(app->song().tempo.bpm, 100);
    app->undo();
    EXPECT_EQ(app->song().tempo.bpm, 120);
    // The document is at its opening entry again and counts as clean, although edits were made and
    // can still be redone.
    EXPECT_FALSE(app->live.is_modified());
    app->redo();
    app->redo();
    EXPECT_EQ(app->song().tempo.bpm, 80);
    EXPECT_TRUE(app->live.is_modified());
}

// The argument of begin_undo_frame tells whether a gesture is still going on. While it is true the
// edits gather, and the first call with false commits them together.
TEST(Undo, a_gesture_is_one_step_and_a_drag_away_and_back_none) {
    auto app = make_app();
    app->begin_undo_frame(false);
    for (float bpm : {121.f, 125.f, 130.f}) {
        edit_tempo(*app, bpm);
        // These calls stand for frames of a held drag: 121, 125 and 130 are written to the song,
        // but none is recorded yet.
        app->begin_undo_frame(true);
    }
    app->begin_undo_frame(false);
    // One entry for the start at 120 and one for the end at 130; 121 and 125 are not kept.
    EXPECT_EQ(app->live.history().size(), 2u);
    // This drag passes 140 and ends at 130, the value in the last entry, so the commit finds no
    // difference and the size stays 2.
    for (float bpm : {140.f, 130.f}) {
        edit_tempo(*app, bpm);
        app->begin_undo_frame(true);
    }
    app->begin_undo_frame(false);
    EXPECT_EQ(app->live.history().size(), 2u);
    // An edit made in the same frame as the undo is kept as a step and taken back.
    edit_tempo(*app, 150);
    // No frame was opened after the edit to 150, so undo has to commit it first and then step back
    // to 130. Without that commit the redo below would have nothing to bring back.
    app->undo();
    EXPECT_EQ(app->song().tempo.bpm, 130);
    app->redo();
    EXPECT_EQ(app->song().tempo.bpm, 150);
}

// Reaching the song for a change counts as one at once; a frame that ends with the stored text
// as it began leaves a clean document clean.
TEST(Undo, a_frame_that_changed_nothing_stored_leaves_a_clean_document_clean) {
    // The first round just takes the mutable song; the second also writes 90 and then 120 again.
    // Neither calls reserialize.
    for (const bool away_and_back : {false, true}) {
        auto app = make_app();
        app->begin_undo_frame(false);
        auto& song = app->edit_song();
        if (away_and_back) {
            song.tempo.bpm = 90;
            song.tempo.bpm = 120;
        }
        // Calling edit_song is enough to mark the document modified, before anything is known
        // about what the caller writes.
        EXPECT_TRUE(app->live.is_modified());
        app->begin_undo_frame(false);
        // Closing the frame compares texts and takes the mark back, since the text is the one the
        // frame began with.
        EXPECT_FALSE(app->live.is_modified()) << away_and_back;
        EXPECT_EQ(app->live.history().size(), 1u);
        // A real edit after the withdrawn mark has to count again, so the comparison must not
        // leave the document stuck as clean.
        edit_tempo(*app, 90);
        app->begin_undo_frame(false);
        EXPECT_TRUE(app->live.is_modified());
    }
}

// A document started afresh while nothing of it is on disk (an import) stays modified through an
// edit and its undo: only a save makes it clean.
TEST(Undo, a_fresh_start_of_an_unsaved_document_keeps_it_modified) {
    auto app = make_app();
    edit_tempo(*app, 90);
    // Drops the earlier steps and makes the song at 90 bpm the new first entry, but does not treat
    // that entry as saved.
    app->clear_history();
    EXPECT_TRUE(app->live.is_modified());
    app->begin_undo_frame(false);
    edit_tempo(*app, 100);
    // Closes the frame directly, where the other tests let the next begin_undo_frame do it.
    app->commit_undo_frame(false);
    app->undo();
    EXPECT_EQ(app->song().tempo.bpm, 90);
    // Undo is at the first entry, yet that entry is not a saved point, so reaching it does not
    // clean the document.
    EXPECT_TRUE(app->live.is_modified());
}

// The 250 additions and the empty start make 251 states, with 0 to 250 notes. The oldest 51 fall
// out and the entries left hold 51 to 250 notes.
TEST(Undo, holds_at_most_200_entries_and_tracks_the_saved_point) {
    auto app = make_app();
    // Each round first commits the note of the round before. The call after the loop commits the
    // last one, without which the history would end at 249 notes.
    for (int i = 0; i < 250; ++i) {
        app->begin_undo_frame(false);
        add_note(*app, static_cast<float>(i));
    }
    app->begin_undo_frame(false);
    EXPECT_EQ(app->live.history().size(), 200u);
    // The saved point is the newest entry, with 250 notes, so one undo leaves it and one redo
    // returns to it.
    mark_saved(*app);
    EXPECT_FALSE(app->live.is_modified());
    app->undo();
    EXPECT_TRUE(app->live.is_modified());
    EXPECT_EQ(app->song().layers[0].notes.size(), 249u);
    app->redo();
    EXPECT_FALSE(app->live.is_modified());
    int undone = 0;
    // Starts at index 199 of 200 entries, so 199 undos lead to the oldest one left, and 250 - 199
    // = 51 notes remain.
    while (app->live.history().current_index() > 0) {
        app->undo();
        ++undone;
    }
    EXPECT_EQ(undone, 199);
    EXPECT_EQ(app->song().layers[0].notes.size(), 51u);
    // Restored songs read back as the text their entry recorded.
    EXPECT_EQ(app->song().text(), app->live.history().current().store());
}

// Changes one layer of three and compares the frozen layers before and after, place by place.
TEST(Undo, steps_share_unchanged_layers) {
    auto app = make_app();
    auto& s = app->edit_song();
    for (int i = 0; i < 3; ++i) {
        sulvane::Layer l;
        l.name = "l" + std::to_string(i);
        s.layers.push_back(l);
    }
    app->reserialize();
    app->begin_undo_frame(false);
    // Taken before the edit and held as a value, so it still describes the old song when the
    // document moves on.
    const format::TrackSide before = app->live.doc.value().side();
    app->edit_song().layers[1].volume = 0.5f;
    app->reserialize();
    const format::TrackSide after = app->live.doc.value().side();
    EXPECT_EQ(before.song.layers()[0], after.song.layers()[0]);
    EXPECT_NE(before.song.layers()[1], after.song.layers()[1]);
    EXPECT_EQ(before.song.layers()[2], after.song.layers()[2]);
    // Reusing the unchanged layers must not cost content: the frozen form still thaws to the
    // complete song.
    EXPECT_EQ(after.song.thaw(), app->song());
}

// Frozen notes are packed field by field: every field, and the sign of a zero, must come back.
TEST(Undo, frozen_songs_and_document_copies_give_back_every_note_field) {
    // The values are picked to defeat shortcuts in packing: a name too long to be stored inside
    // the string object, a negative zero, fractions, and curves whose segments differ in shape.
    sulvane::Note full;
    full.sound = "a sound name longer than the short-string buffer";
    full.start = -0.0f;
    full.pitch = 3.25f;
    full.segments = {{2, 0.5f, sulvane::CurveKind::linear()}, {-1, 0.25f, sulvane::CurveKind::ease_in_only()}};
    full.last_segment = {0.5f, 1, sulvane::CurveKind::ease_out_only()};
    full.volume = 0.75f;
    full.edit_parts().volume_curve = {{0, 1, sulvane::CurveKind::linear()}, {1, 0.5f, sulvane::CurveKind::ease()}};
    full.edit_parts().text = "la";
    full.edit_parts().continues_word = true;
    full.edit_parts().arpeggio = {{0, 4, 7}, 8};
    full.edit_parts().pitch_repeat = 3;
    // 300 does not fit in one byte; packed into eight bits it would come back as 44.
    full.edit_parts().volume_repeat = 300;
    edit_song::Song song;
    sulvane::Layer layer;
    layer.name = "l";
    // More than one run of notes, the last one partly filled.
    for (std::size_t i = 0; i < FrozenSong::notes_per_chunk + 3; ++i) {
        // Odd places hold the full note and even ones a default note, so fields of one must not
        // leak into its neighbour.
        layer.notes.push_back(i % 2 ? full : sulvane::Note{});
        // Overwrites the 3.25 set above with the note's index, which makes each note unique: a
        // swapped or dropped note then breaks the comparison.
        layer.notes.back().pitch = static_cast<float>(i);
    }
    song.layers.push_back(layer);
    song.other_layers.push_back(layer);
    const edit_song::Song thawed = FrozenSong::freeze(song, nullptr).thaw();
    EXPECT_EQ(thawed, song);
    // Note 1 is the first full one. The comparison above takes -0 and 0 as equal, so the sign
    // needs a check of its own.
    EXPECT_TRUE(std::signbit(thawed.layers[0].notes[1].start));
    song.other_layers.back().name = "other";
    // The document's text is printed with its layers lent, and they come back in place; a copy
    // holds the frozen form and reads back the same song and text.
    const format::Track track(song);
    EXPECT_EQ(track.store(), song.text());
    EXPECT_EQ(track.value(), song);
    // The copy is compared with the original by revision, text and song, so copying must neither
    // count as a change nor lose anything.
    const format::Track copy = track;
    EXPECT_EQ(copy.revision, track.revision);
    EXPECT_EQ(copy.store(), song.text());
    EXPECT_EQ(copy.value(), song);
}

// A run of frozen notes names a sound only where it changes, and leaves out a last segment or
// volume as most notes have them: the first note of every run, and a -0 in place of those, must
// still come back.
TEST(Undo, frozen_notes_that_leave_fields_out_come_back) {
    // 2 * run + 2 notes fill two runs and put two notes in a third. The note at run + 1 is the
    // second of the middle run, so the sound changes from "lead" to "bass" and back inside that
    // run.
    const std::size_t run = FrozenSong::notes_per_chunk;
    edit_song::Song song;
    sulvane::Layer layer;
    layer.name = "l";
    for (std::size_t i = 0; i < 2 * run + 2; ++i) {
        sulvane::Note& note = layer.notes.emplace_back();
        note.sound = i == run + 1 ? "bass" : "lead";
        note.start = static_cast<float>(i);
        // Of every three notes, one keeps the usual values, one has a -0 delta and one a -0
        // volume. A check for the usual value that uses == would take -0 for 0 and lose the sign.
        if (i % 3 == 1) note.last_segment.delta = -0.0f;
        if (i % 3 == 2) note.volume = -0.0f;
    }
    song.layers.push_back(layer);
    const edit_song::Song thawed = FrozenSong::freeze(song, nullptr).thaw();
    // Stops the test on a mismatch, because the loop below indexes the thawed notes by the count
    // of the original ones.
    ASSERT_EQ(thawed, song);
    for (std::size_t i = 0; i < layer.notes.size(); ++i) {
        // The check works both ways: notes with i % 3 == 1 must have the sign, and the other notes
        // must not gain one.
        EXPECT_EQ(std::signbit(thawed.layers[0].notes[i].last_segment.delta), i % 3 == 1) << i;
        EXPECT_EQ(std::signbit(thawed.layers[0].notes[i].volume), i % 3 == 2) << i;
    }
}

// Frozen layers are packed field by field too: every field of a layer but its notes must come back.
TEST(Undo, frozen_songs_give_back_every_layer_field) {
    // The fourth value is the override's start, a -0, whose sign is checked on its own in the last
    // line of the test.
    sulvane::NoteOverride every_override{3, true, 1.5f, -0.0f, 2, 0.25f, 0.5f, "lo", std::vector<sulvane::WavePoint>{{0, 1, sulvane::CurveKind::linear()}}};
    sulvane::Layer layer;
    layer.name = "a layer name longer than the short-string buffer";
    layer.volume = 0.5f;
    layer.edit_parts().volume_binding = sulvane::VolumeBinding{"intensity", 2};
    layer.mute = true;
    layer.solo = true;
    layer.edit_parts().loop_length = 8;
    layer.pan = -0.25f;
    layer.edit_parts().loop_skip = 1;
    // The first placement sets its optional tuning and trim and the second leaves them out, so
    // both the present and the absent state have to survive. The empty second override does the
    // same for the fields of an override.
    layer.motif_instances = {{"riff", 4, "bass", -12, "just", sulvane::Trim{1, 2}, {every_override, {}}},
                             {"riff", 8, "", 0, std::nullopt, std::nullopt, {}}};
    layer.edit_parts().subtrack_instances = {{"other", 2, "lead", 7, "just", sulvane::Trim{0, 5}, {every_override}},
                                {"other", 0, std::nullopt, 0, std::nullopt, std::nullopt, {}}};
    namespace fx = sulvane::effects;
    // One of each of twelve effect kinds in a single list, so both the kind and the order must
    // come back. A new kind is covered once it is added here.
    layer.edit_parts().effects = {fx::Lowpass{800},           fx::Highpass{200},        fx::LowpassParam{900, 100, "p"},
                     fx::HighpassParam{800, 50, "q"}, fx::Echo{0.25f, 0.5f, 0.3f}, fx::Tremolo{4, 0.5f},
                     fx::Bitcrusher{6},          fx::Compressor{-12, 4, 0.01f, 0.2f}, fx::Eq{3, -3, 200, 4000},
                     fx::DelaySync{0.5f, 0.4f, 0.2f}, fx::Reverb{0.6f, 0.8f, 0.3f, 0.02f}, fx::NamedReverb{"hall"}};
    layer.edit_parts().tuning = "just";
    layer.root = 432;
    layer.notes.emplace_back();
    edit_song::Song song;
    // An empty layer follows the full one: anything that unpacking carries over from the layer
    // before would show in it.
    song.layers = {layer, sulvane::Layer{}};
    song.other_layers = {layer};
    const edit_song::Song thawed = FrozenSong::freeze(song, nullptr).thaw();
    EXPECT_EQ(thawed, song);
    EXPECT_TRUE(std::signbit(*thawed.layers[0].motif_instances[0].overrides[0].start));
}

// Small whole floats are packed in a byte: the values at and beyond its reach, and those it must
// not take (the sign of a zero, a NaN's payload), come back bit for bit.
TEST(Undo, frozen_songs_give_back_every_float_bit_for_bit) {
    // 63 and 64, and -64 and -65, are pairs on either side of the ends of a signed seven-bit
    // range. 0.5 and 63.5 are small but not whole, and 1e30 is whole but far too large for a byte.
    const float values[] = {0.0f, -0.0f, 63, 64, -64, -65, 1, -1, 0.5f, 63.5f, 1e30f, -1e-45f,
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            std::bit_cast<float>(0x7fc12345u), std::bit_cast<float>(0xffa00001u)};
    edit_song::Song song;
    song.layers.emplace_back().name = "l";
    for (float v : values) {
        sulvane::Note& note = song.layers[0].notes.emplace_back();
        // The same value goes into five fields, because one field coming back right says nothing
        // about how the others are packed.
        note.start = note.pitch = note.volume = v;
        note.last_segment.length = v;
        note.edit_parts().arpeggio.offsets = {v};
    }
    const edit_song::Song thawed = FrozenSong::freeze(song, nullptr).thaw();
    ASSERT_EQ(thawed.layers[0].notes.size(), std::size(values));
    for (std::size_t i = 0; i < std::size(values); ++i) {
        const sulvane::Note& note = thawed.layers[0].notes[i];
        // Compares bit patterns, since a NaN is unequal to itself and -0 equals 0, so == would
        // fail on good values and pass bad ones.
        const auto bits = std::bit_cast<std::uint32_t>(values[i]);
        for (float got : {note.start, note.pitch, note.volume, note.last_segment.length, note.parts().arpeggio.offsets[0]})
            EXPECT_EQ(std::bit_cast<std::uint32_t>(got), bits) << values[i];
    }
}

// A song of layers, each of notes, that the test sizes beyond one node of frozen layers or one run of notes.
void fill_layers(App& app, std::size_t layers, std::size_t notes) {
    // Each layer has its notes one beat apart at a single pitch, the layer's index modulo 12:
    // layer 3 is at pitch 3 and layer 12 at 0. Tests that move a note back rely on these numbers.
    auto& s = app.edit_song();
    for (std::size_t l = 0; l < layers; ++l) {
        sulvane::Layer layer;
        layer.name = "l" + std::to_string(l);
        for (std::size_t n = 0; n < notes; ++n) {
            sulvane::Note note;
            note.sound = "s1";
            note.start = static_cast<float>(n);
            note.pitch = static_cast<float>(l % 12);
            note.last_segment.length = 1;
            layer.notes.push_back(note);
        }
        s.layers.push_back(layer);
    }
    app.reserialize();
    // Makes the filled song the first history entry, so a test counts its own steps from size 1.
    // This does not mark the document as saved; a test that needs it clean calls mark_saved.
    app.clear_history();
}

// Gives one sound to notes on two layers and to a motif placement, then takes it all back with a
// single undo.
TEST(Clips, a_sound_chosen_for_many_clips_is_given_to_each_as_one_step) {
    auto app = make_app();
    fill_layers(*app, 2, 20);
    {
        auto& s = app->edit_song();
        s.sounds["choir"] = sulvane::Sound{};
        // A voice makes this a sung sound, so a clip that gets it needs a lyric: notes without one
        // take "la".
        s.sounds["choir"].voice = "female";
        s.layers[0].notes[3].edit_parts().text = "oh";
        // The motif's notes have no sound set here; the placement supplies it. The choice for the
        // placement therefore reaches the lyrics in the motif: the first note gets "la" and the
        // second keeps "ah".
        s.motifs["hook"] = {sulvane::Note{}, sulvane::Note{}};
        s.motifs["hook"][1].edit_parts().text = "ah";
        sulvane::MotifInstance placement;
        placement.name = "hook";
        placement.sound = "s1";
        s.layers[1].motif_instances.push_back(placement);
        app->reserialize();
        // Saved before the history restarts, so the single undo at the end must lead back to a
        // clean document.
        mark_saved(*app);
        app->clear_history();
    }
    selection::Clips clips;
    // All 20 notes of layer 0, then 6 of the 20 on layer 1 and its placement. Note 6 of layer 1 is
    // the first one left out and must keep "s1".
    for (std::size_t n = 0; n < 20; ++n) clips.clips.emplace(0, ClipRef::note(n));
    for (std::size_t n = 0; n < 6; ++n) clips.clips.emplace(1, ClipRef::note(n));
    clips.clips.emplace(1, ClipRef::instance(0));
    app->live.selection = clips;
    app->begin_undo_frame(false);
    app->set_selected_clips_sound("choir");
    app->begin_undo_frame(false);
    const auto& s = app->song();
    for (const auto& [layer, ref] : clips.clips) {
        if (ref.kind == ClipRef::Kind::Note) EXPECT_EQ(s.layers[layer].notes[ref.index].sound, "choir") << layer << " " << ref.index;
        else EXPECT_EQ(s.layers[layer].motif_instances[ref.index].sound, "choir");
    }
    EXPECT_EQ(s.layers[1].notes[6].sound, "s1"); // not selected
    EXPECT_EQ(s.layers[0].notes[3].parts().text, "oh");  // a lyric is kept
    EXPECT_EQ(s.layers[0].notes[4].parts().text, "la");
    EXPECT_EQ(s.motifs.at("hook")[0].parts().text, "la");
    EXPECT_EQ(s.motifs.at("hook")[1].parts().text, "ah");
    // If the command made a step per clip or per layer, this one undo would leave some clips on
    // "choir".
    app->undo();
    for (std::size_t n = 0; n < 20; ++n) EXPECT_EQ(app->song().layers[0].notes[n].sound, "s1");
    EXPECT_EQ(app->song().layers[1].motif_instances[0].sound, "s1");
    EXPECT_FALSE(app->live.is_modified());
}

// Sheet edits tell the layer they change, and their steps are made from that layer alone: mixed
// with edits that change anything, every step undoes and redoes to exactly the song and text it
// recorded.
TEST(Undo, placed_and_whole_edits_undo_and_redo_to_the_recorded_songs) {
    auto app = make_app();
    // More layers than fanout squared and more notes than two full runs, so edits also land beyond
    // the first nodes and runs of the frozen song.
    const std::size_t layers = FrozenLayers::fanout * FrozenLayers::fanout + 5, notes = FrozenSong::notes_per_chunk * 2 + 3;
    fill_layers(*app, layers, notes);
    // Entry 0 is the filled song and entry i the song after the i-th edit, in step with the undo
    // list.
    std::vector<edit_song::Song> recorded{app->song()};
    // The fixed seed gives the same sequence on every run, so a failing step can be repeated.
    std::mt19937 random(7);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    for (int step = 0; step < 60; ++step) {
        app->begin_undo_frame(false);
        const std::size_t layer = pick(app->song().layers.size());
        // sheet_add_note takes no layer, so the layer picked for this step is set as the active
        // one.
        app->live.active_layer = layer;
        switch (step % 6) {
        case 0:
        case 1: {
            const std::size_t note = pick(app->song().layers[layer].notes.size());
            const auto& n = app->song().layers[layer].notes[note];
            app->sheet_move_note_start(layer, note, n.pitch + 1, n.start + 0.25f);
            break;
        }
        // The filled pitches run from 0 to 11. Starting at 40 and rising with the step keeps the
        // added notes clear of them, as an overlapping note would be refused and leave no step.
        case 2: (void)app->sheet_add_note(40.0f + static_cast<float>(step), 100.0f + static_cast<float>(step), 1); break;
        case 3: app->sheet_move_note_end(layer, 0, 7.0f + static_cast<float>(step), 2.5f); break;
        case 4: edit_tempo(*app, 90.0f + static_cast<float>(step)); break;
        default:
            // Selects a note on each of two layers, so one step has to carry changes in both. The
            // modulo pairs the last layer with the first.
            app->live.selected_notes = {{layer, 1}, {(layer + 1) % app->song().layers.size(), 2}};
            app->sheet_nudge_selection(1, 0.5f);
            break;
        }
        app->begin_undo_frame(false);
        recorded.push_back(app->song());
    }
    // 60 edits and the start make 61 entries, below the limit of 200. A step that left the text
    // unchanged would make the sizes differ and shift the indexes below.
    ASSERT_EQ(app->live.history().size(), recorded.size());
    // The condition lowers i before the body runs, so the first undo is compared with entry 59 of
    // 0 to 60, the state before the last edit.
    for (std::size_t i = recorded.size() - 1; i-- > 0;) {
        app->undo();
        ASSERT_EQ(app->song(), recorded[i]) << "undone to step " << i;
        EXPECT_EQ(app->live.doc.value().store(), recorded[i].text());
    }
    for (std::size_t i = 1; i < recorded.size(); ++i) {
        app->redo();
        ASSERT_EQ(app->song(), recorded[i]) << "redone to step " << i;
    }
    EXPECT_EQ(app->live.history().current().store(), recorded.back().text());
}

TEST(Undo, a_placed_step_shares_every_other_layer_and_a_move_back_records_none) {
    auto app = make_app();
    // This index lies beyond the first fanout * fanout layers, and the song gets one more layer
    // after it, so there are neighbours on both sides to compare.
    const std::size_t moved = FrozenLayers::fanout * FrozenLayers::fanout + 1;
    fill_layers(*app, moved + 2, 4);
    const format::TrackSide before = app->live.history().current().side();
    app->begin_undo_frame(false);
    // Note 2 already starts at beat 2, so its start is kept and the pitch is what this edit sets.
    app->sheet_move_note_start(moved, 2, 11, 2);
    app->begin_undo_frame(false);
    ASSERT_EQ(app->live.history().size(), 2u);
    const format::TrackSide after = app->live.history().current().side();
    // The expected value is i != moved: each other layer must compare equal, and the moved one
    // must not.
    for (std::size_t i = 0; i < before.song.layers().size(); ++i)
        EXPECT_EQ(before.song.layers()[i] == after.song.layers()[i], i != moved) << i;
    // Compares addresses: the part of the song outside the layers has to be the same object, not
    // an equal copy.
    EXPECT_EQ(&before.song.rest(), &after.song.rest());
    // A drag away and back within one gesture leaves the text as it was: no step.
    app->begin_undo_frame(false);
    app->sheet_move_note_start(3, 1, 9, 1);
    app->begin_undo_frame(true);
    // Layer 3 was filled at pitch 3 with note 1 at beat 1, so this restores both values before the
    // gesture ends.
    app->sheet_move_note_start(3, 1, 3, 1);
    app->begin_undo_frame(false);
    EXPECT_EQ(app->live.history().size(), 2u);
}

// A switch between two songs that play the same layers changes the model but not the stored text,
// which the undo list compares: no step.
TEST(Undo, a_change_that_leaves_the_text_as_it_was_records_no_step) {
    auto app = make_app();
    fill_layers(*app, 2, 3);
    app->edit_song().song_order.push_back("second");
    // "second" gets the very content of the active song, so both play the same layers and a switch
    // has no effect on the text.
    app->edit_song().other_songs["second"] = app->song().active_document_song();
    app->reserialize();
    app->clear_history();
    app->begin_undo_frame(false);
    app->switch_song("second");
    app->begin_undo_frame(false);
    EXPECT_EQ(app->song().active_song, "second");
    EXPECT_EQ(app->live.history().size(), 1u);
}

TEST(Undo, parse_source_failure_keeps_the_song_and_sets_the_error) {
    auto app = make_app();
    app->edit_song().preamble.push_back("@nonsense-directive here");
    // parse_source reads the stored text, so the bad line must be put there first.
    app->reserialize();
    app->parse_source();
    EXPECT_TRUE(app->live.source_error.has_value());
    // The bad line is still in the preamble; the edit clears the error without the text being
    // parsed again.
    edit_tempo(*app, 99);
    EXPECT_FALSE(app->live.source_error.has_value());
}

// Every per-tab field, so a field left behind by a tab switch shows.
struct TabFields {
    float bpm;
    std::optional<std::string> source_error, open_motif, selected_sound;
    Selection selection;
    std::set<std::pair<std::size_t, std::size_t>> selected_notes;
    std::set<std::size_t> selected_layers;
    std::optional<std::pair<std::size_t, std::size_t>> edited_placement;
    std::size_t active_layer, history_size;
    bool pending;
    // Compares member by member, so a new per-tab field is covered once it stands both here and in
    // fields_of.
    bool operator==(const TabFields&) const = default;
};

// The values are matched to TabFields by position. Several neighbours share a type, so two swapped
// ones would still compile; keep the order of the struct.
TabFields fields_of(const document::DocumentState& t) {
    return {t.song().tempo.bpm, t.source_error, t.open_motif, t.selected_sound, t.selection, t.selected_notes,
            t.selected_layers, t.edited_placement, t.active_layer, t.history().size(),
            t.doc.document().pending_edit};
}

// Opens, edits, activates and closes tabs at random and after each step compares every open tab
// with the fields noted for it.
TEST(Tabs, a_random_sequence_keeps_every_tab_field) {
    auto app = make_app();
    std::mt19937 rng(7);
    // Keyed by id and not by position, because closing a tab shifts the positions of those after
    // it.
    std::map<std::uint64_t, TabFields> expected;
    auto record = [&] { expected[app->live.id] = fields_of(app->live); };
    for (int step = 0; step < 300; ++step) {
        int action = static_cast<int>(rng() % 4);
        if (action == 0) {
            document::DocumentState s;
            s.doc.change([](format::Track&) {}); // never pristine, so it is never replaced
            // An untouched untitled live tab gives its place to the opened one.
            if (!app->live.path() && !app->live.is_modified()) expected.erase(app->live.id);
            app->open_document(std::move(s));
        } else if (action == 1) {
            auto& t = app->live;
            float bpm = static_cast<float>(60 + rng() % 100);
            app->begin_undo_frame(false);
            edit_tempo(*app, bpm);
            // About half the edits are left as an open gesture, so tabs are also switched and
            // closed while an edit is pending.
            app->begin_undo_frame(rng() % 2 == 0);
            // The step number makes this text unique, so a value that stays behind from another
            // tab cannot pass for the right one.
            t.source_error = "e" + std::to_string(step);
            t.open_motif = "m" + std::to_string(step);
            t.selected_sound = "s" + std::to_string(rng() % 5);
            t.selection = selection::Motif{"m"};
            t.selected_notes = {{rng() % 3, rng() % 3}};
            t.selected_layers = {rng() % 4};
            t.edited_placement = std::pair<std::size_t, std::size_t>{rng() % 2, rng() % 2};
            t.active_layer = rng() % 4;
        } else if (action == 2) {
            // The modulo is one more than the count, so the index is sometimes just past the last
            // tab and has to be ignored.
            app->activate_document(rng() % (app->documents.size() + 1));
        } else if (app->documents.size() > 1) {
            // The last tab is not closed here, since that would put a new one with an id of its
            // own in its place.
            std::size_t index = rng() % app->documents.size();
            // The active tab's state is in live and not in its slot of documents, so its id is
            // read from there. It must be taken before the close moves the tabs.
            std::uint64_t gone = index == app->active_document ? app->live.id : app->documents[index].id;
            app->close_document(index);
            expected.erase(gone);
        }
        record();
        for (std::size_t i = 0; i < app->documents.size(); ++i) {
            const auto& t = i == app->active_document ? app->live : app->documents[i];
            ASSERT_TRUE(expected.contains(t.id)) << step;
            EXPECT_EQ(fields_of(t), expected[t.id]) << "step " << step << " tab " << i;
        }
        // Finds tabs that were lost, as well as ones that should have gone.
        ASSERT_EQ(expected.size(), app->documents.size());
    }
}

// Ids are given in rising order and not used again: the first tab has 1, the second 2, and the one
// that replaces the last closed tab has 3.
TEST(Tabs, opening_into_a_pristine_tab_replaces_it_and_closing_the_last_keeps_one) {
    auto app = make_app();
    app->open_document(document::DocumentState());
    EXPECT_EQ(app->documents.size(), 1u);
    EXPECT_EQ(app->live.id, 1u);
    edit_tempo(*app, 90);
    app->open_document(document::DocumentState());
    EXPECT_EQ(app->documents.size(), 2u);
    EXPECT_EQ(app->active_document, 1u);
    // There are two tabs, so index 5 names none and the active one stays.
    app->activate_document(5);
    EXPECT_EQ(app->active_document, 1u);
    // Closing the tab before the active one moves the active index from 1 to 0, while the same
    // tab, id 2, stays live.
    app->close_document(0);
    EXPECT_EQ(app->active_document, 0u);
    EXPECT_EQ(app->live.id, 2u);
    app->close_document(0);
    EXPECT_EQ(app->documents.size(), 1u);
    EXPECT_EQ(app->live.id, 3u);
    EXPECT_EQ(app->song().tempo.bpm, 120);
}

TEST(Songs, add_switch_and_remove) {
    auto app = make_app();
    // The only song cannot be removed; the refusal shows in the status and the song stays.
    app->remove_song("song");
    EXPECT_EQ(app->status, "A document needs at least one song");
    app->add_song();
    EXPECT_EQ(app->song().active_song, "song 2");
    EXPECT_TRUE(app->live.is_modified());
    app->switch_song("song");
    // The active song is named in song_order but has no entry in other_songs, so both are set
    // together to keep them matching.
    app->edit_song().song_order = {"song", "song 3"};
    app->edit_song().other_songs.clear();
    app->edit_song().other_songs["song 3"] = edit_song::empty_song();
    // "song 2" is free again at this point, yet the new song is called "song 4": a gap in the
    // numbers is not filled.
    app->add_song();
    EXPECT_EQ(app->song().active_song, "song 4");
    // Selected before the removal to show that removing a song also clears the selection.
    app->live.selection = selection::Sound{"x"};
    app->remove_song("song 4");
    EXPECT_EQ(app->status, "Removed song \"song 4\"");
    EXPECT_EQ(app->song().active_song, "song");
    EXPECT_EQ(app->live.selection, Selection{selection::Nothing{}});
    // Switching publishes nothing and leaves the modified state alone.
    mark_saved(*app);
    app->switch_song("song 3");
    EXPECT_EQ(app->song().active_song, "song 3");
    EXPECT_FALSE(app->live.is_modified());
}

TEST(Songs, packs_copy_one_library) {
    auto app = make_app();
    auto& s = app->edit_song();
    s.sounds["imported"] = sulvane::Sound{};
    // A sound that came from an import is still written out in full, so the pack does not depend
    // on the other file.
    s.sound_origins["imported"] = "lib.track";
    s.waves["w"] = {};
    app->reserialize();
    // Index 0 packs the sounds and 1 the waves, and each pack must leave the other library out.
    std::string sounds = app->pack_track(0);
    EXPECT_NE(sounds.find("## imported"), std::string::npos);
    EXPECT_EQ(sounds.find("# Waves"), std::string::npos);
    std::string waves = app->pack_track(1);
    EXPECT_NE(waves.find("## w"), std::string::npos);
    EXPECT_EQ(waves.find("imported"), std::string::npos);
}

TEST(Imports, alias_edits_are_trimmed_and_refuse_inner_blanks) {
    auto app = make_app();
    app->add_import("lib.track");
    // Adding the same source twice keeps one entry.
    app->add_import("lib.track");
    ASSERT_EQ(app->song().imports.size(), 1u);
    mark_saved(*app);
    app->set_import_alias(0, "  my  ");
    EXPECT_EQ(app->song().imports[0].alias, "my");
    app->set_import_alias(0, "my lib");
    EXPECT_EQ(app->song().imports[0].alias, "my");
    // Saved again so that the next call starts clean: setting the alias it already has must not
    // count as a change.
    mark_saved(*app);
    app->set_import_alias(0, "my");
    EXPECT_FALSE(app->live.is_modified());
    // An alias of nothing but blanks is empty once trimmed, and that removes the alias.
    app->set_import_alias(0, "   ");
    EXPECT_FALSE(app->song().imports[0].alias);
    // One import is left, so index 3 is out of range and both calls must do nothing.
    app->set_import_alias(3, "x");
    app->remove_import(3);
    app->remove_import(0);
    EXPECT_TRUE(app->song().imports.empty());
}

TEST(Imports, same_source_rules) {
    struct Case {
        const char* origin;
        const char* path;
        bool same;
    };
    // Doubled and trailing slashes do not matter, and a relative path matches an origin that ends
    // in it: "lib/drums.track" fits "/p/lib/drums.track". A bare file name fits whatever directory
    // the origin has.
    for (auto c : std::vector<Case>{{"a//b/", "a/b", true},
                                    {"/p/lib/drums.track", "lib/drums.track", true},
                                    {"/p/other/drums.track", "drums.track", true},
                                    {"/p/lib/a.track", "b.track", false},
                                    {"/", "x/..", true}})
        EXPECT_EQ(editing::same_source(c.origin, c.path), c.same) << c.origin << " " << c.path;
}

} // namespace
