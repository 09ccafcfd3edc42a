// The program's door to the sound card: one output device kept open for as long as the system
// lives, output players connected to its mixer, and sources played once. A system without a
// device (none could be opened) drops what it is given.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "audio/synth.h"
#include "platform/audio_io/output.h"

namespace sulvane {

// A voice as a 1-channel 44,100 Hz output source.
class VoiceSource final : public audio_io::Source {
  public:
    explicit VoiceSource(synth::Voice voice) : voice_(std::move(voice)) {}
    std::uint16_t channels() const override { return 1; }
    std::uint32_t sample_rate() const override { return voice_.sample_rate(); }
    std::optional<double> total_seconds() const override;
    std::size_t read(std::span<float> out) override { return voice_.fill(out); }

  private:
    synth::Voice voice_;
};

// Another source scaled by a gain.
class Amplify final : public audio_io::Source {
  public:
    Amplify(std::unique_ptr<audio_io::Source> inner, float gain) : inner_(std::move(inner)), gain_(gain) {}
    std::uint16_t channels() const override { return inner_->channels(); }
    std::uint32_t sample_rate() const override { return inner_->sample_rate(); }
    std::optional<double> total_seconds() const override { return inner_->total_seconds(); }
    bool seek(double s) override { return inner_->seek(s); }
    std::size_t read(std::span<float> out) override {
        std::size_t n = inner_->read(out);
        for (std::size_t i = 0; i < n; ++i) out[i] *= gain_;
        return n;
    }

  private:
    std::unique_ptr<audio_io::Source> inner_;
    float gain_;
};

class Backend {
  public:
    [[nodiscard]] static std::expected<Backend, std::string> open();
    explicit Backend(std::unique_ptr<audio_io::OutputDevice> device) : device_(std::move(device)) {}
    [[nodiscard]] audio_io::OutputDevice& device() { return *device_; }

  private:
    std::unique_ptr<audio_io::OutputDevice> device_;
};

class SoundSystem {
  public:
    // Opens the default device; never fails (without a device it holds no backend).
    SoundSystem();
    explicit SoundSystem(std::optional<Backend> backend) : backend_(std::move(backend)) {}

    [[nodiscard]] bool has_backend() const { return backend_.has_value(); }
    [[nodiscard]] std::optional<audio_io::OutputPlayer> create_sink();
    // Plays the source once to its end alongside everything else; dropped without a backend.
    void play(std::unique_ptr<audio_io::Source> source);
    // Output latency: the fixed buffer over the rate; none without a device.
    [[nodiscard]] std::optional<double> latency() const;
    // Destroys what the device has finished playing (call from the owner's thread).
    void reclaim();

  private:
    std::optional<Backend> backend_;
};

} // namespace sulvane
