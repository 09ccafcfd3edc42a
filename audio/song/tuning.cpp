/*
 * Builds equal-step scales and turns a step, whole or fractional, into a frequency. A step is
 * split into whole periods, a step within the period and a fraction, which is interpolated
 * geometrically.
 */
#include "audio/song/tuning.h"

#include <cmath>

namespace sulvane {

Tuning Tuning::standard() { return equal(12); }

std::vector<float> Tuning::twelve_tone_ratios() {
    std::vector<float> ratios;
    ratios.reserve(12);
    for (int k = 0; k < 12; ++k) ratios.push_back(std::exp2(static_cast<float>(k) / 12.0f));
    return ratios;
}

Tuning Tuning::equal(std::size_t n) {
    std::size_t m = n == 0 ? 1 : n;
    Tuning t;
    t.ratios.clear();
    t.ratios.reserve(m);
    for (std::size_t k = 0; k < m; ++k) {
        t.ratios.push_back(std::exp2(static_cast<float>(k) / static_cast<float>(m)));
    }
    t.period = 2;
    return t;
}

// With the standard tuning and base 440, step -1.5 gives q = -1, k = 10 and f = 0.5: half of ratio
// 10, moved half way to ratio 11, about 403.5.
float pitch_to_frequency_in(const Tuning& tuning, float step, float base) {
    const auto& r = tuning.ratios;
    // An empty scale counts as one step per period.
    float n = r.empty() ? 1.0f : static_cast<float>(r.size());
    float q = std::floor(step / n);
    float within = step - q * n;
    float k = std::floor(within);
    float f = within - k;
    auto ratio_at = [&](float index) -> float {
        if (index < 0) index = 0;
        if (index < static_cast<float>(r.size())) return r[static_cast<std::size_t>(index)];
        return 1.0f;
    };
    float rk = ratio_at(k);
    float g = std::pow(tuning.period, q) * rk;
    if (f == 0) return base * g;
    float next_index = (k < 0 ? 0 : k) + 1;
    float next;
    if (next_index < static_cast<float>(r.size())) {
        next = r[static_cast<std::size_t>(next_index)];
    } else {
        // Above the last step comes the first step of the next period.
        next = tuning.period * (r.empty() ? 1.0f : r[0]);
    }
    return base * g * std::pow(next / rk, f);
}

} // namespace sulvane
