// The detector on generated signals: pure tones across the voice's range, a tone whose second
// harmonic is stronger than its fundamental, noise and silence; the transform path against the
// direct sum.
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

#include "platform/pitch/pitch.h"

namespace {

constexpr double rate = 44100;
// 50 ms at this rate. The detector searches half of it, 1102 lags, which reaches down to about 40
// Hz; low E needs a lag of about 535.
constexpr std::size_t window = 2205;

// Partials as (multiple of f, amplitude).
std::vector<double> tone(double f, std::vector<std::pair<double, double>> partials, std::size_t n = window) {
    std::vector<double> x(n);
    // Adding k to the phase keeps the partials from all starting at a zero crossing.
    for (std::size_t i = 0; i < n; ++i)
        for (auto [k, a] : partials) x[i] += a * std::sin(2 * std::numbers::pi * f * k * static_cast<double>(i) / rate + k);
    return x;
}

std::vector<double> noise(double amplitude) {
    std::vector<double> x(window);
    std::uint32_t s = 12345;
    for (auto& v : x) {
        // Unsigned overflow wraps modulo 2^32, which the generator relies on. The fixed start
        // makes each call return the same sequence, scaled to lie between -amplitude and
        // amplitude.
        s = s * 1664525u + 1013904223u;
        v = amplitude * (static_cast<double>(s) / 4294967296.0 * 2 - 1);
    }
    return x;
}

// 1200 to the octave, positive when f lies above the reference.
double cents(double f, double reference) { return 1200 * std::log2(f / reference); }

TEST(McLeod, finds_tones_and_refuses_noise_and_silence) {
    struct Case {
        const char* name;
        std::vector<double> signal;
        std::optional<double> expected;
    };
    // Power is a sum of squares, about window · a² / 2 for a sine. Amplitude 0.05 gives about 2.8
    // and passes the threshold of 0.15; 0.005 gives about 0.03 and does not.
    std::vector<Case> cases = {
        {"low E", tone(82.41, {{1, 0.5}}), 82.41},
        {"A3", tone(220, {{1, 0.3}}), 220},
        {"A4 quiet", tone(440, {{1, 0.05}}), 440},
        {"C6", tone(1046.5, {{1, 0.5}}), 1046.5},
        {"a third off the grid", tone(311.13 * std::exp2(0.37 / 12), {{1, 0.4}}), 311.13 * std::exp2(0.37 / 12)},
        // The second partial twice as strong as the first: the period is still the fundamental's.
        {"harmonics", tone(196, {{1, 0.2}, {2, 0.4}, {3, 0.25}, {4, 0.1}}), 196},
        {"noise", noise(0.5), std::nullopt},
        {"silence", std::vector<double>(window, 0.0), std::nullopt},
        {"below the power threshold", tone(440, {{1, 0.005}}), std::nullopt},
    };
    // Padding as long as the window makes get_pitch take the transform path; with less it could
    // fall back to the direct sum, and the comparison below would test nothing.
    pitch::McLeodDetector detector(window, window);
    for (const auto& c : cases) {
        auto p = detector.get_pitch(c.signal, rate, 0.15, 0.6);
        if (!c.expected) {
            EXPECT_FALSE(p) << c.name << " gave " << p->frequency;
            continue;
        }
        ASSERT_TRUE(p) << c.name;
        // 3 cents at 440 Hz is about 0.76 Hz.
        EXPECT_LT(std::fabs(cents(p->frequency, *c.expected)), 3.0) << c.name << ": " << p->frequency;
        EXPECT_GT(p->clarity, 0.9) << c.name;
        auto direct = detector.get_pitch_direct(c.signal, rate, 0.15, 0.6);
        ASSERT_TRUE(direct) << c.name;
        // Both paths share the peak picking, so only rounding in the autocorrelation can separate
        // them.
        EXPECT_NEAR(direct->frequency, p->frequency, 1e-6) << c.name;
    }
}

TEST(McLeod, clarity_threshold_rejects_a_tone_buried_in_noise) {
    auto x = tone(330, {{1, 0.3}});
    auto n = noise(0.3);
    // The tone's mean square is about 0.045 and the noise's 0.03, so a clarity near 0.6 is
    // expected: above the loose threshold, below the strict one.
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += n[i];
    pitch::McLeodDetector detector(window, window);
    auto loose = detector.get_pitch(x, rate, 0.15, 0.05);
    ASSERT_TRUE(loose);
    EXPECT_LT(loose->clarity, 0.95);
    EXPECT_LT(std::fabs(cents(loose->frequency, 330)), 25);
    EXPECT_FALSE(detector.get_pitch(x, rate, 0.15, 0.95));
}

TEST(McLeod, short_and_long_signals) {
    pitch::McLeodDetector detector(400, 400);
    // 8 kHz window of 400 samples: 200 lags reach down to 40 Hz.
    std::vector<double> x(400);
    // The period is 53.33 samples. A whole lag of 53 would be about 11 cents off, so the 5 cent
    // limit also tests the parabola.
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.5 * std::sin(2 * std::numbers::pi * 150 * static_cast<double>(i) / 8000);
    auto p = detector.get_pitch(x, 8000, 0.15, 0.6);
    ASSERT_TRUE(p);
    EXPECT_LT(std::fabs(cents(p->frequency, 150)), 5);
    // A longer signal is cut to the detector's size, a tiny one gives nothing.
    x.resize(5000, 0.0);
    // The added zeros lie past the first 400 samples and are never measured.
    EXPECT_TRUE(detector.get_pitch(x, 8000, 0.15, 0.6));
    // Four samples leave 2 lags, fewer than the 3 needed, so even zero thresholds give nothing.
    EXPECT_FALSE(detector.get_pitch(std::span(x).first(4), 8000, 0, 0));
}

TEST(Fft, round_trip_and_autocorrelation_match_the_direct_sum) {
    std::vector<std::complex<double>> data(16);
    std::vector<double> x = {1, -2, 3, 0.5, 0, 0, 0, 0};
    for (std::size_t i = 0; i < x.size(); ++i) data[i] = x[i];
    auto copy = data;
    pitch::fft(data, false);
    EXPECT_NEAR(data[0].real(), 2.5, 1e-12); // the sum
    pitch::fft(data, true);
    // The inverse is unscaled, hence the division by 16.
    for (std::size_t i = 0; i < data.size(); ++i) EXPECT_NEAR(data[i].real() / 16, copy[i].real(), 1e-12);
    std::vector<double> r(4);
    pitch::autocorrelation_direct(std::span(x).first(4), r);
    // For lag 1: 1·(-2) + (-2)·3 + 3·0.5 = -6.5. These sums are exact in binary, so plain equality
    // holds.
    EXPECT_EQ(r, (std::vector<double>{14.25, -6.5, 2, 0.5}));
}

} // namespace
