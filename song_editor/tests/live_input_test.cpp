// Live input on a fake clock and a fake microphone: the piano's keys, recorded notes growing and
// closing, the hum stream's conversions and readings, the hum step over scripted readings, and
// microphone takes written beside the document.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "audio/track/export.h"
#include "documents/tests/fixture.h"
#include "song_editor/io.h"
#include "song_editor/live_input.h"
#include "song_editor/recording.h"

namespace {

using namespace melvarn;
using namespace std::chrono_literals;
using gui::Key;
using pellock::testing::put;
using pellock::testing::ScopedEnv;
using pellock::testing::TempDir;
namespace fs = std::filesystem;

// Stands in for the microphone. default_config answers with the scripted result, start keeps the
// two callbacks, and the test then plays the device's part by calling them itself. Nothing arrives
// on its own, so a test decides exactly which samples come and when.
struct FakeInput final : audio_io::InputLayer {
    std::expected<audio_io::InputConfig, audio_io::InputError> config;
    audio_io::InputData data;
    audio_io::InputFailure failure;
    explicit FakeInput(std::expected<audio_io::InputConfig, audio_io::InputError> c) : config(std::move(c)) {}
    std::expected<audio_io::InputConfig, audio_io::InputError> default_config() override { return config; }
    // The callbacks outlive the returned stream, which has no tie back to this object. A second
    // start replaces those of the first, so feed and failure reach whoever started last.
    std::expected<std::unique_ptr<audio_io::InputStream>, audio_io::InputError>
    start(const audio_io::InputConfig&, audio_io::InputData d, audio_io::InputFailure f) override {
        data = std::move(d);
        failure = std::move(f);
        return std::make_unique<audio_io::InputStream>();
    }
    // The bytes are tagged F32 whatever the config says, so feeding only makes sense with an F32
    // config such as mono().
    void feed(const std::vector<float>& samples) { data(std::as_bytes(std::span(samples)), audio_io::SampleType::F32); }
};

// The default rate is the one sine() divides by. Another rate would shift the pitch of its tones.
audio_io::InputConfig mono(std::uint32_t rate = 44100) { return {1, rate, audio_io::SampleType::F32, "f32"}; }

// Samples `from` … `from + n` of a tone, so blocks fed one after another join without a step.
std::vector<float> sine(double semitones, std::size_t n, std::size_t from = 0) {
    // Semitones count from 440 Hz: 0 is 440 Hz, 12 is 880 Hz and -5 is about 329.6 Hz.
    double f = 440 * std::exp2(semitones / 12);
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * f * static_cast<double>(from + i) / 44100));
    return x;
}

// An app without audio output or socket, on a clock the test moves.
struct PianoRig {
    std::unique_ptr<App> app = std::make_unique<App>(App::Services{false, false});
    App::Instant t{};
    PianoRig() {
        // The clock holds `this`, so a rig must stay at the address where it was built.
        app->clock = [this] { return t; };
        app->edit_song().layers = {new_layer("l")};
        app->reserialize();
    }
    // Presses and releases given in one call are handled as one frame's events.
    void keys(std::vector<gui::KeyEvent> events, bool text_focus = false) { app->piano_from_keys(events, text_focus); }
    const std::vector<sulvane::Note>& notes() const { return app->song().layers[0].notes; }
};

// The logical and the physical key are the same here. Tests that need them to differ build the
// event by hand, logical key first.
gui::KeyEvent press(Key k, gui::Modifiers mods = {}, bool repeat = false) {
    return gui::KeyEvent{k, k, 0, 0, true, repeat, mods};
}
gui::KeyEvent release(Key k) { return gui::KeyEvent{k, k, 0, 0, false, false, {}}; }

// ---- Keyboard piano ------------------------------------------------------------------------------

