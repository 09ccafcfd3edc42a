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

// One side of a step: all an entry holds but its printed text, which a restored entry prints anew.
struct SnapshotSide {
    FrozenSong song;
    Selection selection;
    float playhead = 0;
    std::uint64_t revision = 0;
};

struct SnapshotStep {
    SnapshotSide from, to;
};

} // namespace melvarn

template <> struct pellock::history::Steps<melvarn::Snapshot> {
    using Step = melvarn::SnapshotStep;
    static Step make(const melvarn::Snapshot& from, const melvarn::Snapshot& to) { return {side(from), side(to)}; }
    static void forward(melvarn::Snapshot& value, const Step& step) { restore(value, step.to); }
    static void backward(melvarn::Snapshot& value, const Step& step) { restore(value, step.from); }

  private:
    static melvarn::SnapshotSide side(const melvarn::Snapshot& value) {
        return {value.song, value.selection, value.playhead, value.revision};
    }
    static void restore(melvarn::Snapshot& value, const melvarn::SnapshotSide& side) {
        value.song = side.song;
        value.selection = side.selection;
        value.playhead = side.playhead;
        value.revision = side.revision;
        value.printed.reset();
    }
};

namespace melvarn {
using UndoHistory = pellock::history::History<Snapshot>;
inline constexpr std::size_t undo_limit = 200;
} // namespace melvarn
