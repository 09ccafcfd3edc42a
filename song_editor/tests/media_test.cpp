// The Song tool on a fake audio device and real files: playback, stingers and audition, the
// audio cache, MIDI and sample import, dropped files and the exports.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "audio/track/export.h"
#include "documents/tests/fixture.h"
#include "platform/audio_io/output.h"
#include "platform/midi_file/tests/smf_writer.h"
#include "song_editor/io.h"

namespace {

using namespace melvarn;
using pellock::testing::get;
using pellock::testing::put;
using pellock::testing::ScopedEnv;
using pellock::testing::TempDir;
namespace fs = std::filesystem;

// Owns an App wired to a fake output device, so a test decides when audio moves: the position and
// the sinks advance only as `pull` asks the device for frames. The usual order is `song` to fill
// the document, a start call on the app, then `settle`, since the render runs in the background
// and neither its result nor its error shows before an update.
struct Rig {
    std::unique_ptr<App> app = std::make_unique<App>(App::Services{false, false});
    // Not owned: the backend inside `app->sound_system` holds the device, so this pointer is good
    // only while that sound system lives.
    audio_io::FakeOutputDevice* device = nullptr;

    Rig() {
        auto d = std::make_unique<audio_io::FakeOutputDevice>();
        // Taken before the move below, after which `d` is empty.
        device = d.get();
        app->sound_system.emplace(std::optional<sulvane::Backend>(sulvane::Backend(std::move(d))));
    }
    // A song at 120 bpm: one layer "l" with a note of `sound` at beat 0 lasting `beats`.
    void song(float beats = 16, const std::string& sound = "s1") {
        auto& s = app->edit_song();
        // "s1" is defined whatever `sound` says, so passing an unknown name gives a note whose
        // sound can't be found and a render that fails.
        s.sounds["s1"] = default_sound();
        s.own_sounds.insert("s1");
        s.layers = {new_layer("l")};
        sulvane::Note n;
        n.sound = sound;
        n.last_segment.length = beats;
        s.layers[0].notes.push_back(n);
        // Brings the document's text in line with the direct edits above. Tests that edit the song
        // again and depend on its text repeat this call.
        app->reserialize();
    }
    // Waits for the render, installs it and plays one device block, so the position counts.
    void settle() {
        // The order matters: the update can only install a render that has finished, and the pull
        // only moves the position once the playback is installed. The 64 frames are about a
        // millisecond, which the tolerances on positions absorb.
        app->player.wait_for_render();
        app->update_playback();
        pull(64);
    }
    // The peak of the next `frames` frames the device plays.
    float pull(std::size_t frames) {
        // Two floats a frame, as the device plays interleaved stereo. The peak is over both
        // channels, and silence gives exactly 0.
        std::vector<float> block(frames * 2);
        device->pull(block);
        float peak = 0;
        for (float x : block) peak = std::max(peak, std::fabs(x));
        return peak;
    }
};

void write_wav(const fs::path& path, float seconds, std::uint32_t channels = 2) {
    // A constant level rather than a wave: the tests care about length and channel count only. At
    // 44100 Hz, 0.5 s of stereo makes 22050 frames, or 44100 floats.
    std::vector<float> samples(static_cast<std::size_t>(seconds * 44100) * channels, 0.25f);
    auto bytes = sulvane::wav_bytes(samples, static_cast<std::uint16_t>(channels), 44100);
    // A failed ASSERT returns from this helper only; the calling test goes on and finds no file.
    ASSERT_TRUE(bytes);
    put(path, *bytes);
}

// ---- Playback ------------------------------------------------------------------------------------

TEST(Playback, start_seek_pause_resume_and_restart_after_an_edit) {
    Rig rig;
    rig.song();
    auto& app = *rig.app;
    // Beat 8 at 120 bpm is 8 * 60 / 120 = 4 s, the position checked below.
    app.playhead = 8;
    app.toggle_play_pause();
    ASSERT_TRUE(app.playing) << app.playback_error.value_or("");
    rig.settle();
    EXPECT_NEAR(app.player.position().count(), 4.0, 0.01) << "beat 8 at 120 bpm";
    EXPECT_FALSE(app.playback_error);

    // Moves playback past the start, so resuming where it stopped can be told from starting again
    // at beat 8.
    rig.pull(4410);
    app.toggle_play_pause();
    EXPECT_TRUE(app.player.is_paused());
    double paused_at = app.player.position().count();
    app.toggle_play_pause();
    EXPECT_FALSE(app.player.is_paused());
    EXPECT_NEAR(app.player.position().count(), paused_at, 1e-6) << "resumed where it stopped";

    app.toggle_play_pause();
    // Changed while paused, so the render held by the player no longer matches the song and can't
    // simply be resumed.
    app.edit_song().tempo.bpm = 60;
    app.reserialize();
    // Read before the toggle, because the restart moves the playhead to this beat.
    float beat = app.current_beat();
    app.toggle_play_pause();
    EXPECT_FLOAT_EQ(app.playhead, beat) << "an edit while paused restarts from the paused beat";
    EXPECT_TRUE(app.playing);
    EXPECT_FALSE(app.player.is_paused());
}

TEST(Playback, refusals_and_a_render_error_after_the_start) {
    Rig rig;
    rig.song();
    auto& app = *rig.app;
    app.live.source_error = "bad";
    app.start_playback();
    EXPECT_EQ(app.playback_error, "fix parse errors first");
    EXPECT_FALSE(app.playing);
    // Cleared so that the later start in this test isn't refused for the same reason.
    app.live.source_error.reset();

    // A bare App without the Rig: its sound system is never set up, which is what the refusal
    // reports.
    App silent(App::Services{false, false});
    silent.start_playback();
    EXPECT_EQ(silent.playback_error, "audio system not available");

    // The render runs in the background: its error arrives with the next update.
    rig.song(4, "no such sound");
    app.start_playback();
    // The start itself succeeds, since the missing sound is only noticed by the render. `settle`
    // then runs the update that stores the error and clears `playing`.
    EXPECT_TRUE(app.playing);
    rig.settle();
    EXPECT_FALSE(app.playing);
    ASSERT_TRUE(app.playback_error);
    EXPECT_NE(app.playback_error->find("no such sound"), std::string::npos) << *app.playback_error;
}

TEST(Playback, commands_that_move_the_play_position_restart_or_stop) {
    Rig rig;
    // The first note is one beat long and its copy starts at beat 6, which gives the selection a
    // neighbour to step to and back from.
    rig.song(1);
    auto& app = *rig.app;
    sulvane::Note later = app.song().layers[0].notes[0];
    later.start = 6;
    app.edit_song().layers[0].notes.push_back(later);
    app.live.selected_notes = {{0, 0}};
    app.start_playback();
    rig.settle();
    ASSERT_TRUE(app.select_adjacent_note(true));
    EXPECT_TRUE(app.playing);
    rig.settle();
    // The second note's beat 6 at 120 bpm is 3 s.
    EXPECT_NEAR(app.player.position().count(), 3.0, 0.01) << "restarted at the note";

    // The same command acts differently by state: a running playback restarts at its position, a
    // paused one stops and leaves the playhead there for the next start.
    app.player.pause();
    app.apply_tuning_change(0, std::nullopt, false);
    EXPECT_FALSE(app.playing) << "a paused playback is stopped by a tuning change";
    EXPECT_NEAR(app.playhead, 6, 0.1);

    // Starts from the playhead the stop left near beat 6, hence 3 s again after the restart below.
    app.start_playback();
    rig.settle();
    app.apply_tuning_change(0, std::nullopt, false);
    EXPECT_TRUE(app.playing);
    rig.settle();
    EXPECT_NEAR(app.player.position().count(), 3.0, 0.05) << "restarted where it was";

    app.player.pause();
    // Steps back to the note at beat 0. Being paused, the playback stops rather than restarts, and
    // the playhead lands exactly on the note.
    ASSERT_TRUE(app.select_adjacent_note(false));
    EXPECT_FALSE(app.playing);
    EXPECT_EQ(app.playhead, 0);
}

TEST(Playback, a_document_from_a_url_reads_no_local_sample) {
    TempDir dir;
    write_wav(dir.path / "kick.wav", 0.5f);
    Rig rig;
    auto& app = *rig.app;
    // Marks the document as coming from the web. The file exists and its path is absolute, so only
    // this setting can keep it from being read.
    app.live.url_base = fs::path("http://example.invalid/songs");
    app.load_audio_for_waveform((dir.path / "kick.wav").string(), std::nullopt);
    EXPECT_TRUE(app.audio_cache.empty());
    sulvane::Sound sampler;
    sampler.samples = {{(dir.path / "kick.wav").string()}};
    app.edit_song().sounds["smp"] = sampler;
    app.edit_song().layers = {new_layer("l")};
    sulvane::Note n;
    n.sound = "smp";
    n.last_segment.length = 1;
    app.edit_song().layers[0].notes.push_back(n);
    app.reserialize();
    app.start_playback();
    ASSERT_TRUE(app.playing) << app.playback_error.value_or("");
    ASSERT_TRUE(app.player.playback());
    // The sampler stays in the program but without its samples, so the song still renders without
    // an error instead of being refused.
    EXPECT_TRUE(app.player.playback()->program->sounds.items.at(0).value.samples.empty());
    rig.settle();
    EXPECT_FALSE(app.playback_error);
}

TEST(Playback, the_region_moves_a_playhead_outside_it) {
    struct Case {
        std::pair<float, float> region;
        float playhead, after;
    };
    // The region's end is exclusive: with 2 to 6, a playhead at 4 stays, while 7 and also 6 itself
    // go to 2. A region whose end lies before its start is ignored, so 7 stays 7.
    for (const Case& c : std::vector<Case>{{{2, 6}, 4, 4}, {{2, 6}, 7, 2}, {{2, 6}, 6, 2}, {{6, 2}, 7, 7}}) {
        Rig rig;
        rig.song();
        rig.app->region = c.region;
        rig.app->playhead = c.playhead;
        rig.app->start_playback();
        EXPECT_EQ(rig.app->playhead, c.after);
    }
}

TEST(Playback, a_motif_preview_plays_the_motif_alone) {
    Rig rig;
    rig.song();
    auto& app = *rig.app;
    sulvane::Note n;
    n.last_segment.length = 1;
    app.edit_song().motifs["m"] = {n};
    app.edit_song().sounds.clear(); // the preview makes a sound of its own
    app.live.open_motif = "m";
    // Kept to compare after the start: the preview builds its own one-layer song and must leave
    // the document as it was.
    std::string text = app.song().text();
    // Would be 4 s into the song. The preview ignores it and starts from 0, as the last check
    // shows.
    app.playhead = 8;
    app.start_playback();
    ASSERT_TRUE(app.playing) << app.playback_error.value_or("");
    ASSERT_TRUE(app.player.playback());
    const auto& layers = app.player.playback()->program->layers.items;
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0].name, "audition");
    EXPECT_EQ(layers[0].value.motif_instances.at(0).sound, "default");
    EXPECT_EQ(app.song().text(), text) << "the live song is not changed";
    rig.settle();
    EXPECT_LT(app.player.position().count(), 0.01) << "the preview is not sought";
}

