/*
 * Renders one song of a document and turns the result into WAV or MP3 bytes. The stereo path and
 * the stems path both start in render_song, which resolves the song's layers and renders an
 * optional buffer for each; the first sums them into one limited mix, the second keeps them apart.
 * The export functions build a file's bytes completely in memory, then pass them to write_atomic.
 * A render failure is wrapped in an ExportError and returned before anything is written.
 */
#include "audio/track/export.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <lame/lame.h>
#include <limits>

#include <fmt/format.h>

#include "audio/track/mixer_layer.h"
#include "audio/track/player/render.h"
#include "audio/track/player/resolve.h"
#include "base/numbers.h"
#include "documents/write_atomic.h"

namespace sulvane {

std::string ExportError::message() const {
    switch (kind_) {
    case Kind::Render: return fmt::format("could not render song: {}", render_ ? render_->message() : std::string());
    case Kind::CreateFile: return "could not create output file";
    case Kind::WriteAudio: return "could not write audio data";
    case Kind::Mp3Encoder: return "mp3 encoder error";
    }
    return {};
}

namespace {

// Slot i of buffers belongs to song.layers[i], where the callers look up the volume, so the two
// must keep the same length and order.
struct Rendered {
    ResolvedSong song;
    LayerBuffers buffers;
};

std::expected<Rendered, PlayerError> render_song(const Document& document, std::string_view song,
                                                 const BaseFolder& base, bool respect_mute_solo) {
    DocumentBank bank{document};
    auto resolved = resolve_song_layers(bank, song);
    if (!resolved) return std::unexpected(resolved.error());
    auto buffers =
        render_layers_threaded(resolved->layers, bank, base, resolved->tempo, resolved->params, respect_mute_solo);
    if (!buffers) return std::unexpected(buffers.error());
    return Rendered{std::move(*resolved), std::move(*buffers)};
}

float finite_or_zero(float x) { return std::isfinite(x) ? x : 0.0f; }

void put_u16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}
void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

} // namespace

// Sums the layers at their volumes and limits once at the end, so partial sums may exceed full
// scale. A song whose layers have no buffers gives an empty mix, not an error.
std::expected<std::vector<float>, PlayerError> render_song_stereo_with(const Document& document, std::string_view song,
                                                                       const BaseFolder& base, bool respect_mute_solo) {
    auto r = render_song(document, song, base, respect_mute_solo);
    if (!r) return std::unexpected(r.error());
    std::vector<float> mix;
    for (std::size_t i = 0; i < r->buffers.size(); ++i) {
        const auto& buffer = r->buffers[i];
        if (!buffer) continue;
        // Growing zero-fills the tail, so a shorter layer counts as silence past its end. With
        // buffers of 4 and 6 samples, the last 2 samples come from the second alone.
        if (buffer->size() > mix.size()) mix.resize(buffer->size(), 0.0f);
        float volume = r->song.layers[i]->volume;
        for (std::size_t k = 0; k < buffer->size(); ++k) mix[k] += (*buffer)[k] * volume;
    }
    for (float& x : mix) x = soft_limit(x);
    return mix;
}

std::expected<std::vector<float>, PlayerError> render_song_stereo(const Document& document, std::string_view song,
                                                                  const BaseFolder& base) {
    return render_song_stereo_with(document, song, base, true);
}

// Applies the volumes but not the limiter, so the stems added together give the stereo mix as it
// was before soft_limit.
std::expected<std::vector<std::vector<float>>, PlayerError>
render_song_stems_with(const Document& document, std::string_view song, const BaseFolder& base, bool respect_mute_solo) {
    auto r = render_song(document, song, base, respect_mute_solo);
    if (!r) return std::unexpected(r.error());
    std::vector<std::vector<float>> stems;
    std::size_t longest = 0;
    for (std::size_t i = 0; i < r->buffers.size(); ++i) {
        auto& buffer = r->buffers[i];
        if (!buffer) {
            // An empty entry holds the layer's place, so that export_stems can still match index i
            // to the layer's name and number.
            stems.emplace_back();
            continue;
        }
        float volume = r->song.layers[i]->volume;
        for (float& x : *buffer) x *= volume;
        longest = std::max(longest, buffer->size());
        stems.push_back(std::move(*buffer));
    }
    // Pads the stems to one length so they line up. Empty ones stay empty, because export_stems
    // takes that as the sign to skip a layer.
    for (auto& s : stems) {
        if (!s.empty()) s.resize(longest, 0.0f);
    }
    return stems;
}

