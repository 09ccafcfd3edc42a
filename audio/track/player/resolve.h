// Turning the names a layer uses into what they name: the song's layers and tempo, sounds,
// wave tables, the effect chain, and sample files decoded to mono 44,100 Hz; and the sampled
// part of a note (zone choice and resampling under the note's volume envelope).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "audio/song/layer.h"
#include "audio/song/sound.h"
#include "audio/song/song.h"
#include "audio/track/player/errors.h"

namespace sulvane {

using WaveTable = std::vector<float>; // 256 values, one cycle
inline constexpr std::size_t wave_table_size = 256;

struct ResolvedSong {
    std::vector<std::shared_ptr<const Layer>> layers;
    Tempo tempo;
    std::map<std::string, float> params;
};

// Decoded mono samples at 44,100 Hz, shared read-only.
using SampleData = std::shared_ptr<const std::vector<float>>;
// One layer render's own cache, keyed by the path as text.
using SampleCache = std::unordered_map<std::string, SampleData>;

// The files of one render, decoded once and shared by every worker of it: the first worker to
// ask for a file decodes it while the others asking for the same file wait for that result.
class SharedSamples {
  public:
    [[nodiscard]] std::expected<SampleData, PlayerError> get(const std::filesystem::path& path);

  private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_future<std::expected<SampleData, PlayerError>>> files_;
};

[[nodiscard]] std::expected<Sound, PlayerError> resolve_sound(const DocumentBank& bank, std::string_view name);
[[nodiscard]] std::expected<WaveTable, PlayerError> resolve_table(const DocumentBank& bank, std::string_view name);
[[nodiscard]] std::expected<std::vector<WaveTable>, PlayerError> resolve_waves(const DocumentBank& bank,
                                                                              std::span<const Harmonic> harmonics);
// A vibrato's or tremolo's table ("sine" when it names none); empty when its depth is not above 0.
[[nodiscard]] std::expected<WaveTable, PlayerError> resolve_lfo_table(const DocumentBank& bank, const Lfo& lfo);
[[nodiscard]] std::filesystem::path resolve_path(const std::optional<std::filesystem::path>& base,
                                                 const std::string& file);
[[nodiscard]] std::expected<std::vector<std::shared_ptr<const Layer>>, PlayerError>
resolve_layers(const DocumentBank& bank, const Song& song);
[[nodiscard]] std::expected<ResolvedSong, PlayerError> resolve_song_layers(const DocumentBank& bank,
                                                                           std::string_view name);
// The chain without DelaySync and NamedReverb, which become Echo and Reverb.
[[nodiscard]] std::expected<std::vector<Effect>, PlayerError>
apply_layer_effects(std::span<const Effect> effects, const Tempo& tempo, const DocumentBank& bank);

// The first channel of the file, resampled to 44,100 Hz; through `cache`, then `shared` when given.
[[nodiscard]] std::expected<SampleData, PlayerError> load_sample(const std::filesystem::path& path, SampleCache& cache,
                                                                 SharedSamples* shared = nullptr);
// Frames a sample may hold once resampled, about 25 minutes (256 MiB): longer ones are refused
// before they are converted, since every layer that plays a sample holds it whole.
inline constexpr std::uint64_t max_sample_frames = std::uint64_t{1} << 26;
// Decodes without any cache.
[[nodiscard]] std::expected<std::vector<float>, PlayerError> decode_sample(const std::filesystem::path& path);

// The zone that plays `pitch` (zones must not be empty).
[[nodiscard]] const SampleZone& choose_zone(std::span<const SampleZone> zones, float pitch);

[[nodiscard]] std::vector<float> resample_with_volume(std::span<const float> sample, float rate,
                                                      std::span<const WavePoint> envelope, std::uint64_t n, float gain);

} // namespace sulvane
