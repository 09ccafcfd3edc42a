// What the file browser reads from the disk: folder listings (hidden names left out, folders first,
// names in byte order), the walk under a folder for the search, the ignore rule and the labels of
// rows and search results. Nothing is reported: an unreadable folder lists as empty and an unreadable
// entry is left out. Names that are not UTF-8 keep their bytes in the paths and show lossily.
#pragma once

#include <filesystem>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace editor_panels::browser {

namespace fs = std::filesystem;

enum class Kind : std::uint8_t { Folder, File }; // folders sort first

// One folder's entries, folders first and then files, each run in byte order of the names. The
// names share one buffer, so a listing costs a few allocations however many entries it has; an
// entry's path is made only when asked for.
class Listing {
  public:
    Listing() = default;
    explicit Listing(fs::path folder) : folder_(std::move(folder)) {}

    [[nodiscard]] const fs::path& folder() const { return folder_; }
    [[nodiscard]] std::size_t size() const { return slots_.size(); }
    [[nodiscard]] bool empty() const { return slots_.empty(); }
    [[nodiscard]] std::string_view name(std::size_t i) const {
        return std::string_view(names_).substr(slots_[i].offset, slots_[i].length);
    }
    [[nodiscard]] Kind kind(std::size_t i) const { return slots_[i].kind; }
    // A symbolic link (a `File` here): whether it leads to a folder takes a look through it.
    [[nodiscard]] bool link(std::size_t i) const { return slots_[i].link; }
    [[nodiscard]] fs::path path(std::size_t i) const { return folder_ / name(i); }
    [[nodiscard]] std::vector<fs::path> paths() const;
    // The position of the entry of that name, if listed.
    [[nodiscard]] std::optional<std::size_t> find(std::string_view name) const;

    // Building: entries in any order, then `sort` once.
    void add(std::string_view name, Kind kind, bool link);
    void sort();

  private:
    struct Slot {
        std::uint32_t offset = 0, length = 0;
        Kind kind = Kind::File;
        bool link = false;
    };
    fs::path folder_;
    std::string names_;
    std::vector<Slot> slots_;
};

// The folder's entries, without names that begin with "."; a link counts as a file here.
[[nodiscard]] Listing read_folder(const fs::path& folder);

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
