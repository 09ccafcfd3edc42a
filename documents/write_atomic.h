// Atomic replacement of a file. The new bytes go to a temporary file beside the target, created
// exclusively under a unique name without following links (so neither a planted link nor a
// user's own "x.new" is ever written through), given the target's permission bits before any
// byte is written, synced, and renamed over the target; the folder is synced after the rename.
// A reader or a crash sees the old file or the new one, never a mixture. Temporary names are
// hidden, and a successful save removes the temporaries that crashed saves of the same file left.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace pellock {

// Replaces the file at `path` with `bytes`. The error is the system's error of the step that
// failed (create, write, sync or rename); the target is untouched and no temporary file is left.
// A target that is a symbolic link is replaced by a regular file with the permission bits of
// the file the link pointed to. A target in an open project folder whose folder leads outside
// every one through a link is refused (`check_in_project`) and nothing is written.
[[nodiscard]] std::expected<void, std::error_code> write_atomic(const std::filesystem::path& path,
                                                                std::string_view bytes);

// The one form under which the backups and the document store know a file: absolute, "." and
// ".." removed lexically, links not resolved.
[[nodiscard]] std::filesystem::path normalised_absolute(const std::filesystem::path& path);

} // namespace pellock
