/*
 * Renders phrases from phoneme targets. syllable() turns text into notes with durations and
 * pitches; sing() walks the notes, works out a Blend and a frequency for each sample, and hands
 * them to one Singer whose oscillator, noise and filter state runs through the whole phrase. The
 * samples are then faded and normalised. sing_ensemble() calls sing() once per singer with varied
 * voice, pitch and timing and sums the results into one buffer. Seeds and variations depend on the
 * inputs alone, so equal inputs give equal samples.
 */
#include "audio/orvanne/sing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

#include "audio/orvanne/filters.h"
#include "audio/orvanne/glottis.h"
#include "base/numbers.h"
#include "base/unicode.h"

namespace orvanne::sing {

namespace {

constexpr float pi = 3.1415927f;

float default_length(const Phoneme& p) {
    switch (p.cls) {
    case PhonemeClass::Vowel:
        return 0.3f;
    case PhonemeClass::Sonorant:
        return 0.1f;
    case PhonemeClass::Fricative:
        return 0.08f;
    case PhonemeClass::Stop:
        return 0.1f;
    case PhonemeClass::Aspiration:
        return 0.08f;
    }
    // A class without a case gets 0.1 s. No length is 0, so syllable() can divide by their sum.
    return 0.1f;
}

// Negative lengths give 0. The product is rounded to float before it is widened: 0.03f · 44100
// becomes exactly 1323, where a product in double would fall just short of it and lose a sample.
std::uint32_t samples_of(float seconds, float rate) {
    return base::saturating_cast<std::uint32_t>(static_cast<double>(std::max(seconds, 0.0f) * rate));
}

// The pair of targets across the transition between a neighbour `a` and the current phoneme
// `b`. A voiceless side takes the voiced side's formants, so only voicing and level glide; the
// fully voiced side takes the other's noise block, so the noise fades in with its own spectrum.
std::pair<Blend, Blend> transition(const Blend& a, const Blend& b) {
    // A side with amplitude 0 takes the larger voicing of the two, so its own voicing is never
    // heard fading. For p (voicing 0, amplitude 0) before a (voicing 1), va becomes 1: nothing is
    // borrowed below and the formants glide from p's own targets. For an audible s before a, va
    // stays 0, so s gets a's formants and a gets s's noise block.
    float va = a.amplitude > 0 ? a.voicing : std::max(a.voicing, b.voicing);
    float vb = b.amplitude > 0 ? b.voicing : std::max(b.voicing, va);
    Blend na = a, nb = b;
    if (va <= 0 && 0 < vb) na.formants = b.formants;
    if (vb <= 0 && 0 < va) nb.formants = a.formants;
    if (va >= 1 && 1 > vb) na.take_noise_block(b);
    if (vb >= 1 && 1 > va) nb.take_noise_block(a);
    na.voicing = va;
    nb.voicing = vb;
    return {na, nb};
}

std::uint32_t glide_length(float factor, std::uint32_t n, std::uint32_t shortest) {
    auto scaled = base::saturating_cast<std::uint32_t>(static_cast<double>(factor * static_cast<float>(n)));
    // The cap of n / 2 wins over the shortest length, which keeps the onset and offset of one note
    // from overlapping. With n = 8820 and factor 0.12, 1058 is raised to 1323; with n = 1 there is
    // no glide.
    return std::min(std::max(scaled, shortest), n / 2);
}

// The state of one phrase: source, voice path, noise path. Filter histories run on across
// phoneme boundaries.
struct Singer {
    Glottis glottis;
    std::array<TrackingResonator, 3> formants{TrackingResonator(TrackingResonator::Shape::BandPass),
                                              TrackingResonator(TrackingResonator::Shape::BandPass),
                                              TrackingResonator(TrackingResonator::Shape::BandPass)};
    TrackingResonator notch{TrackingResonator::Shape::Notch};
    std::array<Resonator, 2> presence;
    TrackingResonator high1{TrackingResonator::Shape::HighPass};
    TrackingResonator high2{TrackingResonator::Shape::HighPass};
    TrackingResonator low{TrackingResonator::Shape::LowPass};
    TrackingResonator peak{TrackingResonator::Shape::BandPass};
    NoiseSource source_noise;
    NoiseSource frication_noise;
    float rate;

    Singer(const Voice& v, std::uint32_t sample_rate)
        : glottis(v, sample_rate), presence(presence_resonators(sample_rate, v.formant_shift)),
          rate(static_cast<float>(sample_rate)) {}

