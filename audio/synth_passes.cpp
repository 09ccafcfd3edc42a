#include "audio/synth_passes.h"

#include <immintrin.h>

namespace sulvane::synth::passes {

namespace {

// One sample of the vibrato pass: the offset in semitones, and its twelfth (the exponent of 2).
inline float vibrato_semitones(const Vibrato& v, double frame, std::size_t i) {
    const double at = (frame + static_cast<double>(i)) * v.cycles_per_frame;
    return 0.0f + v.depth * table_at(v.table, v.size, at);
}

// The ratios from the offsets once they are known: one polynomial for the whole chunk when every
// offset stays within a tenth of an octave, else 2^(s/12) the long way (a zero offset gives 1, as
// the per-sample path skips the multiplication).
inline void ratios_from_semitones(bool small, const double* x, std::size_t n, float* ratio) {
    if (small) {
        for (std::size_t i = 0; i < n; ++i)
            ratio[i] = static_cast<float>(small_ratio(x[i]));
    } else {
        for (std::size_t i = 0; i < n; ++i)
            ratio[i] = ratio[i] != 0 ? semitone_ratio(ratio[i]) : 1.0f;
    }
}

void vibrato_ratios_baseline(const Vibrato& v, double frame, std::size_t n, float* ratio) {
    std::array<double, chunk> x;
    bool small = true;
    for (std::size_t i = 0; i < n; ++i) {
        const float s = vibrato_semitones(v, frame, i);
        ratio[i] = s;
        x[i] = static_cast<double>(s) * (1.0 / 12.0);
        small = small && std::fabs(x[i]) < 0.1;
    }
    ratios_from_semitones(small, x.data(), n, ratio);
}

// Where every phase of a harmonic stays within 32-bit integers, table_at's floor is the same with
// 32-bit conversions, which vectorise.
bool packs_in_32_bits(const HarmonicRead* h, std::size_t count, const double* phase, std::size_t n) {
    double reach = 0;
    for (std::size_t i = 0; i < n; ++i)
        reach = std::max(reach, std::fabs(phase[i]));
    for (std::size_t k = 0; k < count; ++k) {
        if (!(std::fabs(h[k].multiplier) * reach < 1.0e9) || h[k].size > (std::int64_t{1} << 30)) return false;
    }
    return true;
}

void harmonic_sums_baseline(const HarmonicRead* h, std::size_t count, const double* phase, std::size_t n,
                            float* sum) {
    std::fill_n(sum, n, 0.0f);
    if (!packs_in_32_bits(h, count, phase, n)) {
        for (std::size_t k = 0; k < count; ++k) {
            for (std::size_t i = 0; i < n; ++i)
                sum[i] += h[k].weight * table_at(h[k].table, h[k].size, h[k].multiplier * phase[i]);
        }
        return;
    }
    for (std::size_t k = 0; k < count; ++k) {
        const HarmonicRead& hm = h[k];
        // Positions first, so that their conversions vectorise; the table reads stay scalar.
        std::array<float, chunk> pos;
        std::array<std::int32_t, chunk> index;
        const float size = static_cast<float>(hm.size);
        for (std::size_t i = 0; i < n; ++i) {
            const double c = hm.multiplier * phase[i];
            const double whole = static_cast<double>(static_cast<std::int32_t>(c));
            pos[i] = size * static_cast<float>(c - (whole > c ? whole - 1.0 : whole));
            index[i] = static_cast<std::int32_t>(pos[i]);
        }
        const auto last = static_cast<std::int32_t>(hm.size - 1);
        for (std::size_t i = 0; i < n; ++i) {
            const std::int32_t k2 = std::clamp(index[i], 0, last);
            const std::int32_t j = k2 + 1 == hm.size ? 0 : k2 + 1;
            sum[i] += hm.weight * (hm.table[k2] + (hm.table[j] - hm.table[k2]) * (pos[i] - static_cast<float>(k2)));
        }
    }
}

void render_baseline(Chunk& c) {
    std::array<float, chunk> sum;
    harmonic_sums_baseline(c.harmonics, c.count, c.phase, c.n, sum.data());
    float state = c.state;
    for (std::size_t i = 0; i < c.n; ++i) {
        float x = shaped(c, sum[i], c.volume[i]);
        if (c.filter) {
            state += (x - state) * c.k;
            x = state;
        }
        c.out[i] = x;
    }
    c.state = state;
}

// One sample of the harmonics' sum the scalar way.
inline float harmonic_sum_at(const HarmonicRead* h, std::size_t count, double phase) {
    float s = 0.0f;
    for (std::size_t k = 0; k < count; ++k)
        s += h[k].weight * table_at(h[k].table, h[k].size, h[k].multiplier * phase);
    return s;
}

// ---- AVX2 (no FMA: a fused step would round differently from the per-sample path) ----

#define AVX2_PASS __attribute__((target("avx2")))

// Eight floats from two groups of four doubles, each rounded to nearest as a scalar cast does.
AVX2_PASS inline __m256 to_floats(__m256d lo, __m256d hi) {
    return _mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo));
}

