// Rendering the layers of a song into interleaved stereo f32 buffers at 44,100 frames per
// second, on as many worker threads as the machine has, each taking the next layer. A layer is
// flattened into placed notes (its own, its motifs' and, recursively, its subtracks'), each note
// is voiced (sampled and/or synthesised;
// sung notes are set aside and sung as phrases after the others), and the layer's effect chain
// runs over the finished buffer.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/song/layer.h"
#include "audio/song/note.h"
#include "audio/song/tuning.h"
#include "audio/track/mixer_layer.h"
#include "audio/track/params.h"
#include "audio/track/player/errors.h"
#include "audio/track/player/resolve.h"

namespace sulvane {

struct Voicing {
    std::shared_ptr<const Tuning> tuning;
    float root = 440;
};

struct VoicedNote {
    Note note;
    Voicing voicing;
};

// The trim and overrides of a motif or subtrack placement.
struct Placement {
    std::optional<Trim> trim;
    std::span<const NoteOverride> overrides;
};

// Bytes of layer buffers that the layers of one render may hold together.
inline constexpr std::uint64_t render_memory_budget = std::uint64_t{8} << 30;
// Placed notes one layer may expand to (motifs and subtracks multiply what a file holds).
inline constexpr std::size_t max_voiced_notes = std::size_t{1} << 21;

// What the workers of one render share: sample files decoded once, and the memory budget.
struct RenderShared {
    SharedSamples samples;
    std::atomic<std::uint64_t> reserved_bytes{0};
    std::uint64_t budget = render_memory_budget;
    [[nodiscard]] bool reserve(std::uint64_t bytes);
    // Gives back what a buffer that was summed elsewhere held.
    void release(std::uint64_t bytes);
};

struct MixerSetup {
    std::vector<MixerLayer> mixer_layers;
    std::vector<float> target_gains;
    std::vector<std::optional<std::size_t>> slots;
};

using LayerBuffers = std::vector<std::optional<std::vector<float>>>;

// The seconds [from, to) of a song that a quick first render is for: a layer without a loop
// renders only the notes that start before `to` and end at most a second before `from` (for the
// tails of the ones before), cut at `to`, so its buffer matches the whole render there, up to
// the tails of effects of notes before that second. A looping layer renders whole. A layer that
// has notes gets at least one frame, as in the whole render.
struct RenderWindow {
    double from = 0, to = 0;
};

struct ThreadedRenderOptions {
    std::optional<RenderWindow> window;
    // Layers the mix plays alike (no loop, no volume binding, the same volume) are summed, in
    // layer order, into one buffer at the first one's index, and the others get none: the mix
    // sounds the same, and the memory follows how long the song sounds rather than how many
    // layers it has. Stems need each layer's own buffer.
    bool sum_alike = false;
    std::uint64_t memory_budget = render_memory_budget;
};

[[nodiscard]] std::expected<LayerBuffers, PlayerError>
render_layers_threaded(std::span<const std::shared_ptr<const Layer>> layers, const DocumentBank& bank,
                       const std::optional<std::filesystem::path>& base, const Tempo& tempo, const Params& params,
                       bool respect_mute_solo, const ThreadedRenderOptions& options = {});

[[nodiscard]] std::expected<std::vector<float>, PlayerError>
render_layer_buffer(const Layer& layer, const DocumentBank& bank, const std::optional<std::filesystem::path>& base,
                    const Tempo& tempo, const Params& params, RenderShared* shared = nullptr,
                    std::optional<RenderWindow> window = std::nullopt);

// The dry buffer: no effects, no volume.
[[nodiscard]] std::expected<std::vector<float>, PlayerError>
render_layer(const Layer& layer, const DocumentBank& bank, const std::optional<std::filesystem::path>& base,
             const Tempo& tempo, RenderShared* shared = nullptr, std::optional<RenderWindow> window = std::nullopt);

void push_placed_notes(std::span<const Note> notes, const std::optional<std::string>& sound,
                       const std::shared_ptr<const Tuning>& tuning, const Placement* placement, float start,
                       float transpose, float root, std::vector<VoicedNote>& out);

// On error `out` holds what was appended so far.
[[nodiscard]] std::expected<void, PlayerError>
flatten_into(const Layer& layer, const std::optional<std::string>& sound, const std::shared_ptr<const Tuning>& tuning,
             const Placement* placement, float start, float transpose, float root, const DocumentBank& bank,
             std::vector<std::string>& names, std::vector<VoicedNote>& out);

class LayerRender {
  public:
    LayerRender(const DocumentBank& bank, const std::optional<std::filesystem::path>& base, const Tempo& tempo,
                std::vector<VoicedNote> notes, float left_gain, float right_gain,
                std::optional<std::uint64_t> loop_end, RenderShared& shared);

    // Renders the note at next_note; false once the list is exhausted.
    [[nodiscard]] std::expected<bool, PlayerError> step();
    // Sings the notes listed in `sung_notes`, grouped into phrases, into `out` (sung_phrase.cpp).
    [[nodiscard]] std::expected<void, PlayerError> render_voice_notes();

    std::vector<float> out;
    SampleCache sample_cache;
    std::unordered_map<std::string, std::shared_ptr<const std::vector<WaveTable>>> table_cache;
    std::size_t next_note = 0;
    std::vector<std::size_t> sung_notes;
    const std::vector<VoicedNote>& notes() const { return notes_; }

    // Grows `out` (zero-filled) to hold `frames` frames, within the render's memory budget.
    [[nodiscard]] std::expected<void, PlayerError> hold_frames(std::uint64_t frames);

  private:
    std::expected<void, PlayerError> sampled_part(const VoicedNote& v, const Sound& sound, float offset, float factor,
                                                  std::uint64_t start_frame);
    std::expected<void, PlayerError> synth_part(const VoicedNote& v, Sound sound, float offset, float factor,
                                                std::uint64_t start_frame);

    const DocumentBank& bank_;
    const std::optional<std::filesystem::path>& base_;
    Tempo tempo_;
    std::vector<VoicedNote> notes_;
    float left_gain_, right_gain_;
    std::optional<std::uint64_t> loop_end_;
    RenderShared& shared_;
};

void mix_mono_into_stereo(std::vector<float>& out, std::vector<float> mono, std::uint64_t start_frame,
                          std::optional<std::uint64_t> end_frame, float left_gain, float right_gain);

[[nodiscard]] MixerSetup build_mixer_from(std::span<const std::shared_ptr<const Layer>> layers, LayerBuffers buffers,
                                          const Tempo& tempo, std::uint64_t start_frame, const Params& overrides,
                                          const Params& defaults);

// Per-note random values: (pitch offset factor r1, volume factor r2), each in -1..1.
[[nodiscard]] std::pair<float, float> note_random(const Note& note);

// The frame of a time in seconds: × 44,100 in single precision, truncated, saturating.
[[nodiscard]] std::uint64_t frame_of_seconds(float seconds);

} // namespace sulvane
