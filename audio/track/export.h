// Writing one song of a track document to audio files: a stereo WAV or MP3 file, or a folder of
// per-layer WAV stems. The song is rendered offline; nothing touches the audio device. Every
// file is written beside its target and renamed over it, so a failed export leaves the previous
// file as it was.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "audio/track/player/errors.h"
#include "audio/track/track_sections.h"

namespace sulvane {

class ExportError {
  public:
    enum class Kind : std::uint8_t { Render, CreateFile, WriteAudio, Mp3Encoder };
    static ExportError render(PlayerError e) { return ExportError(Kind::Render, std::move(e), {}); }
    static ExportError create_file(std::error_code e) { return ExportError(Kind::CreateFile, std::nullopt, e); }
    static ExportError write_audio(std::error_code e = {}) { return ExportError(Kind::WriteAudio, std::nullopt, e); }
    static ExportError mp3_encoder() { return ExportError(Kind::Mp3Encoder, std::nullopt, {}); }

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] const std::optional<PlayerError>& render_error() const { return render_; }
    [[nodiscard]] std::error_code system_error() const { return system_; }
    [[nodiscard]] std::string message() const;

  private:
    ExportError(Kind kind, std::optional<PlayerError> render, std::error_code system)
        : kind_(kind), render_(std::move(render)), system_(system) {}
    Kind kind_;
    std::optional<PlayerError> render_;
    std::error_code system_;
};

using Document = std::shared_ptr<const TrackSections>;
using BaseFolder = std::optional<std::filesystem::path>;

[[nodiscard]] std::expected<std::vector<float>, PlayerError>
render_song_stereo_with(const Document& document, std::string_view song, const BaseFolder& base, bool respect_mute_solo);
[[nodiscard]] std::expected<std::vector<float>, PlayerError> render_song_stereo(const Document& document,
                                                                                std::string_view song,
                                                                                const BaseFolder& base);
[[nodiscard]] std::expected<std::vector<std::vector<float>>, PlayerError>
render_song_stems_with(const Document& document, std::string_view song, const BaseFolder& base, bool respect_mute_solo);

// Interleaved stereo f32 at 44,100 Hz; non-finite samples are written as 0.
[[nodiscard]] std::expected<void, ExportError> write_wav(std::span<const float> samples,
                                                         const std::filesystem::path& path);
// The file bytes write_wav writes (any channel count and rate), or none above 4 GiB of data.
[[nodiscard]] std::optional<std::string> wav_bytes(std::span<const float> samples, std::uint16_t channels,
                                                   std::uint32_t rate);

[[nodiscard]] std::expected<void, ExportError> export_wav(const Document& document, std::string_view song,
                                                          const BaseFolder& base, const std::filesystem::path& path);
[[nodiscard]] std::expected<void, ExportError> export_mp3(const Document& document, std::string_view song,
                                                          const BaseFolder& base, const std::filesystem::path& path);
[[nodiscard]] std::expected<std::vector<std::filesystem::path>, ExportError>
export_stems(const Document& document, std::string_view song, const BaseFolder& base,
             const std::filesystem::path& folder);

// "NN name.wav": the position (at least two digits), the layer name with "/", "\" and control
// characters replaced by "-".
[[nodiscard]] std::string stem_file_name(std::size_t position, std::string_view layer_name);

} // namespace sulvane
