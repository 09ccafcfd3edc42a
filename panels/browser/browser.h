// The project file browser: one or more root folders shown as a tree of folders and files and, under
// each file, the named objects it holds (from a groups function). A search field turns the tree into a
// flat list of matching files. Clicks become requests for the owner (open, open in a new tab, delete);
// renames, moves and new entries are carried out on disk here. Folders are read lazily while rows are
// built and cached until `refresh`; the folders read are watched, and a change to one lists them
// afresh, keeping the open folders, the selection and the scroll.
#pragma once

#include "panels/arborel/hierarchy.h"
#include "documents/store.h"
#include "panels/browser/listing.h"
#include "platform/watch/watch.h"

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace editor_panels::browser {

struct Object {
    std::string group;
    std::string name;
    bool operator==(const Object&) const = default;
};

// A named group of named objects inside a file, in the file's order.
struct Group {
    std::string name;
    std::vector<std::string> objects;
    bool operator==(const Group&) const = default;
};

using GroupsFunction = std::function<std::vector<Group>(const fs::path&)>;

enum class Subject : std::uint8_t { Folder, File, Group, Object };

// What activating a row yields.
struct Opened {
    fs::path path;
    std::optional<Object> object;
    bool operator==(const Opened&) const = default;
};

// One row of the tree; group and object rows carry the path of their file.
struct Item final : arborel::Node {
    std::string label;
    fs::path path;
    std::vector<Item> children;
    Subject subject = Subject::File;
    std::optional<Object> object; // for Object rows
    // The entry's own name where the label shows more of its path (a search result); a rename edits
    // this and keeps the entry in its folder.
    std::string entry;

    // A placeholder child of a closed folder: it makes the folder expandable and is never drawn.
    [[nodiscard]] static Item stub(const fs::path& path);
    [[nodiscard]] std::optional<Opened> opens() const;

    std::string_view name() const override { return label; }
    std::string_view rename_text() const override { return entry.empty() ? label : entry; }
    std::size_t child_count() const override { return children.size(); }
    const Node& child(std::size_t index) const override { return children[index]; }
    bool accepts_children() const override { return subject == Subject::Folder; }
};

namespace request {
struct Open {
    Opened opened;
};
struct OpenInNewTab {
    Opened opened;
};
struct Delete {
    fs::path path; // the owner confirms and deletes
};
// A file to open in a tool of this kind, not the one its kind gives.
struct OpenIn {
    Opened opened;
    std::string tool;
};
} // namespace request
using Request = std::variant<request::Open, request::OpenInNewTab, request::Delete, request::OpenIn>;
// The other kinds of tool that show a file, each offered as "Open in {}" on its row's menu.
using OtherToolsFunction = std::function<std::vector<std::string>(const fs::path&)>;
// The files that belong to a file and go where it goes, named after it (a story's layout and wiring
// beside it): for a file and for the name it is renamed or moved to, in the same order.
using CompanionsFunction = std::function<std::vector<fs::path>(const fs::path&)>;

// An entry the browser renamed or moved, or that its owner trashed: the documents open on it follow
// or learn that it is gone, through the window's store.
using Relocation = pellock::store::Relocation;

class Browser {
  public:
    explicit Browser(GroupsFunction groups = {});

    void set_roots(std::vector<fs::path> roots);
    void set_other_tools(OtherToolsFunction other_tools) { other_tools_ = std::move(other_tools); }
    void set_companions(CompanionsFunction companions) { companions_ = std::move(companions); }
    // The companions of `path` that are there.
    [[nodiscard]] std::vector<fs::path> companions_of(const fs::path& path) const;
    // Forgets the listings, the groups and the last search, clears the selection and the menu row.
    void refresh();
    // Files this program wrote: when one lies inside a root (or some were not told, `dropped`),
    // the next frame reads the disk again, keeping the open folders and the selected rows that
    // still exist.
    void note_written(const std::vector<fs::path>& paths, bool dropped);
    // That refresh, for the tree drawn under `tree`.
    void refresh_keeping(gui::Context& context, ImGuiID tree);
    // Draws the browser for one frame.
    [[nodiscard]] std::optional<Request> ui(gui::Ui& ui);

    [[nodiscard]] const std::vector<fs::path>& roots() const { return roots_; }
    // Why the last change was refused: it would have written outside every root through a link.
    // Shown above the rows until the next refresh.
    [[nodiscard]] const std::optional<std::string>& refusal() const { return refusal_; }
    // Whether entries directly inside `folder` may be changed: the folder, links resolved, lies
    // inside a root (links resolved too). Otherwise the refusal is noted.
    bool may_change_in(const fs::path& folder);
    [[nodiscard]] const std::optional<fs::path>& created() const { return created_; }

    // The listing of a folder, from the cache or freshly read; kept until the next refresh.
    [[nodiscard]] const Listing& entries(const fs::path& folder);
    // Whether a path is a folder (following links), asked once per refresh: an entry of a listing
    // read since is told by its own type, without a look at the disk.
    [[nodiscard]] bool folder(const fs::path& path);
    // The same for entry `i` of a listing.
    [[nodiscard]] bool folder(const Listing& listing, std::size_t i);
    // The search rows for the current query.
    [[nodiscard]] std::vector<Item> found();
    // The tree rows while not searching; folders open in `tree` get their children.
    [[nodiscard]] std::vector<Item> tree_rows(gui::Context& context, ImGuiID tree);
    [[nodiscard]] Item item(gui::Context& context, ImGuiID tree, const fs::path& path,
                            arborel::IndexPath index);

    // Carries one tree change out on disk.
    [[nodiscard]] std::optional<Request> apply(std::span<const Item> rows, const arborel::Change& change);
    // Makes an empty file or folder with a free default name and asks for its first rename.
    void create(const fs::path& folder, Kind kind);

    // What changed on disk through this browser since the last call; taking them clears them.
    [[nodiscard]] std::vector<Relocation> take_relocations() { return std::exchange(relocations_, {}); }
    // The owner trashed `path`.
    void note_trashed(const fs::path& path) { relocations_.push_back({path, std::nullopt}); }

    std::string query;
    arborel::Selection selection;

  private:
    struct PathHash {
        std::size_t operator()(const fs::path& path) const;
    };
    struct PathEqual {
        bool operator()(const fs::path& a, const fs::path& b) const;
    };
    struct Cache {
        std::string query;
        std::vector<fs::path> matches;
    };

    bool searching() const;
    const Listing& listing(const fs::path& folder);
    Item item(gui::Context& context, ImGuiID tree, const fs::path& path, bool is_folder, arborel::IndexPath index);
    void creation_ui(gui::Ui& ui);
    std::optional<Request> row_menu(gui::Ui& ui, std::span<const Item> rows, ImGuiID tree);
    // A rename or move of `from` to `to` that went through: noted, and the companions follow.
    void relocated(const fs::path& from, const fs::path& to);

    GroupsFunction groups_of_;
    OtherToolsFunction other_tools_;
    CompanionsFunction companions_;
    std::vector<fs::path> roots_;
    std::optional<Cache> cache_;
    std::optional<fs::path> created_;
    std::optional<arborel::IndexPath> menu_row_;
    // What the selection's index paths point into: the tree, or the results of one query. When
    // that changes, the paths name other rows, so the selection goes.
    std::optional<std::pair<bool, std::string>> indexed_;
    std::optional<std::string> refusal_;
    std::vector<Relocation> relocations_;
    bool written_inside_ = false;
    std::unordered_map<fs::path, std::vector<Group>, PathHash, PathEqual> groups_;
    std::unordered_map<fs::path, Listing, PathHash, PathEqual> listings_;
    std::unordered_map<fs::path, bool, PathHash, PathEqual> folders_;
    // The folders listed so far, watched so the tree follows what other programs do to them.
    std::unordered_map<fs::path, pellock::watch::Watcher, PathHash, PathEqual> watches_;
    double last_followed_ = -1.0;
    // Whether a watched folder changed since the last look; taking it clears it.
    bool take_disk_changed();
};

// The row an index path leads to, if any.
[[nodiscard]] const Item* row_at(std::span<const Item> rows, std::span<const std::size_t> path);
// The first folder or file row, depth-first, whose path equals `path`.
[[nodiscard]] std::optional<arborel::IndexPath> locate(std::span<const Item> rows, const fs::path& path);
[[nodiscard]] std::optional<Opened> opened_at(std::span<const Item> rows,
                                              const arborel::Selection& selection);
// The row under a screen position, from the rectangles the tree stored; only open rows are entered.
[[nodiscard]] std::optional<Opened> row_under(gui::Context& context, ImGuiID tree, std::span<const Item> rows,
                                              ImVec2 position);
// The first row, depth-first, that was right-clicked in this frame.
[[nodiscard]] std::optional<arborel::IndexPath> right_clicked(gui::Context& context, ImGuiID tree,
                                                              std::span<const Item> rows);
[[nodiscard]] bool is_open(gui::Context& context, ImGuiID tree, std::span<const std::size_t> path);

} // namespace editor_panels::browser
