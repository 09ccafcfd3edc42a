/*
 * Builds the rows of a file tree or a search result from the folders under its roots, and carries
 * out moves, renames and creations on disk. Rows are built anew on each request from cached
 * listings, folder types and groups, which refresh drops together. A row is addressed by its index
 * path, so open states and the selection belong to positions, not files, and have to be carried
 * over when the rows shift. Changes check that the folders concerned may be changed, touch the
 * disk and then refresh; deleting and opening are handed back as a Request. Watches outlive a
 * refresh and report through take_disk_changed that the disk has moved on.
 */
#include "panels/browser/browser.h"

#include "panels/browser/operations.h"

#include "base/hash.h"
#include "base/paths.h"
#include "base/unicode.h"

#include <fmt/format.h>

#include <algorithm>
#include <random>

namespace editor_panels::browser {

namespace {

// Per-process keys, so no behaviour can come to depend on the maps' order.
const std::uint64_t hash_keys[2] = {std::random_device{}() | (std::uint64_t{std::random_device{}()} << 32),
                                    std::random_device{}() | (std::uint64_t{std::random_device{}()} << 32)};

// Used for sorting, which therefore goes by the bytes of the name: "Z" comes before "a".
std::string raw_name(const fs::path& path) {
    return path.filename().native();
}

// Group and object rows carry the path of the file they belong to. Without this test, moving or
// deleting one of them would act on the whole file.
bool movable(const Item& row) {
    return row.subject == Subject::Folder || row.subject == Subject::File;
}

// Visits a parent before its children and stops as soon as visit returns true. at then still holds
// the path of that row; after a full walk it is back to what it was on entry. visit sees the same
// at change from row to row, so it must copy the path to keep it.
template <class Visit>
bool depth_first(std::span<const Item> rows, arborel::IndexPath& at, const Visit& visit) {
    at.push_back(0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        at.back() = i;
        if (visit(rows[i], at) || depth_first(rows[i].children, at, visit)) return true;
    }
    at.pop_back();
    return false;
}

} // namespace

std::size_t Browser::PathHash::operator()(const fs::path& path) const {
    // Names joined by one separator, "." and empty ones dropped, so equal paths (trailing separator
    // or not) hash alike. Split in place: a walk over the path's parts makes a path of each.
    thread_local std::string key;
    key.clear();
    const std::string_view text = path.native();
    // Kept in the key so that "/a" and "a" hash differently.
    if (!text.empty() && text.front() == '/') key += '/';
    for (std::size_t at = 0; at < text.size();) {
        // After the last name find returns npos, which min turns into the text's size; at then
        // goes past the end and the loop stops.
        const std::size_t end = std::min(text.find('/', at), text.size());
        const std::string_view name = text.substr(at, end - at);
        if (!name.empty() && name != ".") {
            key += name;
            // A null byte cannot occur in a file name, so "ab/c" and "a/bc" get different keys.
            key += '\0';
        }
        at = end + 1;
    }
    return base::siphash13(hash_keys[0], hash_keys[1], key);
}

// Paths equal by this test must also hash alike above, or a map would miss entries it holds.
bool Browser::PathEqual::operator()(const fs::path& a, const fs::path& b) const {
    return base::paths_equal(a, b);
}

// Stands in for a child of a closed folder. The subject is File even if the path is a folder,
// which saves finding out its type; the child gets its real subject once the folder is open.
Item Item::stub(const fs::path& path) {
    Item row;
    row.label = label_of(path);
    row.path = path;
    row.subject = Subject::File;
    return row;
}

// Folders and group headings open nothing; an object opens its file together with the object.
std::optional<Opened> Item::opens() const {
    if (subject == Subject::File) return Opened{path, std::nullopt};
    if (subject == Subject::Object && object) return Opened{path, object};
    return std::nullopt;
}

Browser::Browser(GroupsFunction groups) : groups_of_(std::move(groups)) {}

void Browser::set_roots(std::vector<fs::path> roots) {
    roots_ = std::move(roots);
    // refresh leaves the watches in place, so those of the former roots are dropped here.
    watches_.clear();
    refresh();
}

// Reads nothing itself: the caches fill again when rows are next asked for. The selection has to
// go too, since its index paths could name other rows by then.
void Browser::refresh() {
    listings_.clear();
    folders_.clear();
    groups_.clear();
    cache_.reset();
    selection.clear();
    menu_row_.reset();
    refusal_.reset();
}

namespace {

// Compares name by name, so /a/bc does not count as inside /a/b, while a path counts as inside
// itself.
bool within(const fs::path& inner, const fs::path& outer) {
    auto a = inner.begin();
    for (auto b = outer.begin(); b != outer.end(); ++b, ++a) {
        if (b->empty()) continue; // a trailing separator
        if (a == inner.end() || *a != *b) return false;
    }
    return true;
}

} // namespace

// Only raises the flag and does not refresh. With dropped set, the paths are not relied on: having
// any root is enough.
void Browser::note_written(const std::vector<fs::path>& paths, bool dropped) {
    if (dropped && !roots_.empty()) written_inside_ = true;
    for (const fs::path& root : roots_) {
        // Both sides are made absolute and normalised, so a relative path can match an absolute
        // root.
        const fs::path outer = base::normalised_absolute(root);
        for (const fs::path& path : paths)
            if (within(base::normalised_absolute(path), outer)) written_inside_ = true;
    }
}

// Refreshes but carries open folders and selected rows over by path, because their positions may
// shift: if a new entry sorts before a folder at {1}, that folder is now at {2}, and its open
// state must follow. The order matters: collect and close on the old rows, refresh, reopen, then
// select.
void Browser::refresh_keeping(gui::Context& context, ImGuiID tree) {
    const bool search = searching();
    auto rows_now = [&] { return search ? found() : tree_rows(context, tree); };
    // Taken before anything is closed, because a closed folder's children are only stubs and open
    // folders further down would be missed.
    const std::vector<Item> before = rows_now();
    // Open states belong to positions: they are closed here and opened again where their folders
    // now stand. Parents come first in this order, so their children are built when looked for.
    std::vector<fs::path> open;
    arborel::IndexPath at;
    depth_first(before, at, [&](const Item& row, const arborel::IndexPath& index) {
        if (row.subject == Subject::Folder && is_open(context, tree, index)) {
            open.push_back(row.path);
            // Closing during the walk does not disturb it, as it runs over rows that are already
            // built.
            arborel::set_open(context, tree, index, false);
        }
        return false;
    });
    // The object is kept beside the path, since all objects of a file share its path. This has to
    // be done before refresh, which clears the selection.
    std::vector<std::pair<fs::path, std::optional<Object>>> chosen;
    for (const arborel::IndexPath& index : selection.selected_paths())
        if (const Item* row = row_at(before, index)) chosen.emplace_back(row->path, row->object);
    refresh();
    if (!search)
        for (const fs::path& folder : open) {
            // Built again for each folder, since opening one adds rows: with a closed, a/b is a
            // stub without children, and a/b/c has no row to find. A folder that is gone is not
            // found and stays closed.
            const std::vector<Item> rows = tree_rows(context, tree);
            if (auto found = locate(rows, folder)) arborel::set_open(context, tree, *found, true);
        }
    const std::vector<Item> after = rows_now();
    std::vector<arborel::IndexPath> kept;
    for (const auto& [path, object] : chosen) {
        arborel::IndexPath where;
        depth_first(after, where, [&](const Item& row, const arborel::IndexPath& index) {
            if (row.object != object || !base::paths_equal(row.path, path)) return false;
            kept.push_back(index);
            return true;
        });
    }
    // Rows that no longer exist were left out of kept; if none are left, nothing is selected.
    selection.select_all(kept);
}

// On a refusal this sets the message itself, so callers only have to stop.
bool Browser::may_change_in(const fs::path& folder) {
    if (base::resolves_within(folder, roots_)) return true;
    std::error_code error;
    // canonical follows links, so the message names the place the folder really leads to. If that
    // fails, the folder is shown as given.
    const fs::path resolved = fs::canonical(folder, error);
    refusal_ = fmt::format("Not changed: {} is outside the project folder.",
                           base::display(error ? folder : resolved));
    return false;
}

// A query of blanks alone counts as no search.
bool Browser::searching() const {
    return !base::trim(query).empty();
}

const Listing& Browser::entries(const fs::path& folder) {
    return listing(folder);
}

// Reads a folder once and then answers from the cache until the next refresh, which also ends the
// life of the returned reference. A folder that cannot be watched is still listed.
const Listing& Browser::listing(const fs::path& folder) {
    if (auto found = listings_.find(folder); found != listings_.end()) return found->second;
    // Watched before it is read, so nothing that happens between the two goes unseen.
    if (!watches_.contains(folder))
        if (auto watcher = pellock::watch::Watcher::create_for_folder(folder)) watches_.emplace(folder, std::move(*watcher));
    return listings_.emplace(folder, read_folder(folder)).first->second;
}

// Goes by the current listings, so a call between a refresh and the next build of the rows drops
// all watches; listing then makes new ones. A watch about to be dropped still has its change
// counted.
bool Browser::take_disk_changed() {
    bool changed = false;
    for (auto it = watches_.begin(); it != watches_.end();) {
        // Every flag is taken, so one change gives one refresh.
        changed = it->second.take_changed() || changed;
        // A folder no longer listed (closed, or gone) stops being watched.
        if (!listings_.contains(it->first)) it = watches_.erase(it);
        else ++it;
    }
    return changed;
}

bool Browser::folder(const fs::path& path) {
    // An entry of a listing read since the refresh: its own type tells, unless it is a link.
    const std::string_view text = path.native();
    // A path without a slash, or ending in one, gives no name to look up and goes on to the cache
    // below.
    if (const std::size_t slash = text.rfind('/'); slash != std::string_view::npos && slash + 1 < text.size()) {
        // For "/tmp" the slash is at 0, and one character is kept so that the parent is "/" and
        // not an empty path.
        const fs::path parent(text.substr(0, slash == 0 ? 1 : slash));
        if (auto listed = listings_.find(parent); listed != listings_.end())
            if (auto at = listed->second.find(text.substr(slash + 1)); at && !listed->second.link(*at))
                return listed->second.kind(*at) == Kind::Folder;
    }
    // Links and paths outside the listings, such as the roots, end up here and are looked up once
    // per refresh.
    if (auto found = folders_.find(path); found != folders_.end()) return found->second;
    return folders_.emplace(path, is_folder(path)).first->second;
}

// Spares the search for the parent's listing when it is already at hand; only links take the
// longer way.
bool Browser::folder(const Listing& listing, std::size_t i) {
    if (!listing.link(i)) return listing.kind(i) == Kind::Folder;
    return folder(listing.path(i));
}

std::vector<Item> Browser::found() {
    // The walk over the disk runs only when the query text changes or after a refresh; the rows
    // are built from its matches on every call.
    if (!cache_ || cache_->query != query) {
        // An empty needle is found in every name, so callers should ask searching() first.
        const std::string needle = base::to_lowercase(base::trim(query));
        std::vector<fs::path> matches;
        std::string lowered;
        auto keep = [&](std::string_view name) {
            // Names that are not valid UTF-8 cannot be matched and are left out of the results.
            if (!base::is_valid_utf8(name)) return false;
            // ASCII lowercases byte by byte, as the full mapping does it, without a round through it.
            if (std::ranges::all_of(name, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
                lowered.assign(name);
                for (char& c : lowered)
                    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            } else {
                lowered = base::to_lowercase(name);
            }
            return lowered.find(needle) != std::string::npos;
        };
        for (const fs::path& root : roots_)
            walk_files(root, matches, keep);
        // Stable, so files with the same name in different folders stay in the order of the walk,
        // root by root.
        std::ranges::stable_sort(
            matches, [](const fs::path& a, const fs::path& b) { return raw_name(a) < raw_name(b); });
        cache_ = Cache{query, std::move(matches)};
    }
    std::vector<Item> rows;
    rows.reserve(cache_->matches.size());
    for (const fs::path& path : cache_->matches) {
        Item row;
        row.label = search_label(roots_, path);
        row.entry = label_of(path);
        row.path = path;
        row.subject = Subject::File;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<Item> Browser::tree_rows(gui::Context& context, ImGuiID tree) {
    std::vector<Item> rows;
    // A single root is not shown itself: its entries form the top level. Otherwise each root gets
    // a row of its own.
    if (roots_.size() == 1) {
        const Listing& top = listing(roots_.front());
        for (std::size_t i = 0; i < top.size(); ++i) {
            fs::path path = top.path(i);
            const bool is_folder = folder(top, i);
            if (is_folder && is_ignored(path)) continue;
            // The index is the row's position, not i, because skipped folders leave gaps: if entry
            // 0 is ignored, entry 1 becomes {0}. row_at and the stored open states rely on this
            // match.
            rows.push_back(item(context, tree, path, is_folder, {rows.size()}));
        }
    } else {
        for (const fs::path& root : roots_)
            rows.push_back(item(context, tree, root, {rows.size()}));
    }
    return rows;
}

Item Browser::item(gui::Context& context, ImGuiID tree, const fs::path& path, arborel::IndexPath index) {
    return item(context, tree, path, folder(path), std::move(index));
}

Item Browser::item(gui::Context& context, ImGuiID tree, const fs::path& path, bool is_folder,
                   arborel::IndexPath index) {
    Item row;
    row.label = label_of(path);
    row.path = path;
    if (is_folder) {
        row.subject = Subject::Folder;
        // Adding listings for the children keeps this one in place (the map's nodes do not move).
        const Listing& children = listing(path);
        // Asked before the index grows by a level, while it still names this folder.
        const bool open = is_open(context, tree, index);
        index.push_back(0);
        row.children.reserve(children.size());
        for (std::size_t j = 0; j < children.size(); ++j) {
            index.back() = j;
            // Only open folders are followed further down. That keeps a closed one to a single
            // listing, and a link leading back to a parent unfolds only as far as it has been
            // opened.
            row.children.push_back(open ? item(context, tree, children.path(j), folder(children, j), index)
                                        : Item::stub(children.path(j)));
        }
        return row;
    }
    row.subject = Subject::File;
    // Groups are asked for once per file and kept until refresh; without a groups function a file
    // has no children.
    auto known = groups_.find(path);
    if (known == groups_.end())
        known = groups_.emplace(path, groups_of_ ? groups_of_(path) : std::vector<Group>{}).first;
    for (const Group& group : known->second) {
        Item heading;
        heading.label = group.name;
        heading.path = path;
        heading.subject = Subject::Group;
        for (const std::string& name : group.objects) {
            Item object;
            object.label = name;
            object.path = path;
            object.subject = Subject::Object;
            // The group's name is stored as well, so objects of the same name in two groups stay
            // apart.
            object.object = Object{group.name, name};
            heading.children.push_back(std::move(object));
        }
        row.children.push_back(std::move(heading));
    }
    return row;
}

namespace {

// Anything at the path, a dangling link included.
bool entry_there(const fs::path& path) {
    // symlink_status looks at the link itself, not at its target. An error counts as nothing
    // there.
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

} // namespace

// The function only names candidates; those not on disk are filtered out here.
std::vector<fs::path> Browser::companions_of(const fs::path& path) const {
    if (!companions_) return {};
    std::vector<fs::path> there = companions_(path);
    std::erase_if(there, [](const fs::path& p) { return !entry_there(p); });
    return there;
}

// Called once the file itself has moved. It records that move first and then takes the companions
// along, recording only those that did move.
void Browser::relocated(const fs::path& from, const fs::path& to) {
    relocations_.push_back({from, to});
    if (!companions_) return;
    // The two lists are paired by position, old[i] going to fresh[i], so companions_ must name
    // them in the same order for any path.
    const std::vector<fs::path> old = companions_(from), fresh = companions_(to);
    // Renamed into another kind of file: its companions name nothing of it any more.
    if (old.size() != fresh.size()) return;
    for (std::size_t i = 0; i < old.size(); ++i) {
        if (!entry_there(old[i])) continue;
        // A companion already at the new name is not replaced: it stays, and so does the old one.
        if (relocate(old[i], fresh[i])) relocations_.push_back({old[i], fresh[i]});
    }
}

// rows must be the ones the change was made on, since its index paths are looked up in them. A
// Request comes back only for a delete or for opening a newly created file; nullopt covers
// finished moves and renames as well as refused ones.
std::optional<Request> Browser::apply(std::span<const Item> rows, const arborel::Change& change) {
    if (const auto* move = std::get_if<arborel::change::Move>(&change)) {
        std::optional<fs::path> destination;
        if (move->parent.empty()) {
            // An empty parent means the top level, which is a folder only when there is one root.
            // With several roots such a move has no destination and is ignored.
            if (roots_.size() == 1) destination = roots_.front();
        } else if (const Item* parent = row_at(rows, move->parent);
                   parent && movable(*parent) && is_folder(parent->path)) {
            destination = parent->path;
        }
        const Item* moved = row_at(rows, move->from);
        if (!moved || !movable(*moved) || !destination) return std::nullopt;
        const std::optional<std::string> name = base::file_name(moved->path);
        if (!name) return std::nullopt;
        // A move changes two folders, the one it leaves and the one it enters, so both must pass.
        if (!may_change_in(moved->path.parent_path()) || !may_change_in(*destination)) return std::nullopt;
        if (relocate(moved->path, *destination / *name)) {
            relocated(moved->path, *destination / *name);
            refresh();
        }
        return std::nullopt;
    }
    if (const auto* remove = std::get_if<arborel::change::Remove>(&change)) {
        const Item* row = row_at(rows, remove->path);
        // Nothing is deleted here. The check is on the parent, because removing an entry changes
        // the folder that holds it.
        if (row && movable(*row) && may_change_in(row->path.parent_path())) return request::Delete{row->path};
        return std::nullopt;
    }
    if (const auto* rename = std::get_if<arborel::change::Rename>(&change)) {
        const Item* row = row_at(rows, rename->path);
        if (!row || !movable(*row)) return std::nullopt;
        // Settled before the rename, while created_ and the row still have the same path.
        const bool fresh = created_ && base::paths_equal(*created_, row->path);
        const std::expected<std::string, std::string> name = checked_name(rename->name);
        if (!name) {
            refusal_ = name.error();
            return std::nullopt;
        }
        if (!row->path.has_parent_path()) return std::nullopt;
        const fs::path target = row->path.parent_path() / *name;
        if (!may_change_in(row->path.parent_path())) return std::nullopt;
        if (!relocate(row->path, target)) return std::nullopt;
        relocated(row->path, target);
        // Reached only after a successful rename, so a refused name leaves created_ set and the
        // next try still opens the file.
        created_.reset();
        refresh();
        std::error_code error;
        if (fresh && fs::is_regular_file(target, error)) return request::Open{Opened{target, std::nullopt}};
    }
    return std::nullopt;
}

void Browser::create(const fs::path& folder, Kind kind) {
    if (!may_change_in(folder)) return;
    if (std::optional<fs::path> made = create_entry(folder, kind)) {
        refresh();
        // Remembered so that the first rename of the new entry, in apply, asks to open it if it is
        // a file.
        created_ = std::move(*made);
    }
}

// Returns nullptr for an empty path or an index out of range, so paths from older rows can be
// tried. The pointer leads into rows and lasts only as long as they do.
const Item* row_at(std::span<const Item> rows, std::span<const std::size_t> path) {
    const Item* row = nullptr;
    for (std::size_t index : path) {
        if (index >= rows.size()) return nullptr;
        row = &rows[index];
        rows = row->children;
    }
    return row;
}

std::optional<arborel::IndexPath> locate(std::span<const Item> rows, const fs::path& path) {
    arborel::IndexPath at;
    std::optional<arborel::IndexPath> found;
    depth_first(rows, at, [&](const Item& row, const arborel::IndexPath& index) {
        // Group and object rows have their file's path too; movable keeps them from being taken
        // for it.
        if (movable(row) && base::paths_equal(row.path, path)) {
            found = index;
            return true;
        }
        return false;
    });
    return found;
}

// Only the primary row counts, however many others are selected.
std::optional<Opened> opened_at(std::span<const Item> rows, const arborel::Selection& selection) {
    if (!selection.primary) return std::nullopt;
    const Item* row = row_at(rows, *selection.primary);
    return row ? row->opens() : std::nullopt;
}

namespace {

std::optional<Opened> under(gui::Context& context, ImGuiID tree, std::span<const Item> rows,
                            arborel::IndexPath& at, ImVec2 p) {
    at.push_back(0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        at.back() = i;
        const std::optional<gui::Rect> rect = arborel::row_rect(context, tree, at);
        if (rect && p.x >= rect->min.x && p.x <= rect->max.x && p.y >= rect->min.y && p.y <= rect->max.y) {
            // Once a row contains the point its children are not searched: it opens something, or
            // the search goes on with the next sibling.
            if (std::optional<Opened> opened = rows[i].opens()) return opened;
            continue;
        }
        // Children of a closed row are not drawn; their stored rectangles are stale.
        if (!rows[i].children.empty() && is_open(context, tree, at))
            if (std::optional<Opened> opened = under(context, tree, rows[i].children, at, p)) return opened;
    }
    at.pop_back();
    return std::nullopt;
}

} // namespace

std::optional<Opened> row_under(gui::Context& context, ImGuiID tree, std::span<const Item> rows,
                                ImVec2 position) {
    arborel::IndexPath at;
    return under(context, tree, rows, at, position);
}

// Returns the first row in display order whose stored response has a secondary click. Folders and
// headings count too, unlike in row_under.
std::optional<arborel::IndexPath> right_clicked(gui::Context& context, ImGuiID tree,
                                                std::span<const Item> rows) {
    arborel::IndexPath at;
    std::optional<arborel::IndexPath> found;
    depth_first(rows, at, [&](const Item&, const arborel::IndexPath& index) {
        const std::optional<gui::Response> response = arborel::row_response(context, tree, index);
        if (response && response->secondary_clicked) {
            found = index;
            return true;
        }
        return false;
    });
    return found;
}

// A row without a stored state counts as closed, so a folder not seen before starts out closed.
bool is_open(gui::Context& context, ImGuiID tree, std::span<const std::size_t> path) {
    return arborel::stored_open(context, tree, path).value_or(false);
}

} // namespace editor_panels::browser
