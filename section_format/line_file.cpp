/*
 * Reads a whole file into one string through POSIX calls, accepting at most `cap` bytes. Each
 * return after a successful open closes the descriptor first, and a new early return must do the
 * same.
 */
#include "section_format/line_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace section_format::detail {

std::expected<std::string, FileFailure> read_text_file(const std::filesystem::path& path, std::size_t cap) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(FileFailure::Open);
    std::string text;
    struct stat st {};
    // Only a regular file's size is used, to refuse early and reserve once; for other kinds the
    // loop's own count enforces the cap.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (static_cast<std::size_t>(st.st_size) > cap) {
            ::close(fd);
            return std::unexpected(FileFailure::Read);
        }
        text.reserve(static_cast<std::size_t>(st.st_size));
    }
    char buffer[8192];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A signal interrupted the call before any data arrived, so the read is repeated.
            if (errno == EINTR) continue;
            ::close(fd);
            return std::unexpected(FileFailure::Read);
        }
        if (n == 0) break;
        // A file that grows past the cap while being read (or a device) is refused as well.
        if (text.size() + static_cast<std::size_t>(n) > cap) {
            ::close(fd);
            return std::unexpected(FileFailure::Read);
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

} // namespace section_format::detail
