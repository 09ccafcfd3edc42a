// The shared unsaved texts of one window's open files, so that panes editing the same file see
// each other's edits without saving. Entries are keyed by normalised absolute path; each holds
// the newest text any pane wrote and a version that starts at 1 and rises with every write.
// Panes compare versions each frame (see shared_document.h).
//
// An entry that no handle outside the store refers to any more is refreshed by the next `open`
// from the text its caller just read: with no pane bound to it nothing watched the file, so the
// entry may hold an old text that would otherwise be shown as clean and saved over an outside
// edit.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>

namespace pellock::store {

class DocHandle;

// A text read from a file, shared by the entry that was opened with it and the document that
// compares the file with it, so that an open holds the file's bytes once. Its holders never change
// it: the entry edits its text in place only while no one else holds it, and else a copy.
using SharedText = std::shared_ptr<std::string>;

// A pane whose changes the entry's text does not hold yet: it prints its value only when someone
// needs the text (a reader, a writer, another pane checking the version), not on every change.
class Owing {
  public:
    virtual ~Owing() = default;
    // Offers the pane's value to `entry`, when the pane is still bound to it.
    virtual void offer(const DocHandle& entry) = 0;
};

// A text an entry can do without while its holder can print it again, byte for byte: the entry
// prints it when someone next needs it and holds it from then on.
class TextPrinter {
  public:
    virtual ~TextPrinter() = default;
    // Called under the entry's lock, on whichever thread needs the text.
    [[nodiscard]] virtual std::string print() const = 0;
};

// One entry, shared by the store and every handle. Read the text under the shared lock; the
// version is raised after the exclusive lock is released, so a reader never sees a half-replaced text.
struct FileData {
    FileData(std::filesystem::path path, SharedText text) : path(std::move(path)), text(std::move(text)) {}

    // Changed only by the store's `moved` (UI thread), under the exclusive lock.
    std::filesystem::path path;
    // The file was trashed or deleted; the entry is out of the store.
    std::atomic<bool> gone{false};
    mutable std::shared_mutex lock;
    // Never null; shared only while a document holds it as what the file held (see SharedText).
    SharedText text;
    // While set, the entry's text is what it prints and `text` is empty.
    std::shared_ptr<const TextPrinter> printer;
    // The text to edit in place: copied first when another holds it.
    std::string& own_text() {
        if (text.use_count() != 1) text = std::make_shared<std::string>(*text);
        return *text;
    }
    bool known_utf8 = false; // `text` was checked whole, and edits since only where they changed it
    std::atomic<std::uint64_t> version{1};
    // At most one pane owes its changes (a second one settles the first before it owes).
    std::weak_ptr<Owing> owed;
    // The pane whose unsaved text the entry holds; none once the text is the file's again. A pane
    // that showed that text has nothing to follow once its author is gone (its edits discarded).
    std::weak_ptr<Owing> author;
};

// A text given by how it differs from the text an entry holds: the `removed` bytes after the first
// `prefix` of a text of `before_size` bytes become `inserted`.
struct StoredChange {
    std::size_t prefix = 0, removed = 0, before_size = 0;
    std::string inserted;
};

// What DocHandle::offer_utf8 and offer_change did. Mismatch: the change was not made against the
// text the entry holds (or the entry's text was never checked whole), which was left alone.
enum class Offered : std::uint8_t { Unchanged, Written, NotUtf8, Mismatch };

// A shared reference to one entry; copies refer to the same entry.
class DocHandle {
  public:
    explicit DocHandle(std::shared_ptr<FileData> data) : data_(std::move(data)) {}

