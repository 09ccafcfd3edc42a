#include "platform/audio_io/decoder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace audio_io {

struct Decoder::Handle {
    SNDFILE* file = nullptr;
    ~Handle() {
        if (file) sf_close(file);
    }
};

Decoder::Decoder(std::unique_ptr<Handle> handle, std::uint32_t channels, std::uint32_t rate, std::uint64_t frames)
    : handle_(std::move(handle)), channels_(channels), rate_(rate), frames_(frames) {}
Decoder::Decoder(Decoder&&) noexcept = default;
Decoder& Decoder::operator=(Decoder&&) noexcept = default;
Decoder::~Decoder() = default;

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
    return Decoder(std::move(handle), static_cast<std::uint32_t>(info.channels),
                   static_cast<std::uint32_t>(info.samplerate),
                   info.frames > 0 ? static_cast<std::uint64_t>(info.frames) : 0);
}

std::expected<std::size_t, DecodeError> Decoder::read(std::span<float> out) {
    sf_count_t frames = static_cast<sf_count_t>(out.size() / channels_);
    if (frames == 0) return 0;
    sf_count_t got = sf_readf_float(handle_->file, out.data(), frames);
    if (got < 0) return std::unexpected(DecodeError{DecodeError::Kind::Decode, sf_strerror(handle_->file)});
    if (got == 0 && sf_error(handle_->file) != SF_ERR_NO_ERROR) {
        return std::unexpected(DecodeError{DecodeError::Kind::Decode, sf_strerror(handle_->file)});
    }
    return static_cast<std::size_t>(got) * channels_;
}

bool Decoder::seek_frame(std::uint64_t frame) {
    if (frames_ > 0 && frame > frames_) frame = frames_;
    return sf_seek(handle_->file, static_cast<sf_count_t>(frame), SEEK_SET) >= 0;
}

} // namespace audio_io
