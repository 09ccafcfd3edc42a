// Recording the default input device into memory, in the device's own channel count and rate,
// and saving the take as a 32-bit float WAV file. The first error the input stream reports is
// kept with the take, so a recording cut short says so.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/audio_io/input.h"

namespace sulvane {

class RecordError {
  public:
    enum class Kind : std::uint8_t { NoInputDevice, UnsupportedFormat, InputStream };
    RecordError(Kind kind, std::string detail = {}) : kind_(kind), detail_(std::move(detail)) {}
    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] std::string message() const;

  private:
    Kind kind_;
    std::string detail_;
};

struct Recording {
    std::vector<float> samples; // interleaved
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    // The first error the input stream reported while recording, if any.
    std::optional<std::string> stream_error;

    [[nodiscard]] float seconds() const;
    // Written beside the target and renamed over it.
    [[nodiscard]] std::expected<void, std::error_code> save_wav(const std::filesystem::path& path) const;
};

class Recorder {
  public:
    [[nodiscard]] static std::expected<Recorder, RecordError> start();
    [[nodiscard]] static std::expected<Recorder, RecordError> start_with(audio_io::InputLayer& layer);

    [[nodiscard]] float recorded_seconds() const;
    [[nodiscard]] Recording stop() &&;

  private:
    struct Buffer {
        std::mutex mutex;
        std::vector<float> samples;
        std::optional<std::string> error;
    };
    std::unique_ptr<audio_io::InputStream> stream_;
    std::shared_ptr<Buffer> buffer_;
    std::uint32_t sample_rate_ = 0;
    std::uint16_t channels_ = 0;
};

// One device sample to f32.
[[nodiscard]] float input_sample_to_f32(std::int16_t s);
[[nodiscard]] float input_sample_to_f32(std::uint16_t s);

} // namespace sulvane