TEST(Piano, keys_by_position_with_the_octave) {
    // The expected pitch is the key's own offset plus twelve for each octave. K has offset 12, so
    // octave -1 brings it to 0. Minus has offset 19, so octave 1 brings it to 31.
    struct Case {
        Key key;
        int octave;
        float pitch;
    };
    for (auto c : {Case{Key::F, 0, 0}, Case{Key::K, 0, 12}, Case{Key::K, -1, 0}, Case{Key::Num1, 0, -11},
                   Case{Key::Minus, 1, 31}, Case{Key::Quote, 0, 21}, Case{Key::Z, 0, -8}, Case{Key::Slash, 0, 19},
                   Case{Key::OpenBracket, 0, 20}}) {
        PianoRig rig;
        rig.app->octave = c.octave;
        rig.app->recording = true;
        rig.keys({press(c.key)});
        ASSERT_EQ(rig.notes().size(), 1u) << static_cast<int>(c.key);
        EXPECT_EQ(rig.notes()[0].pitch, c.pitch) << static_cast<int>(c.key);
        EXPECT_EQ(rig.app->piano_voices.size(), 1u) << "held without an audio output too";
    }
    // Keys outside the piano have no offset at all, which keeps them apart from F, whose offset is
    // 0.
    EXPECT_FALSE(live_input::piano_offset(Key::Space));
    EXPECT_FALSE(live_input::piano_offset(Key::CloseBracket));
    // An AZERTY keyboard's A key sits where a US Q does: the position decides.
    gui::KeyEvent azerty{Key::A, Key::Q, 0, 0, true, false, {}};
    EXPECT_EQ(live_input::piano_key(azerty), Key::Q);
    // Without a known position the logical key is all that is left to go by.
    azerty.physical = Key::Unknown;
    EXPECT_EQ(live_input::piano_key(azerty), Key::A);
}

// Releases have to pass every filter that stops presses. A key pressed on the piano and let go
// inside a text field would otherwise sound on and keep its recorded note open.
TEST(Piano, modified_repeated_and_typed_presses_play_nothing_but_releases_always_count) {
    PianoRig rig;
    rig.app->recording = true;
    rig.keys({press(Key::F, {.shift = true}), press(Key::F, {.ctrl = true}), press(Key::F, {}, true)});
    rig.keys({press(Key::G)}, true);
    EXPECT_TRUE(rig.app->piano_voices.empty());
    EXPECT_TRUE(rig.notes().empty());

    rig.keys({press(Key::F)});
    ASSERT_EQ(rig.app->piano_voices.size(), 1u);
    // A copy, because the map entry is gone after the release. The flag behind it is shared, so
    // the copy shows that the voice was told to end and not merely forgotten.
    auto handle = rig.app->piano_voices.begin()->second;
    rig.keys({release(Key::F)}, true);
    EXPECT_TRUE(rig.app->piano_voices.empty());
    EXPECT_TRUE(handle.released->load());
    EXPECT_TRUE(rig.app->recording_keys.empty());
}

// ---- Recording -----------------------------------------------------------------------------------

TEST(Recording, a_held_key_grows_with_the_clock_and_snaps_when_released) {
    PianoRig rig;
    auto& app = *rig.app;
    app.recording = true;
    // With nothing playing, the playhead gives the first note its start, and the press sets the
    // record clock going from there.
    app.playhead = 4;
    rig.keys({press(Key::F)});
    ASSERT_EQ(rig.notes().size(), 1u);
    EXPECT_EQ(rig.notes()[0].start, 4);
    ASSERT_TRUE(app.record_clock);

    rig.t += 500ms; // one beat at 120 bpm
    app.tick_recording();
    EXPECT_FLOAT_EQ(rig.notes()[0].duration(), 1.0f);
    EXPECT_FLOAT_EQ(app.playhead, 5.0f) << "the playhead travels with the recording";

    rig.t += 600ms;
    // Held for 1100 ms in all, which is 2.2 beats. Divided by 0.25 that is 8.8 steps, rounded to
    // 9, so 2.25 beats. The playhead ends at the snapped end, 4 + 2.25 = 6.25, and the clock stops
    // because no key is held any more.
    rig.keys({release(Key::F)});
    EXPECT_FLOAT_EQ(rig.notes()[0].duration(), 2.25f) << "2.2 beats on the quarter grid";
    EXPECT_FLOAT_EQ(app.playhead, 6.25f);
    EXPECT_FALSE(app.record_clock);
}

