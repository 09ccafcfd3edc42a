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

// The song as it stands counts as what its file holds, as after a save (the frame's edits are a
// step first).
inline void mark_saved(melvarn::App& app) {
    app.commit_undo_frame(false);
    app.live.doc.with_document([](pellock::Document<melvarn::format::Track>& d) { d.mark_clean(); });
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
