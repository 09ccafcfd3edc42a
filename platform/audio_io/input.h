// Sound input: the default capture device with its own default configuration, delivering
// blocks of interleaved samples of its sample type to a data callback on the input layer's own
// thread. The SDL layer is the real one; tests hand in a layer of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace audio_io {

enum class SampleType : std::uint8_t { F32, S16, U16, Other };

struct InputConfig {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    SampleType type = SampleType::F32;
    std::string type_name; // as the layer prints it, e.g. "f32", "s32"
};

struct InputError {
    enum class Kind : std::uint8_t { NoDevice, Stream };
    Kind kind = Kind::Stream;
    std::string text;
};

// A running capture; it stops when destroyed (no callback runs afterwards).
class InputStream {
  public:
    virtual ~InputStream() = default;
};

using InputData = std::function<void(std::span<const std::byte> samples, SampleType type)>;
using InputFailure = std::function<void(const std::string& error)>;

class InputLayer {
  public:
    virtual ~InputLayer() = default;
    [[nodiscard]] virtual std::expected<InputConfig, InputError> default_config() = 0;
    [[nodiscard]] virtual std::expected<std::unique_ptr<InputStream>, InputError>
    start(const InputConfig& config, InputData data, InputFailure failure) = 0;
};

// The default capture device through SDL.
[[nodiscard]] std::unique_ptr<InputLayer> sdl_input_layer();

} // namespace audio_io