TEST(Recording, a_tap_gets_the_minimum_length) {
    struct Case {
        float snap, attack, decay, release, expected;
    };
    // The minimum is the larger of one grid step and the envelope's length in beats. Without a
    // grid the step counts as 0.25. In the fourth case 0.2 + 0.1 + 0.3 = 0.6 s makes 1.2 beats at
    // 120 bpm. An envelope time that is not a number must not spread into the result, so the last
    // case falls back to the step.
    for (auto c : {Case{0.25f, 0, 0, 0, 0.25f}, Case{0, 0, 0, 0, 0.25f}, Case{0.5f, 0, 0, 0, 0.5f},
                   Case{0.25f, 0.2f, 0.1f, 0.3f, 1.2f}, Case{0.25f, NAN, 0, 0, 0.25f}}) {
        PianoRig rig;
        auto& app = *rig.app;
        auto s = default_sound();
        s.attack.duration = c.attack, s.decay.duration = c.decay, s.release.duration = c.release;
        app.edit_song().sounds["tap"] = s;
        // The minimum is taken from the envelope of the selected sound, so the sound has to be
        // selected before asking for it.
        app.live.selected_sound = "tap";
        app.snap = c.snap;
        EXPECT_FLOAT_EQ(app.recording_minimum_duration(), c.expected);
        app.recording = true;
        rig.keys({press(Key::J)});
        // 10 ms is 0.02 beats, shorter than each minimum above, so the minimum alone decides the
        // length.
        rig.t += 10ms;
        rig.keys({release(Key::J)});
        ASSERT_EQ(rig.notes().size(), 1u);
        // Snapping may lengthen a note but never take it below the minimum: 1.2 beats is 4.8 steps
        // of 0.25, rounded to 5, so the note gets 1.25.
        float expected = c.snap > 0 ? std::max(std::round(c.expected / c.snap) * c.snap, c.expected) : c.expected;
        EXPECT_FLOAT_EQ(rig.notes()[0].duration(), expected);
    }
}

TEST(Recording, switching_off_closes_every_held_note_and_an_overlapping_press_only_sounds) {
    PianoRig rig;
    auto& app = *rig.app;
    app.toggle_recording();
    ASSERT_TRUE(app.recording);
    rig.keys({press(Key::F)});
    rig.t += 1s;
    rig.keys({press(Key::V)}); // two beats later, pitch 1
    rig.t += 550ms;
    app.tick_recording(); // V's note reaches beat 3.1
    // Num5 is pitch 1 too, and its start rounds down to beat 3: it would overlap V's note, so
    // it only sounds.
    rig.keys({press(Key::Num5)});
    EXPECT_EQ(rig.notes().size(), 2u);
    // Voices are counted by held key and notes by what was written, so the third key adds a voice
    // without a note.
    EXPECT_EQ(app.piano_voices.size(), 3u);
    rig.t += 250ms;
    // Now at beat 3.6. F's note has run from beat 0, 14.4 steps rounded to 14, so 3.5 beats. V's
    // has run from beat 2, 1.6 beats or 6.4 steps rounded to 6, so 1.5. Both end at 3.5, and the
    // playhead goes there rather than to 3.6.
    app.toggle_recording();
    EXPECT_TRUE(app.recording_keys.empty());
    EXPECT_FLOAT_EQ(rig.notes()[0].duration(), 3.5f) << "3.6 beats on the grid";
    EXPECT_FLOAT_EQ(rig.notes()[1].duration(), 1.5f);
    EXPECT_FLOAT_EQ(app.playhead, 3.5f);
    EXPECT_EQ(app.piano_voices.size(), 3u) << "held keys keep sounding until they come up";
}

TEST(Recording, while_a_song_plays_notes_follow_the_song_and_the_playhead_stays) {
    PianoRig rig;
    auto& app = *rig.app;
    app.playing = true; // nothing sounds: the player's position stays 0
    // Deliberately far from the player's position, so the note's start shows which of the two was
    // used.
    app.playhead = 9;
    app.recording = true;
    rig.keys({press(Key::F)});
    // The song is the time source here. A record clock running beside it would be a second one and
    // would drag the playhead along.
    EXPECT_FALSE(app.record_clock);
    ASSERT_EQ(rig.notes().size(), 1u);
    EXPECT_EQ(rig.notes()[0].start, 0);
    rig.keys({release(Key::F)});
    EXPECT_EQ(app.playhead, 9);
}

