// Immutable, shareable forms of the Song tool's model, for what keeps copies of a song that it
// never edits: the steps of the document's undo history, the last copy taken of the live song.
// A frozen song holds each layer, and each run of a layer's notes, through shared pointers and
// reuses those of an earlier frozen copy that are equal, so copies of a large song that differ in
// one note share all but that note's run. Texts are shared the same way.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/song/compact.h"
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

// Immutable bytes that copies share, held with their count and their holders' count in one
// allocation: one pointer wide, as a song holds one for every layer and run of notes.
class PackedBytes {
  public:
    PackedBytes() = default;
    explicit PackedBytes(std::string_view bytes);
    PackedBytes(const PackedBytes& other) noexcept;
    PackedBytes(PackedBytes&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    PackedBytes& operator=(PackedBytes other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    ~PackedBytes();
    [[nodiscard]] std::string_view view() const;
    // Whether the two are one allocation, shared.
    [[nodiscard]] bool shares(const PackedBytes& other) const { return block_ == other.block_; }
    friend bool operator==(const PackedBytes& a, const PackedBytes& b) {
        return a.block_ == b.block_ || a.view() == b.view();
    }

  private:
    struct Block; // the holders, the count, then the bytes
    Block* block_ = nullptr;
};

// One layer of a frozen song: its fields without the notes, and its notes in runs of
// `FrozenSong::notes_per_chunk`, each shared with an earlier frozen copy when it holds the same
// bytes. Both are kept packed, every field's bytes in turn, at a fraction of the values' own size;
// thawing reads back exactly the values that were packed. The fields and the first run share one
// allocation, so a layer of a few notes costs one.
struct FrozenLayer {
    PackedBytes head; // the fields' packed length, the note count, the fields, then the first run
    sulvane::SlimVector<PackedBytes> runs; // the runs after the first
    // Equal when they are the same frozen layer, shared: what freezing a layer no edit touched gives.
    friend bool operator==(const FrozenLayer& a, const FrozenLayer& b) {
        if (!a.head.shares(b.head) || a.runs.size() != b.runs.size()) return false;
        for (std::size_t i = 0; i < a.runs.size(); ++i)
            if (!a.runs[i].shares(b.runs[i])) return false;
        return true;
    }
};

// Where an edit of the live song lies, as the edit tells it: the active song's layer `layer`, of
// whose notes those before `from_note` are as they were. Nothing else of the song changed.
struct LayerPlace {
    std::size_t layer = 0;
    std::size_t from_note = 0;
    friend bool operator==(const LayerPlace&, const LayerPlace&) = default;
};

// A list of frozen layers as a tree of small nodes, so a copy that differs in one layer shares
// every node off that layer's path: replacing a layer copies a few nodes of `fanout` pointers.
class FrozenLayers {
  public:
    static constexpr std::size_t fanout = 16;
    struct Node {
        std::vector<std::shared_ptr<const Node>> children; // above the lowest level
        std::vector<FrozenLayer> layers; // at the lowest level
    };

    FrozenLayers() = default;
    explicit FrozenLayers(std::vector<FrozenLayer> layers);
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] const FrozenLayer& operator[](std::size_t i) const;
    // The same list with layer `i` replaced.
    void replace(std::size_t i, FrozenLayer layer);
    // `f(i, a, b)` for each position whose layers may differ between two lists of equal size, `a`
    // from this list and `b` from the other; positions under a node the two share are passed over.
    template <class F> void each_unshared(const FrozenLayers& other, F&& f) const {
        if (root_ && other.root_) walk(*root_, *other.root_, levels_, 0, f);
    }

  private:
    template <class F>
    static void walk(const Node& a, const Node& b, std::size_t level, std::size_t first, F& f) {
        if (&a == &b) return;
        if (level == 0) {
            for (std::size_t i = 0; i < a.layers.size(); ++i) f(first + i, a.layers[i], b.layers[i]);
            return;
        }
        std::size_t span = 1;
        for (std::size_t l = 0; l < level; ++l) span *= fanout;
        for (std::size_t i = 0; i < a.children.size(); ++i) walk(*a.children[i], *b.children[i], level - 1, first + i * span, f);
    }

    std::shared_ptr<const Node> root_;
    std::size_t size_ = 0;
    std::size_t levels_ = 0; // levels of nodes above the lowest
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
    // `song`, which differs from this frozen song only at `places`, frozen by looking at those
    // places alone: every other part is this one's.
    [[nodiscard]] FrozenSong refreeze(edit_song::Song& song, std::span<const LayerPlace> places) const;
    // A full copy of the frozen song.
    [[nodiscard]] edit_song::Song thaw() const;
    // Makes `song`, which holds exactly what `from` holds, hold this frozen song: only the parts
    // in which the two frozen songs differ are thawed.
    void thaw_over(edit_song::Song& song, const FrozenSong& from) const;
    [[nodiscard]] const edit_song::Song& rest() const { return *rest_; }
    // Layers that an edit did not touch are the same objects as in the copy frozen before it.
    [[nodiscard]] const FrozenLayers& layers() const { return *layers_; }
    // Whether the two hold the same layers, or the same rest of the song, byte for byte; the parts
    // they share are not looked at.
    [[nodiscard]] bool same_layers(const FrozenSong& other) const;
    [[nodiscard]] bool same_rest(const FrozenSong& other) const { return rest_ == other.rest_ || *rest_ == *other.rest_; }

  private:
    // Copies of a frozen song (an undo step keeps both of its sides) share the lists too.
    std::shared_ptr<const edit_song::Song> rest_; // layers and other layers empty
    std::shared_ptr<const FrozenLayers> layers_;
    std::shared_ptr<const FrozenLayers> other_layers_;
};

} // namespace melvarn
