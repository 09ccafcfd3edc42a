// The microphone side of humming input: a running input stream whose callback folds each block
// into mono samples and keeps the newest window of them (about 50 ms) in a queue under a lock,
// and the per-frame reading of that window: loudness gate, pitch by the McLeod method, and a
// median over the last readings, in semitones from A4.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "audio/recorder.h"
#include "platform/audio_io/input.h"
#include "platform/pitch/pitch.h"
#include "song_editor/settings.h"

namespace melvarn::hum {

// Why the microphone could not be opened: the recorder's reasons, with the same texts.
using HumError = sulvane::RecordError;

// Written by the input thread, read by the UI thread once a frame.
struct HumQueue {
    std::mutex mutex;
    std::deque<float> samples;
};

// max(256, rate / 20): about 50 ms of samples.
[[nodiscard]] std::size_t window_for(std::uint32_t sample_rate);

// One callback's block of interleaved samples: each frame's mean becomes one mono sample, and
// the oldest samples go until at most `window` remain.
void push_frames(HumQueue& queue, std::span<const float> samples, std::uint16_t channels, std::size_t window);
void push_frames(HumQueue& queue, std::span<const std::int16_t> samples, std::uint16_t channels, std::size_t window);
void push_frames(HumQueue& queue, std::span<const std::uint16_t> samples, std::uint16_t channels, std::size_t window);

class HumStream {
  public:
    // The default microphone through SDL.
    [[nodiscard]] static std::expected<HumStream, HumError> start();
    [[nodiscard]] static std::expected<HumStream, HumError> start_with(audio_io::InputLayer& layer);

    // The smoothed pitch of the current window in semitones from A4, or none: too few samples
    // yet, quieter than the gate (which also forgets earlier readings), or no pitch found.
    [[nodiscard]] std::optional<double> detect(const settings::Settings& settings);

    std::unique_ptr<audio_io::InputStream> stream; // dropping it stops the microphone
    std::shared_ptr<HumQueue> queue;
    std::unique_ptr<pitch::McLeodDetector> detector;
    std::deque<double> history;
    std::uint32_t sample_rate = 0;
    std::size_t window = 0;
};

} // namespace melvarn::hum
