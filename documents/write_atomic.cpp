#include "documents/write_atomic.h"
#include "documents/written.h"

#include "documents/atomic_file.h"
#include "documents/project_folders.h"

#include "base/paths.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellock {
namespace detail {
namespace {

namespace fs = std::filesystem;

// Names already taken (a planted link, a stale file of a crashed write) are skipped; this many
// taken names in a row mean something is deliberately in the way.
constexpr unsigned max_attempts = 64;
constexpr std::size_t name_limit = 255;

std::error_code last_error() {
    return {errno, std::system_category()};
}

std::uint64_t random_word() {
    std::uint64_t word = 0;
    if (::getrandom(&word, sizeof word, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof word)) return word;
    // Without the kernel's generator the names need only differ, not be secret: O_EXCL does the rest.
    static std::atomic<std::uint64_t> counter{0};
    auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return now ^ (static_cast<std::uint64_t>(::getpid()) << 32) ^
           (counter.fetch_add(1) * 0x9e3779b97f4a7c15ULL);
}

void write_all(int fd, std::string_view bytes, std::error_code& ec) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            ec = last_error();
            return;
        }
        if (n == 0) {
            ec = std::make_error_code(std::errc::io_error);
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void sync_folder(const fs::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // Some file systems refuse to sync a folder; the rename has happened either way.
    (void)::fsync(fd);
    ::close(fd);
}

bool is_hex_suffix(std::string_view s) {
    return s.size() == 16 && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Whether `entry` is a temporary of `target_name` as this writer names them, or as it named them
// before they were hidden.
bool is_temp_of(std::string_view entry, std::string_view target_name) {
    if (entry.starts_with('.')) entry.remove_prefix(1);
    if (!entry.starts_with(target_name)) return false;
    entry.remove_prefix(target_name.size());
    return entry.starts_with(".new.") && is_hex_suffix(entry.substr(5));
}

// Removes what crashed saves of the same target left behind: our own regular files at the
// temporary names, and only those no writer holds (each writer locks its temporary while it works).
void remove_stale_temps(const fs::path& folder, std::string_view target_name) {
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    DIR* stream = ::fdopendir(dir);
    if (!stream) {
        ::close(dir);
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(stream))
        if (is_temp_of(e->d_name, target_name)) stale.emplace_back(e->d_name);
    for (const std::string& name : stale) {
        int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            (void)::unlinkat(dir, name.c_str(), 0);
        ::close(fd);
    }
    ::closedir(stream);
}

} // namespace

std::string random_temp_name(std::string_view target_name) {
    std::string suffix = fmt::format("{:016x}", random_word());
    // Hidden, so that a temporary left by a crash stays out of file listings.
    if (target_name.size() + 6 + suffix.size() > name_limit) return fmt::format(".pellock-{}.new", suffix);
    return fmt::format(".{}.new.{}", target_name, suffix);
}

std::expected<void, std::error_code> replace_file(const fs::path& target, std::string_view bytes,
                                                  std::optional<mode_t> mode, const TempNames& names) {
    fs::path folder = target.parent_path();

    std::optional<mode_t> bits = mode;
    if (!bits) {
        struct stat st {};
        if (::stat(target.c_str(), &st) == 0) bits = st.st_mode & 07777;
    }

    int fd = -1;
    fs::path temp;
    for (unsigned attempt = 0; attempt < max_attempts; ++attempt) {
        temp = folder / names(attempt);
        // A file of a known mode starts private and gets its bits before any byte; a new file
        // gets the ordinary creation mode, which is already its final one.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits ? 0600 : 0666);
        if (fd >= 0 || errno != EEXIST) break;
    }
    if (fd < 0) return std::unexpected(last_error());
    // Marks the temporary as in use, so that another save's clean-up leaves it alone.
    (void)::flock(fd, LOCK_EX);

    auto fail = [&](std::error_code ec) -> std::expected<void, std::error_code> {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return std::unexpected(ec);
    };

    if (bits) (void)::fchmod(fd, *bits);
    std::error_code ec;
    write_all(fd, bytes, ec);
    if (ec) return fail(ec);
    if (::fsync(fd) != 0) return fail(last_error());
    ::close(fd);
    fd = -1;
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(last_error());
    sync_folder(folder);
    return {};
}

} // namespace detail

namespace {

// Saves run on worker threads too (exports, recordings), so the journal has a lock of its own.
struct Journal {
    std::mutex lock;
    Written written;
};

Journal& journal() {
    static Journal j;
    return j;
}

void note_written(const std::filesystem::path& path) {
    constexpr std::size_t kept = 256;
    auto& j = journal();
    std::scoped_lock hold(j.lock);
    if (j.written.paths.size() == kept) {
        j.written.paths.erase(j.written.paths.begin());
        j.written.dropped = true;
    }
    j.written.paths.push_back(normalised_absolute(path));
}

} // namespace

std::expected<void, std::error_code> write_atomic(const std::filesystem::path& path, std::string_view bytes) {
    if (auto allowed = check_in_project(path); !allowed) return allowed;
    std::string name = path.filename().native();
    auto written = detail::replace_file(path, bytes, std::nullopt,
                                        [&](unsigned) { return detail::random_temp_name(name); });
    if (written && !name.empty()) detail::remove_stale_temps(path.parent_path(), name);
    if (written) note_written(path);
    return written;
}

Written take_written() {
    auto& j = journal();
    std::scoped_lock hold(j.lock);
    return std::exchange(j.written, Written{});
}

std::filesystem::path normalised_absolute(const std::filesystem::path& path) {
    if (path.empty()) return path;
    return base::normalised_absolute(path);
}

} // namespace pellock
