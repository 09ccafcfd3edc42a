#include "song_editor/snapshot.h"

namespace melvarn {

Snapshot plain_snapshot(const format::Track& track) {
    return Snapshot{track.frozen(nullptr), track.stored_text(), selection::Nothing{}, 0, track.revision};
}

} // namespace melvarn
