/*
 * Changes entries on disk so that an existing name is refused rather than overwritten. Both
 * `relocate` and `create_entry` look at the target first with `something_at`, then rely on a
 * system call that itself fails on an existing name, which covers an entry appearing between the
 * two steps. `checked_name` touches no disk and only vets typed text.
 */
#include "panels/browser/operations.h"

#include "base/paths.h"
#include "base/unicode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

namespace editor_panels::browser {

namespace {

// `lstat` sees a dangling link as an entry. An error other than ENOENT, such as a denied lookup,
// counts as occupied, so doubt leads to refusal.
bool something_at(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

} // namespace

bool relocate(const fs::path& from, const fs::path& to) {
    if (base::paths_equal(from, to) || something_at(to)) return false;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Just these two errors lead to the fallback; others, such as EEXIST or EXDEV, are final.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing name, as the rename
    // should. Folders cannot be linked; they are left where they are.
    struct stat info {};
    if (::lstat(from.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    // Both names exist until this succeeds; if it fails, the new one is taken away again so the
    // entry keeps its old name alone.
    if (::unlink(from.c_str()) != 0) {
        ::unlink(to.c_str());
        return false;
    }
    return true;
}

std::optional<fs::path> create_entry(const fs::path& folder, Kind kind) {
    const std::string_view base_name = kind == Kind::File ? "New file" : "New folder";
    // The first try has no number, so the names run "New file", "New file 2" and on to "New file
    // 99".
    for (int n = 1; n <= 99; ++n) {
        const fs::path candidate =
            folder / (n == 1 ? std::string(base_name) : fmt::format("{} {}", base_name, n));
        if (something_at(candidate)) continue;
        if (kind == Kind::Folder)
            return ::mkdir(candidate.c_str(), 0777) == 0 ? std::optional(candidate) : std::nullopt;
        // If the name was taken since the check, O_EXCL makes this fail, and the function gives up
        // instead of trying the next number.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) return std::nullopt;
        ::close(fd);
        return candidate;
    }
    return std::nullopt;
}

std::expected<std::string, std::string> checked_name(std::string_view typed) {
    const std::string_view name = base::trim(typed);
    if (name.empty()) return std::unexpected("Not renamed: the name is empty.");
    if (name == "." || name == "..")
        return std::unexpected(fmt::format("Not renamed: \u201c{}\u201d is not a name.", name));
    if (name.find('/') != std::string_view::npos)
        return std::unexpected("Not renamed: a name cannot contain \u201c/\u201d.");
    // The system calls take C strings, which would cut the name off at the NUL.
    if (name.find('\0') != std::string_view::npos)
        return std::unexpected("Not renamed: a name cannot contain a NUL character.");
    return std::string(name);
}

} // namespace editor_panels::browser
