#include "panels/browser/listing.h"

#include "base/paths.h"
#include "base/unicode.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

namespace editor_panels::browser {

namespace {

bool hidden_name(std::string_view name) {
    return !name.empty() && name.front() == '.' && base::is_valid_utf8(name);
}

bool ignored_name(std::string_view name) {
    return name == "target" || hidden_name(name);
}

bool dot_or_dot_dot(std::string_view name) {
    return name == "." || name == "..";
}

// An open folder read entry by entry; an unreadable one reads as empty.
class Folder {
  public:
    explicit Folder(const char* path) : dir_(::opendir(path)) {}
    // A folder named inside an open one, opened through it so the path is not walked again.
    Folder(int parent, const char* name) {
        const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        dir_ = ::fdopendir(fd);
        if (dir_ == nullptr) ::close(fd);
    }
    Folder(Folder&& other) noexcept : dir_(std::exchange(other.dir_, nullptr)) {}
    Folder& operator=(Folder&&) = delete;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder() {
        if (dir_ != nullptr) ::closedir(dir_);
    }

    explicit operator bool() const { return dir_ != nullptr; }
    int fd() const { return ::dirfd(dir_); }
    // The next entry, or null at the end or on a read error.
    const dirent* next() { return ::readdir(dir_); }

  private:
    DIR* dir_ = nullptr;
};

// Components as the path comparison rule sees them: "." and empty parts dropped.
std::vector<std::string> parts(const fs::path& path) {
    std::vector<std::string> out;
    for (const fs::path& part : path) {
        const std::string& text = part.native();
        if (text.empty() || text == ".") continue;
        out.push_back(text);
    }
    return out;
}

} // namespace

std::vector<fs::path> Listing::paths() const {
    std::vector<fs::path> out;
    out.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) out.push_back(path(i));
    return out;
}

std::optional<std::size_t> Listing::find(std::string_view wanted) const {
    // Two sorted runs: the folders, then the files.
    const auto folders_end = std::ranges::partition_point(slots_, [](const Slot& s) { return s.kind == Kind::Folder; });
    for (auto [from, to] : {std::pair{slots_.begin(), folders_end}, std::pair{folders_end, slots_.end()}}) {
        const auto at = std::lower_bound(from, to, wanted, [&](const Slot& s, std::string_view n) {
            return std::string_view(names_).substr(s.offset, s.length) < n;
        });
        if (at != to && std::string_view(names_).substr(at->offset, at->length) == wanted)
            return static_cast<std::size_t>(at - slots_.begin());
    }
    return std::nullopt;
}

void Listing::add(std::string_view name, Kind kind, bool link) {
    slots_.push_back({static_cast<std::uint32_t>(names_.size()), static_cast<std::uint32_t>(name.size()), kind, link});
    names_ += name;
}

void Listing::sort() {
    std::ranges::sort(slots_, [&](const Slot& a, const Slot& b) {
        if (a.kind != b.kind) return a.kind < b.kind;
        return std::string_view(names_).substr(a.offset, a.length) < std::string_view(names_).substr(b.offset, b.length);
    });
}

Listing read_folder(const fs::path& folder) {
    Listing listing(folder);
    Folder dir(folder.c_str());
    if (!dir) return listing;
    while (const dirent* entry = dir.next()) {
        const std::string_view name = entry->d_name;
        if (dot_or_dot_dot(name) || hidden_name(name)) continue;
        // A link counts as a file, so only an entry of unknown type needs a look of its own.
        bool folder_kind = entry->d_type == DT_DIR;
        bool link = entry->d_type == DT_LNK;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            const bool seen = ::fstatat(dir.fd(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0;
            folder_kind = seen && S_ISDIR(info.st_mode);
            link = seen && S_ISLNK(info.st_mode);
        }
        listing.add(name, folder_kind ? Kind::Folder : Kind::File, link);
    }
    listing.sort();
    return listing;
}

void walk_files(const fs::path& folder, std::vector<fs::path>& out,
                const std::function<bool(std::string_view name)>& keep) {
    std::set<std::pair<dev_t, ino_t>> walked;
    auto first_visit = [&](const struct stat& info) { return walked.insert({info.st_dev, info.st_ino}).second; };
    {
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0 || !first_visit(info)) return;
    }
    // An explicit stack keeps deep trees off the call stack; each folder is walked where it is met.
    struct Open {
        Folder dir;
        fs::path path;
    };
    std::vector<Open> stack;
    stack.push_back({Folder(folder.c_str()), folder});
    if (!stack.back().dir) return;
    while (!stack.empty()) {
        Open& top = stack.back();
        const dirent* entry = top.dir.next();
        if (entry == nullptr) {
            stack.pop_back();
            continue;
        }
        const std::string_view name = entry->d_name;
        if (dot_or_dot_dot(name) || ignored_name(name)) continue;
        // Links are followed, so they and entries of unknown type are looked at; the rest is told
        // by the entry's own type.
        bool folder_kind = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            folder_kind = ::fstatat(top.dir.fd(), entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
        }
        if (!folder_kind) {
            if (!keep || keep(name)) out.push_back(top.path / name);
            continue;
        }
        fs::path path = top.path / name;
        Folder inner(top.dir.fd(), entry->d_name);
        struct stat info {};
        if (!inner || ::fstat(inner.fd(), &info) != 0 || !first_visit(info)) continue;
        stack.push_back({std::move(inner), std::move(path)}); // `top` is not used past here
    }
}

bool is_ignored(const fs::path& path) {
    std::optional<std::string> name = base::file_name(path);
    return name && ignored_name(*name);
}

std::string label_of(const fs::path& path) {
    if (std::optional<std::string> name = base::file_name(path)) return base::to_utf8_lossy(*name);
    return base::display(path);
}

std::string search_label(std::span<const fs::path> roots, const fs::path& path) {
    for (const fs::path& root : roots) {
        if (!base::path_starts_with(path, root)) continue;
        std::vector<std::string> base_parts = parts(root);
        if (roots.size() > 1 && base_parts.size() > 1) base_parts.pop_back();
        const std::vector<std::string> all = parts(path);
        std::string label;
        for (std::size_t i = base_parts.size(); i < all.size(); ++i) {
            if (!label.empty()) label += '/';
            label += base::to_utf8_lossy(all[i]);
        }
        return label;
    }
    return label_of(path);
}

bool is_folder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

} // namespace editor_panels::browser
