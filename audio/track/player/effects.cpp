/*
 * Filters, delays and level changes for interleaved stereo floats, left at even indices and right
 * at odd ones. apply_effects hands the whole buffer to one helper per chain entry, so each effect
 * hears the output of the one before. The helpers start with fresh state and overwrite the buffer
 * as they go. Except in bitcrusher, which treats samples singly, an odd last sample is left as it
 * was.
 */
#include "audio/track/player/effects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "base/numbers.h"

namespace sulvane::track::player::effects {

namespace fx = sulvane::effects;

namespace {

constexpr float two_pi = 6.2831855f;

// Per-sample decay of a one-pole filter: a cutoff of 1000 at 44100 gives about 0.867. A negative
// cutoff counts as 0, which gives 1.
float lowpass_a(float cutoff, float fs) { return std::exp(-two_pi * base::max_ignore_nan(cutoff, 0.0f) / fs); }

void lowpass(std::span<float> b, float cutoff, float fs) {
    // Share of the distance to the input covered each frame, about 0.133 in that example. At
    // cutoff 0 it is 0, so the output stays silent.
    float k = 1.0f - lowpass_a(cutoff, fs);
    float yl = 0, yr = 0;
    std::size_t n = b.size() / 2 * 2;
    for (std::size_t i = 0; i < n; i += 2) {
        yl = yl + (b[i] - yl) * k;
        yr = yr + (b[i + 1] - yr) * k;
        b[i] = yl;
        b[i + 1] = yr;
    }
}

void highpass(std::span<float> b, float cutoff, float fs) {
    float alpha = 1.0f - (1.0f - lowpass_a(cutoff, fs));
    float y[2] = {0, 0}, xp[2] = {0, 0};
    std::size_t n = b.size() / 2 * 2;
    for (std::size_t i = 0; i < n; ++i) {
        int c = static_cast<int>(i & 1);
        float x = b[i];
        // Adds the change in input to a decaying output, so a constant input fades out; at cutoff
        // 0 alpha is 1 and the signal passes.
        y[c] = alpha * (y[c] + x - xp[c]);
        xp[c] = x;
        b[i] = y[c];
    }
}

float param_cutoff(float max_cutoff, float min_cutoff, const std::string& name,
                   const std::map<std::string, float>& params) {
    auto it = params.find(name);
    float v = it == params.end() ? 0.0f : it->second;
    // A value of 0 gives max_cutoff and 1 gives min_cutoff: from 8000 to 200, v = 0.5 gives 4100.
    // v is not clamped; a cutoff pushed below 0 is caught in lowpass_a.
    return max_cutoff + (min_cutoff - max_cutoff) * v;
}

// Lines longer than the buffer are cut to it: an echo that would start past the end never
// sounds, so the output is the same and no input can ask for an unbounded line.
std::size_t delay_frames(float seconds, float fs, std::size_t frames) {
    std::size_t n = base::saturating_cast<std::size_t>(static_cast<double>(base::max_ignore_nan(seconds, 0.0f) * fs));
    n = std::min(n, std::max<std::size_t>(frames, 1));
    return n == 0 ? 1 : n;
}

void echo(std::span<float> b, const fx::Echo& e, float fs) {
    std::size_t frames = b.size() / 2;
    std::size_t n = delay_frames(e.delay, fs, frames);
    // Kept below 1 so that the repeats die away.
    float fb = std::min(base::max_ignore_nan(e.feedback, 0.0f), 0.95f);
    float m = std::min(base::max_ignore_nan(e.mix, 0.0f), 1.0f);
    std::vector<float> left(n), right(n);
    std::size_t i = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        float xl = b[2 * f], xr = b[2 * f + 1];
        // Slot i still holds what was stored n frames ago, so it must be read before the new input
        // replaces it.
        float dl = left[i], dr = right[i];
        left[i] = fb * dl + xl;
        right[i] = fb * dr + xr;
        b[2 * f] = std::fma(xl, 1.0f - m, dl * m);
        b[2 * f + 1] = std::fma(xr, 1.0f - m, dr * m);
        if (++i == n) i = 0;
    }
}

void tremolo(std::span<float> b, const fx::Tremolo& t, float fs) {
    float omega = t.rate * two_pi / fs;
    float d = std::clamp(base::max_ignore_nan(t.depth, 0.0f), 0.0f, 1.0f);
    float phi = 0;
    std::size_t frames = b.size() / 2;
    for (std::size_t f = 0; f < frames; ++f) {
        // Swings between 1 - d and 1, never boosting: d = 0.5 starts at 0.75 and moves between 0.5
        // and 1.
        float g = (0.5f + 0.5f * std::sin(phi)) * d + (1.0f - d);
        b[2 * f] *= g;
        b[2 * f + 1] *= g;
        phi += omega;
    }
}

void bitcrusher(std::span<float> b, const fx::Bitcrusher& c) {
    int bits = c.bits == 0 ? 1 : std::min<int>(c.bits, 16);
    float q = static_cast<float>(1u << bits);
    // Rounds to steps of 1/q: with 3 bits q is 8, so 0.3 becomes 2.4, then 2, then 0.25.
    for (float& x : b) x = std::round(x * q) / q;
}

void compressor(std::span<float> b, const fx::Compressor& c, float fs) {
    float ca = std::exp(-1.0f / (base::max_ignore_nan(c.attack, 0.0001f) * fs));
    float cr = std::exp(-1.0f / (base::max_ignore_nan(c.release, 0.0001f) * fs));
    float g = 1;
    std::size_t frames = b.size() / 2;
    for (std::size_t f = 0; f < frames; ++f) {
        // The louder channel sets one gain for both, which keeps the stereo balance.
        float level = base::max_ignore_nan(std::fabs(b[2 * f]), std::fabs(b[2 * f + 1]));
        level = base::max_ignore_nan(level, 1.1920929e-7f);
        // Above the threshold only 1/ratio of the excess remains: threshold 0.5, ratio 4 and level
        // 0.9 aim for 0.6, a gain of about 0.667.
        float t = level <= c.threshold ? 1.0f : ((level - c.threshold) / c.ratio + c.threshold) / level;
        float k = t < g ? ca : cr;
        g = g + (t - g) * k;
        b[2 * f] *= g;
        b[2 * f + 1] *= g;
    }
}

void eq(std::span<float> b, const fx::Eq& e, float fs) {
    float gl = std::pow(10.0f, e.low_db / 20.0f);
    float gh = std::pow(10.0f, e.high_db / 20.0f);
    constexpr float eps = 1.1920929e-7f;
    if (std::fabs(gl - 1.0f) < eps && std::fabs(gh - 1.0f) < eps) return;
    float fc = static_cast<float>((static_cast<double>(e.low_freq) + static_cast<double>(e.high_freq)) * 0.5);
    float k = 1.0f - lowpass_a(fc, fs);
    float lp[2] = {0, 0};
    std::size_t n = b.size() / 2 * 2;
    for (std::size_t i = 0; i < n; ++i) {
        int c = static_cast<int>(i & 1);
        float x = b[i];
        lp[c] = lp[c] + (x - lp[c]) * k;
        // Equals gl * lp + gh * (x - lp): the low band gets one gain and the remainder the other,
        // split midway between the two frequencies.
        b[i] = x * gh + (gl - gh) * lp[c];
    }
}

void reverb(std::span<float> b, const fx::Reverb& r, float fs) {
    std::size_t frames = b.size() / 2;
    float s = std::fma(r.room_size, 0.9f, 0.1f);
    constexpr std::array<float, 4> primes = {1553, 1579, 1597, 1613};
    std::array<std::size_t, 4> len{};
    // Room size 0 gives s = 0.1 and lengths of 155, 157, 159 and 161 frames. Unequal lengths keep
    // the four echoes from falling together.
    for (int k = 0; k < 4; ++k) len[k] = std::max<std::size_t>(base::saturating_cast<std::size_t>(s * primes[k]), 1);
    std::size_t p = base::saturating_cast<std::size_t>(static_cast<double>(r.predelay * fs));
    // The buffer holds left and right pairs, so its size must be even.
    p -= p % 2;
    p = std::min(p, frames * 2); // a predelay past the buffer feeds only silence either way
    std::size_t pre_frames = p / 2;
    std::vector<float> pre(p);
    std::array<std::vector<float>, 8> lines; // channel c, line k at 4c + k
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < 4; ++k) lines[4 * c + k].assign(len[k], 0.0f);
    }
    std::array<std::size_t, 4> idx{};
    std::size_t pre_idx = 0;
    // The four sums below have orthogonal sign patterns that double the overall magnitude. The 0.5
    // cancels that, so decay alone sets the loss per pass and must stay below 1 for the tail to
    // fade.
    float h = r.decay * 0.5f;
    float m = r.mix;
    for (std::size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < 2; ++c) {
            float x = b[2 * f + c];
            float u = x;
            if (pre_frames > 0) {
                u = pre[2 * pre_idx + c];
                pre[2 * pre_idx + c] = x;
            }
            float* l1 = lines[4 * c].data();
            float* l2 = lines[4 * c + 1].data();
            float* l3 = lines[4 * c + 2].data();
            float* l4 = lines[4 * c + 3].data();
            // All four are read before any is written, because each new value mixes all of them.
            float a1 = l1[idx[0]], a2 = l2[idx[1]], a3 = l3[idx[2]], a4 = l4[idx[3]];
            l1[idx[0]] = h * (a1 + a2 + a3 + a4) + u;
            l2[idx[1]] = h * (a1 - a2 + a3 - a4) + u;
            l3[idx[2]] = h * (a1 + a2 - a3 - a4) + u;
            l4[idx[3]] = h * (a1 - a2 - a3 + a4) + u;
            b[2 * f + c] = x * (1.0f - m) + (a1 + a2 + a3 + a4) * 0.25f * m;
        }
        // Both channels share these positions, so they advance only after both are done.
        for (int k = 0; k < 4; ++k) {
            if (++idx[k] == len[k]) idx[k] = 0;
        }
        if (pre_frames > 0 && ++pre_idx == pre_frames) pre_idx = 0;
    }
}

} // namespace

