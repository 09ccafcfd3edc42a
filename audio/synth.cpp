/*
 * Renders a voice to one float sample per frame and builds such voices from the sounds of a
 * document bank. fill() is the pull: it hands stretches whose gain and curves stand still to
 * fill_steady() and renders the rest through step(). Both paths advance the same frame, phase and
 * filter state, so either can take over at any sample, provided they do the same arithmetic in the
 * same order. Curves and tables are set on a voice after construction and before it is filled. A
 * sustained voice also reads the cells it shares with its handle.
 */
#include "audio/synth.h"

#include "audio/synth_passes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "audio/song/note.h"
#include "audio/song/tuning.h"
#include "audio/track/player/envelopes.h"
#include "audio/track/player/resolve.h"
#include "base/numbers.h"

namespace sulvane::synth {

using passes::floor_of;
using passes::semitone_ratio;
using passes::table_at;

namespace {
// Serves as the length of a held voice, as the cap of frame sums and as a retry frame that is
// never reached.
constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

inline float table_value(const std::vector<float>& table, double cycles) {
    return table_at(table.data(), static_cast<std::int64_t>(table.size()), cycles);
}

// A frame count as a double: the signed conversion is one instruction, the unsigned one a branch
// and several.
inline double frame_value(std::uint64_t t) {
    return t < (std::uint64_t{1} << 63) ? static_cast<double>(static_cast<std::int64_t>(t))
                                        : static_cast<double>(t);
}

// Both paths multiply by this same constant; dividing by 44100 in one of them would round
// differently and let their phases drift apart.
constexpr double cycles_per_hz = 1.0 / 44100.0;
// Below this frame a double counts frames exactly, so one kept by adding 1 equals frame_value.
constexpr std::uint64_t exact_frames = std::uint64_t{1} << 53;
float curve_value(const std::vector<WavePoint>& points, float u) {
    if (points.size() == 1) return points.front().y;
    return sample_envelope(points, u);
}
} // namespace

std::uint64_t stage_frames(float seconds) {
    // The negated test sends NaN to 0 along with zero and negative lengths.
    if (!(seconds > 0)) return 0;
    return base::saturating_cast<std::uint64_t>(static_cast<double>(seconds * 44100.0f));
}

// Starts with constant one-point curves and no tables. Until tables are assigned a harmonic is
// silent, except one that step() draws as a pulse under a duty sweep.
Voice::Voice(Sound sound, std::chrono::nanoseconds duration, float frequency) : sound_(std::move(sound)) {
    pitch_curve = {{0, frequency, CurveKind::linear()}};
    volume_curve = {{0, 1.0f, CurveKind::linear()}};
    double seconds = static_cast<double>(duration.count()) / 1e9;
    // A zero or negative duration gives length 0, which leaves only the release to play.
    length_ = seconds > 0 ? base::saturating_cast<std::uint64_t>(seconds * 44100.0) : 0;
    attack_frames_ = stage_frames(sound_.attack.duration);
    decay_frames_ = stage_frames(sound_.decay.duration);
    release_frames_ = stage_frames(sound_.release.duration);
    filter_env_frames_ = stage_frames(sound_.filter_env.duration);
    filter_cutoff_ = sound_.filter_cutoff;
    filter_env_amount_ = sound_.filter_env_amount;
    filter_curve_ = sound_.filter_env.curve;
    vibrato_cycles_per_frame_ = static_cast<double>(sound_.vibrato.rate) / 44100.0;
    // The filter curve's value once its envelope has run out, taken once because every later frame
    // needs it.
    filter_ease_at_end_ = ease(filter_curve_, 0.0f);
    tremolo_cycles_per_frame_ = static_cast<double>(sound_.tremolo.rate) / 44100.0;
}

// The voice and the returned handle share the three cells, so the holder of the handle can bend,
// scale or release the tone while it plays. With the length at its maximum u stays practically 0,
// and only the release ends the voice.
std::pair<Voice, VoiceHandle> Voice::sustained(Sound sound, float frequency) {
    Voice v(std::move(sound), std::chrono::nanoseconds(0), frequency);
    VoiceHandle handle;
    v.length_ = u64_max;
    v.held_ = true;
    v.released_ = handle.released;
    v.pitch_factor_ = handle.pitch_factor;
    v.volume_factor_ = handle.volume_factor;
    // The fade after release lasts as long as the longer of release and decay, but at least 662
    // frames, about 15 ms, so a sound with neither stage does not stop dead.
    v.held_release_frames_ = std::max<std::uint64_t>(std::max(v.release_frames_, v.decay_frames_), 662);
    return {std::move(v), std::move(handle)};
}

// Callable only on an expiring voice, which it moves into the result. Table i belongs to harmonic
// i; a missing or empty table leaves that harmonic out.
Voice Voice::with_tables(std::vector<std::vector<float>> t) && {
    tables = std::move(t);
    return std::move(*this);
}

std::optional<std::uint64_t> Voice::total_frames() const {
    if (held_) return std::nullopt;
    // Compares before adding, so a sum that would wrap becomes the maximum.
    return length_ > u64_max - release_frames_ ? u64_max : length_ + release_frames_;
}

std::optional<float> Voice::next() {
    return step();
}

// Sounds the current frame first and advances the phase last, so the frequency found here takes
// effect in the next sample. Once ended_ is set, each later call returns none.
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
        // The flag is read only until the release starts, so clearing it afterwards does not bring
        // the tone back. The frame that finds it set is the first of the fade and still has x = 1.
        if (!release_start_ && released_ && released_->load(std::memory_order_relaxed)) {
            release_start_ = t;
            if (held_release_frames_ == 0) {
                ended_ = true;
                return std::nullopt;
            }
        }
    }
    // Progress through the note: frame 22050 of 44100 gives 0.5. It passes 1 during the release,
    // which is why the duty sweep caps it below.
    const float u = L == 0 ? 0.0f : ft / static_cast<float>(L);
    // 2. Attack.
    float a = t < A ? ease(sound_.attack.curve, ft / static_cast<float>(A)) : 1.0f;
    // 3. Stage gain.
    float e = 1;
    if (!held_) {
        float d = 1, r = 1;
        // With L = 1000 and D = 100, frame 900 still has full gain and frame 901 is the first to
        // fade, at 0.99 before easing. A note shorter than its decay starts part way down: L = 50
        // gives 0.5 at frame 0. The condition also keeps the unsigned t + D - L from wrapping.
        if (D > 0 && t + D > L) {
            float x = static_cast<float>(t + D - L);
            d = ease(sound_.decay.curve, std::max(1.0f - x / static_cast<float>(D), 0.0f));
        }
        if (t >= L && R > 0) {
            r = ease(sound_.release.curve,
                     std::max(1.0f - static_cast<float>(t - L) / static_cast<float>(R), 0.0f));
        }
        e = d * r;
    } else if (release_start_) {
        float span = static_cast<float>(std::max<std::uint64_t>(held_release_frames_, 1));
        float x = std::max(1.0f - static_cast<float>(t - *release_start_) / span, 0.0f);
        // A sound without a release of its own fades along its decay curve.
        e = ease(sound_.release.duration > 0 ? sound_.release.curve : sound_.decay.curve, x);
    }
    // 4. Envelope.
    float g = std::min(a, e);
    if (std::isnan(g)) g = a;
    // g is the smaller of attack and fade, not their product, and sustain scales all of it, the
    // attack included: 0.5 and 0.8 with sustain 0.6 give 0.3.
    g *= sound_.sustain;
    // 5. Tremolo.
    float trem = 1;
    if (sound_.tremolo.depth > 0) {
        // Without a table the LFO rests at its middle, so depth 0.4 gives a steady gain of 0.8.
        // With one, table values from -1 to 1 move the gain from 1 down to 0.6.
        float lfo = 0.5f;
        if (!tremolo_table.empty()) {
            lfo =
                0.5f * table_value(tremolo_table, static_cast<double>(t) * tremolo_cycles_per_frame_) + 0.5f;
        }
        trem = 1.0f - sound_.tremolo.depth * lfo;
    }
    // 6. Noise.
    float noise = 0;
    if (sound_.noise > 0) {
        // A linear congruential step whose low 16 bits, the least random ones, are shifted out. A
        // shifted value of 32768 gives 0 and 49152 gives 0.5.
        noise_state_ = noise_state_ * 1103515245u + 12345u;
        noise = static_cast<float>(noise_state_ >> 16) * (1.0f / 32768.0f) - 1.0f;
    }
    // 7. Harmonics.
    float p = 0;
    if (sound_.duty_sweep != 0 && L != 0) p = std::min(u, 1.0f);
    float sum = 0;
    const double cycles = cycles_;
    for (std::size_t i = 0; i < sound_.harmonics.size(); ++i) {
        const Harmonic& h = sound_.harmonics[i];
        // Every harmonic derives its phase from the one running cycle count, so they stay locked
        // together when the pitch moves.
        double hc = static_cast<double>(h.multiplier) * cycles;
        if (sound_.steps > 0) {
            double steps = static_cast<double>(sound_.steps);
            // Holds the phase at the start of each of the equal steps in a cycle: with 4 steps,
            // 2.60 becomes 2.50.
            hc = floor_of(hc * steps) / steps;
        }
        if (sound_.duty_sweep != 0 && h.duty > 0) {
            // With a sweep the wave is a pulse computed directly, without its table. Duty 0.5 and
            // sweep -0.3 give a width of 0.35 half way through the note; on a held voice p stays
            // near 0, and so does the sweep.
            float w = std::clamp(sound_.duty_sweep * p + h.duty, 0.0f, 1.0f);
            float c = static_cast<float>(hc - std::trunc(hc));
            sum += c < w ? h.weight : -h.weight;
        } else if (i < tables.size() && !tables[i].empty()) {
            sum += h.weight * table_value(tables[i], hc);
        }
    }
    // 8. Oscillator.
    float osc = sound_.noise * noise + sum;
    // Skipped at 0 because tanh would bend the wave even at unit drive: 1 would become about 0.76.
    if (sound_.distortion > 0) osc = std::tanh(osc * (1.0f + sound_.distortion));
    // 9. Level.
    float vf = volume_factor_ ? volume_factor_->load(std::memory_order_relaxed) : 1.0f;
    // The factors that stay constant over a steady stretch come first, so fill can take their
    // product once.
    float level = g * trem * sound_.volume * curve_value(volume_curve, u) * 0.5f;
    // vf is multiplied in last so that level stays the product fill_steady() takes once;
    // regrouping would change the rounding between the two paths.
    float out = osc * level * vf;
    // 10. Filter.
    if (filter_cutoff_ > 0) {
        // Falls from 1 to 0 over the filter envelope. An envelope of 0 frames takes the first arm,
        // which avoids dividing by zero.
        float hh = t >= filter_env_frames_
                       ? 0.0f
                       : 1.0f - std::min(ft / static_cast<float>(filter_env_frames_), 1.0f);
        float shaped = hh == 0.0f ? filter_ease_at_end_ : ease(filter_curve_, hh);
        // A negative envelope amount can push the sum below zero; the cutoff then stops at 0,
        // where k is 0 and the filter holds its last output.
        float fc = std::max(filter_env_amount_ * shaped + filter_cutoff_, 0.0f);
        // The coefficient is a pure function of fc: recomputed only when fc moves.
        if (fc != last_fc_) {
            last_fc_ = fc;
            // The coefficient of a one-pole low-pass: a cutoff of 1000 Hz gives about 0.133, the
            // share of the remaining difference that each sample closes.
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
    // The slide starts slide_amount semitones away and closes linearly: 12 semitones over 0.1
    // seconds leave 6 at frame 2205.
    if (sound_.slide_time > 0) s = std::max(1.0f - (ft / fs) / sound_.slide_time, 0.0f) * sound_.slide_amount;
    if (sound_.vibrato.depth > 0 && !vibrato_table.empty()) {
        s += sound_.vibrato.depth * table_value(vibrato_table, frame_value(t) * vibrato_cycles_per_frame_);
    }
    if (!sound_.arpeggio.offsets.empty() && sound_.arpeggio.rate > 0) {
        // The rate is offsets per second: at rate 10, frame 22050 gives k = 5, which with three
        // offsets picks index 2.
        double k = std::floor(static_cast<double>(sound_.arpeggio.rate) * static_cast<double>(t) / 44100.0);
        auto count = sound_.arpeggio.offsets.size();
        s += sound_.arpeggio.offsets[base::saturating_cast<std::uint64_t>(k) % count];
    }
    // Slide, vibrato and arpeggio add up in semitones before one conversion to a ratio.
    if (s != 0) f = f * semitone_ratio(s);
    // 12. Advance.
    cycles_ += static_cast<double>(f) * cycles_per_hz;
    frame_ += 1;
    return out;
}

// What stays constant over a steady stretch, gathered once for the passes. Its table pointers lead
// into the voice's own vectors, so it must not outlive the call that fills it.
struct Voice::Steady {
    std::array<passes::HarmonicRead, passes::max_harmonics> harmonics;
    std::size_t count = 0;
    float level = 0, frequency = 0, k = 0, distortion = 0;
    passes::Vibrato vibrato{};
    const passes::Kernels* kernels = &passes::baseline;
};

namespace {
// One switch for all voices, read at the start of each steady stretch, so a change does not affect
// a stretch already being rendered.
std::atomic<bool> vector_passes_off{false};
} // namespace

// Returns whether the AVX2 passes will really be used: asking for them where none are available
// returns false, and the baseline ones run.
bool use_vector_passes(bool on) {
    vector_passes_off.store(!on, std::memory_order_relaxed);
    return on && passes::avx2() != nullptr;
}

// Decides from the settings alone whether the voice can have steady stretches; where they lie in
// time is left to fill_steady(). fill() asks anew on each call, since curves and tables can be
// assigned from outside.
bool Voice::steady_sound() const {
    const Sound& s = sound_;
    // Written so that NaN fields, which step() treats as present or absent, fall back to it.
    if (s.noise != 0 || s.duty_sweep != 0 || s.steps > 0 || s.slide_time > 0 || s.tremolo.depth > 0)
        return false;
    if (!s.arpeggio.offsets.empty() && s.arpeggio.rate > 0) return false;
    if (pitch_curve.size() != 1 || volume_curve.size() != 1) return false;
    std::size_t sounding = 0;
    for (std::size_t i = 0; i < s.harmonics.size() && i < tables.size(); ++i)
        sounding += !tables[i].empty();
    // Steady holds its harmonics in a fixed array, and this bound keeps fill_steady() from writing
    // past it.
    return sounding <= passes::max_harmonics;
}

// Renders from the current frame while the stretch stays steady; 0 when it is not steady now.
std::size_t Voice::fill_steady(std::span<float> out, std::uint64_t& retry) {
    const std::uint64_t t = frame_;
    retry = u64_max; // past a stretch's end, or when nothing more can be steady
    if (ended_ || t >= exact_frames) return 0;
    // The first frame after the stretch: the release for a held voice (found per sample), the
    // decay window or the note's end for a one-shot voice.
    std::uint64_t end = exact_frames;
    if (held_) {
        // A voice that is already fading changes gain at every frame, so step() renders it to the
        // end.
        if (release_start_) return 0;
    } else {
        const std::uint64_t L = length_, D = decay_frames_;
        // With L = 1000 and D = 100 the stretch ends before frame 901, the first one step() fades.
        // A decay longer than the note leaves no steady frame at all.
        end = std::min(end, D > 0 ? (L >= D ? L - D + 1 : 0) : L);
    }
    if (t >= end) return 0;
    // Before the attack and the filter's envelope have run out the per-sample path runs, and fill
    // asks again only then.
    const std::uint64_t start = std::max(attack_frames_, filter_cutoff_ > 0 ? filter_env_frames_ : 0);
    if (t < start) {
        retry = start;
        return 0;
    }
    // Cuts the output at the end of the stretch, so the loop needs no end test per sample.
    out = out.first(static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), end - t)));

    Steady s;
    for (std::size_t i = 0; i < sound_.harmonics.size() && i < tables.size(); ++i) {
        // Silent harmonics are dropped but the others keep their order, because the order of a
        // float sum affects its rounding.
        if (tables[i].empty()) continue;
        const Harmonic& h = sound_.harmonics[i];
        s.harmonics[s.count++] = {tables[i].data(), static_cast<std::int64_t>(tables[i].size()),
                                  static_cast<double>(h.multiplier), h.weight};
    }
    // step()'s gain, envelope and level with the attack over, no stage fading and no tremolo.
    float g = std::min(1.0f, 1.0f) * sound_.sustain;
    // The bare 1.0f stands where step() has the tremolo. Sustain 1, volume 0.4 and a volume curve
    // at 1 give a level of 0.2.
    s.level = g * 1.0f * sound_.volume * volume_curve.front().y * 0.5f;
    s.frequency = pitch_curve.front().y;
    s.distortion = sound_.distortion;
    const bool filter = filter_cutoff_ > 0;
    if (filter) {
        float fc = std::max(filter_env_amount_ * filter_ease_at_end_ + filter_cutoff_, 0.0f);
        // Uses the same cached cutoff and coefficient as step(), so changing between the paths
        // recomputes nothing while the cutoff stands still.
        if (fc != last_fc_) {
            last_fc_ = fc;
            last_k_ = 1.0f - std::exp(-two_pi_f * fc / static_cast<float>(sample_rate_));
        }
        s.k = last_k_;
    }
    const bool vibrato = sound_.vibrato.depth > 0 && !vibrato_table.empty();
    if (vibrato) {
        s.vibrato = {vibrato_table.data(), static_cast<std::int64_t>(vibrato_table.size()),
                     vibrato_cycles_per_frame_, sound_.vibrato.depth};
    }
    if (!vector_passes_off.load(std::memory_order_relaxed)) {
        if (const passes::Kernels* k = passes::avx2()) s.kernels = k;
    }
    // Vibrato and filter are chosen here once, as template arguments, so the loops do not test for
    // them at each sample.
    if (vibrato) return filter ? steady_loop<true, true>(out, s) : steady_loop<true, false>(out, s);
    return filter ? steady_loop<false, true>(out, s) : steady_loop<false, false>(out, s);
}