    // Every read, write and version check first takes what a pane owes (see `owe`).
    [[nodiscard]] std::string read() const;
    // Whether the entry holds exactly `text`, compared in place.
    [[nodiscard]] bool holds(std::string_view text) const;
    // Replaces the text and raises the version, whether or not the text changed.
    void write(std::string text) const;
    void write(SharedText text) const;
    // Makes the entry hold `text` and raises the version, when `text` differs and is valid UTF-8.
    // Only the span that differs is copied into the entry's own buffer, and only that span (widened
    // to whole characters) is checked once the entry's text is known to be valid.
    [[nodiscard]] Offered offer_utf8(std::string_view text) const;
    // The same for a text given as its change from the text the entry holds, so that a small edit
    // of a large document is offered without printing it whole.
    [[nodiscard]] Offered offer_change(const StoredChange& change) const;
    // Lets the entry go without its text while `printer` prints exactly the text it holds, as the
    // caller has made sure; whether it did (not while a pane owes its changes, nor when the text is
    // let go already). The version stays.
    bool drop_text(std::shared_ptr<const TextPrinter> printer) const;
    // Writes the text to the entry's path atomically (no backups); the version stays.
    [[nodiscard]] std::expected<void, std::error_code> save() const;
    [[nodiscard]] std::uint64_t version() const {
        settle();
        return data_->version.load();
    }
    // The version as written so far, without taking what a pane owes: for the owing pane itself,
    // whose own changes would only move both its version and the entry's.
    [[nodiscard]] std::uint64_t written_version() const { return data_->version.load(); }
    // `pane` has changed its value and offers it when the text is next needed; a change another
    // pane still owes is taken first, so the order of their writes stays that of their changes.
    void owe(const std::shared_ptr<Owing>& pane) const;
    [[nodiscard]] bool owed_by(const Owing* pane) const { return data_->owed.lock().get() == pane; }
    // `pane` offers its value itself now; it owes nothing any more.
    void forgive(const Owing* pane) const {
        if (owed_by(pane)) data_->owed.reset();
    }
    // The pane whose text the entry holds, while it lives (see FileData::author).
    void set_author(const std::shared_ptr<Owing>& pane) const { data_->author = pane; }
    [[nodiscard]] std::shared_ptr<Owing> author() const { return data_->author.lock(); }
    // Takes what a pane owes: its value is offered to the entry now.
    void settle() const;
    // The entry's file; it follows the moves the store learns of.
    [[nodiscard]] const std::filesystem::path& path() const { return data_->path; }
    // Whether the entry's file was trashed or deleted.
    [[nodiscard]] bool gone() const { return data_->gone.load(); }
    [[nodiscard]] bool same_entry(const DocHandle& other) const { return data_ == other.data_; }

  private:
    friend class DocumentStore;
    // The dropped text printed back into the entry; the second under the exclusive lock.
    void reprint_locked() const;
    void reprint() const;
    std::shared_ptr<FileData> data_;
};

// A file or folder renamed or moved from `from` to `to`, or trashed or deleted (no `to`).
struct Relocation {
    std::filesystem::path from;
    std::optional<std::filesystem::path> to;
};

// Where `path` is after `change`: its new place when it is, or lies under, what was renamed or
// moved; none otherwise (also for a removal). Compared as normalised absolute paths.
[[nodiscard]] std::optional<std::filesystem::path> relocated_path(const std::filesystem::path& path,
                                                                  const Relocation& change);

class DocumentStore {
  public:
    // The entry for `path`, created with `text` (version 1) when there is none. An existing
    // entry that some handle still refers to keeps its text and version: a pane's unsaved text
    // wins over what a later opener read. One that nobody refers to takes `text`.
    [[nodiscard]] DocHandle open(const std::filesystem::path& path, std::string text);
    // As `open`; an entry that takes `text` holds it shared with the caller.
    [[nodiscard]] DocHandle open(const std::filesystem::path& path, SharedText text);
    // Whether `open` would keep the entry's own text rather than take the one it is given: a pane
    // refers to the entry.
    [[nodiscard]] bool keeps_own_text(const std::filesystem::path& path) const;
    // Lets the entry for `path` go when no handle outside the store refers to it: its next `open`
    // takes its caller's text anyway, so only the text's memory is given back (a tool that steps
    // through a folder's files keeps none of those it left).
    void release(const std::filesystem::path& path);
    // Makes the entry hold `text`; an entry that already holds it keeps its version.
    DocHandle write(const std::filesystem::path& path, const std::string& text);
    DocHandle write(const std::filesystem::path& path, const SharedText& text);
    // A file or folder was renamed or moved from `from` to `to`: the entries at or under `from`
    // take the new paths, and the documents bound to them follow on their next poll.
    void moved(const std::filesystem::path& from, const std::filesystem::path& to);
    // A file or folder was trashed or deleted: the entries at or under `path` are marked gone and
    // leave the store, so a new file there gets an entry of its own.
    void removed(const std::filesystem::path& path);
    // Either of the two.
    void relocated(const Relocation& change) {
        if (change.to)
            moved(change.from, *change.to);
        else
            removed(change.from);
    }

  private:
    struct PathHash {
        std::size_t operator()(const std::filesystem::path& p) const {
            return std::filesystem::hash_value(p);
        }
    };
    std::unordered_map<std::filesystem::path, DocHandle, PathHash> entries_;
};

} // namespace pellock::store
