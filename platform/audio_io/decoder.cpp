#include "platform/audio_io/decoder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace audio_io {

struct Decoder::Handle {
    SNDFILE* file = nullptr;
    ~Handle() {
        if (file) sf_close(file);
    }
};

Decoder::Decoder(std::unique_ptr<Handle> handle, std::uint32_t channels, std::uint32_t rate, std::uint64_t frames,
                 std::optional<std::uint64_t> end)
    : handle_(std::move(handle)), channels_(channels), rate_(rate), frames_(frames), end_(end) {}
Decoder::Decoder(Decoder&&) noexcept = default;
Decoder& Decoder::operator=(Decoder&&) noexcept = default;
Decoder::~Decoder() = default;

namespace {

std::uint32_t syncsafe(std::span<const std::uint8_t> b) {
    return (std::uint32_t{b[0]} & 0x7F) << 21 | (std::uint32_t{b[1]} & 0x7F) << 14 | (std::uint32_t{b[2]} & 0x7F) << 7 |
           (std::uint32_t{b[3]} & 0x7F);
}

std::uint32_t big_endian(std::span<const std::uint8_t> b) {
    std::uint32_t v = 0;
    for (std::uint8_t x : b) v = v << 8 | x;
    return v;
}

// A TLEN frame's text: an encoding byte, then digits in one or two bytes each (a UTF-16 text's
// byte-order mark and zero bytes skipped); none for anything but digits.
std::optional<std::uint64_t> milliseconds(std::span<const std::uint8_t> text) {
    if (text.empty()) return std::nullopt;
    const bool wide = text[0] == 1 || text[0] == 2;
    std::uint64_t ms = 0;
    std::size_t digits = 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const std::uint8_t c = text[i];
        if (c == 0 || (wide && (c == 0xFE || c == 0xFF))) continue;
        // Nine digits (eleven days) keep the frame count below the 64-bit range at any rate.
        if (c < '0' || c > '9' || ++digits > 9) return std::nullopt;
        ms = ms * 10 + (c - '0');
    }
    if (digits == 0 || ms == 0) return std::nullopt;
    return ms;
}

} // namespace

std::optional<std::uint64_t> declared_mp3_milliseconds(std::span<const std::uint8_t> head) {
    if (head.size() < 10 || head[0] != 'I' || head[1] != 'D' || head[2] != '3') return std::nullopt;
    const std::uint8_t version = head[3], flags = head[5];
    // An unsynchronised tag would have to be decoded first; its length is not read.
    if (version < 2 || version > 4 || (flags & 0x80)) return std::nullopt;
    const std::uint64_t tag_end = 10 + std::uint64_t{syncsafe(head.subspan(6, 4))} + ((version == 4 && (flags & 0x10)) ? 10 : 0);
    std::size_t at = 10;
    if (version >= 3 && (flags & 0x40) && head.size() >= 14) {
        const std::uint32_t extended = version == 4 ? syncsafe(head.subspan(10, 4)) : big_endian(head.subspan(10, 4)) + 4;
        at += extended;
    }
    std::optional<std::uint64_t> declared;
    const std::size_t id_size = version == 2 ? 3 : 4, header_size = version == 2 ? 6 : 10;
    while (!declared && at + header_size <= head.size() && at + header_size <= tag_end) {
        const auto header = head.subspan(at, header_size);
        if (header[0] == 0) break; // padding
        const std::uint32_t size = version == 2   ? big_endian(header.subspan(3, 3))
                                   : version == 4 ? syncsafe(header.subspan(4, 4))
                                                  : big_endian(header.subspan(4, 4));
        const std::string_view id(reinterpret_cast<const char*>(header.data()), id_size);
        const std::size_t body = at + header_size;
        if (size > head.size() - body || body + size > tag_end) break;
        if (id == (version == 2 ? "TLE" : "TLEN")) declared = milliseconds(head.subspan(body, size));
        at = body + size;
    }
    // The first audio frame: an encoder header in it says the length and padding better. Not
    // within what was read, it is not known to be none.
    if (!declared || tag_end + 4 > head.size()) return std::nullopt;
    std::size_t frame = static_cast<std::size_t>(tag_end);
    while (frame + 1 < head.size() && !(head[frame] == 0xFF && (head[frame + 1] & 0xE0) == 0xE0)) ++frame;
    if (frame + 1 >= head.size()) return std::nullopt;
    const auto first = head.subspan(frame, std::min<std::size_t>(head.size() - frame, 64));
    for (std::size_t i = 4; i + 4 <= first.size(); ++i) {
        const std::string_view word(reinterpret_cast<const char*>(first.data() + i), 4);
        if (word == "Xing" || word == "Info") return std::nullopt;
    }
    return declared;
}

