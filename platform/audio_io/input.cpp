/*
 * Captures from SDL's default recording device and feeds its blocks to the caller's data callback.
 * default_config brings up SDL's audio subsystem and reports the channels, rate and sample type to
 * ask for. start opens the device from such a config but does not bring the subsystem up itself,
 * so default_config has to come first. The stream it returns owns both the device and the
 * callback, and destroying it ends the capture.
 */
#include "platform/audio_io/input.h"

#include <SDL.h>

namespace audio_io {

namespace {

// Formats without a type of their own here become Other, while name_of may still print them: a
// device giving AUDIO_S32SYS reports Other with the name "i32".
SampleType type_of(SDL_AudioFormat f) {
    switch (f) {
    case AUDIO_F32SYS: return SampleType::F32;
    case AUDIO_S16SYS: return SampleType::S16;
    case AUDIO_U16SYS: return SampleType::U16;
    default: return SampleType::Other;
    }
}

std::string name_of(SDL_AudioFormat f) {
    switch (f) {
    case AUDIO_U8: return "u8";
    case AUDIO_S8: return "i8";
    case AUDIO_S16SYS: return "i16";
    case AUDIO_U16SYS: return "u16";
    case AUDIO_S32SYS: return "i32";
    case AUDIO_F32SYS: return "f32";
    default: return "unknown";
    }
}

class SdlInputStream final : public InputStream {
  public:
    SdlInputStream(InputData data, SampleType type) : data_(std::move(data)), type_(type) {}
    // Closing the device waits for a running callback and lets no other start. As this happens
    // before the members are destroyed, `data_` outlives the calls made through it.
    ~SdlInputStream() override {
        if (device_) SDL_CloseAudioDevice(device_);
    }
    static void callback(void* self, Uint8* stream, int bytes) {
        auto* s = static_cast<SdlInputStream*>(self);
        s->data_(std::span<const std::byte>(reinterpret_cast<const std::byte*>(stream), static_cast<std::size_t>(bytes)),
                 s->type_);
    }
    SDL_AudioDeviceID device_ = 0;

  private:
    InputData data_;
    SampleType type_;
};

class SdlInputLayer final : public InputLayer {
  public:
    std::expected<InputConfig, InputError> default_config() override {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return std::unexpected(InputError{InputError::Kind::NoDevice, SDL_GetError()});
        SDL_AudioSpec spec{};
        char* name = nullptr;
        if (SDL_GetDefaultAudioInfo(&name, &spec, 1) == 0) {
            SDL_free(name);
        } else {
            // Drivers that cannot name a default (disk, dummy) still open one when asked.
            if (SDL_GetNumAudioDevices(1) <= 0 && !SDL_getenv("SDL_DISKAUDIOFILEIN")) {
                return std::unexpected(InputError{InputError::Kind::NoDevice, "no input device"});
            }
            spec.freq = 44100;
            spec.channels = 2;
            spec.format = AUDIO_F32SYS;
        }
        return InputConfig{spec.channels, static_cast<std::uint32_t>(spec.freq), type_of(spec.format), name_of(spec.format)};
    }

    std::expected<std::unique_ptr<InputStream>, InputError> start(const InputConfig& config, InputData data,
                                                                  InputFailure) override {
        SDL_AudioFormat format = config.type == SampleType::S16   ? AUDIO_S16SYS
                                 : config.type == SampleType::U16 ? AUDIO_U16SYS
                                                                  : AUDIO_F32SYS;
        auto stream = std::make_unique<SdlInputStream>(std::move(data), config.type);
        SDL_AudioSpec want{}, have{};
        want.freq = static_cast<int>(config.sample_rate);
        want.format = format;
        want.channels = static_cast<Uint8>(config.channels);
        want.samples = 1024;
        want.callback = &SdlInputStream::callback;
        // SDL keeps this raw pointer for the callback, so the stream has to stay at its heap
        // address; returning the unique_ptr leaves it there.
        want.userdata = stream.get();
        stream->device_ = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
        if (stream->device_ == 0) {
            // Copied first, as the device query below may replace SDL's error text.
            std::string e = SDL_GetError();
            bool none = SDL_GetNumAudioDevices(1) == 0 && !SDL_getenv("SDL_DISKAUDIOFILEIN");
            return std::unexpected(InputError{none ? InputError::Kind::NoDevice : InputError::Kind::Stream, e});
        }
        // Devices open paused, so `device_` is already set when the first callback can run.
        SDL_PauseAudioDevice(stream->device_, 0);
        return stream;
    }
};

} // namespace

std::unique_ptr<InputLayer> sdl_input_layer() { return std::make_unique<SdlInputLayer>(); }

} // namespace audio_io
