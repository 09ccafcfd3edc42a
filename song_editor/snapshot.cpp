/*
 * Prints a snapshot's text on first request and keeps it, and compares two snapshots by cheap
 * tests before texts.
 */
#include "song_editor/snapshot.h"

namespace melvarn {

// The reference points into `printed`, so restoring another state into this snapshot invalidates
// it.
const SharedText& Snapshot::text() const {
    if (!printed) printed = SharedText(song.thaw().text());
    return *printed;
}

bool Snapshot::same_text(const Snapshot& other) const {
    if (revision == other.revision) return true;
    if (!song.same_layers(other.song)) return false;
    if (song.same_rest(other.song)) return true;
    return text() == other.text();
}

Snapshot plain_snapshot(const format::Track& track) {
    return Snapshot{track.frozen(nullptr), selection::Nothing{}, 0, track.revision, track.printed_text()};
}

} // namespace melvarn