TEST(Playback, stingers_wait_for_the_next_bar) {
    Rig rig;
    rig.song();
    auto& app = *rig.app;
    sulvane::Note n;
    n.sound = "s1";
    n.last_segment.length = 0.5f;
    app.edit_song().motifs["hit"] = {n};
    struct Case {
        std::uint32_t beats_per_bar;
        float playhead, due;
    };
    // With 4 beats a bar, 5.5 waits for 8. Started at 8, playback has already moved slightly past
    // that bar line when the stinger is triggered, so it waits for 12. Zero beats a bar falls back
    // to the next whole beat, 5.5 to 6, and with 3 a bar beat 1 waits for 3.
    for (const Case& c : std::vector<Case>{{4, 5.5f, 8}, {4, 8, 12}, {0, 5.5f, 6}, {3, 1, 3}}) {
        app.edit_song().signature.beats_per_bar = c.beats_per_bar;
        app.reserialize();
        app.playhead = c.playhead;
        app.start_playback();
        // The due beat is counted from the play position, so the playback must be installed before
        // the trigger.
        rig.settle();
        app.trigger_stinger("hit");
        ASSERT_EQ(app.stinger_queue.size(), 1u);
        EXPECT_EQ(app.stinger_queue[0].second, c.due);
        EXPECT_EQ(app.status, fmt::format("Stinger 'hit' at beat {}", c.due));
        app.tick_stingers();
        EXPECT_EQ(app.stinger_queue.size(), 1u) << "not due yet";
        app.stop_playback();
        // Filled by hand after the stop, so that the tick alone is what empties it when nothing
        // plays.
        app.stinger_queue = {{"hit", c.due}};
        app.tick_stingers();
        EXPECT_TRUE(app.stinger_queue.empty()) << "stopping drops pending stingers";
    }
    // Triggered while nothing plays, a stinger sounds at once.
    app.trigger_stinger("hit");
    EXPECT_TRUE(app.stinger_queue.empty());
    EXPECT_TRUE(app.stinger_sink);
    EXPECT_GT(rig.pull(4410), 0.01f);
}

