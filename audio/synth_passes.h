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

// The voice's one-pole low-pass over a finished chunk: state += (in - state) · k, out = state. A
// chain of three dependent operations per sample, so the harmonic pass of the next chunk runs it
// alongside its own work, which does not depend on it.
struct FilterJob {
    const float* in = nullptr;
    float* out = nullptr;
    std::size_t n = 0;
    float state = 0, k = 0;

    void run(std::size_t steps) {
        float s = state;
        for (std::size_t i = 0; i < steps; ++i) {
            s += (in[i] - s) * k;
            out[i] = s;
        }
        state = s;
        in += steps, out += steps, n -= steps;
    }
};

struct Kernels {
    // ratio[i] = the vibrato's frequency ratio at frame + i (1 where its offset is 0).
    void (*vibrato_ratios)(const Vibrato& v, double frame, std::size_t n, float* ratio);
    // sum[i] = 0 + each harmonic's value at phase[i], in order; and the whole filter job.
    void (*harmonic_sums)(const HarmonicRead* h, std::size_t count, const double* phase, std::size_t n,
                          float* sum, FilterJob& filter);
};

extern const Kernels baseline;
// Null when the processor lacks AVX2.
[[nodiscard]] const Kernels* avx2();

} // namespace sulvane::synth::passes