TEST(Recording, while_paused_a_note_starts_where_pressed_and_lasts_as_long_as_held) {
    // The driver is chosen when the app opens its output, so the variable must be set before App
    // is built. This test needs a real player, because only that can be paused.
    ScopedEnv audio{"SDL_AUDIODRIVER", "dummy"};
    App app(App::Services{true, false});
    if (!app.sound_system) GTEST_SKIP() << "no audio output, not even the dummy one";
    App::Instant t{};
    app.clock = [&] { return t; };
    app.edit_song().layers = {new_layer("l")};
    app.edit_song().layers[0].notes = {sulvane::Note{}};
    app.edit_song().layers[0].notes[0].start = 20; // something to play, out of the way
    app.reserialize();
    // The first call starts the song and the second pauses it. That leaves `playing` true with the
    // player halted, a state in which the song's position no longer moves and cannot time a held
    // key.
    app.toggle_play_pause();
    app.toggle_play_pause();
    ASSERT_TRUE(app.playing);
    ASSERT_TRUE(app.player.is_paused());
    app.recording = true;
    auto notes = [&] {
        std::vector<std::pair<float, float>> out;
        // Leaves out the filler note at beat 20, so only recorded notes are compared.
        for (const auto& n : app.song().layers[0].notes)
            if (n.start < 20) out.emplace_back(n.start, n.duration());
        return out;
    };
    // Read rather than taken as 0, since the player may have moved on between the two calls. The
    // first note is expected at this beat rounded to the nearest quarter.
    const float paused_at = app.current_beat();
    // Two keys held 0.75 s each (1.5 beats at 120 bpm), a quarter second apart.
    app.piano_from_keys(std::vector{press(Key::F)}, false);
    t += 750ms;
    app.tick_recording();
    app.piano_from_keys(std::vector{release(Key::F)}, false);
    t += 250ms;
    app.piano_from_keys(std::vector{press(Key::G)}, false);
    t += 750ms;
    app.piano_from_keys(std::vector{release(Key::G)}, false);
    const auto recorded = notes();
    ASSERT_EQ(recorded.size(), 2u) << "the second note is not stacked on the first";
    EXPECT_FLOAT_EQ(recorded[0].first, std::round(paused_at * 4) / 4);
    EXPECT_FLOAT_EQ(recorded[0].second, 1.5f);
    // The bound lies just under the first note's 1.5 beats, so the second has to begin about where
    // the first ended or later. Had both taken the paused position as their start, they would
    // coincide.
    EXPECT_GT(recorded[1].first, recorded[0].first + 1.4f);
    EXPECT_FLOAT_EQ(recorded[1].second, 1.5f);
}

// ---- Hum stream ----------------------------------------------------------------------------------

TEST(HumStream, push_frames_converts_and_bounds_the_window) {
    // A window is a twentieth of a second: 44100 / 20 = 2205 and 8000 / 20 = 400. At 4000 Hz that
    // would be 200 samples, so the lower limit of 256 applies.
    EXPECT_EQ(hum::window_for(44100), 2205u);
    EXPECT_EQ(hum::window_for(8000), 400u);
    EXPECT_EQ(hum::window_for(4000), 256u);
    hum::HumQueue q;
    hum::push_frames(q, std::vector<float>{0.5f, 0.3f, 1.0f}, 2, 8);
    ASSERT_EQ(q.samples.size(), 2u);
    EXPECT_FLOAT_EQ(q.samples[0], 0.4f);
    EXPECT_FLOAT_EQ(q.samples[1], 0.5f) << "a short last group counts over the channel count";
    q.samples.clear();
    // Unsigned samples are centred, so 0 becomes -1 and 65535 becomes 1. Signed ones keep 0 as
    // silence, and 32767 becomes 1.
    hum::push_frames(q, std::vector<std::uint16_t>{0, 65535}, 1, 8);
    hum::push_frames(q, std::vector<std::int16_t>{32767, 0}, 1, 8);
    EXPECT_EQ(std::vector<float>(q.samples.begin(), q.samples.end()), (std::vector<float>{-1, 1, 1, 0}));
    // A channel count of 0 is treated as one channel. Twenty samples join the four already queued
    // and the bound of 8 drops the oldest: had the newest been dropped, the front would still be
    // -1.
    hum::push_frames(q, std::vector<float>(20, 0.25f), 0, 8);
    EXPECT_EQ(q.samples.size(), 8u);
    EXPECT_EQ(q.samples.front(), 0.25f);
}

TEST(HumStream, start_errors_name_the_cause) {
    struct Case {
        std::expected<audio_io::InputConfig, audio_io::InputError> config;
        const char* message;
    };
    // The second case has a working device, so its refusal comes from checking the sample type
    // before the stream is used. The detail text is shown for a stream error but left out when
    // there is no device.
    std::vector<Case> cases = {
        {std::unexpected(audio_io::InputError{audio_io::InputError::Kind::NoDevice, "x"}), "no input device available"},
        {audio_io::InputConfig{2, 48000, audio_io::SampleType::Other, "i32"}, "unsupported input sample format 'i32'"},
        {std::unexpected(audio_io::InputError{audio_io::InputError::Kind::Stream, "busy"}), "input stream error: busy"},
    };
    for (auto& c : cases) {
        PianoRig rig;
        rig.app->input_layer = std::make_shared<FakeInput>(c.config);
        rig.app->toggle_hum();
        EXPECT_FALSE(rig.app->hum);
        EXPECT_EQ(rig.app->status, std::string("Microphone failed: ") + c.message);
    }
}

