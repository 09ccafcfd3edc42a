/*
 * Keeps the watched folders and recent projects as two lists, converts them to and from a text of
 * one entry per line, lists the subfolders of a folder and copies a project tree. watch and
 * remember change the lists in memory and then store them, while newest_first changes memory
 * alone. parse and print must agree on the line format, and storable holds back paths that would
 * not survive the round trip.
 */
#include "shell/settings.h"

#include "base/paths.h"
#include "base/unicode.h"

#include <algorithm>
#include <set>
#include <sys/stat.h>

namespace quorlin::projects {

namespace fs = std::filesystem;

void Known::newest_first(const fs::path& project) {
    // Removing equal paths before the insert moves a project that is already listed to the front
    // instead of listing it twice, and the cut afterwards drops the oldest entries.
    std::erase_if(recent, [&](const fs::path& p) { return base::paths_equal(p, project); });
    recent.insert(recent.begin(), project);
    if (recent.size() > max_recent) recent.resize(max_recent);
}

void Known::watch(const fs::path& folder) {
    for (const auto& f : folders) {
        // A folder that is already watched changes nothing, so nothing is stored either.
        if (base::paths_equal(f, folder)) return;
    }
    folders.push_back(folder);
    store(*this);
}

void Known::remember(const fs::path& project) {
    newest_first(project);
    store(*this);
}

Known parse(std::string_view text) {
    Known known;
    std::size_t start = 0;
    // The bound includes text.size() so that an empty text, or one ending in a newline, yields a
    // last empty line, which has no space and is skipped.
    while (start <= text.size()) {
        std::size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        line = base::trim(line);
        // Only the first space splits, so "recent /a/my game" gives the key "recent" and the path
        // "/a/my game". Lines with another key are ignored.
        if (auto sp = line.find(' '); sp != std::string_view::npos) {
            std::string_view key = line.substr(0, sp);
            std::string value(base::trim(line.substr(sp + 1)));
            if (key == "folder") known.folders.emplace_back(value);
            if (key == "recent") known.recent.emplace_back(value);
        }
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return known;
}

namespace {
// A path that cannot be written as one line that reads back to the same path is left out, so the
// list never gains an entry that cannot reopen or a line that reads as another key.
bool storable(const fs::path& p) {
    const std::string& s = p.native();
    // The trim comparison matters because parse trims each value: a path ending in a space would
    // come back as a different path.
    return !s.empty() && base::is_valid_utf8(s) && s.find('\n') == std::string::npos &&
           s.find('\r') == std::string::npos && base::trim(s) == std::string_view(s);
}
} // namespace

std::string print(const Known& known) {
    std::string out;
    for (const auto& f : known.folders) {
        if (storable(f)) out += "folder " + base::display(f) + "\n";
    }
    for (const auto& r : known.recent) {
        if (storable(r)) out += "recent " + base::display(r) + "\n";
    }
    return out;
}

std::vector<fs::path> in_folder(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) return out;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path& p = it->path();
        std::error_code sec;
        if (!fs::is_directory(p, sec)) continue;
        std::string name = name_of(p);
        if (!name.empty() && name[0] == '.') continue;
        out.push_back(p);
    }
    // Component by component, byte-wise.
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](const fs::path& x, const fs::path& y) { return x.native() < y.native(); });
    });
    return out;
}

std::string name_of(const fs::path& path) {
    if (auto n = base::file_name(path)) return base::to_utf8_lossy(*n);
    return base::display(path);
}

namespace {

std::expected<void, std::error_code> copy_tree(const fs::path& from, const fs::path& to,
                                               std::set<std::pair<dev_t, ino_t>>& open) {
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec) return std::unexpected(ec);
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    // The set holds the device and inode of the folders on the current branch, and stat follows
    // links, so a link to a parent is recognised and the recursion ends. Its target folder has
    // already been created and stays empty.
    if (!open.insert({st.st_dev, st.st_ino}).second) return {}; // a link back into a folder being copied
    fs::directory_iterator it(from, ec), end;
    if (ec) return std::unexpected(ec);
    for (; it != end; it.increment(ec)) {
        if (ec) return std::unexpected(ec);
        std::string name = base::to_utf8_lossy(it->path().filename().native());
        if (name == ".git" || name == "target") continue;
        const fs::path target = to / it->path().filename();
        std::error_code dec;
        if (fs::is_directory(it->path(), dec)) {
            if (auto r = copy_tree(it->path(), target, open); !r) return r;
        } else {
            // With no copy options, a file that already exists at the target is an error and stops
            // the copy; what was copied before it stays.
            fs::copy_file(it->path(), target, fs::copy_options::none, ec);
            if (ec) return std::unexpected(ec);
        }
    }
    // Taken out once its contents are done, so a folder reached again through a link elsewhere in
    // the tree is copied there too.
    open.erase({st.st_dev, st.st_ino});
    return {};
}

} // namespace

std::expected<void, std::error_code> clone_into(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::path src = fs::weakly_canonical(from, ec);
    fs::path dst = ec ? to : fs::weakly_canonical(to, ec);
    // A copy into its own source would keep meeting the folders it has just made. Copying /a/p to
    // /a/p/new is therefore refused with invalid_argument before anything is created.
    if (!ec && base::path_starts_with(dst, src)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    std::set<std::pair<dev_t, ino_t>> open;
    return copy_tree(from, to, open);
}

} // namespace quorlin::projects
