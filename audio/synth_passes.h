// Private to the live voice: the arithmetic its per-sample path and its steady-stretch passes
// share, and those passes in two instruction sets. The baseline build runs everywhere; an AVX2
// build (gathers for the table reads, four doubles or eight floats a step) is chosen at run time
// where the processor has it. Both do each sample's operations in the per-sample path's order
// without contraction, so they give the same bits.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace sulvane::synth::passes {

// std::floor is a library call on the baseline instruction set; a phase is finite and far below
// 2^52 in practice, where a truncation does the same.
inline double floor_of(double x) {
    if (!(std::fabs(x) < 4.0e15)) return std::floor(x);
    const double t = static_cast<double>(static_cast<std::int64_t>(x));
    return t > x ? t - 1.0 : t;
}

// Linear interpolation in a one-cycle table of n values at a phase counted in cycles.
inline float table_at(const float* data, std::int64_t n, double cycles) {
    const float pos = static_cast<float>(n) * static_cast<float>(cycles - floor_of(cycles));
    // A signed conversion is one instruction; NaN converts to the lowest value and clamps to 0.
    const std::int64_t i = std::clamp<std::int64_t>(static_cast<std::int64_t>(pos), 0, n - 1);
    const std::int64_t j = i + 1 == n ? 0 : i + 1;
    return data[i] + (data[j] - data[i]) * (pos - static_cast<float>(i));
}

// 2^x for |x| < 0.1 (see semitone_ratio), with no branch so that a chunk of it vectorises.
inline double small_ratio(double x) {
    const double r = x * 0.6931471805599453;
    return 1.0 + r * (1.0 + r * (1.0 / 2 + r * (1.0 / 6 + r * (1.0 / 24 + r * (1.0 / 120)))));
}

// The frequency ratio 2^(s/12) of an offset of s semitones. The library's exp2f is a call per
// sample while vibrato runs; this is 2^k times e^r with |r| <= ln 2 / 2 by its Taylor series to
// the 7th power (remainder below 1e-8, under half a float's last place), in double precision.
// A vibrato of up to a semitone stays within a tenth of an octave, where k is 0 and the series
// to the 5th power is as close (remainder below 2e-10).
inline float semitone_ratio(float s) {
    const double x = static_cast<double>(s) * (1.0 / 12.0);
    if (std::fabs(x) < 0.1) return static_cast<float>(small_ratio(x));
    if (!(std::fabs(x) < 1000.0)) return std::exp2(s / 12.0f);
    const double k = floor_of(x + 0.5);
    const double r = (x - k) * 0.6931471805599453;
    const double p =
        1.0 +
        r * (1.0 + r * (1.0 / 2 + r * (1.0 / 6 + r * (1.0 / 24 + r * (1.0 / 120 +
                                                                      r * (1.0 / 720 + r * (1.0 / 5040)))))));
    const auto bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(k) + 1023) << 52;
    return static_cast<float>(p * std::bit_cast<double>(bits));
}

inline constexpr std::size_t chunk = 128;
inline constexpr std::size_t max_harmonics = 16;

// One harmonic read over a chunk: weight · (table at multiplier · phase).
struct HarmonicRead {
    const float* table;
    std::int64_t size;
    double multiplier;
    float weight;
};

struct Vibrato {
    const float* table;
    std::int64_t size;
    double cycles_per_frame;
    float depth;
};

// A chunk's samples from its phases on, as step() takes them: the harmonics' sum, distortion,
// level (the constant factors, then the volume cell's value) and the one-pole low-pass.
struct Chunk {
    const HarmonicRead* harmonics = nullptr;
    std::size_t count = 0;
    const double* phase = nullptr;
    const float* volume = nullptr;
    std::size_t n = 0;
    float level = 0, distortion = 0;
    bool filter = false;
    float k = 0, state = 0; // the filter's coefficient, and its memory (carried from chunk to chunk)
    float* out = nullptr;
};

inline float shaped(const Chunk& c, float sum, float volume) {
    float osc = sum; // no noise: step()'s 0 · n + S is S (S is never -0)
    if (c.distortion > 0) osc = std::tanh(osc * (1.0f + c.distortion));
    return osc * c.level * volume;
}

// The filter over samples in[0..n) into out: a chain of three dependent operations per sample,
// which the AVX2 build runs a group behind the harmonics so that the two overlap.
inline float filter_run(float state, float k, const float* in, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        state += (in[i] - state) * k;
        out[i] = state;
    }
    return state;
}

struct Kernels {
    // ratio[i] = the vibrato's frequency ratio at frame + i (1 where its offset is 0).
    void (*vibrato_ratios)(const Vibrato& v, double frame, std::size_t n, float* ratio);
    void (*render)(Chunk& c);
};

extern const Kernels baseline;
// Null when the processor lacks AVX2.
[[nodiscard]] const Kernels* avx2();

} // namespace sulvane::synth::passes
