// A layer (one line of music with its own gain, pan, tuning and effect chain), its effects, and
// the other item kinds of a track document: motifs, snapshots, subtitle tracks, reverb presets.
#pragma once

#include <expected>
#include <span>
#include <string_view>

#include "section_format/parse_error.h"
#include "section_format/section.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "audio/song/note.h"
#include "audio/song/song.h"
#include "documents/shared_optional.h"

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
struct KeptNoteLines {
    struct Run {
        std::uint32_t first = 0; // notes [first, end)
        std::uint32_t end = 0;
        std::size_t bytes = 0; // of the text, from where the run before ended
    };
    std::uint64_t digest = 0;
    std::size_t notes = 0;
    std::vector<Run> runs;
    std::string text;
};

// A layer's kept note lines, shared by its copies. They are what the layer's notes print rather
// than a part of it: two layers that differ only here are equal.
class KeptLines {
  public:
    KeptLines() = default;
    explicit KeptLines(KeptNoteLines lines) : held_(std::move(lines)) {}
    [[nodiscard]] const KeptNoteLines* get() const { return held_ ? &*held_ : nullptr; }
    void reset() { held_.reset(); }
    friend bool operator==(const KeptLines&, const KeptLines&) { return true; }

  private:
    pellock::SharedOptional<KeptNoteLines> held_;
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
