// One undo entry of the Song tool: the song, the selection and the playhead, and the song's stored
// text once printed. Undo keeps up to 200 of them per document tab, so entries share what they
// have in common: the song is frozen (frozen_song.h), sharing every layer and note run equal to the
// copy frozen before it, and the history keeps one whole entry plus, between neighbours, both
// sides' frozen songs. No text is kept in the history: an entry prints its own when asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "documents/history.h"
#include "song_editor/editing.h"
#include "song_editor/format.h"
#include "song_editor/frozen_song.h"

namespace melvarn {

struct Snapshot {
    FrozenSong song;
    Selection selection;
    float playhead = 0;
    // The song's revision when taken (format.h): the same revision means the same text.
    std::uint64_t revision = 0;
    // The stored text, when it was at hand; `text` prints it otherwise.
    mutable std::optional<SharedText> printed;

    // The song's document text in its stored mode.
    [[nodiscard]] const SharedText& text() const;
    // Whether the two hold the same stored text. Layers print all they hold, so layers that differ
    // answer without printing; a difference in the rest of the model, which holds parts that do not
    // print (the active song's name, imported items), is settled by the texts.
    [[nodiscard]] bool same_text(const Snapshot& other) const;
};

// The entry for a document's song, with nothing selected and playhead 0.
[[nodiscard]] Snapshot plain_snapshot(const format::Track& track);

struct SnapshotStep {
    FrozenSong from_song, to_song;
    Selection from_selection, to_selection;
    float from_playhead = 0, to_playhead = 0;
    std::uint64_t from_revision = 0, to_revision = 0;
};

} // namespace melvarn

template <> struct pellock::history::Steps<melvarn::Snapshot> {
    using Step = melvarn::SnapshotStep;
    static Step make(const melvarn::Snapshot& from, const melvarn::Snapshot& to) {
        return {from.song, to.song, from.selection, to.selection, from.playhead, to.playhead, from.revision, to.revision};
    }
    static void forward(melvarn::Snapshot& value, const Step& step) {
        value.song = step.to_song;
        value.selection = step.to_selection;
        value.playhead = step.to_playhead;
        value.revision = step.to_revision;
        value.printed.reset();
    }
    static void backward(melvarn::Snapshot& value, const Step& step) {
        value.song = step.from_song;
        value.selection = step.from_selection;
        value.playhead = step.from_playhead;
        value.revision = step.from_revision;
        value.printed.reset();
    }
};

namespace melvarn {
using UndoHistory = pellock::history::History<Snapshot>;
inline constexpr std::size_t undo_limit = 200;
} // namespace melvarn
