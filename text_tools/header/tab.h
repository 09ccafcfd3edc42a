// One Header Editor tab: a header document bound to an entry of the editor's own shared-text store,
// so that tabs of one file see each other's unsaved edits, with the value schema of its path, the
// "changed in another tab" flag and the state of a disk conflict. No GUI here.
#pragma once

#include "text_tools/header/command.h"
#include "text_tools/header/document.h"
#include "text_tools/header/schema.h"

#include "documents/shared_document.h"
#include "documents/store.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace header_editor::editor {

using SharedDoc = pellock::shared::SharedDocument<document::Document>;

class Tab {
  public:
    // An untitled tab: empty document, no path, no binding, empty schema.
    Tab();

    // Opens `path` through `store`. A missing file is an empty document bound to the path; a file
    // that exists but cannot be read as UTF-8 text is refused with the message to report ("failed
    // to open {path}: could not read file" or "...: could not parse file"), and nothing is stored.
    [[nodiscard]] static std::expected<Tab, std::string> open_with(const std::filesystem::path& path,
                                                                   pellock::store::DocumentStore& store);

    // Writes the document to `path` and binds the tab to that path's store entry; false (and
    // nothing changed) when the write fails.
    [[nodiscard]] bool save_to(const std::filesystem::path& path, pellock::store::DocumentStore& store);
    // Takes the file on disk as the clean state; "reload failed: {}" on standard error on failure.
    void reload();
    // A trial merge of the disk's version into this tab's: whether it would succeed. The value is
    // left as it was.
    [[nodiscard]] bool weigh_conflict();

    // The file name, or "untitled".
    [[nodiscard]] std::string title() const;
    [[nodiscard]] bool is_modified() const { return doc.doc.is_modified(); }
    [[nodiscard]] const std::optional<std::filesystem::path>& path() const { return doc.doc.path; }
    [[nodiscard]] bool bound() const { return doc.handle.has_value(); }

    static void run(document::Document& document, const Command& command) { editor::run(document, command); }

    SharedDoc doc;
    schema::Schema schema;
    bool changed_elsewhere = false;
    // Present while the file changed on disk under unsaved edits: whether a merge would succeed.
    std::optional<bool> disk_conflict;
};

} // namespace header_editor::editor
