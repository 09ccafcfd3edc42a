// Reading audio files (WAV, FLAC, Ogg Vorbis, MP3) as interleaved f32 samples, through
// libsndfile. Only regular files are opened, without blocking, so a path naming a FIFO or a
// device fails at once instead of hanging the reader. An MP3 file without an encoder header (the
// Xing or Info frame) whose ID3v2 tag declares its length (TLEN, in milliseconds) ends there: its
// encoder's padding is not said anywhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace audio_io {

struct DecodeError {
    enum class Kind : std::uint8_t { Open, Decode };
    Kind kind = Kind::Open;
    std::string text; // the system's or the decoder's own description
};

class Decoder {
  public:
    [[nodiscard]] static std::expected<Decoder, DecodeError> open(const std::filesystem::path& path);

    Decoder(Decoder&&) noexcept;
    Decoder& operator=(Decoder&&) noexcept;
    ~Decoder();

    [[nodiscard]] std::uint32_t channels() const { return channels_; }
    [[nodiscard]] std::uint32_t rate() const { return rate_; }
    // Frames the file declares (a decoder may deliver fewer).
    [[nodiscard]] std::uint64_t declared_frames() const { return frames_; }

    // Fills `out` with whole interleaved frames; the number of samples written, 0 at the end.
    [[nodiscard]] std::expected<std::size_t, DecodeError> read(std::span<float> out);
    // Moves to a frame (clamped to the declared length); false when the file cannot seek.
    bool seek_frame(std::uint64_t frame);

  private:
    struct Handle;
    explicit Decoder(std::unique_ptr<Handle> handle, std::uint32_t channels, std::uint32_t rate, std::uint64_t frames,
                     std::optional<std::uint64_t> end);
    std::unique_ptr<Handle> handle_;
    std::uint32_t channels_ = 0;
    std::uint32_t rate_ = 0;
    std::uint64_t frames_ = 0;
    std::optional<std::uint64_t> end_; // the frame a declared length ends the stream at
    std::uint64_t position_ = 0;       // the next frame `read` gives
};

// The length in milliseconds an MP3 file's leading ID3v2 tag declares (its TLEN frame), when the
// file's first audio frame is no encoder header; none otherwise. `head` is the file's first bytes.
[[nodiscard]] std::optional<std::uint64_t> declared_mp3_milliseconds(std::span<const std::uint8_t> head);

} // namespace audio_io