// ---- Audition -----------------------------------------------------------------------------------

TEST(Audition, a_synth_sound_plays_once_scaled_by_the_volume) {
    Rig rig;
    rig.song();
    auto& app = *rig.app;
    app.volume = 1;
    app.audition("s1", "", 0);
    // The reference peak at full volume. The second audition must reach a quarter of it, within 2
    // percent of the full peak.
    float loud = rig.pull(4410);
    EXPECT_GT(loud, 0.1f);
    rig.pull(44100); // past its 0.7 s and release
    app.volume = 0.25f;
    app.audition("s1", "", 0);
    EXPECT_NEAR(rig.pull(4410), loud * 0.25f, loud * 0.02f);
    rig.pull(44100);
    app.audition("missing", "", 0);
    // An unknown sound is ignored without a crash or leftover audio. Exact silence also shows that
    // the earlier audition was fully drained.
    EXPECT_EQ(rig.pull(4410), 0);

    // A sung sound sings 0.7 s, taking the next scat syllable when it is given none.
    auto sung = default_sound();
    sung.voice = "female";
    app.edit_song().sounds["voice"] = sung;
    app.volume = 1;
    // A blank lyric counts as none, so this call takes a syllable and moves `syllable_counter` to
    // 1.
    app.audition("voice", " ", 0);
    EXPECT_GT(rig.pull(22050), 0.01f);
    // The first pull covered 0 to 0.5 s and this one covers 0.5 to 0.7 s, the end of the note.
    EXPECT_GT(rig.pull(8820), 0.0f) << "still singing at 0.6 s";
    rig.pull(22050);
    EXPECT_EQ(rig.pull(4410), 0) << "done after its 0.7 s";
    app.audition("voice", "lo", 0);
    // Still 1: a syllable given by the caller leaves the counter alone. The piano key below gives
    // none and moves it to 2.
    EXPECT_EQ(app.syllable_counter, 1u);
    app.live.selected_sound = "voice";
    app.piano_play(3);
    EXPECT_EQ(app.syllable_counter, 2u);
}

