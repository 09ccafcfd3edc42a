// Sound output: sources of f32 samples mixed on one device callback. A `Mixer` plays sources
// once, converting 1- and 2-channel sources at any rate to stereo 44,100 Hz; an `OutputPlayer`
// is a queue of sources with pause, stop, volume, speed and seek, its controls re-read at least
// every 5 ms of output. Nothing on the callback side allocates, frees, locks or waits: sources
// arrive through lock-free queues and go back to the caller's thread to be destroyed
// (`Mixer::reclaim`). Devices: the default SDL output (SDL's dummy driver when none opens) and a
// fake device that tests pull frame by frame.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/audio_io/spsc_queue.h"

namespace audio_io {

inline constexpr std::uint32_t output_rate = 44100;
inline constexpr std::uint32_t output_buffer_frames = 1024;

class Source {
  public:
    virtual ~Source() = default;
    [[nodiscard]] virtual std::uint16_t channels() const = 0;
    [[nodiscard]] virtual std::uint32_t sample_rate() const = 0;
    [[nodiscard]] virtual std::optional<double> total_seconds() const { return std::nullopt; }
    // False when the source cannot seek.
    virtual bool seek(double /*seconds*/) { return false; }
    // Fills `out` with interleaved samples (whole frames); fewer than asked only at the end.
    virtual std::size_t read(std::span<float> out) = 0;
};

struct PlayerControls;

// Why an output player did not seek.
struct SeekError {
    std::string message;
};

class OutputPlayer {
  public:
    explicit OutputPlayer(std::shared_ptr<PlayerControls> controls);
    OutputPlayer(OutputPlayer&&) noexcept = default;
    OutputPlayer& operator=(OutputPlayer&&) noexcept = default;
    ~OutputPlayer(); // stops the player

    // False when the queue is full (the source is dropped).
    bool append(std::unique_ptr<Source> source);
    void pause();
    void play();
    [[nodiscard]] bool is_paused() const;
    void stop();
    void set_volume(float volume);
    void set_speed(float speed);
    [[nodiscard]] float speed() const;
    // Asks the playing source to seek; the callback applies it within 5 ms of output. Once the
    // source now playing has refused a seek, later seeks on it fail at once (the first refusal
    // cannot come back without waiting for the callback, which the caller's thread never does).
    std::expected<void, SeekError> seek(double seconds);
    // Sources appended and not yet played to their end.
    [[nodiscard]] std::size_t queued() const;

  private:
    std::shared_ptr<PlayerControls> controls_;
};

class Mixer {
  public:
    Mixer();
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // Plays the source once alongside everything else. False when the mixer is full.
    bool add(std::unique_ptr<Source> source);
    [[nodiscard]] std::optional<OutputPlayer> create_player();
    // Destroys, on the caller's thread, the sources the callback has finished with.
    void reclaim();
    // Callback side: stereo frames at 44,100 Hz into `out`; non-finite samples become 0.
    void render(std::span<float> out);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class OutputDevice {
  public:
    virtual ~OutputDevice() = default;
    [[nodiscard]] virtual Mixer& mixer() = 0;
    // Buffer frames over the rate when the buffer size is fixed.
    [[nodiscard]] virtual std::optional<double> latency() const = 0;
};

// The default output device through SDL (float32 stereo, 44,100 Hz, 1024-frame buffers); the
// dummy driver when no device opens. The error text is SDL's.
[[nodiscard]] std::expected<std::unique_ptr<OutputDevice>, std::string> open_output_device();

// A device without hardware: `pull` runs the callback for as many frames as asked.
class FakeOutputDevice final : public OutputDevice {
  public:
    Mixer& mixer() override { return mixer_; }
    std::optional<double> latency() const override { return latency_; }
    void set_latency(std::optional<double> l) { latency_ = l; }
    void pull(std::span<float> stereo) { mixer_.render(stereo); }

  private:
    Mixer mixer_;
    std::optional<double> latency_;
};

// A source over a buffer it owns.
class BufferSource final : public Source {
  public:
    BufferSource(std::vector<float> samples, std::uint16_t channels, std::uint32_t rate)
        : samples_(std::move(samples)), channels_(channels), rate_(rate) {}
    std::uint16_t channels() const override { return channels_; }
    std::uint32_t sample_rate() const override { return rate_; }
    std::optional<double> total_seconds() const override {
        return static_cast<double>(samples_.size()) / channels_ / rate_;
    }
    bool seek(double seconds) override;
    std::size_t read(std::span<float> out) override;

  private:
    std::vector<float> samples_;
    std::uint16_t channels_;
    std::uint32_t rate_;
    std::size_t pos_ = 0;
};

} // namespace audio_io
