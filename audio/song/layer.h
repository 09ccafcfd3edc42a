// A layer (one line of music with its own gain, pan, tuning and effect chain), its effects, and
// the other item kinds of a track document: motifs, snapshots, subtitle tracks, reverb presets.
#pragma once

#include <expected>
#include <span>
#include <string_view>

#include "section_format/parse_error.h"
#include "section_format/section.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "audio/song/note.h"
#include "audio/song/song.h"

namespace sulvane {

namespace effects {
struct Lowpass { float cutoff = 0; friend bool operator==(const Lowpass&, const Lowpass&) = default; };
struct Highpass { float cutoff = 0; friend bool operator==(const Highpass&, const Highpass&) = default; };
struct LowpassParam {
    float max_cutoff = 0, min_cutoff = 0;
    std::string param;
    friend bool operator==(const LowpassParam&, const LowpassParam&) = default;
};
struct HighpassParam {
    float max_cutoff = 0, min_cutoff = 0;
    std::string param;
    friend bool operator==(const HighpassParam&, const HighpassParam&) = default;
};
struct Echo { float delay = 0, feedback = 0, mix = 0; friend bool operator==(const Echo&, const Echo&) = default; };
struct Tremolo { float rate = 0, depth = 0; friend bool operator==(const Tremolo&, const Tremolo&) = default; };
struct Bitcrusher { std::uint8_t bits = 16; friend bool operator==(const Bitcrusher&, const Bitcrusher&) = default; };
struct Compressor {
    float threshold = 0, ratio = 1, attack = 0.005f, release = 0.1f;
    friend bool operator==(const Compressor&, const Compressor&) = default;
};
struct Eq {
    float low_db = 0, high_db = 0, low_freq = 300, high_freq = 3000;
    friend bool operator==(const Eq&, const Eq&) = default;
};
struct DelaySync { float beats = 0, feedback = 0, mix = 0; friend bool operator==(const DelaySync&, const DelaySync&) = default; };
struct Reverb {
    float room_size = 0.5f, decay = 0.7f, mix = 0.4f, predelay = 0.01f;
    friend bool operator==(const Reverb&, const Reverb&) = default;
};
struct NamedReverb { std::string name; friend bool operator==(const NamedReverb&, const NamedReverb&) = default; };
} // namespace effects

// The variant index is the effect's tag.
using Effect = std::variant<effects::Lowpass, effects::Highpass, effects::LowpassParam, effects::HighpassParam,
                            effects::Echo, effects::Tremolo, effects::Bitcrusher, effects::Compressor, effects::Eq,
                            effects::DelaySync, effects::Reverb, effects::NamedReverb>;

struct VolumeBinding {
    std::string param;
    float scale = 1;
    friend bool operator==(const VolumeBinding&, const VolumeBinding&) = default;
};

// What a layer carries besides its name, level, pan, root, notes and motif placements: a level
// bound to a parameter, a loop, placed layers, effects and a tuning. Most layers carry none of it.
struct LayerParts {
    SlimOptional<VolumeBinding> volume_binding;
    std::optional<float> loop_length;
    float loop_skip = 0;
    SlimVector<SubtrackInstance> subtrack_instances;
    SlimVector<Effect> effects;
    SlimOptional<std::string> tuning;
    friend bool operator==(const LayerParts&, const LayerParts&) = default;
};

// The lines of a layer's notes as its file gave them, for the notes whose lines are exactly what
// the writer prints: runs of such notes by position, and the text of their lines one after another.
// The writer takes them only while the notes are still those read (the same digest), so a layer no
// edit touched is written back from its bytes, and an edit of any note has them all written anew.
// Shared by the layer's copies, in one block with its runs and text. They are what the layer's
// notes print rather than a part of it: two layers that differ only here are equal.
class KeptLines {
  public:
    struct Run {
        std::uint32_t first = 0; // notes [first, end)
        std::uint32_t end = 0;
        std::uint32_t bytes = 0; // of the text, from where the run before ended
    };