// ---- Timing and the audio cache -----------------------------------------------------------------

TEST(AudioCache, lengths_failures_and_files_that_are_not_regular) {
    TempDir dir;
    Rig rig;
    auto& app = *rig.app;
    // Saving gives the document a folder, against which relative names such as "short.wav" are
    // resolved.
    ASSERT_TRUE(app.handle_save_as(dir.path / "song.track"));
    write_wav(dir.path / "short.wav", 0.1f);
    write_wav(dir.path / "two.wav", 2, 1);
    app.load_audio_for_waveform("short.wav", dir.path);
    app.load_audio_for_waveform("two.wav", dir.path);
    EXPECT_FLOAT_EQ(app.audio_beats("short.wav"), 0.25f) << "0.2 beats at 120 bpm, at least 0.25";
    // A file that isn't in the cache counts as one beat, so a length is available before anything
    // is decoded.
    EXPECT_FLOAT_EQ(app.audio_beats("uncached.wav"), 1.0f);
    // The song has no layers yet: both the whole song and a layer index out of range end at beat
    // 0.
    EXPECT_EQ(app.end_beat(std::nullopt), 0);
    EXPECT_EQ(app.end_beat(5), 0);

    auto& s = app.edit_song();
    // At 60 bpm a beat is a second, so the lengths below read as seconds.
    s.tempo.bpm = 60;
    sulvane::Sound sampler;
    // Each zone is a file with its lowest and highest pitch. Pitches from 24 to 30, below 0 and
    // above 40 are left uncovered for the checks that follow.
    sampler.samples = {{"two.wav", 0, 24}, {"short.wav", 30, 40}};
    s.sounds["smp"] = sampler;
    // Pitch 12 falls in the first zone and plays an octave up, twice as fast: 2 s / 2^(12/12) = 1
    // beat.
    EXPECT_FLOAT_EQ(*app.sample_note_beats("smp", 12), 1.0f);
    EXPECT_FLOAT_EQ(*app.sample_note_beats("smp", -5), 2.0f * std::exp2(5.0f / 12)) << "no zone: the first";
    // Outside both zones, so the first file is used; 2 s / 2^(200/12) is next to nothing and is
    // raised to the floor of 0.05.
    EXPECT_FLOAT_EQ(*app.sample_note_beats("smp", 200), 0.05f);
    EXPECT_FALSE(app.sample_note_beats("s1", 0));

    // A missing file is remembered as failed until it appears; a FIFO is never waited on.
    app.load_audio_for_waveform("late.wav", dir.path);
    ASSERT_EQ(app.audio_cache.count(dir.path / "late.wav"), 1u);
    EXPECT_FALSE(app.audio_cache.at(dir.path / "late.wav").audio);
    write_wav(dir.path / "late.wav", 0.5f);
    app.load_audio_for_waveform("late.wav", dir.path);
    EXPECT_FLOAT_EQ(app.audio_beats("late.wav"), 0.5f);
    // Opening a FIFO to read blocks until something writes to it, so a loader that didn't check
    // the file type would hang here.
    ASSERT_EQ(::mkfifo((dir.path / "pipe.wav").c_str(), 0600), 0);
    app.load_audio_for_waveform("pipe.wav", dir.path);
    EXPECT_FALSE(app.audio_cache.at(dir.path / "pipe.wav").audio);

    // The same relative name in another document's folder is another file.
    fs::create_directory(dir.path / "other");
    write_wav(dir.path / "other" / "short.wav", 1);
    app.load_audio_for_waveform("short.wav", dir.path / "other");
    // Still the song folder's 0.1 s file, raised to the minimum of 0.25. Had the other folder's
    // file taken its place, this would be 1 beat.
    EXPECT_FLOAT_EQ(app.audio_beats("short.wav"), 0.25f);
}