std::optional<std::string> wav_bytes(std::span<const float> samples, std::uint16_t channels, std::uint32_t rate) {
    // 12 bytes for RIFF and WAVE, 8 + 40 for the format chunk and 8 to open the data chunk. A
    // chunk added below must be counted here, since both the lengths and the final resize rely on
    // it.
    constexpr std::uint64_t header = 68;
    std::uint64_t data = static_cast<std::uint64_t>(samples.size()) * 4;
    // Both RIFF lengths are 32 bits: refuse what they cannot describe instead of wrapping.
    if (data + header - 8 > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    std::string out;
    out.reserve(static_cast<std::size_t>(header + data));
    out += "RIFF";
    // The RIFF length leaves out its own tag and length field, 8 bytes: two samples make a 76-byte
    // file with 68 written here.
    put_u32(out, static_cast<std::uint32_t>(header - 8 + data));
    out += "WAVE";
    out += "fmt ";
    put_u32(out, 40);
    // The extensible format tag: the sample type is given by the 16-byte identifier further down,
    // the last part of the 22-byte extension.
    put_u16(out, 0xFFFE);
    put_u16(out, channels);
    put_u32(out, rate);
    std::uint16_t block = static_cast<std::uint16_t>(channels * 4);
    put_u32(out, rate * block);
    put_u16(out, block);
    put_u16(out, 32);
    put_u16(out, 22);
    put_u16(out, 32);
    put_u32(out, (1u << std::min<unsigned>(channels, 18)) - 1); // the lowest `channels` speaker bits
    static constexpr unsigned char float_guid[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                     0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    out.append(reinterpret_cast<const char*>(float_guid), 16);
    out += "data";
    put_u32(out, static_cast<std::uint32_t>(data));
    std::size_t at = out.size();
    out.resize(static_cast<std::size_t>(header + data));
    for (float x : samples) {
        std::uint32_t bits = std::bit_cast<std::uint32_t>(finite_or_zero(x));
        for (int i = 0; i < 4; ++i) out[at++] = static_cast<char>((bits >> (8 * i)) & 0xff);
    }
    return out;
}

std::expected<void, ExportError> write_wav(std::span<const float> samples, const std::filesystem::path& path) {
    auto bytes = wav_bytes(samples, 2, 44100);
    if (!bytes) return std::unexpected(ExportError::write_audio(std::make_error_code(std::errc::file_too_large)));
    if (auto ok = pellock::write_atomic(path, *bytes); !ok) return std::unexpected(ExportError::write_audio(ok.error()));
    return {};
}

std::expected<void, ExportError> export_wav(const Document& document, std::string_view song, const BaseFolder& base,
                                            const std::filesystem::path& path) {
    auto mix = render_song_stereo(document, song, base);
    if (!mix) return std::unexpected(ExportError::render(mix.error()));
    return write_wav(*mix, path);
}

namespace {

// Closes the encoder on each return path of export_mp3. lame_init can give null, which has to be
// checked before use.
struct Lame {
    lame_global_flags* flags = lame_init();
    ~Lame() {
        if (flags) lame_close(flags);
    }
};

bool is_create_error(std::error_code e) {
    using std::errc;
    return e == errc::no_such_file_or_directory || e == errc::not_a_directory || e == errc::permission_denied ||
           e == errc::operation_not_permitted || e == errc::read_only_file_system || e == errc::is_a_directory;
}

} // namespace

std::expected<void, ExportError> export_mp3(const Document& document, std::string_view song, const BaseFolder& base,
                                            const std::filesystem::path& path) {
    auto mix = render_song_stereo(document, song, base);
    if (!mix) return std::unexpected(ExportError::render(mix.error()));
    const auto& s = *mix;
    // Rounds up, so an odd trailing sample becomes a left value with a silent right: 5 samples
    // make 3 frames.
    std::size_t frames = (s.size() + 1) / 2;
    // LAME takes its counts as int. At this limit the buffer size below, about 1.25 * frames +
    // 7200, still fits in one.
    if (frames > static_cast<std::size_t>(std::numeric_limits<int>::max() / 2)) {
        return std::unexpected(ExportError::mp3_encoder());
    }
    auto to_pcm = [](float x) { return base::saturating_cast<short>(static_cast<double>(finite_or_zero(x) * 32767.0f)); };
    std::vector<short> pcm(frames * 2);
    for (std::size_t f = 0; f < frames; ++f) {
        pcm[2 * f] = to_pcm(s[2 * f]);
        pcm[2 * f + 1] = 2 * f + 1 < s.size() ? to_pcm(s[2 * f + 1]) : 0;
    }
    Lame lame;
    if (!lame.flags || lame_set_num_channels(lame.flags, 2) < 0 || lame_set_in_samplerate(lame.flags, 44100) < 0 ||
        lame_set_quality(lame.flags, 0) < 0 || lame_init_params(lame.flags) < 0) {
        return std::unexpected(ExportError::mp3_encoder());
    }
    // The worst case LAME asks callers to allow for, 1.25 * frames + 7200 bytes with the quarter
    // rounded up: 1000 frames reserve 8450 bytes.
    std::size_t size = frames + (frames + 3) / 4 + 7200;
    std::string encoded(size, '\0');
    auto* buf = reinterpret_cast<unsigned char*>(encoded.data());
    // The count is per channel, so frames and not pcm.size(). A result of 0 is no error: the
    // encoder may hold input back until the flush.
    int c = lame_encode_buffer_interleaved(lame.flags, pcm.data(), static_cast<int>(frames), buf, static_cast<int>(size));
    if (c < 0) return std::unexpected(ExportError::mp3_encoder());
    // The full flush: the gapless one keeps the last partial frame back for a stream that would
    // follow, so the song's last few hundredths of a second were never written and the header's
    // padding read 0.
    int d = lame_encode_flush(lame.flags, buf + c, static_cast<int>(size - static_cast<std::size_t>(c)));
    if (d < 0) return std::unexpected(ExportError::mp3_encoder());
    encoded.resize(static_cast<std::size_t>(c) + static_cast<std::size_t>(d));
    // The stream's first frame is a placeholder for the LAME tag; fill it in now that the
    // encoder knows the totals, so players see the exact length.
    unsigned char tag[2880];
    std::size_t tag_size = lame_get_lametag_frame(lame.flags, tag, sizeof tag);
    // The tag overwrites the placeholder in place, so the stream keeps its length. A size above
    // the buffer's means the tag did not fit and was not copied.
    if (tag_size > 0 && tag_size <= sizeof tag && tag_size <= encoded.size()) std::memcpy(encoded.data(), tag, tag_size);
    if (auto ok = pellock::write_atomic(path, encoded); !ok) {
        if (is_create_error(ok.error())) return std::unexpected(ExportError::create_file(ok.error()));
        return std::unexpected(ExportError::write_audio(ok.error()));
    }
    return {};
}

// Position 3 and "Lead/Pad" give "03 Lead-Pad.wav". The number also keeps layers with equal names
// from sharing a file.
std::string stem_file_name(std::size_t position, std::string_view layer_name) {
    std::string name(layer_name);
    for (char& c : name) {
        // Compared as unsigned, the bytes of non-ASCII UTF-8 characters, 0x80 and up, are kept; as
        // signed values they would be negative and pass for control characters.
        auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) c = '-';
    }
    return fmt::format("{:02} {}.wav", position, name);
}

// Rendering comes first, so a song that fails to render leaves no new folder. If a stem fails to
// write, those before it remain on disk.
std::expected<std::vector<std::filesystem::path>, ExportError>
export_stems(const Document& document, std::string_view song, const BaseFolder& base,
             const std::filesystem::path& folder) {
    auto stems = render_song_stems_with(document, song, base, true);
    if (!stems) return std::unexpected(ExportError::render(stems.error()));
    const Song* s = DocumentBank{document}.song(song);
    if (!s) return std::unexpected(ExportError::render(PlayerError(PlayerError::Kind::UnknownSong, std::string(song))));
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(ExportError::create_file(ec));
    std::vector<std::filesystem::path> written;
    for (std::size_t i = 0; i < s->layers.size() && i < stems->size(); ++i) {
        const auto& stem = (*stems)[i];
        // A skipped layer still uses up its number: if the second of three has no samples, the
        // files are numbered 01 and 03.
        if (stem.empty()) continue;
        auto path = folder / stem_file_name(i + 1, s->layers[i]);
        if (auto ok = write_wav(stem, path); !ok) return std::unexpected(ok.error());
        written.push_back(std::move(path));
    }
    return written;
}

} // namespace sulvane
