#include "panels/browser/listing.h"

#include "base/paths.h"
#include "base/unicode.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

namespace editor_panels::browser {

namespace {

std::string raw_name(const fs::path& path) {
    return path.filename().native();
}

bool hidden_name(const std::string& name) {
    return !name.empty() && name.front() == '.' && base::is_valid_utf8(name);
}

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

std::vector<Entry> read_folder(const fs::path& folder) {
    std::vector<Entry> entries;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return entries;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) break;
        const fs::path& path = it->path();
        if (hidden_name(raw_name(path))) continue;
        std::error_code status_error;
        const fs::file_status status = it->symlink_status(status_error);
        const Kind kind = !status_error && fs::is_directory(status) ? Kind::Folder : Kind::File;
        entries.push_back({path, kind});
    }
    std::ranges::stable_sort(entries, [](const Entry& a, const Entry& b) {
        if (a.kind != b.kind) return a.kind < b.kind;
        return raw_name(a.path) < raw_name(b.path);
    });
    return entries;
}

void walk_files(const fs::path& folder, std::vector<fs::path>& out) {
    std::set<std::pair<dev_t, ino_t>> walked;
    auto first_visit = [&](const fs::path& path) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) return false;
        return walked.insert({info.st_dev, info.st_ino}).second;
    };
    if (!first_visit(folder)) return;
    // An explicit stack keeps deep trees off the call stack; each folder is walked where it is met.
    std::vector<fs::directory_iterator> stack;
    std::error_code error;
    stack.emplace_back(folder, error);
    if (error) return;
    while (!stack.empty()) {
        fs::directory_iterator& it = stack.back();
        if (it == fs::directory_iterator()) {
            stack.pop_back();
            continue;
        }
        const fs::path path = it->path();
        it.increment(error);
        if (error) {
            stack.pop_back();
            error.clear();
        }
        if (is_ignored(path)) continue;
        if (is_folder(path)) {
            if (!first_visit(path)) continue;
            fs::directory_iterator inner(path, error);
            if (error) {
                error.clear();
                continue;
            }
            stack.push_back(std::move(inner));
            continue;
        }
        out.push_back(path);
    }
}

bool is_ignored(const fs::path& path) {
    std::optional<std::string> name = base::file_name(path);
    if (!name) return false;
    return *name == "target" || hidden_name(*name);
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