// ---- MIDI, samples and drops --------------------------------------------------------------------

smf::Bytes one_note_midi() {
    smf::Track t;
    // Key 69 goes on at tick 0 and off 96 ticks later. With 96 ticks a quarter note, that is one
    // beat.
    t.event(0, {0x90, 69, 100}).event(96, {0x80, 69, 0});
    return smf::file(0, 96, {t.bytes});
}

TEST(Import, a_midi_file_opens_in_a_new_modified_tab) {
    TempDir dir;
    auto bytes = one_note_midi();
    put(dir.path / "tune.mid", std::string(bytes.begin(), bytes.end()));
    put(dir.path / "bad.mid", "not midi");
    Rig rig;
    auto& app = *rig.app;
    // Gives the first tab an edit to lose; the import must add a second tab and leave it alone.
    app.edit_song().tempo.bpm = 90;
    app.reserialize();
    io::import_midi_path(app, dir.path / "tune.mid");
    EXPECT_EQ(app.status, "Importing tune.mid…");
    // Waits for the background import to end, where `poll_midi_import` returns at once if it isn't
    // ready.
    io::finish_midi_import(app);
    EXPECT_EQ(app.documents.size(), 2u);
    EXPECT_TRUE(app.live.is_modified());
    // No path: the tab came from a MIDI file, so it has no track file to save over yet.
    EXPECT_FALSE(app.live.path());
    ASSERT_EQ(app.song().layers.size(), 1u);
    EXPECT_EQ(app.song().layers[0].notes.size(), 1u);
    EXPECT_EQ(app.status, "Imported tune.mid");
    EXPECT_FALSE(app.song().sounds.empty()) << "the built-in instruments it imports are read";

    // The file can be read, so the failure only comes out when the import is finished. A missing
    // file, below, is reported by the call that starts it.
    io::import_midi_path(app, dir.path / "bad.mid");
    io::finish_midi_import(app);
    EXPECT_EQ(app.status->rfind("MIDI import failed: ", 0), 0u) << *app.status;
    io::import_midi_path(app, dir.path / "none.mid");
    EXPECT_EQ(app.status->rfind("MIDI read failed: ", 0), 0u) << *app.status;
    EXPECT_EQ(app.documents.size(), 2u);
}

