#include "audio/synth.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/song/note.h"
#include "audio/song/tuning.h"
#include "audio/track/player/envelopes.h"
#include "audio/track/player/resolve.h"
#include "base/numbers.h"

namespace sulvane::synth {

namespace {
constexpr double two_pi_d = 6.283185307179586;
constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

constexpr double inv_two_pi_d = 1.0 / two_pi_d;

// std::floor is a library call on the baseline instruction set; a phase is finite and far below
// 2^52 in practice, where a truncation does the same.
inline double floor_of(double x) {
    if (!(std::fabs(x) < 4.0e15)) return std::floor(x);
    const double t = static_cast<double>(static_cast<std::int64_t>(x));
    return t > x ? t - 1.0 : t;
}

// Linear interpolation in a one-cycle table at a phase counted in cycles.
inline float table_value(const std::vector<float>& table, double cycles) {
    const auto n = static_cast<std::int64_t>(table.size());
    const float pos = static_cast<float>(n) * static_cast<float>(cycles - floor_of(cycles));
    // A signed conversion is one instruction; NaN converts to the lowest value and clamps to 0.
    const std::int64_t i = std::clamp<std::int64_t>(static_cast<std::int64_t>(pos), 0, n - 1);
    const std::int64_t j = i + 1 == n ? 0 : i + 1;
    const float* data = table.data();
    return data[i] + (data[j] - data[i]) * (pos - static_cast<float>(i));
}

float curve_value(const std::vector<WavePoint>& points, float u) {
    if (points.size() == 1) return points.front().y;
    return sample_envelope(points, u);
}
} // namespace

std::uint64_t stage_frames(float seconds) {
    if (!(seconds > 0)) return 0;
    return base::saturating_cast<std::uint64_t>(static_cast<double>(seconds * 44100.0f));
}

Voice::Voice(Sound sound, std::chrono::nanoseconds duration, float frequency) : sound_(std::move(sound)) {
    pitch_curve = {{0, frequency, CurveKind::linear()}};
    volume_curve = {{0, 1.0f, CurveKind::linear()}};
    double seconds = static_cast<double>(duration.count()) / 1e9;
    length_ = seconds > 0 ? base::saturating_cast<std::uint64_t>(seconds * 44100.0) : 0;
    attack_frames_ = stage_frames(sound_.attack.duration);
    decay_frames_ = stage_frames(sound_.decay.duration);
    release_frames_ = stage_frames(sound_.release.duration);
    filter_env_frames_ = stage_frames(sound_.filter_env.duration);
    filter_cutoff_ = sound_.filter_cutoff;
    filter_env_amount_ = sound_.filter_env_amount;
    filter_curve_ = sound_.filter_env.curve;
    vibrato_cycles_per_frame_ = static_cast<double>(sound_.vibrato.rate) / 44100.0;
    filter_ease_at_end_ = ease(filter_curve_, 0.0f);
    tremolo_cycles_per_frame_ = static_cast<double>(sound_.tremolo.rate) / 44100.0;
}

std::pair<Voice, VoiceHandle> Voice::sustained(Sound sound, float frequency) {
    Voice v(std::move(sound), std::chrono::nanoseconds(0), frequency);
    VoiceHandle handle;
    v.length_ = u64_max;
    v.held_ = true;
    v.released_ = handle.released;
    v.pitch_factor_ = handle.pitch_factor;
    v.volume_factor_ = handle.volume_factor;
    v.held_release_frames_ = std::max<std::uint64_t>(std::max(v.release_frames_, v.decay_frames_), 662);
    return {std::move(v), std::move(handle)};
}

Voice Voice::with_tables(std::vector<std::vector<float>> t) && {
    tables = std::move(t);
    return std::move(*this);
}

std::optional<std::uint64_t> Voice::total_frames() const {
    if (held_) return std::nullopt;
    return length_ > u64_max - release_frames_ ? u64_max : length_ + release_frames_;
}

std::optional<float> Voice::next() { return step(); }

inline std::optional<float> Voice::step() {
    if (ended_) return std::nullopt;
    const std::uint64_t t = frame_, L = length_, A = attack_frames_, D = decay_frames_, R = release_frames_;
    const float ft = static_cast<float>(t);
    const float fs = static_cast<float>(sample_rate_);
    // 1. End test.
    if (!held_) {
        std::uint64_t end = L > u64_max - R ? u64_max : L + R;
        if (t >= end) {
            ended_ = true;
            return std::nullopt;
        }
    } else {
        if (release_start_ && t - *release_start_ >= held_release_frames_) {
            ended_ = true;
            return std::nullopt;
        }
        if (!release_start_ && released_ && released_->load(std::memory_order_relaxed)) {
            release_start_ = t;
            if (held_release_frames_ == 0) {
                ended_ = true;
                return std::nullopt;
            }
        }
    }
    const float u = L == 0 ? 0.0f : ft / static_cast<float>(L);
    // 2. Attack.
    float a = t < A ? ease(sound_.attack.curve, ft / static_cast<float>(A)) : 1.0f;
    // 3. Stage gain.
    float e = 1;
    if (!held_) {
        float d = 1, r = 1;
        if (D > 0 && t + D > L) {
            float x = static_cast<float>(t + D - L);
            d = ease(sound_.decay.curve, std::max(1.0f - x / static_cast<float>(D), 0.0f));
        }
        if (t >= L && R > 0) {
            r = ease(sound_.release.curve, std::max(1.0f - static_cast<float>(t - L) / static_cast<float>(R), 0.0f));
        }
        e = d * r;
    } else if (release_start_) {
        float span = static_cast<float>(std::max<std::uint64_t>(held_release_frames_, 1));
        float x = std::max(1.0f - static_cast<float>(t - *release_start_) / span, 0.0f);
        e = ease(sound_.release.duration > 0 ? sound_.release.curve : sound_.decay.curve, x);
    }
    // 4. Envelope.
    float g = std::min(a, e);
    if (std::isnan(g)) g = a;
    g *= sound_.sustain;
    // 5. Tremolo.
    float trem = 1;
    if (sound_.tremolo.depth > 0) {
        float lfo = 0.5f;
        if (!tremolo_table.empty()) {
            lfo = 0.5f * table_value(tremolo_table, static_cast<double>(t) * tremolo_cycles_per_frame_) + 0.5f;
        }
        trem = 1.0f - sound_.tremolo.depth * lfo;
    }
    // 6. Noise.
    float noise = 0;
    if (sound_.noise > 0) {
        noise_state_ = noise_state_ * 1103515245u + 12345u;
        noise = static_cast<float>(noise_state_ >> 16) * (1.0f / 32768.0f) - 1.0f;
    }
    // 7. Harmonics.
    float p = 0;
    if (sound_.duty_sweep != 0 && L != 0) p = std::min(u, 1.0f);
    float sum = 0;
    const double cycles = phase_ * inv_two_pi_d;
    for (std::size_t i = 0; i < sound_.harmonics.size(); ++i) {
        const Harmonic& h = sound_.harmonics[i];
        double hc = static_cast<double>(h.multiplier) * cycles;
        if (sound_.steps > 0) {
            double steps = static_cast<double>(sound_.steps);
            hc = floor_of(hc * steps) / steps;
        }
        if (sound_.duty_sweep != 0 && h.duty > 0) {
            float w = std::clamp(sound_.duty_sweep * p + h.duty, 0.0f, 1.0f);
            float c = static_cast<float>(hc - std::trunc(hc));
            sum += c < w ? h.weight : -h.weight;
        } else if (i < tables.size() && !tables[i].empty()) {
            sum += h.weight * table_value(tables[i], hc);
        }
    }
    // 8. Oscillator.
    float osc = sound_.noise * noise + sum;
    if (sound_.distortion > 0) osc = std::tanh(osc * (1.0f + sound_.distortion));
    // 9. Level.
    float vf = volume_factor_ ? volume_factor_->load(std::memory_order_relaxed) : 1.0f;
    float out = g * osc * trem * sound_.volume * vf * curve_value(volume_curve, u) * 0.5f;
    // 10. Filter.
    if (filter_cutoff_ > 0) {
        float hh = t >= filter_env_frames_ ? 0.0f : 1.0f - std::min(ft / static_cast<float>(filter_env_frames_), 1.0f);
        float shaped = hh == 0.0f ? filter_ease_at_end_ : ease(filter_curve_, hh);
        float fc = std::max(filter_env_amount_ * shaped + filter_cutoff_, 0.0f);
        // The coefficient is a pure function of fc: recomputed only when fc moves.
        if (fc != last_fc_) {
            last_fc_ = fc;
            last_k_ = 1.0f - std::exp(-two_pi_f * fc / fs);
        }
        float k = last_k_;
        filter_state_ += (out - filter_state_) * k;
        out = filter_state_;
    }
    // 11. Frequency.
    float pf = pitch_factor_ ? pitch_factor_->load(std::memory_order_relaxed) : 1.0f;
    float f = curve_value(pitch_curve, u) * pf;
    float s = 0;
    if (sound_.slide_time > 0) s = std::max(1.0f - (ft / fs) / sound_.slide_time, 0.0f) * sound_.slide_amount;
    if (sound_.vibrato.depth > 0 && !vibrato_table.empty()) {
        s += sound_.vibrato.depth * table_value(vibrato_table, static_cast<double>(t) * vibrato_cycles_per_frame_);
    }
    if (!sound_.arpeggio.offsets.empty() && sound_.arpeggio.rate > 0) {
        double k = std::floor(static_cast<double>(sound_.arpeggio.rate) * static_cast<double>(t) / 44100.0);
        auto count = sound_.arpeggio.offsets.size();
        s += sound_.arpeggio.offsets[base::saturating_cast<std::uint64_t>(k) % count];
    }
    if (s != 0) f = f * std::exp2(s / 12.0f);
    // 12. Advance.
    phase_ += static_cast<double>(f * two_pi_f / fs);
    frame_ += 1;
    return out;
}

std::size_t Voice::fill(std::span<float> out) {
    std::size_t n = 0;
    while (n < out.size()) {
        auto s = step();
        if (!s) break;
        out[n++] = *s;
    }
    return n;
}

} // namespace sulvane::synth

