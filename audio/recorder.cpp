/*
 * Records from an input device into memory and hands the result over as a Recording that can be
 * saved as WAV. start_with checks the layer's default configuration, then starts a stream whose
 * callbacks append float samples, or note an error, in a Buffer shared with the Recorder. The
 * Buffer's mutex guards both, because recorded_seconds may read while the callbacks write. stop
 * ends the stream first and only then copies the data out.
 */
#include "audio/recorder.h"

#include <cstring>
#include <fmt/format.h>

#include "audio/track/export.h"
#include "documents/write_atomic.h"

namespace sulvane {

std::string RecordError::message() const {
    switch (kind_) {
    case Kind::NoInputDevice: return "no input device available";
    case Kind::UnsupportedFormat: return fmt::format("unsupported input sample format '{}'", detail_);
    case Kind::InputStream: return fmt::format("input stream error: {}", detail_);
    }
    return {};
}

// Full scale is 32767, so 32767 gives exactly 1.0 and -32768 lands slightly below -1.0.
float input_sample_to_f32(std::int16_t s) { return static_cast<float>(s) / 32767.0f; }
// Centred between two codes so that 0 gives -1.0 and 65535 gives 1.0; no input code maps to
// exactly 0.
float input_sample_to_f32(std::uint16_t s) { return (static_cast<float>(s) - 32767.5f) / 32767.5f; }

namespace {
// The count covers all channels together: 96000 samples in 2 channels at 48000 Hz last 1 second. A
// channel count of 0 is treated as 1 to avoid dividing by zero.
float seconds_of(std::size_t samples, std::uint16_t channels, std::uint32_t rate) {
    float c = channels == 0 ? 1.0f : static_cast<float>(channels);
    return static_cast<float>(samples) / (c * static_cast<float>(rate));
}
} // namespace

float Recording::seconds() const { return seconds_of(samples.size(), channels, sample_rate); }

std::expected<void, std::error_code> Recording::save_wav(const std::filesystem::path& path) const {
    auto bytes = wav_bytes(samples, channels, sample_rate);
    // Happens before any write, so a failed conversion leaves the target path untouched.
    if (!bytes) return std::unexpected(std::make_error_code(std::errc::file_too_large));
    return pellock::write_atomic(path, *bytes);
}

std::expected<Recorder, RecordError> Recorder::start() {
    auto layer = audio_io::sdl_input_layer();
    return start_with(*layer);
}

std::expected<Recorder, RecordError> Recorder::start_with(audio_io::InputLayer& layer) {
    auto config = layer.default_config();
    if (!config) {
        if (config.error().kind == audio_io::InputError::Kind::NoDevice) {
            return std::unexpected(RecordError(RecordError::Kind::NoInputDevice));
        }
        return std::unexpected(RecordError(RecordError::Kind::InputStream, config.error().text));
    }
    // Refused before the stream starts, because the data callback drops samples of this type
    // without a word.
    if (config->type == audio_io::SampleType::Other) {
        return std::unexpected(RecordError(RecordError::Kind::UnsupportedFormat, config->type_name));
    }
    // Both callbacks hold their own share, so the buffer lives as long as either of them does,
    // whatever happens to the Recorder.
    auto buffer = std::make_shared<Buffer>();
    auto data = [buffer](std::span<const std::byte> bytes, audio_io::SampleType type) {
        std::lock_guard lock(buffer->mutex);
        auto& out = buffer->samples;
        switch (type) {
        case audio_io::SampleType::F32:
            // Takes whole samples only: 10 bytes give two floats and the last 2 bytes are dropped.
            // memcpy is used because the byte span need not be aligned for float.
            for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
                float f;
                std::memcpy(&f, bytes.data() + i, 4);
                out.push_back(f);
            }
            break;
        case audio_io::SampleType::S16:
            for (std::size_t i = 0; i + 2 <= bytes.size(); i += 2) {
                std::int16_t s;
                std::memcpy(&s, bytes.data() + i, 2);
                out.push_back(input_sample_to_f32(s));
            }
            break;
        case audio_io::SampleType::U16:
            for (std::size_t i = 0; i + 2 <= bytes.size(); i += 2) {
                std::uint16_t s;
                std::memcpy(&s, bytes.data() + i, 2);
                out.push_back(input_sample_to_f32(s));
            }
            break;
        case audio_io::SampleType::Other: break;
        }
    };
    auto failure = [buffer](const std::string& error) {
        std::lock_guard lock(buffer->mutex);
        // Keeps the first error; later ones do not overwrite it.
        if (!buffer->error) buffer->error = error;
    };
    auto stream = layer.start(*config, data, failure);
    if (!stream) {
        if (stream.error().kind == audio_io::InputError::Kind::NoDevice) {
            return std::unexpected(RecordError(RecordError::Kind::NoInputDevice));
        }
        return std::unexpected(RecordError(RecordError::Kind::InputStream, stream.error().text));
    }
    Recorder r;
    r.stream_ = std::move(*stream);
    r.buffer_ = std::move(buffer);
    r.sample_rate_ = config->sample_rate;
    r.channels_ = config->channels;
    return r;
}

float Recorder::recorded_seconds() const {
    std::lock_guard lock(buffer_->mutex);
    return seconds_of(buffer_->samples.size(), channels_, sample_rate_);
}

// Callable only on an rvalue, as in std::move(recorder).stop(), since the stream is gone
// afterwards.
Recording Recorder::stop() && {
    stream_.reset(); // no callback runs after this
    Recording rec;
    {
        std::lock_guard lock(buffer_->mutex);
        rec.samples = buffer_->samples;
        // An error during recording does not discard the audio: the samples gathered so far are
        // returned along with it.
        rec.stream_error = buffer_->error;
    }
    rec.sample_rate = sample_rate_;
    rec.channels = channels_;
    return rec;
}

} // namespace sulvane