TEST(Import, a_long_midi_file_is_built_while_frames_go_on) {
    // 40 tracks of 1,500 notes: a few hundred milliseconds of work.
    std::vector<smf::Bytes> tracks;
    for (int t = 0; t < 40; ++t) {
        smf::Track track;
        for (int i = 0; i < 1500; ++i) {
            // Keys run from 60 to 72, and as 7 isn't a multiple of 13, two notes in a row never
            // share a key.
            auto key = static_cast<std::uint8_t>(60 + (i * 7 + t) % 13);
            track.event(0, {0x90, key, 100}).event(48, {0x80, key, 0});
        }
        tracks.push_back(track.bytes);
    }
    auto bytes = smf::file(1, 96, tracks);
    TempDir dir;
    put(dir.path / "long.mid", std::string(bytes.begin(), bytes.end()));
    Rig rig;
    auto& app = *rig.app;
    io::import_midi_path(app, dir.path / "long.mid");
    io::poll_midi_import(app); // a frame right after: nothing is ready yet, and it does not wait
    EXPECT_EQ(app.status, "Importing long.mid…");
    EXPECT_TRUE(app.song().layers.empty());
    // Stands in for the frame loop: `midi_import` is held until a poll installs the result or
    // reports a failure.
    while (app.midi_import)
        io::poll_midi_import(app);
    EXPECT_EQ(app.song().layers.size(), 40u);
    EXPECT_EQ(app.status, "Imported long.mid");
}

TEST(Import, sample_sounds_and_dropped_files) {
    TempDir dir;
    Rig rig;
    auto& app = *rig.app;
    ASSERT_TRUE(app.handle_save_as(dir.path / "song.track"));
    write_wav(dir.path / "kick.wav", 0.5f);
    fs::create_directory(dir.path / "far");
    write_wav(dir.path / "far" / "B.WAV", 0.5f);
    // The repeated file must give two sounds with numbered names, and the upper-case extension
    // must still be taken as a sample.
    std::vector<fs::path> drops = {dir.path / "kick.wav", dir.path / "kick.wav", dir.path / "far" / "B.WAV"};
    io::handle_dropped_files(app, drops);
    ASSERT_TRUE(app.song().sounds.contains("kick 1"));
    ASSERT_TRUE(app.song().sounds.contains("kick 2"));
    ASSERT_TRUE(app.song().sounds.contains("B 1"));
    const auto& zones = app.song().sounds.at("kick 1").samples;
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(zones[0].file, "kick.wav");
    // A dropped sample has no lower pitch limit, so low notes find a zone too.
    EXPECT_EQ(zones[0].low, -std::numeric_limits<float>::infinity());
    // Stored relative to the saved document's folder, subfolder included.
    EXPECT_EQ(app.song().sounds.at("B 1").samples.at(0).file, "far/B.WAV");
    EXPECT_EQ(app.status, "Added sample sound from far/B.WAV — Ctrl+click in the sheet to place it");
    EXPECT_EQ(app.live.selected_sound, "B 1");
    EXPECT_TRUE(app.song().own_sounds.contains("B 1"));
    EXPECT_FLOAT_EQ(app.audio_beats("kick.wav"), 1.0f) << "decoded once for the waveform";
    EXPECT_NE(app.song().text().find("@sample \"kick.wav\""), std::string::npos);

    // A quote in the path would read back as another path: no sound, the document unchanged.
    std::string text = app.song().text();
    fs::path quoted = dir.path / "a\"b.wav";
    write_wav(quoted, 0.1f);
    std::vector<fs::path> more = {quoted};
    io::handle_dropped_files(app, more);
    EXPECT_EQ(app.status, "Could not create a sample sound for a\"b.wav");
    EXPECT_EQ(app.song().text(), text);
    // A line break would split the line of text that holds the path, so it gives no zones, as the
    // quote does.
    EXPECT_TRUE(io::parse_sample_zones("line\nbreak.wav").empty());

    struct Case {
        fs::path path;
        std::string status;
    };
    put(dir.path / "song.TRACK", "");
    // Neither notes.txt nor other.track exists, so the answers come from the name and the
    // document's state. "song.TRACK" isn't taken as a track because of its case, and "other.track"
    // is held back by the unsaved sounds added above.
    for (const Case& c : std::vector<Case>{
             {dir.path / "song.TRACK", "Unsupported drop: song.TRACK"},
             {dir.path / "notes.txt", "Unsupported drop: notes.txt"},
             {dir.path / "other.track", "Save or discard current changes before dropping a track file"},
         }) {
        std::vector<fs::path> one = {c.path};
        io::handle_dropped_files(app, one);
        EXPECT_EQ(app.status, c.status);
    }
}