// A chunk at a time in passes: the vibrato's ratios (they depend on the frame alone), then the
// handle's cells and the phase sample by sample, then the harmonics, level and filter over the
// chunk. Every sample gets step()'s operations in step()'s order.
template <bool vibrato, bool filter> std::size_t Voice::steady_loop(std::span<float> out, const Steady& s) {
    const std::atomic<bool>* released = released_.get();
    const std::atomic<float>* pitch_factor = pitch_factor_.get();
    const std::atomic<float>* volume_factor = volume_factor_.get();
    constexpr std::size_t chunk = passes::chunk;
    std::array<float, chunk> ratio, volume;
    std::array<double, chunk> phase;
    passes::Chunk render;
    render.harmonics = s.harmonics.data();
    render.count = s.count;
    render.phase = phase.data();
    render.volume = volume.data();
    render.level = s.level;
    render.distortion = s.distortion;
    render.filter = filter;
    render.k = s.k;
    // The filter state travels through the chunk record and goes back to the voice after the last
    // chunk, so that step() continues from it.
    render.state = filter_state_;
    std::size_t done = 0;
    bool stop = false;
    while (done < out.size() && !stop) {
        const std::uint64_t t0 = frame_;
        std::size_t n = std::min(chunk, out.size() - done);
        if constexpr (vibrato) s.kernels->vibrato_ratios(s.vibrato, frame_value(t0), n, ratio.data());
        double cycles = cycles_;
        for (std::size_t i = 0; i < n; ++i) {
            if (released && released->load(std::memory_order_relaxed)) {
                // If the release shows at i = 10 of a chunk starting at frame 5000, ten samples
                // are rendered, frame_ becomes 5010 and step() plays 5010 as the first frame of
                // the fade.
                release_start_ = t0 + i; // the cell is read once: step() takes the fade from here
                if (held_release_frames_ == 0) ended_ = true;
                n = i;
                stop = true;
                break;
            }
            // The handle's cells are read at each sample, not once per chunk, so a change is heard
            // as promptly as through step().
            volume[i] = volume_factor ? volume_factor->load(std::memory_order_relaxed) : 1.0f;
            float pf = pitch_factor ? pitch_factor->load(std::memory_order_relaxed) : 1.0f;
            float f = s.frequency * pf;
            // A ratio of 1 where step() skips the multiplication leaves f as it is.
            if constexpr (vibrato) f = f * ratio[i];
            // Stored before the advance, as step() sounds a frame before moving its phase.
            phase[i] = cycles;
            cycles += static_cast<double>(f) * cycles_per_hz;
        }
        // Also right after an early stop: the loop left before advancing for the released frame,
        // so the phase matches the shortened n.
        cycles_ = cycles;
        render.n = n;
        render.out = out.data() + done;
        s.kernels->render(render);
        frame_ = t0 + n;
        done += n;
    }
    filter_state_ = render.state;
    return done;
}

