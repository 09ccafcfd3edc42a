/*
 * Resolves the user's base folders from the environment on each call, an XDG variable winning over
 * HOME, and makes folders that are private to their owner.
 */
#include "platform/dirs/dirs.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace dirs {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v || v[0] != '/') return std::nullopt;
    return std::filesystem::path(v);
}

} // namespace

std::optional<std::filesystem::path> home() { return absolute_env("HOME"); }

std::optional<std::filesystem::path> config_home() {
    if (auto p = absolute_env("XDG_CONFIG_HOME")) return p;
    if (auto h = home()) return *h / ".config";
    return std::nullopt;
}

std::optional<std::filesystem::path> cache_home() {
    if (auto p = absolute_env("XDG_CACHE_HOME")) return p;
    if (auto h = home()) return *h / ".cache";
    return std::nullopt;
}

// Only the last folder of the path is made, so a missing parent fails. lstat looks at a link
// itself, so a link to a folder is refused. An owned folder of mode 0755 is tightened to 0700.
bool ensure_private_folder(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
    return true;
}

} // namespace dirs
