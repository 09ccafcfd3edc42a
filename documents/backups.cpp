#include "documents/backups.h"

#include "documents/atomic_file.h"
#include "documents/write_atomic.h"

#include "platform/dirs/dirs.h"

#include "base/files.h"
#include "base/hash.h"
#include "base/paths.h"
#include "base/unicode.h"

#include <cstdlib>
#include <fmt/format.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace pellock {
namespace {

namespace fs = std::filesystem;

struct CacheFolder {
    fs::path path;
    // True for the stand-in inside the shared temporary folder, which must be checked before use.
    bool in_shared_temp = false;
};

CacheFolder find_cache_folder() {
    if (auto cache = dirs::cache_home()) return {*cache, false};
    const char* tmpdir = std::getenv("TMPDIR");
    fs::path temp = tmpdir && tmpdir[0] == '/' ? fs::path(tmpdir) : fs::path("/tmp");
    return {temp / fmt::format("pellock-{}", ::geteuid()), true};
}

fs::path backup_path_in(const fs::path& cache, const fs::path& path, std::uint64_t n) {
    fs::path key = normalised_absolute(path);
    std::string hash = fmt::format("{:016x}", base::fnv1a64(key.native()));
    auto name = base::file_name(path);
    std::string file = name ? fmt::format("{}.{}", base::to_utf8_lossy(*name), n) : fmt::format("{}", n);
    return cache / "pellock" / hash / file;
}

bool make_backup_dir(const fs::path& path) {
    CacheFolder cache = find_cache_folder();
    // The stand-in is used only when it is a real folder of this user's, narrowed to 0700.
    if (cache.in_shared_temp && !dirs::ensure_private_folder(cache.path)) return false;
    std::error_code ec;
    fs::create_directories(backup_path_in(cache.path, path, 1).parent_path(), ec);
    return !ec;
}

void rotate(const fs::path& path, std::uint64_t keep, std::optional<std::string_view> incoming) {
    if (keep == 0) return;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;
    // Read first: shifting the older backups without a new backup 1 would only lose one.
    auto current = base::read_file(path);
    if (!current) return;
    if (incoming && *current == *incoming) return;
    if (!make_backup_dir(path)) return;
    fs::path cache = find_cache_folder().path;
    for (std::uint64_t i = keep; i >= 2; --i) {
        // A missing lower backup is no error; the loop goes on.
        (void)::rename(backup_path_in(cache, path, i - 1).c_str(), backup_path_in(cache, path, i).c_str());
    }
    fs::path first = backup_path_in(cache, path, 1);
    std::string name = first.filename().native();
    (void)detail::replace_file(first, *current, st.st_mode & 07777,
                               [&](unsigned) { return detail::random_temp_name(name); });
}

} // namespace

fs::path cache_folder() {
    return find_cache_folder().path;
}

fs::path backup_path(const fs::path& path, std::uint64_t n) {
    return backup_path_in(cache_folder(), path, n);
}

void ensure_backup_dir(const fs::path& path) {
    (void)make_backup_dir(path);
}

void rotate_backups(const fs::path& path, std::uint64_t keep) {
    rotate(path, keep, std::nullopt);
}

void rotate_backups(const fs::path& path, std::uint64_t keep, std::string_view incoming) {
    rotate(path, keep, incoming);
}

} // namespace pellock
