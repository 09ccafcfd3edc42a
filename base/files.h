// Whole-file reading with a size cap, so no file can make a reader allocate without bound.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace base {

inline constexpr std::size_t default_read_cap = std::size_t{1} << 30;

// Never waits on a FIFO or a socket: they are refused with "not a regular file". Any other error
// text is the system's own (strerror) or "file too large".
[[nodiscard]] std::expected<std::string, std::string> read_file(const std::filesystem::path& path,
                                                                std::size_t cap = default_read_cap);

// Like read_file, for files named by documents: anything but a regular file (a FIFO, a device, a
// folder) is refused without blocking on it, with the error "not a regular file".
[[nodiscard]] std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path,
                                                                        std::size_t cap = default_read_cap);

// A regular file mapped read-only and private, for large files that are read in places (fonts):
// only the pages read take memory, and they are the page cache's, shared with other processes. The
// file must not shrink while mapped; the system's font files are replaced, never rewritten in place.
class MappedFile {
public:
    // The error text is the system's own (strerror), "not a regular file", "empty file" or "file too large".
    [[nodiscard]] static std::expected<MappedFile, std::string> open(const std::filesystem::path& path,
                                                                     std::size_t cap = default_read_cap);
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();
    [[nodiscard]] std::span<const std::byte> bytes() const { return {static_cast<const std::byte*>(data_), size_}; }
    // Hands the pages read so far back to the system; the bytes stay the same and the next read takes
    // them from the file again. For a file read in bursts, whose pages would otherwise stay counted
    // as this process's memory between them.
    void release_pages() const;

private:
    MappedFile(void* data, std::size_t size) : data_(data), size_(size) {}
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace base