// (x0 x1 x4 x5 | x2 x3 x6 x7) in lane order.
AVX2_PASS inline __m256 in_order(__m256 x) {
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(x), _MM_SHUFFLE(3, 1, 2, 0)));
}

// Eight interpolated reads of a table of `size` values (2 to 2^30) at positions pos in 0..size,
// as table_at reads them: index k clamped to 0..size-1, the next one wrapping to 0. Each lane's
// two neighbours come in one 64-bit load (four lanes to a gather, half the loads of two 32-bit
// gathers); at the last entry the pair before it is loaded and the wrap taken from `first`.
AVX2_PASS inline __m256 interpolate(const float* table, __m256i last, __m256 first, __m256 pos) {
    __m256i k = _mm256_cvttps_epi32(pos); // NaN gives the lowest value, clamped to 0 below
    k = _mm256_min_epi32(_mm256_max_epi32(k, _mm256_setzero_si256()), last);
    const __m256i at = _mm256_min_epi32(k, _mm256_sub_epi32(last, _mm256_set1_epi32(1)));
    const auto* pairs = reinterpret_cast<const long long*>(table);
    const __m256 lo = _mm256_castsi256_ps(_mm256_i32gather_epi64(pairs, _mm256_castsi256_si128(at), 4));
    const __m256 hi = _mm256_castsi256_ps(_mm256_i32gather_epi64(pairs, _mm256_extracti128_si256(at, 1), 4));
    // lo holds (a0 b0 a1 b1 | a2 b2 a3 b3), hi the same for lanes 4 to 7: back into lane order.
    __m256 a = in_order(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
    __m256 b = in_order(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m256 wrap = _mm256_castsi256_ps(_mm256_cmpeq_epi32(k, last));
    a = _mm256_blendv_ps(a, b, wrap);
    b = _mm256_blendv_ps(b, first, wrap);
    return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), _mm256_sub_ps(pos, _mm256_cvtepi32_ps(k))));
}

// interpolate for a slow wave such as an LFO, whose eight lanes mostly sit on one entry: then
// that entry and the next are two loads instead of the gathers.
AVX2_PASS inline __m256 interpolate_slow(const float* table, __m256i last, __m256 first, __m256 pos) {
    __m256i k = _mm256_cvttps_epi32(pos);
    k = _mm256_min_epi32(_mm256_max_epi32(k, _mm256_setzero_si256()), last);
    const std::int32_t k0 = _mm256_cvtsi256_si32(k);
    const __m256i same = _mm256_cmpeq_epi32(k, _mm256_set1_epi32(k0));
    if (_mm256_movemask_ps(_mm256_castsi256_ps(same)) != 0xFF) return interpolate(table, last, first, pos);
    const __m256 a = _mm256_set1_ps(table[k0]);
    const __m256 b = k0 == _mm256_cvtsi256_si32(last) ? first : _mm256_set1_ps(table[k0 + 1]);
    return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), _mm256_sub_ps(pos, _mm256_cvtepi32_ps(k))));
}

// floor_of for four doubles below 4e15 in magnitude: truncation, -0 made +0 as the integer
// round trip makes it, then one down where the truncation went up.
AVX2_PASS inline __m256d floor_below_4e15(__m256d x) {
    __m256d t = _mm256_add_pd(_mm256_round_pd(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), _mm256_setzero_pd());
    const __m256d up = _mm256_cmp_pd(t, x, _CMP_GT_OQ);
    return _mm256_blendv_pd(t, _mm256_sub_pd(t, _mm256_set1_pd(1.0)), up);
}

AVX2_PASS inline __m256d abs_pd(__m256d x) {
    return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
}