TEST(HumStream, detect_reads_a_full_window_through_the_gate_and_the_median) {
    FakeInput in(mono());
    auto h = hum::HumStream::start_with(in);
    ASSERT_TRUE(h);
    settings::Settings s;
    // Readings pass through a median of the last three.
    s.hum_smoothing = 3;
    in.feed(sine(0.2, 1000));
    EXPECT_FALSE(h->detect(s)) << "less than a window";
    std::vector<double> seen;
    // The middle tone stands for a stray reading. The median of the three is 0.4, while their mean
    // would be 1.9. The second result is not checked, as only two readings exist by then.
    for (double p : {0.2, 5.1, 0.4}) {
        in.feed(sine(p, 2205));
        auto d = h->detect(s);
        ASSERT_TRUE(d) << p;
        seen.push_back(*d);
    }
    EXPECT_NEAR(seen[0], 0.2, 0.02);
    EXPECT_NEAR(seen[2], 0.4, 0.02) << "the median of 0.2, 5.1 and 0.4";
    // Reading does not use up the samples. The queue stays one full window long, so a later frame
    // can read again after only a few new samples.
    EXPECT_EQ(h->queue->samples.size(), 2205u);

    // A whole window of zeros pushes out every earlier sample, so the gate sees silence only.
    // Forgetting the history keeps a new note from being pulled towards the pitch sung before the
    // pause.
    in.feed(std::vector<float>(2205, 0.0f));
    EXPECT_FALSE(h->detect(s));
    EXPECT_TRUE(h->history.empty()) << "silence forgets earlier readings";
    s.hum_smoothing = 0;
    in.feed(sine(7, 2205));
    EXPECT_NEAR(h->detect(s).value_or(0), 7, 0.02);
    in.feed(sine(-3, 2205));
    EXPECT_NEAR(h->detect(s).value_or(0), -3, 0.02) << "smoothing 0 keeps only the newest";
}

// ---- Hum step ------------------------------------------------------------------------------------

struct HumRig : PianoRig {
    // The steps below mostly skip the stream and pass readings straight to hum_step. The fake is
    // there for tests that open the microphone.
    std::shared_ptr<FakeInput> in = std::make_shared<FakeInput>(mono());
    HumRig() { app->input_layer = in; }
    void read(std::optional<double> d, std::chrono::milliseconds after = 10ms) {
        // The clock moves before the reading is handed over, so `after` is the time since the
        // previous reading.
        t += after;
        app->hum_step(d);
    }
};

TEST(HumStep, steady_notes_hold_through_hysteresis_and_change_after_the_hold) {
    HumRig rig;
    auto& app = *rig.app;
    // No grid, so starts and lengths are the clock's own values and the two notes can be compared
    // without rounding.
    app.snap = 0;
    rig.read(5.2, 0ms);
    EXPECT_TRUE(rig.notes().empty()) << "a first pitch waits out the change hold too";
    rig.read(5.1, 30ms);
    ASSERT_EQ(rig.notes().size(), 1u);
    EXPECT_EQ(app.hum_pitch, 5);
    // Each of these lies at most 0.69 from the held pitch 5, inside the hysteresis. Plain rounding
    // would have turned 4.31 into 4 and 5.69 into 6. The 5.8 that follows is 0.8 away and becomes
    // a candidate.
    for (double d : {4.31, 5.69, 4.5, 5.5}) rig.read(d);
    EXPECT_EQ(rig.notes().size(), 1u);
    rig.read(5.8);
    EXPECT_EQ(app.hum_candidate->first, 6);
    // The hold counts from the candidate's first reading: 20 ms is not enough, and the next 10 ms
    // make up the 30 that open the new note.
    rig.read(5.9, 20ms);
    EXPECT_EQ(rig.notes().size(), 1u);
    rig.read(6.1, 10ms);
    ASSERT_EQ(rig.notes().size(), 2u);
    EXPECT_EQ(rig.notes()[1].pitch, 6);
    // The first note ended where the second begins: no gap while nothing plays.
    EXPECT_FLOAT_EQ(rig.notes()[0].start + rig.notes()[0].duration(), rig.notes()[1].start);
}

TEST(HumStep, a_short_pause_keeps_the_note_growing_and_a_long_one_closes_it) {
    HumRig rig;
    auto& app = *rig.app;
    // Without a hold the first reading opens the note at once.
    app.settings.hum_change_hold_ms = 0;
    app.snap = 0;
    rig.read(0, 0ms);
    ASSERT_TRUE(app.hum_note);
    for (int i = 0; i < 6; ++i) rig.read(std::nullopt); // 60 ms
    EXPECT_TRUE(app.hum_note);
    float grown = rig.notes()[0].duration();
    // A pitch within the pause clears the silence timer, so two short pauses never add up to one
    // long enough to close the note.
    rig.read(0);
    EXPECT_FALSE(app.hum_silence_since);
    for (int i = 0; i < 15; ++i) rig.read(std::nullopt); // 150 ms
    EXPECT_FALSE(app.hum_note);
    EXPECT_FALSE(app.hum_pitch);
    EXPECT_EQ(rig.notes().size(), 1u);
    EXPECT_GE(rig.notes()[0].duration(), grown);
    EXPECT_FALSE(app.record_clock) << "the clock stops with the last note";
}