// ---- Exports ------------------------------------------------------------------------------------

TEST(Export, audio_stems_packs_and_subtitles) {
    TempDir dir;
    Rig rig;
    rig.song(2);
    auto& app = *rig.app;
    app.edit_song().layers.push_back(app.song().layers[0]);
    app.edit_song().layers[1].name = "second";
    app.reserialize();

    io::export_audio_to(app, dir.path / "mix");
    // A name without an extension gets ".wav", while "mix.flac" below keeps its name.
    EXPECT_EQ(app.status, "Exported mix.wav");
    EXPECT_EQ(get(dir.path / "mix.wav").substr(0, 4), "RIFF");
    io::export_audio_to(app, dir.path / "mix.flac");
    EXPECT_EQ(get(dir.path / "mix.flac").substr(0, 4), "RIFF") << "any extension but mp3 writes WAV data";

    fs::create_directory(dir.path / "stems");
    io::export_stems_to(app, dir.path / "stems");
    EXPECT_EQ(app.status, "Exported 2 stems to stems");
    // Stem numbers count from 1, so layer 0 is stem 1.
    EXPECT_TRUE(fs::exists(dir.path / "stems" / sulvane::stem_file_name(1, "l")));

    // A pack reads back with the library it copied, imported entries written in full.
    app.edit_song().sounds["lib"] = default_sound();
    // Marks the sound as imported from another file. The pack must spell it out anyway, though the
    // layer's note doesn't use it.
    app.edit_song().sound_origins["lib"] = "lib.track";
    std::string pack = app.pack_track(0);
    EXPECT_EQ(pack.find("@import"), std::string::npos);
    auto read = format::parse(pack);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->sounds.contains("lib"));
    EXPECT_TRUE(read->sounds.contains("s1"));

    // Through the dialog: a stub zenity answers with the path in ANSWER and records its arguments.
    fs::create_directory(dir.path / "bin");
    // With an empty ANSWER the script prints nothing and ends with a failure status, which is how
    // a cancelled dialog looks to the caller.
    put(dir.path / "bin" / "zenity", "#!/bin/sh\necho \"$@\" > \"$ARGS\"\n[ -n \"$ANSWER\" ] && echo \"$ANSWER\"\n");
    fs::permissions(dir.path / "bin" / "zenity", fs::perms::owner_all);
    const char* system_path = std::getenv("PATH");
    // The stub's folder goes first so that it is found before any installed zenity; the old path
    // stays for other programs.
    ScopedEnv path("PATH", (dir.path / "bin").string() + ":" + (system_path ? system_path : "/usr/bin:/bin"));
    ScopedEnv args("ARGS", (dir.path / "args").string());
    {
        ScopedEnv answer("ANSWER", (dir.path / "sounds").string());
        io::export_pack(app, "sounds.track", pack);
        // The dialog answered "sounds" without an extension, and the export added ".track".
        EXPECT_EQ(app.status, "Exported sounds.track");
        EXPECT_EQ(get(dir.path / "sounds.track"), pack);
        EXPECT_NE(get(dir.path / "args").find("sounds.track"), std::string::npos);
    }
    io::export_subtitles(app, false);
    // Reported before any file is written, as the song has no cues yet.
    EXPECT_EQ(app.status, "No subtitles to export");
    app.set_subtitles({{0, "Hello"}});
    {
        ScopedEnv answer("ANSWER", (dir.path / "cues").string());
        io::export_subtitles(app, true);
        EXPECT_EQ(app.status, "Exported cues");
        // `true` picks WebVTT, and the chosen name is kept as it stands, without an added
        // extension.
        EXPECT_EQ(get(dir.path / "cues"), "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\nHello\n\n");
        EXPECT_NE(get(dir.path / "args").find("subtitles.vtt"), std::string::npos) << get(dir.path / "args");
    }
    {
        ScopedEnv answer("ANSWER", "");
        // A marker value: any message set by the export would overwrite it.
        app.status = "kept";
        io::export_subtitles(app, false);
        EXPECT_EQ(app.status, "kept") << "a cancelled dialog changes nothing";
    }
}

} // namespace
