// One undo entry of the Song tool: the song, its stored text, the selection and the playhead.
// Undo keeps up to 200 of them per document tab, so entries share what they have in common: the
// song is frozen (frozen_song.h), sharing every layer and note run equal to the copy frozen before
// it, the text is shared with the live document's, and the history keeps one whole entry plus,
// between neighbours, the text's changed span and both sides' frozen songs.
#pragma once

#include <cstdint>
#include <string>

#include "documents/history.h"
#include "song_editor/editing.h"
#include "song_editor/format.h"
#include "song_editor/frozen_song.h"

namespace melvarn {

struct Snapshot {
    FrozenSong song;
    SharedText text;
    Selection selection;
    float playhead = 0;
    // The song's revision when taken (format.h): the same revision means the same text.
    std::uint64_t revision = 0;
};

// The entry for a document's song, with nothing selected and playhead 0.
[[nodiscard]] Snapshot plain_snapshot(const format::Track& track);

// The text a step leads to, forward or back: a new shared text, the old one left to its sharers.
[[nodiscard]] inline SharedText stepped_text(const SharedText& text, const pellock::history::TextStep& step, bool forward) {
    std::string next = text.str();
    if (forward) step.forward(next);
    else step.backward(next);
    return SharedText(std::move(next));
}

struct SnapshotStep {
    pellock::history::TextStep text;
    FrozenSong from_song, to_song;
    Selection from_selection, to_selection;
    float from_playhead = 0, to_playhead = 0;
    std::uint64_t from_revision = 0, to_revision = 0;
};

} // namespace melvarn

template <> struct pellock::history::Steps<melvarn::Snapshot> {
    using Step = melvarn::SnapshotStep;
    static Step make(const melvarn::Snapshot& from, const melvarn::Snapshot& to) {
        return {TextStep::make(from.text, to.text), from.song, to.song, from.selection, to.selection,
                from.playhead, to.playhead, from.revision, to.revision};
    }
    static void forward(melvarn::Snapshot& value, const Step& step) {
        value.text = melvarn::stepped_text(value.text, step.text, true);
        value.song = step.to_song;
        value.selection = step.to_selection;
        value.playhead = step.to_playhead;
        value.revision = step.to_revision;
    }
    static void backward(melvarn::Snapshot& value, const Step& step) {
        value.text = melvarn::stepped_text(value.text, step.text, false);
        value.song = step.from_song;
        value.selection = step.from_selection;
        value.playhead = step.from_playhead;
        value.revision = step.from_revision;
    }
};

namespace melvarn {
using UndoHistory = pellock::history::History<Snapshot>;
inline constexpr std::size_t undo_limit = 200;
} // namespace melvarn
