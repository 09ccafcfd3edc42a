// The app the song editor's tests drive (no audio output, no control socket), and the notes
// they place.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "song_editor/lib.h"

namespace melvarn_test {

inline std::unique_ptr<melvarn::App> make_app() {
    return std::make_unique<melvarn::App>(melvarn::App::Services{false, false});
}

// One edit as a command makes it: change, then publish.
inline void edit_tempo(melvarn::App& app, float bpm) {
    app.edit_song().tempo.bpm = bpm;
    app.reserialize();
}

// A one-segment note of `sound` at beat `start`.
inline sulvane::Note note(float start, float pitch = 0, float length = 1, std::string sound = "s1") {
    sulvane::Note n;
    n.sound = std::move(sound);
    n.start = start;
    n.pitch = pitch;
    n.last_segment.length = length;
    return n;
}

} // namespace melvarn_test