void apply_effects(std::span<float> buffer, std::span<const Effect> chain, std::uint32_t sample_rate,
                   const std::map<std::string, float>& params) {
    float fs = static_cast<float>(sample_rate);
    for (const auto& effect : chain) {
        // A type without a branch compiles and leaves the buffer alone, so a new effect needs its
        // own branch here.
        std::visit(
            [&](const auto& e) {
                using T = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<T, fx::Lowpass>) lowpass(buffer, e.cutoff, fs);
                else if constexpr (std::is_same_v<T, fx::Highpass>) highpass(buffer, e.cutoff, fs);
                else if constexpr (std::is_same_v<T, fx::LowpassParam>)
                    lowpass(buffer, param_cutoff(e.max_cutoff, e.min_cutoff, e.param, params), fs);
                else if constexpr (std::is_same_v<T, fx::HighpassParam>)
                    highpass(buffer, param_cutoff(e.max_cutoff, e.min_cutoff, e.param, params), fs);
                else if constexpr (std::is_same_v<T, fx::Echo>) echo(buffer, e, fs);
                else if constexpr (std::is_same_v<T, fx::Tremolo>) tremolo(buffer, e, fs);
                else if constexpr (std::is_same_v<T, fx::Bitcrusher>) bitcrusher(buffer, e);
                else if constexpr (std::is_same_v<T, fx::Compressor>) compressor(buffer, e, fs);
                else if constexpr (std::is_same_v<T, fx::Eq>) eq(buffer, e, fs);
                else if constexpr (std::is_same_v<T, fx::Reverb>) reverb(buffer, e, fs);
                // DelaySync and NamedReverb reach here only unresolved: nothing to do.
            },
            effect);
    }
}

} // namespace sulvane::track::player::effects
