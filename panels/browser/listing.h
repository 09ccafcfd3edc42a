// What the file browser reads from the disk: folder listings (hidden names left out, folders first,
// names in byte order), the walk under a folder for the search, the ignore rule and the labels of
// rows and search results. Nothing is reported: an unreadable folder lists as empty and an unreadable
// entry is left out. Names that are not UTF-8 keep their bytes in the paths and show lossily.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace editor_panels::browser {

namespace fs = std::filesystem;

enum class Kind : std::uint8_t { Folder, File }; // folders sort first

struct Entry {
    fs::path path;
    Kind kind = Kind::File;
    // A symbolic link: whether it leads to a folder takes a look through it.
    bool link = false;
};

// The folder's entries, without names that begin with "."; a link counts as a file here.
[[nodiscard]] std::vector<Entry> read_folder(const fs::path& folder);

// Every file below `folder`, not ignored, appended in walk order; with `keep`, only the files whose
// name it keeps (no path is made for the others). Links to folders are followed, but a folder
// already walked (by device and inode) is not walked again, so link cycles end.
void walk_files(const fs::path& folder, std::vector<fs::path>& out,
                const std::function<bool(std::string_view name)>& keep = {});

// A name "target", or a UTF-8 name that begins with ".".
[[nodiscard]] bool is_ignored(const fs::path& path);

// The file name as text (invalid UTF-8 replaced), or the whole path when it has no file name.
[[nodiscard]] std::string label_of(const fs::path& path);

// The label of a search result: relative to its root with one root, to the root's parent with
// several; `label_of` for a path under no root.
[[nodiscard]] std::string search_label(std::span<const fs::path> roots, const fs::path& path);

// Whether the path is a folder, following links.
[[nodiscard]] bool is_folder(const fs::path& path);

} // namespace editor_panels::browser