    KeptLines() = default;
    // `write_text(at)` writes the text's `text_bytes` bytes. A layer holds fewer than 2^32 notes and
    // bytes (a track file is at most 64 MiB).
    KeptLines(std::uint64_t digest, std::size_t notes, std::span<const Run> runs, std::size_t text_bytes,
              const auto& write_text) {
        block_ = static_cast<Block*>(::operator new(sizeof(Block) + runs.size() * sizeof(Run) + text_bytes));
        new (block_) Block{{1}, static_cast<std::uint32_t>(runs.size()), digest, static_cast<std::uint32_t>(notes),
                           static_cast<std::uint32_t>(text_bytes)};
        std::uninitialized_copy(runs.begin(), runs.end(), block_->runs());
        write_text(block_->text());
    }
    KeptLines(const KeptLines& other) noexcept : block_(other.block_) {
        if (block_) block_->holders.fetch_add(1, std::memory_order_relaxed);
    }
    KeptLines(KeptLines&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    KeptLines& operator=(KeptLines other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    ~KeptLines() { reset(); }

    [[nodiscard]] bool held() const { return block_ != nullptr; }
    [[nodiscard]] std::uint64_t digest() const { return block_->digest; }
    [[nodiscard]] std::size_t notes() const { return block_->notes; }
    [[nodiscard]] std::span<const Run> runs() const { return {block_->runs(), block_->run_count}; }
    [[nodiscard]] const char* text() const { return block_->text(); }
    void reset() noexcept {
        if (block_ && block_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            block_->~Block();
            ::operator delete(block_);
        }
        block_ = nullptr;
    }
    friend bool operator==(const KeptLines&, const KeptLines&) { return true; }

  private:
    // The holders and counts, then the runs, then the text.
    struct Block {
        std::atomic<std::uint32_t> holders;
        std::uint32_t run_count;
        std::uint64_t digest;
        std::uint32_t notes, text_bytes;
        Run* runs() { return reinterpret_cast<Run*>(this + 1); }
        char* text() { return reinterpret_cast<char*>(runs() + run_count); }
    };
    static_assert(alignof(Block) >= alignof(Run));
    Block* block_ = nullptr;
};

// A song holds a layer for every line of music: the parts most layers leave empty are one block
// held only by the layers that carry any, shared by the layer's copies.
struct Layer {
    // The item's name; the "Layers" list copies it in after parsing the body.
    std::string name;
    float volume = 1;
    bool mute = false;
    bool solo = false;
    float pan = 0;
    float root = 440;
    std::vector<Note> notes;
    // Most layers place no motif: the list takes no room of its own then.
    SlimVector<MotifInstance> motif_instances;
    pellock::Sparse<LayerParts> held_parts;
    // Set by the reader; a layer built otherwise prints every note line.
    KeptLines kept_lines;

    [[nodiscard]] const LayerParts& parts() const { return held_parts.get(); }
    [[nodiscard]] LayerParts& edit_parts() { return held_parts.edit(); }

    static constexpr std::string_view TITLE = "Layers";
    // The body lines as views into the document's text; the string form copies nothing either.
    [[nodiscard]] static std::expected<Layer, section_format::ParseError> parse(std::span<const std::string_view> lines);
    [[nodiscard]] static std::expected<Layer, section_format::ParseError> parse(std::span<const std::string> lines);
    void rename_references(const section_format::Renames& renames);
    void serialize(std::string& out) const;
    friend bool operator==(const Layer&, const Layer&) = default;
};

struct Motif {
    std::vector<Note> notes;
    static constexpr std::string_view TITLE = "Motifs";
    [[nodiscard]] static std::expected<Motif, section_format::ParseError> parse(std::span<const std::string_view> lines);
    [[nodiscard]] static std::expected<Motif, section_format::ParseError> parse(std::span<const std::string> lines);
    void serialize(std::string& out) const;
    friend bool operator==(const Motif&, const Motif&) = default;
};

struct Snapshot {
    std::map<std::string, float> values;
    static constexpr std::string_view TITLE = "Snapshots";
    [[nodiscard]] static std::expected<Snapshot, section_format::ParseError> parse(std::span<const std::string> lines);
    void serialize(std::string& out) const;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

struct SubtitleTrack {
    std::vector<Subtitle> lines;
    static constexpr std::string_view TITLE = "Subtitles";
    [[nodiscard]] static std::expected<SubtitleTrack, section_format::ParseError> parse(std::span<const std::string> lines);
    void serialize(std::string& out) const;
    friend bool operator==(const SubtitleTrack&, const SubtitleTrack&) = default;
};

struct ReverbPreset {
    float room_size = 0.5f;
    float decay = 0.7f;
    float mix = 0.4f;
    float predelay = 0.01f;
    static constexpr std::string_view TITLE = "Reverb";
    [[nodiscard]] static std::expected<ReverbPreset, section_format::ParseError> parse(std::span<const std::string> lines);
    void serialize(std::string& out) const;
    friend bool operator==(const ReverbPreset&, const ReverbPreset&) = default;
};

} // namespace sulvane
