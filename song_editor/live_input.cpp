// The keyboard piano and note recording: held keys sound live voices, and while recording each
// press writes a note that grows until its key comes up. The note-closing rules here also end
// hummed notes.
#include "song_editor/live_input.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "audio/sound_system.h"
#include "song_editor/lib.h"

namespace melvarn {

namespace live_input {

namespace {

using gui::Key;
constexpr std::array<std::pair<Key, int>, 43> piano_table{{
    {Key::Num1, -11}, {Key::Num2, -8}, {Key::Num3, -5}, {Key::Num4, -2}, {Key::Num5, 1}, {Key::Num6, 4},
    {Key::Num7, 7}, {Key::Num8, 10}, {Key::Num9, 13}, {Key::Num0, 16}, {Key::Minus, 19},
    {Key::Q, -10}, {Key::W, -7}, {Key::E, -4}, {Key::R, -1}, {Key::T, 2}, {Key::Y, 5},
    {Key::U, 8}, {Key::I, 11}, {Key::O, 14}, {Key::P, 17}, {Key::OpenBracket, 20},
    {Key::A, -9}, {Key::S, -6}, {Key::D, -3}, {Key::F, 0}, {Key::G, 3}, {Key::H, 6},
    {Key::J, 9}, {Key::K, 12}, {Key::L, 15}, {Key::Semicolon, 18}, {Key::Quote, 21},
    {Key::Z, -8}, {Key::X, -5}, {Key::C, -2}, {Key::V, 1}, {Key::B, 4}, {Key::N, 7},
    {Key::M, 10}, {Key::Comma, 13}, {Key::Period, 16}, {Key::Slash, 19},
}};

} // namespace

std::optional<int> piano_offset(gui::Key key) {
    for (auto [k, offset] : piano_table)
        if (k == key) return offset;
    return std::nullopt;
}

gui::Key piano_key(const gui::KeyEvent& event) {
    return event.physical != gui::Key::Unknown ? event.physical : event.logical;
}

} // namespace live_input

namespace {

// What a live voice needs of the song: its sounds, waves and tunings, none of its notes, so a
// key press costs the same on a long song as on an empty one.
sulvane::DocumentBank voice_bank(const edit_song::Song& song) {
    auto sections = std::make_shared<sulvane::TrackSections>();
    auto named = [](const std::string& name, auto value) {
        return section_format::Named<decltype(value)>{name, std::move(value), std::nullopt, {}};
    };
    for (const auto& [name, sound] : song.sounds) sections->sounds.items.push_back(named(name, sound));
    for (const auto& [name, points] : song.waves) sections->waves.items.push_back(named(name, sulvane::Wave{points}));
    for (const auto& [name, tuning] : song.tunings) sections->tunings.items.push_back(named(name, tuning));
    return sulvane::DocumentBank{std::move(sections)};
}

float snapped(float beat, float snap) { return snap > 0 ? std::round(beat / snap) * snap : beat; }

} // namespace

float App::recording_minimum_duration() const {
    float a = snap > 0 ? snap : 0.25f;
    float b = 0;
    if (live.selected_sound) {
        if (auto it = song().sounds.find(*live.selected_sound); it != song().sounds.end()) {
            const auto& s = it->second;
            b = (s.attack.duration + s.decay.duration + s.release.duration) * song().tempo.bpm / 60.0f;
        }
    }
    return std::isnan(b) ? a : std::max(a, b);
}

float App::recording_beat() const {
    if (playing) return current_beat();
    if (record_clock) {
        float elapsed = std::chrono::duration<float>(clock() - record_clock->first).count();
        return record_clock->second + elapsed * song().tempo.bpm / 60.0f;
    }
    return playhead;
}

void App::piano_from_keys(std::span<const gui::KeyEvent> events, bool text_focus) {
    for (const auto& e : events) {
        if (e.pressed) continue;
        gui::Key key = live_input::piano_key(e);
        if (auto voice = piano_voices.find(key); voice != piano_voices.end()) {
            voice->second.release();
            piano_voices.erase(voice);
        }
        if (auto held = recording_keys.find(key); held != recording_keys.end()) {
            RecordingNote note = held->second;
            recording_keys.erase(held);
            close_recorded_note(note.layer, note.note, note.start, recording_beat());
        }
    }
    if (text_focus) return;
    for (const auto& e : events) {
        if (!e.pressed || e.repeat || !e.modifiers.none()) continue;
        gui::Key key = live_input::piano_key(e);
        auto offset = live_input::piano_offset(key);
        if (!offset) continue;
        float p = static_cast<float>(*offset + 12 * octave);
        std::string sound = active_sound_name();
        if (auto live_voice = sulvane::sound_sustained(voice_bank(song()), sound, p)) {
            auto& [voice, handle] = *live_voice;
            if (sound_system) sound_system->play(std::make_unique<sulvane::VoiceSource>(std::move(voice)));
            // A key that comes down again without having come up lets its old voice go.
            if (auto old = piano_voices.find(key); old != piano_voices.end()) old->second.release();
            piano_voices.insert_or_assign(key, handle);
        } else {
            audition(sound, next_syllable(), p);
        }
        if (!recording || recording_keys.contains(key)) continue;
        // A paused song stands still, so its beat would give every note one start and no length:
        // recording stops it where it stands and runs on its own clock from there.
        if (playing && player.is_paused()) {
            playhead = play_from = current_beat();
            player.stop();
            playing = false;
        }
        if (!playing && !record_clock) record_clock = std::pair{clock(), playhead};
        float start = snapped(recording_beat(), snap);
        if (auto added = sheet_add_note(p, start, recording_minimum_duration()))
            recording_keys.emplace(key, RecordingNote{added->first, added->second, start});
    }
}

void App::tick_recording() {
    if (recording_keys.empty()) return;
    float now = recording_beat();
    if (!playing && record_clock) playhead = now;
    float m = recording_minimum_duration();
    for (const auto& [_, note] : recording_keys) sheet_set_duration(note.layer, note.note, std::max(now - note.start, m));
    reserialize();
}

void App::close_recorded_note(std::size_t row, std::size_t index, float start, float now) {
    float m = recording_minimum_duration();
    float d = std::max(now - start, m);
    if (snap > 0) d = std::max(std::round(d / snap) * snap, m);
    sheet_set_duration(row, index, d);
    reserialize();
    if (playing || !recording_keys.empty()) return;
    float end = start + d;
    if (record_clock) {
        record_clock.reset();
        playhead = end;
    } else {
        playhead = std::max(playhead, end);
    }
}

void App::toggle_recording() {
    recording = !recording;
    if (recording && hum) {
        // Keyboard recording and humming never run together.
        hum.reset();
        hum_finish();
        hum_pitch.reset();
        hum_candidate.reset();
        hum_silence_since.reset();
    }
    if (recording) return;
    float now = recording_beat();
    auto held = std::exchange(recording_keys, {});
    for (const auto& [_, note] : held) close_recorded_note(note.layer, note.note, note.start, now);
}

} // namespace melvarn