TEST(HumStep, glide_keeps_a_flat_hum_to_two_points_and_merges_points_on_a_line) {
    HumRig rig;
    auto& app = *rig.app;
    app.settings.hum_glide = true;
    app.snap = 0;
    // The change hold is left at its default here, yet the first reading already sets a point:
    // gliding follows the pitch itself and does not wait for it to settle.
    rig.read(2, 0ms);
    ASSERT_EQ(app.hum_points.size(), 1u);
    // The last point is moved along while the line stays straight, so fifty readings leave only
    // the start and the current end.
    for (int i = 0; i < 50; ++i) rig.read(2, 20ms);
    ASSERT_EQ(app.hum_points.size(), 2u);
    EXPECT_FLOAT_EQ(app.hum_points[1].first, 2.0f) << "one second is two beats";
    // A steady rise is one straight line; a turn keeps its corner.
    for (int i = 1; i <= 10; ++i) rig.read(2 + 0.1 * i, 20ms);
    EXPECT_EQ(app.hum_points.size(), 3u);
    rig.read(2.5, 20ms);
    EXPECT_EQ(app.hum_points.size(), 4u);
    const auto& n = rig.notes()[0];
    // The note's pitch is that of its first point, and its end keeps step with the last one.
    EXPECT_FLOAT_EQ(n.pitch, 2.0f);
    EXPECT_NEAR(n.start + n.duration(), app.hum_points.back().first, 1e-4);
    for (int i = 0; i < 11; ++i) rig.read(std::nullopt, 10ms);
    EXPECT_FALSE(app.hum_note);
    EXPECT_TRUE(app.hum_points.empty());
}

TEST(HumStep, keyboard_recording_closes_the_microphone_and_the_hummed_note) {
    HumRig rig;
    auto& app = *rig.app;
    app.toggle_hum();
    ASSERT_TRUE(app.hum);
    EXPECT_EQ(app.status, "Humming into notes…");
    app.settings.hum_change_hold_ms = 0;
    rig.read(3, 0ms);
    ASSERT_TRUE(app.hum_note);
    // 400 ms is 0.8 beats, 3.2 steps of 0.25 rounded to 3, so the closed note gets 0.75 beats.
    rig.t += 400ms;
    app.toggle_recording();
    EXPECT_FALSE(app.hum);
    EXPECT_FALSE(app.hum_note);
    EXPECT_FALSE(app.hum_pitch);
    EXPECT_FLOAT_EQ(rig.notes()[0].duration(), 0.75f) << "0.8 beats on the quarter grid";
    // Switching humming on again switches keyboard recording off.
    app.toggle_hum();
    EXPECT_TRUE(app.hum);
    EXPECT_FALSE(app.recording);
}

TEST(HumStep, humming_a_fed_tone_writes_its_semitone) {
    HumRig rig;
    auto& app = *rig.app;
    app.toggle_hum();
    ASSERT_TRUE(app.hum);
    // A window takes three of these blocks, 3 × 735 = 2205 samples, so the first two ticks have
    // nothing to read. The pitch must then last out the change hold, two more ticks of 16 ms. Ten
    // frames leave room for both.
    for (int frame = 0; frame < 10; ++frame) {
        rig.in->feed(sine(-5, 735, 735 * static_cast<std::size_t>(frame))); // one 60 Hz frame of 44.1 kHz
        rig.t += 16ms;
        app.tick_hum();
    }
    ASSERT_EQ(rig.notes().size(), 1u);
    EXPECT_EQ(rig.notes()[0].pitch, -5);
    app.toggle_hum();
    EXPECT_FALSE(app.hum_note);
}

// ---- Microphone takes ----------------------------------------------------------------------------