AVX2_PASS void vibrato_ratios_avx2(const Vibrato& v, double frame, std::size_t n, float* ratio) {
    if (v.size < 2 || v.size > (std::int64_t{1} << 30)) return vibrato_ratios_baseline(v, frame, n, ratio);
    alignas(32) std::array<double, chunk> x;
    const __m256i last = _mm256_set1_epi32(static_cast<std::int32_t>(v.size - 1));
    const __m256 first = _mm256_set1_ps(v.table[0]);
    const __m256 fsize = _mm256_set1_ps(static_cast<float>(v.size));
    const __m256d per_frame = _mm256_set1_pd(v.cycles_per_frame);
    const __m256d twelfth = _mm256_set1_pd(1.0 / 12.0), limit = _mm256_set1_pd(4.0e15);
    __m256d small = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const double fi = static_cast<double>(i);
        const __m256d at_lo = _mm256_mul_pd(
            _mm256_add_pd(_mm256_set1_pd(frame), _mm256_setr_pd(fi, fi + 1, fi + 2, fi + 3)), per_frame);
        const __m256d at_hi = _mm256_mul_pd(
            _mm256_add_pd(_mm256_set1_pd(frame), _mm256_setr_pd(fi + 4, fi + 5, fi + 6, fi + 7)), per_frame);
        const __m256d in_range = _mm256_and_pd(_mm256_cmp_pd(abs_pd(at_lo), limit, _CMP_LT_OQ),
                                               _mm256_cmp_pd(abs_pd(at_hi), limit, _CMP_LT_OQ));
        if (_mm256_movemask_pd(in_range) != 0xF) break; // the rest the scalar way
        const __m256 frac = to_floats(_mm256_sub_pd(at_lo, floor_below_4e15(at_lo)),
                                      _mm256_sub_pd(at_hi, floor_below_4e15(at_hi)));
        const __m256 value = interpolate_slow(v.table, last, first, _mm256_mul_ps(fsize, frac));
        const __m256 s = _mm256_add_ps(_mm256_setzero_ps(), _mm256_mul_ps(_mm256_set1_ps(v.depth), value));
        _mm256_storeu_ps(ratio + i, s);
        const __m256d x_lo = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(s)), twelfth);
        const __m256d x_hi = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(s, 1)), twelfth);
        _mm256_store_pd(x.data() + i, x_lo);
        _mm256_store_pd(x.data() + i + 4, x_hi);
        const __m256d tenth = _mm256_set1_pd(0.1);
        small = _mm256_and_pd(small, _mm256_and_pd(_mm256_cmp_pd(abs_pd(x_lo), tenth, _CMP_LT_OQ),
                                                   _mm256_cmp_pd(abs_pd(x_hi), tenth, _CMP_LT_OQ)));
    }
    bool all_small = _mm256_movemask_pd(small) == 0xF;
    for (; i < n; ++i) {
        const float s = vibrato_semitones(v, frame, i);
        ratio[i] = s;
        x[i] = static_cast<double>(s) * (1.0 / 12.0);
        all_small = all_small && std::fabs(x[i]) < 0.1;
    }
    if (!all_small) return ratios_from_semitones(false, x.data(), n, ratio);
    const __m256d ln2 = _mm256_set1_pd(0.6931471805599453), one = _mm256_set1_pd(1.0);
    const __m256d c2 = _mm256_set1_pd(1.0 / 2), c6 = _mm256_set1_pd(1.0 / 6), c24 = _mm256_set1_pd(1.0 / 24),
                  c120 = _mm256_set1_pd(1.0 / 120);
    i = 0;
    for (; i + 4 <= n; i += 4) {
        // small_ratio, innermost bracket first.
        const __m256d r = _mm256_mul_pd(_mm256_load_pd(x.data() + i), ln2);
        __m256d p = _mm256_add_pd(c24, _mm256_mul_pd(r, c120));
        p = _mm256_add_pd(c6, _mm256_mul_pd(r, p));
        p = _mm256_add_pd(c2, _mm256_mul_pd(r, p));
        p = _mm256_add_pd(one, _mm256_mul_pd(r, p));
        p = _mm256_add_pd(one, _mm256_mul_pd(r, p));
        _mm_storeu_ps(ratio + i, _mm256_cvtpd_ps(p));
    }
    for (; i < n; ++i)
        ratio[i] = static_cast<float>(small_ratio(x[i]));
}