    // Both paths run at every sample, even while voicing or amplitude is 0, so that filter
    // histories and generators are up to date when the next glide lets them through. The source
    // passes the notch, then the formants and presence peaks in parallel; the noise path stays
    // separate until the last line mixes the two by voicing.
    float sample(const Blend& t, float freq, float vibrato_amount) {
        float g = glottis.next(freq, vibrato_amount);
        float u1 = source_noise.next();
        float s = g + t.aspiration * (u1 - g);
        notch.design(t.zero_freq, 0, rate);
        float m = s + (notch.process(s) - s) * t.zero_depth;
        float v = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            formants[i].design(t.formants[i].freq, t.formants[i].bandwidth, rate);
            v += t.formants[i].gain * formants[i].process(m);
        }
        // Added in the order F1, F2, F3, then the presence peaks.
        float p1 = presence[0].process(m), p2 = presence[1].process(m);
        v = v + 0.12f * p1 + 0.08f * p2;

        float u2 = frication_noise.next();
        high1.design(t.noise_low, 0, rate);
        high2.design(t.noise_low, 0, rate);
        low.design(t.noise_high, 0, rate);
        peak.design(t.noise_peak, t.noise_peak_width, rate);
        float l = low.process(high2.process(high1.process(u2)));
        float b = peak.process(l);
        float z = t.noise_level * (l + t.noise_peak_gain * b) * 0.35f;

        // next() has already advanced this phase. With buzz at 1 the noise reaches full level in
        // the middle of the open phase and drops to 0.2 once that phase is over.
        float phase = glottis.phase();
        float q = phase < 0.6f ? std::sin(pi * phase / 0.6f) : 0.0f;
        return t.amplitude * (t.voicing * v + (1 - t.voicing) * (1 - (1 - q) * t.buzz * 0.8f) * z);
    }
};

// Applies the two fades and leaves the peak to normalise_peak. In a phrase shorter than both fades
// together the ramps overlap and multiply.
void fade_and_normalise(std::vector<float>& out, float rate) {
    std::size_t len = out.size();
    std::size_t in = std::min<std::size_t>(len, samples_of(0.012f, rate));
    for (std::size_t i = 0; i < in; ++i)
        out[i] *= static_cast<float>(i) / static_cast<float>(in);
    std::size_t fade = std::min<std::size_t>(len, samples_of(0.02f, rate));
    for (std::size_t i = 0; i < fade; ++i)
        out[len - 1 - i] *= static_cast<float>(i) / static_cast<float>(fade);
}

} // namespace

void normalise_peak(std::vector<float>& out) {
    float peak = 0;
    for (float x : out)
        peak = base::max_ignore_nan(peak, std::fabs(x));
    // Silence has no peak to divide by, so it stays as it is.
    if (peak > 1.1920929e-7f) {
        float scale = 0.9f / peak;
        for (float& x : out)
            x *= scale;
    }
}

std::expected<std::vector<Note>, ParsePhonemeError> syllable(std::string_view text,
                                                             std::pair<float, float> pitch, float length) {
    std::string_view trimmed = base::trim(text);
    std::vector<Note> notes;
    std::size_t pos = 0;
    while (auto c = base::next_char(trimmed, pos)) {
        auto p = Phoneme::parse(*c);
        if (!p) return std::unexpected(p.error());
        notes.push_back(Note{0, 0, 0, *p, Articulation::Connected});
    }
    if (notes.empty()) return notes;
    auto in_class = [&](PhonemeClass cls) {
        return std::any_of(notes.begin(), notes.end(), [&](const Note& n) { return n.phoneme.cls == cls; });
    };
    // Text with neither vowel nor sonorant, such as st, leaves nucleus at 0 and goes to the
    // scaling branch below.
    PhonemeClass nucleus_class = in_class(PhonemeClass::Vowel) ? PhonemeClass::Vowel : PhonemeClass::Sonorant;
    std::size_t nucleus = 0;
    float outside = 0, all = 0;
    for (const auto& n : notes) {
        float d = default_length(n.phoneme);
        all += d;
        if (n.phoneme.cls == nucleus_class)
            ++nucleus;
        else
            outside += d;
    }
    // la over 0.5 s: outside is 0.1, so a gets 0.4. Over 0.05 s nothing would be left for a, so
    // both default lengths shrink by 0.05 / 0.4, to 0.0125 and 0.0375.
    if (nucleus > 0 && length > outside) {
        float share = (length - outside) / static_cast<float>(nucleus);
        for (auto& n : notes)
            n.duration = n.phoneme.cls == nucleus_class ? share : default_length(n.phoneme);
    } else {
        float scale = std::max(length, 0.0f) / all;
        for (auto& n : notes)
            n.duration = default_length(n.phoneme) * scale;
    }
    // Summed from the durations, not taken from length: a negative length gives durations of 0 and
    // so reaches the flat-pitch case below instead of a division by zero.
    float total = 0;
    for (const auto& n : notes)
        total += n.duration;
    auto [from, to] = pitch;
    float elapsed = 0;
    for (auto& n : notes) {
        if (total == 0) {
            n.freq_start = n.freq_end = from;
        } else {
            n.freq_start = from + (to - from) * elapsed / total;
            n.freq_end = from + (to - from) * (elapsed + n.duration) / total;
        }
        elapsed += n.duration;
    }
    return notes;
}

