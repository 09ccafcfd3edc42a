// The glottal source: a Liljencrants-Fant pulse (derivative of the glottal flow), normalised to
// zero mean and unit-ish spread, with a 5 Hz vibrato and an optional share of breath noise. The
// pulse's shape depends on the voice's tilt alone and takes an 80-step bisection to find, so
// shapes are kept per tilt for the whole program: a song of many short phrases finds each once.
#pragma once

#include <cstdint>

#include "audio/orvanne/voice.h"

namespace orvanne {

// The pulse shape for one tilt; times are fractions of a glottal period.
struct GlottalShape {
    float ta = 0;          // return phase length
    float alpha = 0;       // growth of the open phase
    float e0 = 0;          // open-phase scale, so the derivative reaches −1 at Te
    float epsilon = 0;     // decay of the return phase
    float return_gain = 0; // 1 / (ε·Ta)
    float tc = 0;          // closure
    float mean = 0;        // mean over 256 points of a period
    float gain = 0;        // 1/√3 over the spread over the same points

    static constexpr float te = 0.6f;
    static constexpr float omega = 6.8067837f;

    // The derivative of the flow at t ∈ [0, 1).
    [[nodiscard]] float at(float t) const;
    // The shape computed afresh (tilt clamped to 0 ..= 1).
    [[nodiscard]] static GlottalShape compute(float tilt);
    // The shape for this tilt, computed once per program and tilt.
    [[nodiscard]] static GlottalShape cached(float tilt);
};

class Glottis {
  public:
    Glottis(const Voice& voice, std::uint32_t sample_rate);
    // One source sample at frequency `freq` with `vibrato_amount` (0 ..= 1) of the voice's vibrato.
    float next(float freq, float vibrato_amount);

    [[nodiscard]] float phase() const { return phase_; }
    [[nodiscard]] const GlottalShape& shape() const { return shape_; }

  private:
    float phase_ = 0;
    float vibrato_phase_ = 0;
    std::uint32_t rng_ = 0x9E3779B9u;
    GlottalShape shape_;
    float vibrato_depth_ = 0;
    float breath_ = 0;
    float rate_ = 44100;
};

// xorshift32, as every noise generator of a phrase uses it: a value in −1 ..< 1 per call.
struct NoiseSource {
    std::uint32_t state = 0x9E3779B9u;
    float next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state) * 2.3283064e-10f * 2.0f - 1.0f;
    }
};

} // namespace orvanne
