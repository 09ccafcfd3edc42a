// Measurements of sung samples for the tests: spectral peaks and pitch by zero crossings.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace orvanne_test {

// Magnitude spectrum of a Hann-windowed stretch of `size` samples (a power of two) from `from`.
inline std::vector<double> spectrum(std::span<const float> x, std::size_t from, std::size_t size) {
    std::vector<std::complex<double>> a(size);
    for (std::size_t i = 0; i < size; ++i) {
        double w = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(size));
        a[i] = from + i < x.size() ? w * x[from + i] : 0.0;
    }
    for (std::size_t i = 1, j = 0; i < size; ++i) {
        std::size_t bit = size >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= size; len <<= 1) {
        std::complex<double> step = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
        for (std::size_t i = 0; i < size; i += len) {
            std::complex<double> w = 1;
            for (std::size_t k = 0; k < len / 2; ++k, w *= step) {
                auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    std::vector<double> mag(size / 2);
    for (std::size_t i = 0; i < size / 2; ++i)
        mag[i] = std::abs(a[i]);
    return mag;
}

// The frequency (Hz) of the strongest bin between lo and hi Hz.
inline double peak_between(const std::vector<double>& mag, double rate, double lo, double hi) {
    double bin = rate / (2.0 * static_cast<double>(mag.size()));
    std::size_t best = 0;
    for (std::size_t i = static_cast<std::size_t>(lo / bin);
         i < mag.size() && static_cast<double>(i) * bin <= hi; ++i) {
        if (mag[i] > mag[best] || best == 0) best = i;
    }
    return static_cast<double>(best) * bin;
}

// Energy between lo and hi Hz.
inline double energy_between(const std::vector<double>& mag, double rate, double lo, double hi) {
    double bin = rate / (2.0 * static_cast<double>(mag.size()));
    double e = 0;
    for (std::size_t i = 0; i < mag.size(); ++i) {
        double f = static_cast<double>(i) * bin;
        if (f >= lo && f <= hi) e += mag[i] * mag[i];
    }
    return e;
}

// Pitch between samples `from` and `to`: the signal is low-passed (eight one-pole stages at
// `corner` Hz, near the expected pitch) so that only the fundamental crosses zero, then upward
// crossings are counted.
inline double pitch(std::span<const float> x, std::size_t from, std::size_t to, double corner,
                    double rate = 44100) {
    double k = 1 - std::exp(-2 * M_PI * corner / rate);
    double s[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<double> y;
    for (std::size_t i = 0; i < to && i < x.size(); ++i) {
        double v = x[i];
        for (double& st : s)
            v = st += k * (v - st);
        if (i >= from) y.push_back(v);
    }
    double first = -1, last = -1;
    int count = 0;
    for (std::size_t i = 1; i < y.size(); ++i) {
        if (y[i - 1] < 0 && y[i] >= 0) {
            double t = static_cast<double>(i - 1) + y[i - 1] / (y[i - 1] - y[i]);
            if (first < 0)
                first = t;
            else
                ++count;
            last = t;
        }
    }
    return count == 0 ? 0 : rate * count / (last - first);
}

inline double rms(std::span<const float> x) {
    double e = 0;
    for (float v : x)
        e += static_cast<double>(v) * v;
    return x.empty() ? 0 : std::sqrt(e / static_cast<double>(x.size()));
}

} // namespace orvanne_test
