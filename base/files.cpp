#include "base/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace base {

namespace {

using Result = std::expected<std::string, std::string>;

Result system_error(int e) { return std::unexpected(std::string(std::strerror(e))); }

// Reads the open file whole and closes it; `regular_only` refuses every other kind of file.
Result read_open_file(int fd, std::size_t cap, bool regular_only) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return system_error(e);
    }
    // A FIFO or a socket holds no whole file: what it would give depends on a writer, who may never come.
    if ((regular_only && !S_ISREG(st.st_mode)) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
        ::close(fd);
        return std::unexpected(std::string("not a regular file"));
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return system_error(EISDIR);
    }
    if (st.st_size > 0 && static_cast<std::size_t>(st.st_size) > cap) {
        ::close(fd);
        return std::unexpected(std::string("file too large"));
    }
    std::string out;
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return system_error(e);
        }
        if (n == 0) break;
        if (out.size() + static_cast<std::size_t>(n) > cap) {
            ::close(fd);
            return std::unexpected(std::string("file too large"));
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

// Opening a FIFO without O_NONBLOCK waits for a writer, for as long as none comes; for a regular
// file the flag means nothing.
int open_without_waiting(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

} // namespace

Result read_file(const std::filesystem::path& path, std::size_t cap) {
    int fd = open_without_waiting(path);
    if (fd < 0) return system_error(errno);
    return read_open_file(fd, cap, false);
}

Result read_regular_file(const std::filesystem::path& path, std::size_t cap) {
    int fd = open_without_waiting(path);
    if (fd < 0) return system_error(errno);
    return read_open_file(fd, cap, true);
}

std::expected<MappedFile, std::string> MappedFile::open(const std::filesystem::path& path, std::size_t cap) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    struct stat st {};
    std::expected<MappedFile, std::string> result = std::unexpected(std::string());
    if (::fstat(fd, &st) != 0) result = std::unexpected(std::string(std::strerror(errno)));
    else if (!S_ISREG(st.st_mode)) result = std::unexpected(std::string("not a regular file"));
    else if (st.st_size <= 0) result = std::unexpected(std::string("empty file"));
    else if (static_cast<std::uintmax_t>(st.st_size) > cap) result = std::unexpected(std::string("file too large"));
    else {
        const auto size = static_cast<std::size_t>(st.st_size);
        void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (data == MAP_FAILED) result = std::unexpected(std::string(std::strerror(errno)));
        else result = MappedFile(data, size);
    }
    ::close(fd);
    return result;
}

void MappedFile::release_pages() const {
    // The mapping is private and never written, so no page holds anything the file lacks.
    if (data_ != nullptr) (void)::madvise(data_, size_, MADV_DONTNEED);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        if (data_ != nullptr) ::munmap(data_, size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

MappedFile::~MappedFile() {
    if (data_ != nullptr) ::munmap(data_, size_);
}

} // namespace base
