/*
 * Looks up names in the document bank, turns them into values a render can use, and reads sample
 * files into mono buffers. Failures travel back as a PlayerError in the std::expected result, so
 * callers test each result before using it. Sample loading goes through up to two levels:
 * load_sample asks the caller's own cache, then the SharedSamples of the render if there is one,
 * and decode_sample runs when neither has the file. choose_zone and resample_with_volume are pure
 * calculations on data already loaded.
 */
#include "audio/track/player/resolve.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "audio/song/extent.h"
#include "audio/track/player/envelopes.h"
#include "base/numbers.h"
#include "base/unicode.h"
#include "platform/audio_io/decoder.h"

namespace sulvane {

// The document is asked first, so a sound defined there hides a default instrument of the same
// name. The caller gets its own copy and may change it.
std::expected<Sound, PlayerError> resolve_sound(const DocumentBank& bank, std::string_view name) {
    if (const Sound* s = bank.sound(name)) return *s;
    if (auto s = default_instrument(name)) return *s;
    return std::unexpected(PlayerError(PlayerError::Kind::UnknownSound, std::string(name)));
}

// A wave of the document hides a standard waveform of the same name. Both are requested at
// wave_table_size.
std::expected<WaveTable, PlayerError> resolve_table(const DocumentBank& bank, std::string_view name) {
    if (const Wave* w = bank.wave(name)) return sample_wave(w->points, wave_table_size);
    if (auto t = standard_waveform(name, wave_table_size)) return std::move(*t);
    return std::unexpected(PlayerError(PlayerError::Kind::UnknownWave, std::string(name)));
}

// Gives one table per harmonic in the same order, so an index into `harmonics` is also valid for
// the result. The first unknown wave ends the whole call with its error.
std::expected<std::vector<WaveTable>, PlayerError> resolve_waves(const DocumentBank& bank,
                                                                 std::span<const Harmonic> harmonics) {
    std::vector<WaveTable> tables;
    tables.reserve(harmonics.size());
    for (const auto& h : harmonics) {
        // A positive duty makes a pulse and the harmonic's wave name is not looked up, so an
        // unknown name there is no error. The factor is 1/256: with duty 0.25, entries 0 to 63 are
        // 1 and entries 64 to 255 are -1.
        if (h.duty > 0) {
            WaveTable t(wave_table_size);
            for (std::size_t i = 0; i < wave_table_size; ++i) {
                t[i] = static_cast<float>(i) * 0.00390625f < h.duty ? 1.0f : -1.0f;
            }
            tables.push_back(std::move(t));
            continue;
        }
        auto t = resolve_table(bank, h.wave);
        if (!t) return std::unexpected(t.error());
        tables.push_back(std::move(*t));
    }
    return tables;
}

std::expected<WaveTable, PlayerError> resolve_lfo_table(const DocumentBank& bank, const Lfo& lfo) {
    // Written as a negation so that a NaN depth also gives the empty table. The wave name is then
    // not looked up and cannot fail.
    if (!(lfo.depth > 0)) return WaveTable{};
    return resolve_table(bank, lfo.wave.empty() ? std::string_view("sine") : std::string_view(lfo.wave));
}

// An absolute file, or any file when there is no base, is returned as written. Nothing here checks
// that it exists.
std::filesystem::path resolve_path(const std::optional<std::filesystem::path>& base, const std::string& file) {
    std::filesystem::path p(file);
    if (p.is_absolute() || !base) return p;
    return *base / p;
}

std::expected<std::vector<std::shared_ptr<const Layer>>, PlayerError> resolve_layers(const DocumentBank& bank,
                                                                                    const Song& song) {
    std::vector<std::shared_ptr<const Layer>> layers;
    // The first layer of each name, as the bank finds it, looked up once for a song of many.
    std::unordered_map<std::string_view, const Layer*> first_of;
    // try_emplace keeps the entry already there, so the first of several layers with one name
    // wins. The keys are views into the document's own strings, which outlive this local map.
    for (const auto& item : bank.document->layers.items) first_of.try_emplace(item.name, &item.value);
    layers.reserve(song.layers.size());
    for (const auto& name : song.layers) {
        auto found = first_of.find(name);
        const Layer* layer = found == first_of.end() ? nullptr : found->second;
        if (!layer) return std::unexpected(PlayerError(PlayerError::Kind::UnknownLayer, name));
        layers.emplace_back(bank.document, layer); // shares the document's ownership
    }
    return layers;
}

std::expected<ResolvedSong, PlayerError> resolve_song_layers(const DocumentBank& bank, std::string_view name) {
    const Song* song = bank.song(name);
    if (!song) return std::unexpected(PlayerError(PlayerError::Kind::UnknownSong, std::string(name)));
    auto layers = resolve_layers(bank, *song);
    if (!layers) return std::unexpected(layers.error());
    std::vector<const Layer*> raw;
    for (const auto& l : *layers) raw.push_back(l.get());
    // Must run before the layers are moved into `out` below. The raw pointers stay valid because
    // the shared pointers keep the document alive.
    float length = song_length(*bank.document, *song, raw);
    ResolvedSong out;
    out.layers = std::move(*layers);
    // The lower bounds keep tempo, ramp ratio and ramp length above zero, even for a song with no
    // length.
    out.tempo.bpm = base::max_ignore_nan(song->bpm, 1.0f);
    out.tempo.ramp_ratio = base::max_ignore_nan(song->ramp_ratio, 0.001f);
    out.tempo.ramp_length = base::max_ignore_nan(length, 1.1920929e-7f);
    out.params = song->params;
    return out;
}

// Each effect yields exactly one effect at the same position, so the order of the chain is kept.
// Beats become a fixed number of seconds here, and a named reverb's settings are copied out of its
// preset.
std::expected<std::vector<Effect>, PlayerError> apply_layer_effects(std::span<const Effect> effects, const Tempo& tempo,
                                                                   const DocumentBank& bank) {
    std::vector<Effect> out;
    out.reserve(effects.size());
    for (const auto& e : effects) {
        if (const auto* d = std::get_if<effects::DelaySync>(&e)) {
            out.emplace_back(effects::Echo{tempo.seconds_at(d->beats), d->feedback, d->mix});
        } else if (const auto* r = std::get_if<effects::NamedReverb>(&e)) {
            const ReverbPreset* preset = bank.reverb(r->name);
            if (!preset) return std::unexpected(PlayerError(PlayerError::Kind::UnknownReverb, r->name));
            out.emplace_back(effects::Reverb{preset->room_size, preset->decay, preset->mix, preset->predelay});
        } else {
            out.push_back(e);
        }
    }
    return out;
}

namespace {

// The text is used as given: two spellings of one file's path count as two files and are decoded
// separately.
std::string path_key(const std::filesystem::path& path) { return base::to_utf8_lossy(path.native()); }

// First channel of each frame of one span, converted to 44,100 Hz by the gcd linear resampler.
void convert_span(std::span<const float> in, std::uint32_t channels, std::uint64_t from, std::uint64_t to,
                  std::vector<float>& out) {
    std::size_t frames = in.size() / channels;
    if (from == to) {
        for (std::size_t f = 0; f < frames; ++f) out.push_back(in[f * channels]);
        return;
    }
    // Output frame k lies at input position k * from / to, kept in integers so that no rounding
    // error builds up. Splitting off whole blocks keeps from * j small. For 48,000 Hz, from is 160
    // and to is 147: k = 1 gives p = 1 with weight 13/147, and k = 147 gives p = 160 with weight
    // 0.
    for (std::uint64_t k = 0;; ++k) {
        std::uint64_t block = k / to, j = k % to;
        std::uint64_t p = block * from + from * j / to;
        if (p >= frames) break;
        float w = static_cast<float>(from * j % to) / static_cast<float>(to);
        float a = in[p * channels];
        // The last frame has no right neighbour in `in`, so its value is used without
        // interpolation.
        out.push_back(p + 1 < frames ? a + (in[(p + 1) * channels] - a) * w : a);
    }
}

} // namespace

std::expected<std::vector<float>, PlayerError> decode_sample(const std::filesystem::path& path) {
    auto shown = path.string();
    auto decoder = audio_io::Decoder::open(path);
    if (!decoder) {
        auto kind = decoder.error().kind == audio_io::DecodeError::Kind::Open ? PlayerError::Kind::OpenAudio
                                                                              : PlayerError::Kind::DecodeAudio;
        return std::unexpected(PlayerError(kind, shown, decoder.error().text));
    }
    std::uint32_t channels = decoder->channels();
    std::uint64_t rate = decoder->rate();
    std::uint64_t g = std::gcd(rate, std::uint64_t{44100});
    std::uint64_t from = rate / g, to = 44100 / g;
    // Rounded down to whole frames, and at least one frame: 6 channels give 5461 * 6 = 32766
    // samples.
    std::size_t span_samples = std::max<std::size_t>(32768 / channels, 1) * channels;
    std::vector<float> span(span_samples);
    std::vector<float> out;
    for (;;) {
        auto n = decoder->read(span);
        if (!n) return std::unexpected(PlayerError(PlayerError::Kind::DecodeAudio, shown, n.error().text));
        if (*n == 0) break;
        // Counted before converting: a file at a very low rate multiplies its frames by up to 44,100.
        const std::uint64_t most = (*n / channels / from + 1) * to;
        // `most` is an upper bound on what convert_span appends: 16,384 frames at 48,000 Hz give
        // (102 + 1) * 147 = 15,141, while 15,053 are really made. The min keeps the unsigned
        // subtraction from wrapping.
        if (most > max_sample_frames - std::min<std::uint64_t>(out.size(), max_sample_frames)) {
            return std::unexpected(
                PlayerError(PlayerError::Kind::DecodeAudio, shown, "longer than the longest sample a render may hold"));
        }
        convert_span(std::span<const float>(span.data(), *n), channels, from, to, out);
    }
    return out;
}

std::expected<SampleData, PlayerError> SharedSamples::get(const std::filesystem::path& path) {
    std::string key = path_key(path);
    std::promise<std::expected<SampleData, PlayerError>> promise;
    std::shared_future<std::expected<SampleData, PlayerError>> future;
    bool mine = false;
    {
        // The lock covers only the map. The future is published before decoding starts, so a
        // second worker finds it and waits on it, while workers wanting other files are not held
        // up by the decode.
        std::lock_guard lock(mutex_);
        auto it = files_.find(key);
        if (it != files_.end()) {
            future = it->second;
        } else {
            future = promise.get_future().share();
            files_.emplace(key, future);
            mine = true;
        }
    }
    if (mine) {
        auto decoded = decode_sample(path);
        if (decoded) promise.set_value(std::make_shared<const std::vector<float>>(std::move(*decoded)));
        else promise.set_value(std::unexpected(decoded.error()));
    }
    return future.get();
}

std::expected<SampleData, PlayerError> load_sample(const std::filesystem::path& path, SampleCache& cache,
                                                   SharedSamples* shared) {
    std::string key = path_key(path);
    // This cache has no lock, so it must belong to one thread at a time. Failures are not entered
    // in it.
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    SampleData data;
    if (shared) {
        auto got = shared->get(path);
        if (!got) return std::unexpected(got.error());
        data = std::move(*got);
    } else {
        auto decoded = decode_sample(path);
        if (!decoded) return std::unexpected(decoded.error());
        data = std::make_shared<const std::vector<float>>(std::move(*decoded));
    }
    cache.emplace(std::move(key), data);
    return data;
}

const SampleZone& choose_zone(std::span<const SampleZone> zones, float pitch) {
    for (const auto& z : zones) {
        // Both ends are inclusive and the first match wins, so a pitch on a shared boundary goes
        // to the earlier zone.
        if (z.low <= pitch && pitch <= z.high) return z;
    }
    if (zones.size() == 1) return zones.front();
    std::size_t best = 0;
    float best_distance = 0;
    for (std::size_t i = 0; i < zones.size(); ++i) {
        // Outside every zone, the distance to the nearer edge decides. With zones 100 to 200 and
        // 300 to 400, pitch 240 is 40 from the first and 60 from the second, so the first plays. A
        // tie keeps the earlier zone.
        float d = std::min(std::fabs(zones[i].low - pitch), std::fabs(zones[i].high - pitch));
        if (i == 0 || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return zones[best];
}

std::vector<float> resample_with_volume(std::span<const float> sample, float rate, std::span<const WavePoint> envelope,
                                        std::uint64_t n, float gain) {
    // The result has n frames whatever the sample's length, and stays silent for an empty sample.
    std::vector<float> out(n);
    if (sample.empty()) return out;
    std::size_t last = sample.size() - 1;
    for (std::uint64_t i = 0; i < n; ++i) {
        // The position is worked out afresh in double, so long notes keep their fractional part.
        // At rate 1.5, i = 3 gives 4.5, halfway between samples 4 and 5. Past the end, `a` stays
        // at `last` and s1 equals s0, so the final sample value is held.
        double b = static_cast<double>(i) * static_cast<double>(rate);
        std::size_t a = std::min<std::size_t>(static_cast<std::size_t>(b), last);
        float s0 = sample[a];
        float s1 = a < last ? sample[a + 1] : s0;
        float v = std::fma(s1 - s0, static_cast<float>(b - static_cast<double>(a)), s0);
        float t = static_cast<float>(i) / static_cast<float>(n);
        // The envelope is stretched over the n frames, not over the sample. No points means
        // silence, and a single point is a constant level.
        float e = envelope.empty() ? 0.0f : envelope.size() == 1 ? envelope.front().y : sample_envelope(envelope, t);
        out[i] = v * e * gain;
    }
    return out;
}

} // namespace sulvane