std::expected<Decoder, DecodeError> Decoder::open(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::unexpected(DecodeError{DecodeError::Kind::Open, std::strerror(errno)});
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return std::unexpected(DecodeError{DecodeError::Kind::Open, std::strerror(e)});
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(DecodeError{DecodeError::Kind::Open, "not a regular file"});
    }
    // Regular files never block; the flag only mattered for the open itself.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // A leading tag is read before the decoder takes the file, with the start of the first audio
    // frame; a tag larger than a few pictures is left unread.
    std::vector<std::uint8_t> head(10);
    if (::pread(fd, head.data(), head.size(), 0) == 10 && head[0] == 'I' && head[1] == 'D' && head[2] == '3') {
        const std::uint64_t tag = 20 + std::uint64_t{syncsafe(std::span(head).subspan(6, 4))} + 256;
        head.resize(std::min<std::uint64_t>({tag, static_cast<std::uint64_t>(st.st_size), 4u << 20}));
        const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
        head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    const auto declared_ms = declared_mp3_milliseconds(head);
    SF_INFO info{};
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!file) {
        std::string text = sf_strerror(nullptr);
        return std::unexpected(DecodeError{DecodeError::Kind::Decode, text});
    }
    auto handle = std::make_unique<Handle>();
    handle->file = file;
    if (info.channels <= 0 || info.samplerate <= 0) {
        return std::unexpected(DecodeError{DecodeError::Kind::Decode, "no channels or no sample rate"});
    }
    std::uint64_t frames = info.frames > 0 ? static_cast<std::uint64_t>(info.frames) : 0;
    std::optional<std::uint64_t> end;
    if (declared_ms && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
        // Rounded to the nearest frame, from the first decoded one: the encoder's delay stays.
        end = (*declared_ms * static_cast<std::uint64_t>(info.samplerate) + 500) / 1000;
        if (frames > 0) frames = std::min(frames, *end);
    }
    return Decoder(std::move(handle), static_cast<std::uint32_t>(info.channels),
                   static_cast<std::uint32_t>(info.samplerate), frames, end);
}

std::expected<std::size_t, DecodeError> Decoder::read(std::span<float> out) {
    std::uint64_t wanted = out.size() / channels_;
    if (end_) wanted = std::min(wanted, *end_ > position_ ? *end_ - position_ : 0);
    const sf_count_t frames = static_cast<sf_count_t>(wanted);
    if (frames == 0) return 0;
    sf_count_t got = sf_readf_float(handle_->file, out.data(), frames);
    if (got < 0) return std::unexpected(DecodeError{DecodeError::Kind::Decode, sf_strerror(handle_->file)});
    if (got == 0 && sf_error(handle_->file) != SF_ERR_NO_ERROR) {
        return std::unexpected(DecodeError{DecodeError::Kind::Decode, sf_strerror(handle_->file)});
    }
    position_ += static_cast<std::uint64_t>(got);
    return static_cast<std::size_t>(got) * channels_;
}

bool Decoder::seek_frame(std::uint64_t frame) {
    if (frames_ > 0 && frame > frames_) frame = frames_;
    if (sf_seek(handle_->file, static_cast<sf_count_t>(frame), SEEK_SET) < 0) return false;
    position_ = frame;
    return true;
}

} // namespace audio_io
