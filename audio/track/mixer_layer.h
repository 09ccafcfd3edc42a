// One rendered layer as the master mix reads it, and the soft limiter that the master mix and
// the stereo export share.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace sulvane {

struct MixerLayer {
    bool looping = false;
    std::size_t loop_start = 0; // sample index (twice a frame number) where the loop restarts
    std::vector<float> samples; // interleaved left, right
    std::size_t pos = 0;        // next sample to read
};

// Magnitudes up to 0.8 pass; larger ones bend toward (never reaching) 1. NaN stays NaN.
[[nodiscard]] inline float soft_limit(float x) {
    constexpr float knee = 0.8f;
    constexpr float r = 1.0f - knee; // one ulp below the single-precision 0.2
    float a = std::fabs(x);
    if (!(a > knee)) return x;
    return std::copysign(knee + r * std::tanh((a - knee) / r), x);
}

} // namespace sulvane
