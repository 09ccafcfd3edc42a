// Pitch detection by the McLeod pitch method on windows of 64-bit floats: the normalised square
// difference of the window against itself at every lag, its key maxima, the first of them that
// comes near the highest, refined by a parabola through its neighbours. The autocorrelation under
// it goes through a small real-input FFT of our own (the window zero-padded to a power of two),
// so a 50 ms window costs tens of microseconds; the direct sum is kept for comparison.
#pragma once

#include <complex>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace pitch {

struct Pitch {
    double frequency = 0; // Hz
    double clarity = 0;   // the normalised correlation at the chosen lag, at most 1
};

// In-place radix-2 transform of a power-of-two length (forward: e^-i).
void fft(std::span<std::complex<double>> data, bool inverse);

// r(τ) = Σ x[j]·x[j+τ] for τ = 0 … n−1, summed directly.
void autocorrelation_direct(std::span<const double> signal, std::span<double> out);

class McLeodDetector {
  public:
    // For signals of `size` samples, zero-padded by `padding` samples before the transform
    // (padding of at least `size` keeps the circular correlation from wrapping).
    McLeodDetector(std::size_t size, std::size_t padding);

    // None when the signal's power (sum of squares) is below `power_threshold` or no lag
    // correlates by at least `clarity_threshold`. A signal longer than the detector's size is
    // cut to it; a shorter one is measured as it is.
    [[nodiscard]] std::optional<Pitch> get_pitch(std::span<const double> signal, double sample_rate,
                                                 double power_threshold, double clarity_threshold);
    // The same with the autocorrelation summed directly (for benchmarks and tests).
    [[nodiscard]] std::optional<Pitch> get_pitch_direct(std::span<const double> signal, double sample_rate,
                                                        double power_threshold, double clarity_threshold);

    [[nodiscard]] std::size_t size() const { return size_; }

  private:
    std::optional<Pitch> pick(std::span<const double> signal, double sample_rate, double power_threshold,
                              double clarity_threshold);
    void autocorrelate_fft(std::span<const double> signal);

    std::size_t size_;
    std::size_t fft_size_;
    std::vector<std::complex<double>> spectrum_;
    std::vector<std::complex<double>> twiddles_;
    std::vector<double> acf_;
    std::vector<double> nsdf_;
};

} // namespace pitch
