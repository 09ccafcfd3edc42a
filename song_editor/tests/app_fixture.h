// The app the song editor's tests drive: no audio output, no control socket.
#pragma once

#include <memory>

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

} // namespace melvarn_test