// Returns fewer samples than asked only when the voice has ended. After a steady stretch ends,
// retry keeps the rest of this call on step(); the next call asks again.
std::size_t Voice::fill(std::span<float> out) {
    const bool steady = steady_sound();
    std::size_t n = 0;
    std::uint64_t retry = 0; // the first frame at which a steady stretch may start
    while (n < out.size()) {
        if (steady && frame_ >= retry) {
            n += fill_steady(out.subspan(n), retry);
            if (n == out.size()) break;
        }
        // Runs even when fill_steady() gave 0 samples, so each turn of the loop either adds a
        // sample or ends it.
        auto s = step();
        if (!s) break;
        out[n++] = *s;
    }
    return n;
}

} // namespace sulvane::synth

namespace sulvane {

namespace {

// The wave tables a voice needs, gathered first so that a failed lookup leaves no half-filled
// voice.
struct LiveTables {
    std::vector<WaveTable> harmonics;
    WaveTable vibrato, tremolo;
};

// Looks up the harmonics' waves, then the vibrato's and the tremolo's, and returns the first error
// met.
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
    // A sound with neither harmonics nor noise, such as one made only of sample zones, gives these
    // voices nothing to play and is reported as unknown.
    if (sound->harmonics.empty() && sound->noise == 0) {
        return std::unexpected(PlayerError(PlayerError::Kind::UnknownSound, std::string(name)));
    }
    return sound;
}

// Pitch counts semitones from 440 Hz. For -2.5, o is -1, k is 9 and x is 0.5, which gives about
// 380.8 Hz.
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

// The seed alone decides the random detune and loudness, so the same seed repeats the same voice
// for an unchanged sound.
std::expected<synth::Voice, PlayerError> sound_oneshot(const DocumentBank& bank, std::string_view name,
                                                       std::chrono::nanoseconds duration, float pitch,
                                                       std::uint32_t seed) {
    auto sound = live_sound(bank, name);
    if (!sound) return std::unexpected(sound.error());
    std::uint32_t x = synth::mix_bits(seed + 0x9E3779B9u);
    // Scales the 32-bit value by about 2 to the power -32 and then to the range -1 to 1; the
    // middle value gives 0.
    float r1 = static_cast<float>(x) * 2.3283064e-10f * 2.0f - 1.0f;
    // The second draw continues from the first, so detune and loudness vary separately.
    x = synth::mix_bits(x + 0x9E3779B9u);
    float r2 = static_cast<float>(x) * 2.3283064e-10f * 2.0f - 1.0f;
    float offset = r1 * sound->detune;
    // A vol_jitter of 0.2 gives factors from 0.8 to 1.2.
    float factor = 1.0f + r2 * sound->vol_jitter;
    // The tables must be resolved while the sound is still whole, since the voice takes it over
    // below.
    auto tables = live_tables(bank, *sound);
    if (!tables) return std::unexpected(tables.error());
    Note note;
    note.sound = std::string(name);
    note.pitch = pitch;
    Tuning tuning = Tuning::standard();
    synth::Voice voice(std::move(*sound), duration, 440.0f);
    // Replaces the constant curve the constructor made from 440, so that the note's pitch and the
    // detune take effect.
    voice.pitch_curve = frequency_envelope(note, tuning, 440.0f, offset);
    voice.volume_curve = volume_envelope(note, factor);
    voice.tables = std::move(tables->harmonics);
    voice.vibrato_table = std::move(tables->vibrato);
    voice.tremolo_table = std::move(tables->tremolo);
    return voice;
}

// Takes no seed and applies neither detune nor jitter. The caller must keep the handle to release
// the tone, as it has no length of its own.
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
    // Both names are parts of one pair and would be copied here without the explicit moves.
    return std::pair{std::move(voice), std::move(handle)};
}

} // namespace sulvane