std::vector<float> sing(std::span<const Note> notes, const Voice& voice_in, std::uint32_t sample_rate) {
    Voice voice = voice_in.clamped();
    float r = static_cast<float>(sample_rate);
    float s = voice.formant_shift;
    const std::uint32_t shortest_glide = samples_of(0.03f, r);
    const std::uint32_t longest_burst = samples_of(0.028f, r);
    const std::uint32_t longest_breath = samples_of(0.08f, r);
    const float burst_rise = std::max(0.008f * r, 1.0f);

    std::uint64_t total = 0;
    for (const auto& n : notes)
        total += samples_of(n.duration, r);
    std::vector<float> out;
    if (total == 0) return out;
    out.reserve(static_cast<std::size_t>(total));

    Singer singer(voice, sample_rate);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const Note& note = notes[i];
        std::uint32_t n = samples_of(note.duration, r);
        // A note without samples renders nothing but still counts as a neighbour: the notes around
        // it glide to and from its targets.
        if (n == 0) continue;
        const Note* prev = i > 0 ? &notes[i - 1] : nullptr;
        const Note* next = i + 1 < notes.size() ? &notes[i + 1] : nullptr;
        const Phoneme ph = note.phoneme;
        const Blend c = Blend::of(ph, s);
        Blend onset_from, onset_to, offset_from, offset_to;
        if (prev) std::tie(onset_from, onset_to) = transition(Blend::of(prev->phoneme, s), c);
        // transition() takes the neighbour first, so for an offset its first result is where the
        // glide leads.
        if (next) std::tie(offset_to, offset_from) = transition(Blend::of(next->phoneme, s), c);

        bool stop = ph.cls == PhonemeClass::Stop;
        std::uint32_t onset = 0, offset = 0, burst = 0, breath = 0;
        if (prev) {
            // An articulation describes the boundary before its note: the onset asks this note,
            // the offset below asks the next one.
            bool slow = prev->phoneme.smooth() && ph.smooth() && note.articulation == Articulation::Connected;
            onset = glide_length(slow ? 0.45f : 0.12f, n, shortest_glide);
            if (prev->phoneme.voiceless_stop()) breath = std::min(n / 2, longest_breath);
        }
        if (next && !stop) {
            bool slow =
                ph.smooth() && next->phoneme.smooth() && next->articulation == Articulation::Connected;
            offset = glide_length(slow ? 0.45f : 0.12f, n, shortest_glide);
        }
        // Two notes share the glide across their boundary: the offset of the first covers weights
        // 0 to 0.5 and the onset of the second 0.5 to 1. A stop renders no offset, so the note
        // after it covers the whole way from 0.
        float w0 = prev && prev->phoneme.cls == PhonemeClass::Stop ? 0.0f : 0.5f;
        // A one-sample stop has no room for a burst; it renders its closure alone.
        if (stop && n / 2 >= 1) burst = std::clamp(longest_burst, 1u, n / 2);
        bool voiceless = ph.voiceless();
        float nf = static_cast<float>(n);

        for (std::uint32_t k = 0; k < n; ++k) {
            float kf = static_cast<float>(k);
            float f = note.freq_start + (note.freq_end - note.freq_start) * kf / nf;
            Blend t;
            bool in_onset = prev && k < onset;
            bool in_offset = !in_onset && next && k >= n - offset;
            if (in_onset) {
                float w = w0 + (1 - w0) * kf / static_cast<float>(onset);
                t = Blend::lerp(onset_from, onset_to, w);
                // A voiceless phoneme can carry some voicing while it glides, and that part sounds
                // at the neighbour's pitch.
                if (voiceless) f = prev->freq_end;
            } else if (in_offset) {
                float w = 0.5f * static_cast<float>(k - (n - offset)) / static_cast<float>(offset);
                t = Blend::lerp(offset_from, offset_to, w);
                if (voiceless) f = next->freq_start;
            } else {
                t = c;
            }
            if (k < breath) t.aspiration = std::max(t.aspiration, 1 - kf / static_cast<float>(breath));
            if (stop && k >= n - burst) {
                // The level rises over 8 ms while it falls linearly across the burst, so it starts
                // at 0 and stays below 0.6. The max below keeps a stop with an audible closure,
                // such as g at 0.3, from dipping under that level.
                float e = std::min(static_cast<float>(k - (n - burst)) / burst_rise, 1.0f) *
                          (static_cast<float>(n - k) / static_cast<float>(burst)) * 0.6f;
                t = c;
                t.voicing = 0.55f * c.voicing;
                t.amplitude = std::max(c.amplitude, e);
            }
            // Vibrato grows in over the first 0.4 s of each note.
            out.push_back(singer.sample(t, f, std::min((kf / r) / 0.4f, 1.0f)));
        }
    }
    // The fades come first, so that the peak of 0.9 holds for the samples returned.
    fade_and_normalise(out, r);
    normalise_peak(out);
    return out;
}

} // namespace orvanne::sing

