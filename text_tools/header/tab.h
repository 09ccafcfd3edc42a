// One Header Editor tab: a header document session bound to an entry of a shared-text store, so
// that tabs of one file see each other's unsaved edits, with the value schema of its path. No GUI
// here.
#pragma once

#include "base/worker.h"
#include "text_tools/header/command.h"
#include "text_tools/header/document.h"
#include "text_tools/header/schema.h"

#include "documents/session.h"
#include "documents/store.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace header_editor::editor {

// The tab's document: its file, store entry, outside-change poll, the question waiting for the
// user and its modified state.
using HeaderSession = pellock::session::Session<document::Document>;

using base::worker_open_bytes;

// A file read off the window's thread: its bytes, and the document resting on them (compared with
// its printed form there, the dearest step after the parse).
struct ReadHeader {
    pellock::store::SharedText bytes;
    pellock::Document<document::Document> document;
};
// Reads and parses `path`; the error is the open's refusal, as `Tab::open_with` gives it. A file
// that is not there reads as empty.
[[nodiscard]] std::expected<ReadHeader, std::string> read_header(const std::filesystem::path& path);

class Tab {
  public:
    // An untitled tab: empty document, no path, no binding, empty schema.
    Tab();

    // Opens `path` through `store`. A missing file is an empty document bound to the path; a file
    // that exists but cannot be read as UTF-8 text is refused with the message to report ("failed
    // to open {path}: could not read file" or "...: could not parse file"), and nothing is stored.
    [[nodiscard]] static std::expected<Tab, std::string> open_with(const std::filesystem::path& path,
                                                                   pellock::store::DocumentStore& store);
    // The same for a file `read_header` read: bound to the store's entry, whose text wins when
    // another tab holds unsaved edits of it.
    [[nodiscard]] static Tab open_read(const std::filesystem::path& path, ReadHeader read,
                                       pellock::store::DocumentStore& store);

    // Writes the document to `path` and binds the tab to that path's store entry; false (and
    // nothing changed) when the write fails or `path` is its own file while a question is open.
    [[nodiscard]] bool save_to(const std::filesystem::path& path, pellock::store::DocumentStore& store);
    // Takes the outside version (the file's, or another tab's text) as the clean state; "reload
    // failed: {}" on standard error when it cannot be read.
    void reload();
    // Another tab's text taken over this tab's edits; an outside change of the file stays asked
    // about.
    void take_theirs();
    // A trial merge of the disk's version into this tab's: whether it would succeed. The value is
    // left as it was.
    [[nodiscard]] bool weigh_conflict();
    // Once per frame: renames, the file on disk and other tabs' text (see Session::poll).
    void poll();

    // The file name, or "untitled".
    [[nodiscard]] std::string title() const;
    [[nodiscard]] bool is_modified() const { return doc.is_modified(); }
    [[nodiscard]] const std::optional<std::filesystem::path>& path() const { return doc.path(); }
    [[nodiscard]] bool bound() const { return doc.handle().has_value(); }
    // Another tab's text changed under this tab's unsaved edits: take theirs or keep mine. It can
    // hold together with an outside change or the file's removal.
    [[nodiscard]] bool changed_elsewhere() const;
    // Present while the file changed on disk under unsaved edits, or into content that does not
    // read: whether a merge would succeed.
    [[nodiscard]] std::optional<bool> disk_conflict() const;
    // The file was trashed or deleted: only a save under a new name keeps the document.
    [[nodiscard]] bool removed() const { return doc.removed(); }

    static void run(document::Document& document, const Command& command) { editor::run(document, command); }

    HeaderSession doc;
    schema::Schema schema;
    // Names this tab's view (its scroll and open branches) apart from the other tabs': never 0 and
    // never reused, so a tab keeps its view wherever it moves in the list.
    std::uint64_t view = next_view();

  private:
    static std::uint64_t next_view();
    // Whether merging the file's change would succeed, weighed when the question was asked.
    bool mergeable = false;
};

} // namespace header_editor::editor