namespace sulvane {

namespace {

struct LiveTables {
    std::vector<WaveTable> harmonics;
    WaveTable vibrato, tremolo;
};

std::expected<LiveTables, PlayerError> live_tables(const DocumentBank& bank, const Sound& sound) {
    LiveTables t;
    auto h = resolve_waves(bank, sound.harmonics);
    if (!h) return std::unexpected(h.error());
    t.harmonics = std::move(*h);
    auto vibrato = resolve_lfo_table(bank, sound.vibrato);
    if (!vibrato) return std::unexpected(vibrato.error());
    auto tremolo = resolve_lfo_table(bank, sound.tremolo);
    if (!tremolo) return std::unexpected(tremolo.error());
    t.vibrato = std::move(*vibrato);
    t.tremolo = std::move(*tremolo);
    return t;
}

std::expected<Sound, PlayerError> live_sound(const DocumentBank& bank, std::string_view name) {
    auto sound = resolve_sound(bank, name);
    if (!sound) return sound;
    if (sound->harmonics.empty() && sound->noise == 0) {
        return std::unexpected(PlayerError(PlayerError::Kind::UnknownSound, std::string(name)));
    }
    return sound;
}

float live_frequency(float pitch) {
    float o = std::floor(pitch / 12.0f);
    float m = pitch - 12.0f * o;
    float kf = std::floor(m);
    float x = m - kf;
    auto ratio = [](int k) { return k >= 12 ? 2.0f : std::exp2(static_cast<float>(k) / 12.0f); };
    int k = std::clamp(static_cast<int>(kf), 0, 11);
    float f = 440.0f * std::exp2(o) * ratio(k);
    if (x != 0) f *= std::pow(ratio(k + 1) / ratio(k), x);
    return f;
}

} // namespace

std::expected<synth::Voice, PlayerError> sound_oneshot(const DocumentBank& bank, std::string_view name,
                                                       std::chrono::nanoseconds duration, float pitch,
                                                       std::uint32_t seed) {
    auto sound = live_sound(bank, name);
    if (!sound) return std::unexpected(sound.error());
    std::uint32_t x = synth::mix_bits(seed + 0x9E3779B9u);
    float r1 = static_cast<float>(x) * 2.3283064e-10f * 2.0f - 1.0f;
    x = synth::mix_bits(x + 0x9E3779B9u);
    float r2 = static_cast<float>(x) * 2.3283064e-10f * 2.0f - 1.0f;
    float offset = r1 * sound->detune;
    float factor = 1.0f + r2 * sound->vol_jitter;
    auto tables = live_tables(bank, *sound);
    if (!tables) return std::unexpected(tables.error());
    Note note;
    note.sound = std::string(name);
    note.pitch = pitch;
    Tuning tuning = Tuning::standard();
    synth::Voice voice(std::move(*sound), duration, 440.0f);
    voice.pitch_curve = frequency_envelope(note, tuning, 440.0f, offset);
    voice.volume_curve = volume_envelope(note, factor);
    voice.tables = std::move(tables->harmonics);
    voice.vibrato_table = std::move(tables->vibrato);
    voice.tremolo_table = std::move(tables->tremolo);
    return voice;
}

std::expected<std::pair<synth::Voice, synth::VoiceHandle>, PlayerError>
sound_sustained(const DocumentBank& bank, std::string_view name, float pitch) {
    auto sound = live_sound(bank, name);
    if (!sound) return std::unexpected(sound.error());
    auto tables = live_tables(bank, *sound);
    if (!tables) return std::unexpected(tables.error());
    auto [voice, handle] = synth::Voice::sustained(std::move(*sound), live_frequency(pitch));
    voice.tables = std::move(tables->harmonics);
    voice.vibrato_table = std::move(tables->vibrato);
    voice.tremolo_table = std::move(tables->tremolo);
    return std::pair{std::move(voice), std::move(handle)};
}

} // namespace sulvane