namespace orvanne::ensemble {

namespace {

constexpr std::uint32_t golden = 0x9E3779B9u;

// Maps an integer to a repeatable value between −1 and 1. The mixing spreads small input
// differences over all bits, so callers can number their draws consecutively.
float unit_hash(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    return static_cast<float>(x) * 2.3283064e-10f * 2.0f - 1.0f;
}

} // namespace

std::vector<float> Ensemble::jittered_durations(std::span<const sing::Note> notes,
                                                std::uint32_t singer) const {
    auto jitter = [&](std::size_t j) {
        return unit_hash(singer * 65536u + golden + 4u + static_cast<std::uint32_t>(j)) * timing_jitter;
    };
    std::vector<float> out;
    out.reserve(notes.size());
    for (std::size_t c = 0; c < notes.size(); ++c) {
        float d = notes[c].duration;
        // Whatever boundary c + 1 adds to this note it takes from the next, so the total length is
        // kept unless a duration is cut off at 0.
        if (c + 1 < notes.size()) d += jitter(c + 1);
        if (c > 0) d -= jitter(c);
        out.push_back(std::max(0.0f, d));
    }
    return out;
}

std::vector<float> sing_ensemble(std::span<const sing::Note> notes, const Ensemble& e,
                                 std::uint32_t sample_rate) {
    if (e.singers <= 1) return sing::sing(notes, e.voice, sample_rate);
    float r = static_cast<float>(sample_rate);
    std::uint32_t h = e.singers;
    std::vector<float> mix;
    std::vector<sing::Note> own(notes.begin(), notes.end());
    for (std::uint32_t o = 0; o < h; ++o) {
        std::uint32_t t = o * 256u;
        float detune = std::exp2(unit_hash(t + golden + 1u) * e.detune_cents / 1200.0f);
        Voice v = e.voice;
        // At least two singers get here, so h − 1 is not 0. Three singers get −1, 0 and 1.
        float spread = 2.0f * static_cast<float>(o) / static_cast<float>(h - 1) - 1.0f;
        v.formant_shift = e.voice.formant_shift * (1 + spread * e.formant_spread);
        v.tilt = e.voice.tilt + unit_hash(t + golden + 2u) * e.tilt_spread;
        auto durations = e.jittered_durations(notes, o);
        for (std::size_t i = 0; i < notes.size(); ++i) {
            // Derived from notes, not from own, so that one singer's variations do not carry over
            // to the next.
            own[i].freq_start = notes[i].freq_start * detune;
            own[i].freq_end = notes[i].freq_end * detune;
            own[i].duration = durations[i];
        }
        auto samples = sing::sing(own, v, sample_rate);
        float shift = (unit_hash(t + golden + 3u) + 1) / 2 * e.onset_spread * r;
        auto at = static_cast<std::size_t>(base::saturating_cast<std::uint32_t>(static_cast<double>(shift)));
        if (mix.size() < at + samples.size()) mix.resize(at + samples.size(), 0.0f);
        for (std::size_t i = 0; i < samples.size(); ++i)
            mix[at + i] += samples[i];
    }
    sing::normalise_peak(mix);
    return mix;
}

} // namespace orvanne::ensemble