AVX2_PASS void render_avx2(Chunk& c) {
    const HarmonicRead* h = c.harmonics;
    for (std::size_t k = 0; k < c.count; ++k) {
        if (h[k].size < 2 || h[k].size > (std::int64_t{1} << 30)) return render_baseline(c);
    }
    alignas(32) std::array<float, chunk> pre; // shaped samples, filtered a group later
    const __m256d limit = _mm256_set1_pd(1.0e9), one = _mm256_set1_pd(1.0);
    const __m256 level = _mm256_set1_ps(c.level);
    float* const dest = c.filter ? pre.data() : c.out;
    std::size_t i = 0, filtered = 0;
    for (; i + 8 <= c.n; i += 8) {
        const __m256d p_lo = _mm256_loadu_pd(c.phase + i), p_hi = _mm256_loadu_pd(c.phase + i + 4);
        __m256 acc = _mm256_setzero_ps();
        __m256d packs = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
        for (std::size_t k = 0; k < c.count; ++k) {
            const HarmonicRead& hm = h[k];
            const __m256d m = _mm256_set1_pd(hm.multiplier);
            const __m256d c_lo = _mm256_mul_pd(m, p_lo), c_hi = _mm256_mul_pd(m, p_hi);
            // Positions far out (or NaN) are read the scalar way below, whatever this gives.
            packs = _mm256_and_pd(packs, _mm256_and_pd(_mm256_cmp_pd(abs_pd(c_lo), limit, _CMP_LT_OQ),
                                                       _mm256_cmp_pd(abs_pd(c_hi), limit, _CMP_LT_OQ)));
            // The floor through a 32-bit truncation: table_at's floor while |c| < 1e9.
            const __m256d w_lo = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(c_lo));
            const __m256d w_hi = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(c_hi));
            const __m256d f_lo = _mm256_blendv_pd(w_lo, _mm256_sub_pd(w_lo, one), _mm256_cmp_pd(w_lo, c_lo, _CMP_GT_OQ));
            const __m256d f_hi = _mm256_blendv_pd(w_hi, _mm256_sub_pd(w_hi, one), _mm256_cmp_pd(w_hi, c_hi, _CMP_GT_OQ));
            const __m256 frac = to_floats(_mm256_sub_pd(c_lo, f_lo), _mm256_sub_pd(c_hi, f_hi));
            const __m256 pos = _mm256_mul_ps(_mm256_set1_ps(static_cast<float>(hm.size)), frac);
            const __m256 value = interpolate(hm.table, _mm256_set1_epi32(static_cast<std::int32_t>(hm.size - 1)),
                                             _mm256_set1_ps(hm.table[0]), pos);
            acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_set1_ps(hm.weight), value));
        }
        if (_mm256_movemask_pd(packs) != 0xF || c.distortion > 0) {
            alignas(32) float sum[8];
            _mm256_store_ps(sum, acc);
            for (std::size_t j = 0; j < 8; ++j) {
                const float s = _mm256_movemask_pd(packs) != 0xF ? harmonic_sum_at(h, c.count, c.phase[i + j]) : sum[j];
                dest[i + j] = shaped(c, s, c.volume[i + j]);
            }
        } else {
            _mm256_storeu_ps(dest + i, _mm256_mul_ps(_mm256_mul_ps(acc, level), _mm256_loadu_ps(c.volume + i)));
        }
        // The previous group through the filter, while the next group's reads are under way.
        if (c.filter && i >= 8) {
            c.state = filter_run(c.state, c.k, pre.data() + filtered, c.out + filtered, 8);
            filtered += 8;
        }
    }
    for (; i < c.n; ++i)
        dest[i] = shaped(c, harmonic_sum_at(h, c.count, c.phase[i]), c.volume[i]);
    if (c.filter) c.state = filter_run(c.state, c.k, pre.data() + filtered, c.out + filtered, c.n - filtered);
}

#undef AVX2_PASS

} // namespace

const Kernels baseline{vibrato_ratios_baseline, render_baseline};

namespace {
constexpr Kernels avx2_kernels{vibrato_ratios_avx2, render_avx2};
} // namespace

// No function-local static: its first use would take a lock on the device callback.
const Kernels* avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? &avx2_kernels : nullptr;
}

} // namespace sulvane::synth::passes