TEST(Microphone, file_names_and_keep_both_targets) {
    // The name is trimmed, and a blank one becomes the default. The extension is compared without
    // regard to case, and a different one is kept with .wav added after it.
    for (auto [name, file] : std::vector<std::pair<std::string, std::string>>{
             {"", "recording.wav"}, {"  ", "recording.wav"}, {" take ", "take.wav"}, {"take.WAV", "take.WAV"},
             {"take.mp3", "take.mp3.wav"}}) {
        EXPECT_EQ(io::recording_file_name(name), fs::path(file)) << name;
    }
    TempDir dir;
    // Only the existence of the file counts, not its content. The number goes up from 1 until a
    // free name is found.
    put(dir.path / "take.wav", "x");
    EXPECT_EQ(io::keep_both_target(dir.path / "take.wav"), dir.path / "take_1.wav");
    put(dir.path / "take_1.wav", "x");
    EXPECT_EQ(io::keep_both_target(dir.path / "take.wav"), dir.path / "take_2.wav");
}

// A rig whose document lies on disk, which gives takes a folder to go to. Loading replaces the
// base rig's layer, and the document names none of its own, so tests must not rely on layers[0].
struct MicRig : PianoRig {
    TempDir dir;
    std::shared_ptr<FakeInput> in = std::make_shared<FakeInput>(mono());
    MicRig() {
        put(dir.path / "song.track", "# Songs\n\n## song\n@tempo 120\n");
        io::load_path(*app, dir.path / "song.track");
        app->input_layer = in;
    }
    void take(float seconds) {
        io::toggle_microphone_recording(*app);
        // A failed ASSERT leaves only this helper, and the calling test carries on with its own
        // checks.
        ASSERT_TRUE(app->recorder) << app->status.value_or("");
        in->feed(std::vector<float>(static_cast<std::size_t>(seconds * 44100), 0.1f));
        io::toggle_microphone_recording(*app);
    }
};

TEST(Microphone, a_take_becomes_a_sampler_note_as_long_as_itself) {
    MicRig rig;
    auto& app = *rig.app;
    app.recording_name = "take";
    app.playhead = 8;
    io::toggle_microphone_recording(app);
    EXPECT_EQ(app.status, "Recording from the microphone…");
    rig.in->feed(std::vector<float>(88200, 0.1f));
    EXPECT_FLOAT_EQ(app.recorder->recorded_seconds(), 2.0f);
    io::toggle_microphone_recording(app);
    auto wav = rig.dir.path / "take.wav";
    ASSERT_TRUE(fs::exists(wav)) << app.status.value_or("");
    EXPECT_EQ(app.status, "Recorded 2.0s to " + wav.string());
    ASSERT_TRUE(app.live.selected_sound);
    const auto& sound = app.song().sounds.at(*app.live.selected_sound);
    ASSERT_EQ(sound.samples.size(), 1u);
    // The sample is named relative to the document's folder, not by its full path.
    EXPECT_EQ(sound.samples[0].file, "take.wav");
    ASSERT_FALSE(app.song().layers.empty());
    const auto& n = app.song().layers[app.live.active_layer].notes.back();
    EXPECT_EQ(n.sound, *app.live.selected_sound);
    EXPECT_EQ(n.start, 8);
    // Two seconds at the document's 120 bpm are four beats. Pitch 0 plays the take as it was
    // recorded.
    EXPECT_FLOAT_EQ(n.duration(), 4.0f);
    EXPECT_EQ(n.pitch, 0);
}

TEST(Microphone, an_existing_file_waits_for_overwrite_keep_both_or_discard) {
    MicRig rig;
    auto& app = *rig.app;
    put(rig.dir.path / "recording.wav", "old");
    rig.take(0.5f);
    // The finished take waits here, and the file on disk stays untouched until an answer comes.
    // Each answer settles the waiting take, so the next one can ask again.
    ASSERT_TRUE(app.last_recording);
    EXPECT_EQ(pellock::testing::get(rig.dir.path / "recording.wav"), "old");
    io::answer_recording(app, io::RecordingChoice::KeepBoth);
    EXPECT_TRUE(fs::exists(rig.dir.path / "recording_1.wav"));
    EXPECT_FALSE(app.last_recording);

    rig.take(0.5f);
    io::answer_recording(app, io::RecordingChoice::Discard);
    EXPECT_EQ(app.status, "Recording discarded");
    // recording_1.wav is taken by now, so this is the name the take would have got had it been
    // kept.
    EXPECT_FALSE(fs::exists(rig.dir.path / "recording_2.wav"));

    rig.take(0.5f);
    io::answer_recording(app, io::RecordingChoice::Overwrite);
    EXPECT_NE(pellock::testing::get(rig.dir.path / "recording.wav"), "old");
}

