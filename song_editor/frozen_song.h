// Immutable, shareable forms of the Song tool's model, for what keeps copies of a song that it
// never edits: undo entries, the document's value history, the last copy taken of the live song.
// A frozen song holds each layer, and each run of a layer's notes, through shared pointers and
// reuses those of an earlier frozen copy that are equal, so copies of a large song that differ in
// one note share all but that note's run. Texts are shared the same way.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "song_editor/edit_song.h"

namespace melvarn {

// An immutable text that copies share.
class SharedText {
  public:
    SharedText();
    explicit SharedText(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}
    [[nodiscard]] const std::string& str() const { return *text_; }
    operator const std::string&() const { return *text_; }
    operator std::string_view() const { return *text_; }
    friend bool operator==(const SharedText& a, const SharedText& b) {
        return a.text_ == b.text_ || *a.text_ == *b.text_;
    }
    friend bool operator==(const SharedText& a, const std::string& b) { return *a.text_ == b; }

  private:
    std::shared_ptr<const std::string> text_;
};

// One layer of a frozen song: its fields without the notes, and its notes in runs of
// `FrozenSong::notes_per_chunk`, each shared with an earlier frozen copy when it holds the same
// bytes. A run is kept packed, every field's bytes in turn, at a fraction of the notes' own size;
// thawing reads back exactly the values that were packed.
struct FrozenLayer {
    std::shared_ptr<const sulvane::Layer> header; // notes empty
    std::vector<std::shared_ptr<const std::string>> chunks;
};

class FrozenSong {
  public:
    // Small runs keep what one changed note costs small; the run list of a layer grows with it.
    static constexpr std::size_t notes_per_chunk = 16;

    // The default song.
    FrozenSong();
    // A copy of `song` that shares every part equal to the same part of `previous`. `song` is
    // only borrowed: its layers and notes are moved aside while the rest is copied, then put back.
    [[nodiscard]] static FrozenSong freeze(edit_song::Song& song, const FrozenSong* previous);
    // A full copy of the frozen song.
    [[nodiscard]] edit_song::Song thaw() const;
    [[nodiscard]] const edit_song::Song& rest() const { return *rest_; }
    using Layers = std::vector<std::shared_ptr<const FrozenLayer>>;
    // Layers that an edit did not touch are the same objects as in the copy frozen before it.
    [[nodiscard]] const Layers& layers() const { return *layers_; }

  private:
    // Copies of a frozen song (an undo step keeps both of its sides) share the lists too.
    std::shared_ptr<const edit_song::Song> rest_; // layers and other layers empty
    std::shared_ptr<const Layers> layers_;
    std::shared_ptr<const Layers> other_layers_;
};

} // namespace melvarn
