// Whole-file reading with a size cap, so no file can make a reader allocate without bound.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace base {

inline constexpr std::size_t default_read_cap = std::size_t{1} << 30;

// The error text is the system's own (strerror) or "file too large".
[[nodiscard]] std::expected<std::string, std::string> read_file(const std::filesystem::path& path,
                                                                std::size_t cap = default_read_cap);

// Like read_file, for files named by documents: anything but a regular file (a FIFO, a device, a
// folder) is refused without blocking on it, with the error "not a regular file".
[[nodiscard]] std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path,
                                                                        std::size_t cap = default_read_cap);

} // namespace base
