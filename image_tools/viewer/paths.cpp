/*
 * Lists the image files found beside a given file. siblings picks the folder and hands an empty
 * list and an empty seen set to collect_directory, which reads, sorts and filters the entries and
 * passes them on to add_path. The set holds canonical paths while the list holds the paths as
 * found, so two symbolic links to one file give a single entry.
 */
#include "image_tools/viewer/paths.h"

#include "base/paths.h"
#include "base/unicode.h"

#include <algorithm>
#include <cstdio>

namespace viewer::paths {

namespace fs = std::filesystem;

bool is_image_file(const fs::path& path) {
    const auto ext = base::extension(path);
    if (!ext || ext->empty() || !base::is_valid_utf8(*ext)) return false;
    const std::string e = base::ascii_lowercase(*ext);
    for (const char* known : image_extensions)
        if (e == known) return true;
    return false;
}

fs::path canonical_or_same(const fs::path& path) {
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    return ec ? path : canonical;
}

void add_path(const fs::path& path, std::vector<std::string>& list, std::set<fs::path>& seen) {
    if (seen.insert(canonical_or_same(path)).second) list.push_back(base::to_utf8_lossy(path.native()));
}

void collect_directory(const fs::path& folder, std::vector<std::string>& list, std::set<fs::path>& seen) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        std::fprintf(stderr, "Cannot read directory: %s\n", base::display(folder).c_str());
        return;
    }
    std::vector<fs::path> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        entries.push_back(it->path());
    }
    // Sorting comes before the duplicate check in add_path, so of several links to one file the
    // first name in byte order is kept: B.png wins over a.png.
    std::stable_sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().native() < b.filename().native();
    });
    for (const fs::path& entry : entries) {
        std::error_code type_error;
        if (!fs::is_regular_file(entry, type_error) || !is_image_file(entry)) continue;
        add_path(entry, list, seen);
    }
}

std::vector<std::string> siblings(const fs::path& path) {
    fs::path folder = path.parent_path();
    // A bare name such as a.png has an empty parent path, which cannot be opened as a directory.
    if (folder.empty()) folder = ".";
    std::vector<std::string> list;
    std::set<fs::path> seen;
    collect_directory(folder, list, seen);
    return list;
}

} // namespace viewer::paths