// With no audio device at all the tool has no output, and its playback, recording and humming
// each say so instead of running silently.
TEST(Microphone, no_audio_device_is_reported_by_every_control) {
    // No such driver exists, so opening the output fails. It has to be set before App is built.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    App app(App::Services{true, false});
    EXPECT_FALSE(app.sound_system);
    app.start_playback();
    EXPECT_EQ(app.playback_error, "audio system not available");
    // No FakeInput is put in place, so this goes through the app's own input layer. Playback has
    // an error field of its own, while recording and humming share the status line.
    io::toggle_microphone_recording(app);
    EXPECT_EQ(app.status, "Recording failed: no input device available");
    EXPECT_FALSE(app.recorder);
    app.toggle_hum();
    EXPECT_EQ(app.status, "Microphone failed: no input device available");
    EXPECT_FALSE(app.hum);
}

TEST(Microphone, failures_end_in_one_status_line) {
    MicRig rig;
    auto& app = *rig.app;
    // 441 samples. Such a take is dropped before any file is written.
    rig.take(0.01f);
    EXPECT_EQ(app.status, "Recording discarded: too short");
    EXPECT_FALSE(fs::exists(rig.dir.path / "recording.wav"));

    app.input_layer = std::make_shared<FakeInput>(std::unexpected(audio_io::InputError{audio_io::InputError::Kind::NoDevice, ""}));
    io::toggle_microphone_recording(app);
    EXPECT_EQ(app.status, "Recording failed: no input device available");
    EXPECT_FALSE(app.recorder);

    // A name the sample grammar cannot hold: the file is written, the failure stays, no note.
    app.input_layer = rig.in;
    app.recording_name = "say \"hi\"";
    std::size_t notes = app.song().layers.empty() ? 0 : app.song().layers[0].notes.size();
    rig.take(0.5f);
    EXPECT_TRUE(fs::exists(rig.dir.path / "say \"hi\".wav"));
    // rfind from position 0 tests for a prefix, since the rest of the message varies. The error
    // must still stand at the end and not be covered by the usual "Recorded" line.
    EXPECT_EQ(app.status.value_or("").rfind("Could not create a sample sound for ", 0), 0u) << app.status.value_or("");
    EXPECT_EQ(app.song().layers.empty() ? 0 : app.song().layers[0].notes.size(), notes);
}

TEST(Microphone, a_take_cut_short_by_the_stream_is_saved_and_says_so) {
    MicRig rig;
    auto& app = *rig.app;
    io::toggle_microphone_recording(app);
    rig.in->feed(std::vector<float>(22050, 0.1f));
    // The failure does not end the take by itself. The recorder stays until the next toggle, which
    // saves what had arrived and adds the reason to the status.
    rig.in->failure("device unplugged");
    io::toggle_microphone_recording(app);
    EXPECT_TRUE(fs::exists(rig.dir.path / "recording.wav"));
    EXPECT_EQ(app.status, "Recorded 0.5s to " + (rig.dir.path / "recording.wav").string() +
                              " (the input stopped early: device unplugged)");
}

TEST(Microphone, an_untitled_document_asks_where_and_a_cancel_discards) {
    // The plain rig has no document on disk, hence no folder beside it, and a place for the take
    // has to be asked for.
    PianoRig rig;
    auto& app = *rig.app;
    TempDir dir;
    auto in = std::make_shared<FakeInput>(mono());
    app.input_layer = in;
    fs::create_directories(dir.path / "bin");
    // Takes the place of the file dialog: it prints ANSWER as the chosen path, or exits with 1
    // when there is none, as zenity does on a cancel.
    put(dir.path / "bin" / "zenity", "#!/bin/sh\n[ -n \"$ANSWER\" ] || exit 1\necho \"$ANSWER\"\n");
    fs::permissions(dir.path / "bin" / "zenity", fs::perms::owner_all);
    // The script's folder comes first, so it wins over an installed zenity. The system folders
    // stay on the path for whatever else is run.
    ScopedEnv path("PATH", (dir.path / "bin").string() + ":/usr/bin:/bin");
    ScopedEnv answer("ANSWER", "");
    io::toggle_microphone_recording(app);
    in->feed(std::vector<float>(44100, 0.1f));
    io::toggle_microphone_recording(app);
    EXPECT_EQ(app.status, "Recording discarded");

    ScopedEnv chosen("ANSWER", (dir.path / "picked.wav").string());
    io::toggle_microphone_recording(app);
    in->feed(std::vector<float>(44100, 0.1f));
    io::toggle_microphone_recording(app);
    EXPECT_TRUE(fs::exists(dir.path / "picked.wav")) << app.status.value_or("");
    // The folder of the chosen file is remembered for the next dialog.
    EXPECT_EQ(app.dialog_folder, dir.path);
}

} // namespace
