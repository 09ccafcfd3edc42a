// Second-order filters of the voice and noise paths, in direct form I with a0 normalised to 1.
// Every design clamps its centre or corner to 1 ..= 0.45 of the sample rate. The phrase renderer
// redesigns most filters at every sample from interpolated targets: only the history carries on,
// and a design whose inputs did not change since the last sample is kept as it is.
#pragma once

#include <array>
#include <cstdint>

#include "audio/orvanne/voice.h"

namespace orvanne {

struct Coefficients {
    float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    friend bool operator==(const Coefficients&, const Coefficients&) = default;
};

// Band-pass with a constant 0 dB peak: Q = centre / max(bandwidth, 1), at least 0.1.
[[nodiscard]] Coefficients band_pass(float centre, float bandwidth, float rate);
// Anti-resonance at the centre, bandwidth max(0.8·centre, 1).
[[nodiscard]] Coefficients notch(float centre, float rate);
// Q = 1/√2.
[[nodiscard]] Coefficients high_pass(float corner, float rate);
[[nodiscard]] Coefficients low_pass(float corner, float rate);

struct Resonator {
    Coefficients c;
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    explicit Resonator(Coefficients coefficients = {}) : c(coefficients) {}
    float process(float x) {
        float y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// A resonator redesigned from targets, skipping the design when the targets repeat.
class TrackingResonator {
  public:
    enum class Shape : std::uint8_t { BandPass, Notch, HighPass, LowPass };
    explicit TrackingResonator(Shape shape) : shape_(shape) {}
    void design(float freq, float bandwidth, float rate);
    float process(float x) { return r_.process(x); }
    [[nodiscard]] const Resonator& resonator() const { return r_; }

  private:
    Shape shape_;
    Resonator r_;
    float freq_ = -1, bandwidth_ = -1;
};

struct VoicePath {
    std::array<Resonator, 3> resonators;
    // Band-pass designs of the three formants (their gains are applied by the caller).
    [[nodiscard]] static VoicePath make(const std::array<Formant, 3>& formants, std::uint32_t rate);
};

// The two presence peaks, at 4500·s (bandwidth 200) and 3400·s (bandwidth 250).
[[nodiscard]] std::array<Resonator, 2> presence_resonators(std::uint32_t rate, float formant_shift);

} // namespace orvanne
