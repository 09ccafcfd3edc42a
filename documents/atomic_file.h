// Private: the atomic write with its temporary names and mode open, shared by write_atomic and
// the backup copies, and exposed here so that tests can plant entries at the names it tries.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <system_error>

namespace pellock::detail {

// The temporary file name (a name in the target's folder, not a path) for attempt 0, 1, ...
using TempNames = std::function<std::string(unsigned attempt)>;

// A random hidden name derived from the target's file name: ".<name>.new.<16 hex digits>", or a
// short hidden name when that would exceed the file system's name limit.
[[nodiscard]] std::string random_temp_name(std::string_view target_name);

// Writes `bytes` to a fresh temporary file beside `target` and renames it over the target.
// `mode`: the permission bits the new file gets before any byte is written; none means the
// target's own bits when it exists (through links) and 0666 less the umask otherwise.
[[nodiscard]] std::expected<void, std::error_code> replace_file(const std::filesystem::path& target,
                                                                std::string_view bytes,
                                                                std::optional<mode_t> mode,
                                                                const TempNames& names);

} // namespace pellock::detail
