// A live synth voice: one note of a Sound computed sample by sample (additive harmonics over
// wave tables, noise, distortion, envelope, tremolo, a swept low-pass, and a frequency that
// follows a pitch curve, slide, vibrato and arpeggio). The layer renderer pulls one-shot voices
// offline; held voices sound until their handle releases them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/song/curve.h"
#include "audio/song/sound.h"
#include "audio/track/player/errors.h"

namespace sulvane::synth {

// The caller's side of a held voice: three cells the voice reads once per sample.
struct VoiceHandle {
    std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<float>> pitch_factor = std::make_shared<std::atomic<float>>(1.0f);
    std::shared_ptr<std::atomic<float>> volume_factor = std::make_shared<std::atomic<float>>(1.0f);

    void release() const { released->store(true, std::memory_order_relaxed); }
};

class Voice {
  public:
    // A one-shot voice of `duration` at `frequency` Hz: a constant pitch curve and unit volume
    // curve, no tables (only noise and swept pulses sound until tables are given).
    Voice(Sound sound, std::chrono::nanoseconds duration, float frequency);
    [[nodiscard]] static std::pair<Voice, VoiceHandle> sustained(Sound sound, float frequency);
    [[nodiscard]] Voice with_tables(std::vector<std::vector<float>> tables) &&;

    // The next sample, or none once the voice has ended (for good).
    [[nodiscard]] std::optional<float> next();
    // Up to out.size() samples; fewer only at the end.
    std::size_t fill(std::span<float> out);

    [[nodiscard]] std::uint32_t sample_rate() const { return sample_rate_; }
    // (length + release) frames for one-shot voices; none for held voices.
    [[nodiscard]] std::optional<std::uint64_t> total_frames() const;

    std::vector<WavePoint> pitch_curve;
    std::vector<WavePoint> volume_curve;
    std::vector<std::vector<float>> tables;
    std::vector<float> vibrato_table;
    std::vector<float> tremolo_table;

    [[nodiscard]] const Sound& sound() const { return sound_; }
    [[nodiscard]] std::uint64_t length() const { return length_; }
    [[nodiscard]] std::uint64_t held_release_frames() const { return held_release_frames_; }

  private:
    // The body of next(), inlined into fill's loop.
    [[gnu::always_inline]] std::optional<float> step();

    // A steady stretch is one where the gain, both curves and the filter coefficient stay
    // constant and the sound uses nothing that changes per sample besides its harmonics, vibrato
    // and the handle's cells; fill renders it with that work done once, giving the same samples
    // as step().
    struct Steady;
    [[nodiscard]] bool steady_sound() const;
    // `retry` gets the frame from which asking again may find a steady stretch.
    std::size_t fill_steady(std::span<float> out, std::uint64_t& retry);
    template <bool vibrato, bool filter> std::size_t steady_loop(std::span<float> out, const Steady& s);

    std::optional<std::uint64_t> release_start_;
    Sound sound_;
    std::uint64_t length_ = 0;
    std::uint64_t frame_ = 0;
    std::uint64_t attack_frames_ = 0, decay_frames_ = 0, release_frames_ = 0;
    std::shared_ptr<std::atomic<bool>> released_;
    std::uint64_t held_release_frames_ = 0;
    std::shared_ptr<std::atomic<float>> pitch_factor_;
    std::shared_ptr<std::atomic<float>> volume_factor_;
    std::uint64_t filter_env_frames_ = 0;
    std::uint32_t sample_rate_ = 44100;
    // The oscillator's phase in cycles, in double precision: a single-precision phase that grows
    // without wrapping drifts out of tune within a minute.
    double cycles_ = 0;
    double vibrato_cycles_per_frame_ = 0, tremolo_cycles_per_frame_ = 0;
    std::uint32_t noise_state_ = 0x12345678;
    float filter_state_ = 0;
    float last_fc_ = -1, last_k_ = 0;
    float filter_cutoff_ = 0, filter_env_amount_ = 0;
    float filter_ease_at_end_ = 0; // the filter envelope's shape once it has run out
    CurveKind filter_curve_;
    bool held_ = false;
    bool ended_ = false;
};

// Steady stretches run their table reads in AVX2 where the processor has it, else in the baseline
// instruction set; both give the same samples. Tests and benchmarks hold the voice to one or the
// other with this; it returns whether AVX2 is in use afterwards.
bool use_vector_passes(bool on);

// Seconds to frames in single precision: truncated, negative and NaN to 0, saturating.
[[nodiscard]] std::uint64_t stage_frames(float seconds);
// The renderer's and the audition's random-number mix (wrapping 32-bit arithmetic).
[[nodiscard]] constexpr std::uint32_t mix_bits(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x21F0AAADu;
    x ^= x >> 15;
    x *= 0x735A2D97u;
    x ^= x >> 15;
    return x;
}

} // namespace sulvane::synth

namespace sulvane {

[[nodiscard]] std::expected<synth::Voice, PlayerError> sound_oneshot(const DocumentBank& bank,
                                                                     std::string_view name,
                                                                     std::chrono::nanoseconds duration,
                                                                     float pitch, std::uint32_t seed);
[[nodiscard]] std::expected<std::pair<synth::Voice, synth::VoiceHandle>, PlayerError>
sound_sustained(const DocumentBank& bank, std::string_view name, float pitch);

} // namespace sulvane
