#include "platform/pitch/pitch.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace pitch {

namespace {

// A key maximum counts as the period when it reaches this share of the highest one: the first
// such lag is the fundamental, where a later, barely higher one would be a multiple of it.
constexpr double near_highest = 0.9;

void bit_reverse(std::span<std::complex<double>> data) {
    std::size_t n = data.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(data[i], data[j]);
    }
}

// Lags that keep at least half the window overlapping: beyond them a few samples alone decide
// the correlation, and noise correlates with itself as well as a voice does.
std::size_t lag_count(std::size_t n) { return n / 2; }

} // namespace

namespace {

// e^(−2πik/n) for k < n/2, each from its own angle: a running product drifts over long transforms.
std::vector<std::complex<double>> twiddles(std::size_t n) {
    std::vector<std::complex<double>> w(n / 2);
    for (std::size_t k = 0; k < w.size(); ++k)
        w[k] = std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n));
    return w;
}

void transform(std::span<std::complex<double>> data, std::span<const std::complex<double>> w, bool inverse) {
    std::size_t n = data.size();
    bit_reverse(data);
    for (std::size_t len = 2; len <= n; len <<= 1) {
        std::size_t half = len / 2, stride = n / len;
        for (std::size_t i = 0; i < n; i += len) {
            for (std::size_t k = 0; k < half; ++k) {
                std::complex<double> t = inverse ? std::conj(w[k * stride]) : w[k * stride];
                std::complex<double> a = data[i + k], b = data[i + k + half] * t;
                data[i + k] = a + b;
                data[i + k + half] = a - b;
            }
        }
    }
}

} // namespace

void fft(std::span<std::complex<double>> data, bool inverse) {
    if (data.size() < 2) return;
    transform(data, twiddles(data.size()), inverse);
}

void autocorrelation_direct(std::span<const double> signal, std::span<double> out) {
    std::size_t n = signal.size();
    for (std::size_t tau = 0; tau < out.size(); ++tau) {
        double sum = 0;
        for (std::size_t j = 0; j + tau < n; ++j) sum += signal[j] * signal[j + tau];
        out[tau] = sum;
    }
}

McLeodDetector::McLeodDetector(std::size_t size, std::size_t padding)
    : size_(size), fft_size_(std::bit_ceil(std::max<std::size_t>(size + padding, 2))), spectrum_(fft_size_),
      twiddles_(twiddles(fft_size_)), acf_(size), nsdf_(size) {}

void McLeodDetector::autocorrelate_fft(std::span<const double> signal) {
    std::fill(spectrum_.begin(), spectrum_.end(), std::complex<double>{});
    std::copy(signal.begin(), signal.end(), spectrum_.begin());
    transform(spectrum_, twiddles_, false);
    for (auto& c : spectrum_) c = std::norm(c);
    transform(spectrum_, twiddles_, true);
    double scale = 1.0 / static_cast<double>(fft_size_);
    for (std::size_t tau = 0; tau < lag_count(signal.size()); ++tau) acf_[tau] = spectrum_[tau].real() * scale;
}

std::optional<Pitch> McLeodDetector::get_pitch(std::span<const double> signal, double sample_rate,
                                               double power_threshold, double clarity_threshold) {
    signal = signal.first(std::min(signal.size(), size_));
    // Zero padding of at least the signal's length keeps the circular correlation exact.
    if (signal.size() * 2 > fft_size_) return get_pitch_direct(signal, sample_rate, power_threshold, clarity_threshold);
    autocorrelate_fft(signal);
    return pick(signal, sample_rate, power_threshold, clarity_threshold);
}

std::optional<Pitch> McLeodDetector::get_pitch_direct(std::span<const double> signal, double sample_rate,
                                                      double power_threshold, double clarity_threshold) {
    signal = signal.first(std::min(signal.size(), size_));
    autocorrelation_direct(signal, std::span(acf_).first(lag_count(signal.size())));
    return pick(signal, sample_rate, power_threshold, clarity_threshold);
}

std::optional<Pitch> McLeodDetector::pick(std::span<const double> signal, double sample_rate, double power_threshold,
                                          double clarity_threshold) {
    std::size_t n = signal.size();
    std::size_t lags = lag_count(n);
    if (lags < 3 || !(sample_rate > 0)) return std::nullopt;
    double power = 0;
    for (double x : signal) power += x * x;
    if (!(power >= power_threshold) || power == 0) return std::nullopt;

    // The normalised square difference: 2·r(τ) over the energy of both overlapping parts, which
    // shrinks by the two samples that leave the overlap at each step.
    double m = 2 * power;
    for (std::size_t tau = 0; tau < lags; ++tau) {
        nsdf_[tau] = m > 0 ? 2 * acf_[tau] / m : 0;
        m -= signal[tau] * signal[tau] + signal[n - 1 - tau] * signal[n - 1 - tau];
    }
    std::span<const double> d(nsdf_.data(), lags);

    // Key maxima: the highest point of each positive stretch after the lobe around lag 0.
    std::vector<std::size_t> maxima;
    std::size_t pos = 1;
    while (pos < lags - 1 && d[pos] > 0) ++pos;
    while (pos < lags - 1 && d[pos] <= 0) ++pos;
    constexpr std::size_t none = 0; // lag 0 is never a key maximum
    std::size_t best = none;
    for (; pos < lags - 1; ++pos) {
        if (d[pos] <= 0) {
            if (best != none) maxima.push_back(best);
            best = none;
            continue;
        }
        if (d[pos] > d[pos - 1] && d[pos] >= d[pos + 1] && (best == none || d[pos] > d[best])) best = pos;
    }
    if (best != none) maxima.push_back(best);
    if (maxima.empty()) return std::nullopt;

    double highest = 0;
    for (auto i : maxima) highest = std::max(highest, d[i]);
    double threshold = std::max(clarity_threshold, near_highest * highest);
    if (!(highest >= clarity_threshold)) return std::nullopt;
    auto chosen = *std::find_if(maxima.begin(), maxima.end(), [&](std::size_t i) { return d[i] >= threshold; });

    // A parabola through the peak and its neighbours gives the lag between samples.
    double a = d[chosen - 1], b = d[chosen], c = d[chosen + 1];
    double curvature = a - 2 * b + c;
    double offset = curvature != 0 ? 0.5 * (a - c) / curvature : 0;
    double lag = static_cast<double>(chosen) + offset;
    double clarity = b - 0.25 * (a - c) * offset;
    if (!(lag > 0)) return std::nullopt;
    return Pitch{sample_rate / lag, std::min(clarity, 1.0)};
}

} // namespace pitch
