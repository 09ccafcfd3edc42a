/*
 * Produces the source signal of a voice. GlottalShape::compute solves one period of the pulse
 * numerically, cached shares the result between callers and threads, and Glottis keeps its own
 * copy and steps through it by one sample per next() call. The noise generator has a fixed seed,
 * so the same calls give the same samples.
 */
#include "audio/orvanne/glottis.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>
#include <unordered_map>

namespace orvanne {

namespace {

constexpr float pi = 3.1415927f;

float clamp_unit(float v) {
    return std::max(0.0f, std::min(v, 1.0f));
}

} // namespace

float GlottalShape::at(float t) const {
    if (t < te) return e0 * std::exp(alpha * t) * std::sin(omega * t);
    // The subtracted exponential brings the return phase to 0 at tc, and return_gain scales it to
    // −1 at te, where the open phase ends.
    if (t < tc) return -(std::exp(-epsilon * (t - te)) - std::exp(-epsilon * (tc - te))) * return_gain;
    return 0;
}

GlottalShape GlottalShape::compute(float tilt) {
    GlottalShape s;
    s.ta = 0.006f + 0.16f * clamp_unit(tilt);
    s.tc = std::min(te + 4 * s.ta, 1.0f);
    s.epsilon = 1 / s.ta;
    // Fixed-point iteration for ε·ta = 1 − exp(−ε·(tc − te)), the condition under which
    // return_gain makes the two phases meet at −1.
    for (int i = 0; i < 64; ++i)
        s.epsilon = (1 - std::exp(-s.epsilon * (s.tc - te))) / s.ta;
    s.return_gain = 1 / (s.epsilon * s.ta);

    // The mean of the derivative over 2048 points for a given α. The sine and the return phase
    // do not depend on α, so they are evaluated once; each point is still the same product.
    constexpr int points = 2048;
    float sines[points];
    float fixed_part[points];
    for (int i = 0; i < points; ++i) {
        float t = static_cast<float>(i) / points;
        sines[i] = std::sin(omega * t);
        s.alpha = 0;
        s.e0 = 0;
        fixed_part[i] = t < te ? 0.0f : s.at(t);
    }
    auto mean_for = [&](float alpha) {
        // 0.8090168 is −sin(omega·te), so the open phase reaches −1 at te whatever α is.
        float e0 = 1 / (0.8090168f * std::exp(alpha * te));
        float sum = 0;
        for (int i = 0; i < points; ++i) {
            float t = static_cast<float>(i) / points;
            sum += t < te ? e0 * std::exp(alpha * t) * sines[i] : fixed_part[i];
        }
        return sum / points;
    };
    // lo stays on the side of the root that has this sign, whichever sign it is.
    bool low_negative = mean_for(-100) < 0;
    float lo = -100, hi = 200;
    for (int i = 0; i < 80; ++i) {
        float mid = (lo + hi) / 2;
        if ((mean_for(mid) < 0) == low_negative)
            lo = mid;
        else
            hi = mid;
    }
    s.alpha = (lo + hi) / 2;
    s.e0 = 1 / (0.8090168f * std::exp(s.alpha * te));

    float sum = 0;
    for (int j = 0; j < 256; ++j)
        sum += s.at(static_cast<float>(j) / 256);
    s.mean = sum / 256;
    float spread = 0;
    for (int j = 0; j < 256; ++j) {
        float d = s.at(static_cast<float>(j) / 256) - s.mean;
        spread += d * d;
    }
    float sigma = std::sqrt(spread / 256);
    s.gain = 0.57735026f / std::max(sigma, 1e-6f);
    return s;
}

GlottalShape GlottalShape::cached(float tilt) {
    // Keyed by the clamped tilt's bits; bounded, as override values come from files. Never
    // destroyed: a background render may still sing while the program exits.
    static auto* mutex = new std::mutex;
    static auto* shapes = new std::unordered_map<std::uint32_t, GlottalShape>;
    std::uint32_t key = std::bit_cast<std::uint32_t>(clamp_unit(tilt));
    {
        std::lock_guard lock(*mutex);
        if (auto it = shapes->find(key); it != shapes->end()) return it->second;
    }
    // Computed outside the lock, so a miss does not hold up other threads. Two threads may compute
    // the same tilt; emplace keeps the first entry and both results are equal. Shapes are returned
    // by value, so clear() leaves existing copies intact.
    GlottalShape shape = compute(tilt);
    std::lock_guard lock(*mutex);
    if (shapes->size() >= 4096) shapes->clear();
    shapes->emplace(key, shape);
    return shape;
}

Glottis::Glottis(const Voice& voice, std::uint32_t sample_rate)
    : shape_(GlottalShape::cached(voice.tilt)), vibrato_depth_(0.02f * clamp_unit(voice.vibrato)),
      breath_(clamp_unit(voice.breathiness)), rate_(static_cast<float>(sample_rate)) {}

float Glottis::next(float freq, float vibrato_amount) {
    float v = std::sin(two_pi * vibrato_phase_);
    vibrato_phase_ += 5 / rate_;
    if (vibrato_phase_ >= 1) vibrato_phase_ -= 1;
    // The pulse is read before the phase advances; the noise envelope below, and callers of
    // phase(), see the advanced value.
    float e = shape_.at(phase_);
    phase_ += freq * (1 + vibrato_amount * vibrato_depth_ * v) / rate_;
    if (phase_ >= 1) phase_ -= 1;
    float m = phase_ < GlottalShape::te ? 0.25f + 0.75f * std::sin(pi * phase_ / GlottalShape::te) : 0.25f;
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 17;
    rng_ ^= rng_ << 5;
    float n = static_cast<float>(rng_) * 2.3283064e-10f * 2.0f - 1.0f;
    // The envelope m has an RMS of about 0.61 over a period, which the factor 1.63 brings back to
    // about 1. With breath_ at 1 the pulse drops out entirely.
    return n * m * 1.63f * breath_ + (1 - breath_) * (e - shape_.mean) * shape_.gain;
}

} // namespace orvanne
