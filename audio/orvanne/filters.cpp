/*
 * Turns a frequency, a bandwidth and a sample rate into the coefficients of second-order filters.
 * The design functions hold no state; TrackingResonator::design puts their result into a running
 * Resonator without touching its history, so a filter can be redesigned between two samples.
 * VoicePath::make and presence_resonators build sets of band-passes once instead.
 */
#include "audio/orvanne/filters.h"

#include <algorithm>
#include <cmath>

namespace orvanne {

namespace {

// The lower bound is applied last, so a NaN frequency comes out as 1 Hz. At a rate of 44100 a
// request for 30000 becomes 19845.
float clamp_centre(float f, float rate) {
    return std::max(1.0f, std::min(f, 0.45f * rate));
}

} // namespace

Coefficients band_pass(float centre, float bandwidth, float rate) {
    float fc = clamp_centre(centre, rate);
    // Q comes from the clamped centre: 500 Hz with bandwidth 50000 gives 0.01, which is raised to
    // 0.1.
    float q = std::max(fc / std::max(bandwidth, 1.0f), 0.1f);
    float w = two_pi * fc / rate;
    float alpha = std::sin(w) / (2 * q);
    float norm = 1 + alpha;
    return {alpha / norm, 0, -alpha / norm, -2 * std::cos(w) / norm, (1 - alpha) / norm};
}

Coefficients notch(float centre, float rate) {
    float fc = clamp_centre(centre, rate);
    // Works out to 1.25 for centres from 1.25 Hz up; below that the divisor is 1 and Q equals fc.
    float q = std::max(fc / std::max(0.8f * fc, 1.0f), 0.1f);
    float w = two_pi * fc / rate;
    float alpha = std::sin(w) / (2 * q);
    float norm = 1 + alpha;
    float b = -2 * std::cos(w) / norm;
    return {1 / norm, b, 1 / norm, b, (1 - alpha) / norm};
}

namespace {

// The Q = 1/√2 pair: high-pass and low-pass differ only in the sign of cos w in their zeros.
Coefficients butterworth(float corner, float rate, float sign) {
    float fc = clamp_centre(corner, rate);
    float w = two_pi * fc / rate;
    float cw = std::cos(w);
    float alpha = std::sin(w) * 0.70710677f;
    float a0 = 1 + alpha;
    float edge = (1 + sign * cw) / (2 * a0);
    return {edge, -sign * (1 + sign * cw) / a0, edge, -2 * cw / a0, (1 - alpha) / a0};
}

} // namespace

Coefficients high_pass(float corner, float rate) {
    return butterworth(corner, rate, 1);
}
Coefficients low_pass(float corner, float rate) {
    return butterworth(corner, rate, -1);
}

void TrackingResonator::design(float freq, float bandwidth, float rate) {
    // The rate is not compared, so a resonator has to be given the same rate throughout its life.
    // The start values of −1 make the first design with a non-negative frequency run.
    if (freq == freq_ && bandwidth == bandwidth_) return;
    freq_ = freq;
    bandwidth_ = bandwidth;
    switch (shape_) {
    case Shape::BandPass:
        r_.c = band_pass(freq, bandwidth, rate);
        break;
    case Shape::Notch:
        r_.c = notch(freq, rate);
        break;
    case Shape::HighPass:
        r_.c = high_pass(freq, rate);
        break;
    case Shape::LowPass:
        r_.c = low_pass(freq, rate);
        break;
    }
}

VoicePath VoicePath::make(const std::array<Formant, 3>& formants, std::uint32_t rate) {
    VoicePath p;
    for (std::size_t i = 0; i < 3; ++i) {
        p.resonators[i] =
            Resonator(band_pass(formants[i].freq, formants[i].bandwidth, static_cast<float>(rate)));
    }
    return p;
}

std::array<Resonator, 2> presence_resonators(std::uint32_t rate, float formant_shift) {
    float r = static_cast<float>(rate);
    float s = std::max(0.25f, std::min(formant_shift, 4.0f));
    return {Resonator(band_pass(4500 * s, 200, r)), Resonator(band_pass(3400 * s, 250, r))};
}

} // namespace orvanne
