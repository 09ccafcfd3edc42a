// One undo entry of the Song tool: the song, its stored text, the selection and the playhead.
// Undo keeps up to 200 of them per document tab, so entries share what they have in common:
// a frozen song holds each layer's fields and each run of its notes through shared pointers and
// reuses those (and the rest of the song) of the previous frozen copy that are equal, and the history keeps one whole entry
// plus, between neighbours, the text's changed span and both sides' frozen songs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "documents/history.h"
#include "song_editor/edit_song.h"
#include "song_editor/editing.h"

namespace melvarn {

// One layer of a frozen song: its fields without the notes, and its notes in runs of
// `notes_per_chunk`, each shared with the previous frozen copy when equal.
struct FrozenLayer {
    std::shared_ptr<const sulvane::Layer> header; // notes empty
    std::vector<std::shared_ptr<const std::vector<sulvane::Note>>> chunks;
};

class FrozenSong {
  public:
    static constexpr std::size_t notes_per_chunk = 32;

    // The default song.
    FrozenSong();
    // A copy of `song` that shares every part equal to the same part of `previous`. `song` is
    // only borrowed: its layers and notes are moved aside while the rest is copied, then put back.
    [[nodiscard]] static FrozenSong freeze(edit_song::Song& song, const FrozenSong* previous);
    // A full copy of the frozen song.
    [[nodiscard]] edit_song::Song thaw() const;
    [[nodiscard]] const edit_song::Song& rest() const { return *rest_; }
    [[nodiscard]] const std::vector<FrozenLayer>& layers() const { return layers_; }

  private:
    std::shared_ptr<const edit_song::Song> rest_; // layers and other layers empty
    std::vector<FrozenLayer> layers_;
    std::vector<FrozenLayer> other_layers_;
};

struct Snapshot {
    FrozenSong song;
    std::string text;
    Selection selection;
    float playhead = 0;
    // The song's revision when taken (format.h): the same revision means the same text.
    std::uint64_t revision = 0;
};

// The entry for a song, with nothing selected and playhead 0.
[[nodiscard]] Snapshot plain_snapshot(edit_song::Song& song);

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
        step.text.forward(value.text);
        value.song = step.to_song;
        value.selection = step.to_selection;
        value.playhead = step.to_playhead;
        value.revision = step.to_revision;
    }
    static void backward(melvarn::Snapshot& value, const Step& step) {
        step.text.backward(value.text);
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
