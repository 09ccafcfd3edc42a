// A shared document and the file on disk: a clean document takes an outside change of its file
// and hands it on to its store entry, so that the other panes and a later opener see it; over
// unsaved edits the change is a conflict for the user to answer.
#pragma once

#include "documents/shared_document.h"

#include "base/files.h"
#include "base/paths.h"

#include <filesystem>
#include <optional>
#include <string>

namespace pellock::shared {

// The document's text becomes the entry's, seen as this document's own.
template <FileFormat T> void hand_to_entry(SharedDocument<T>& shared) {
    if (!shared.handle) return;
    if constexpr (EntryHoldsFile<T>) {
        if (!shared.doc.path) return;
        auto bytes = base::read_file(*shared.doc.path);
        if (!bytes) return;
        shared.handle->write(std::move(*bytes));
    } else {
        shared.handle->write(shared.doc.value.store());
    }
    shared.seen_version = shared.handle->version();
}

// The entry's file moved (the store learned of a rename or move): the document takes its new path
// and watches it there, so its name and its next save follow. True when it moved.
template <FileFormat T> bool follow_entry(SharedDocument<T>& shared) {
    if (!shared.handle || !shared.doc.path || shared.handle->path() == *shared.doc.path) return false;
    shared.doc.path = shared.handle->path();
    shared.doc.rewatch();
    return true;
}

// Once per frame: a move of the entry is followed first (its old name's event is no change of the
// file); then Reloaded when a clean document took the file's new content, and when the user must
// answer (unsaved edits, content the reader refuses, a removed file) the document's report once
// per change; nothing otherwise.
template <FileFormat T> [[nodiscard]] std::optional<DiskChange> poll_disk(SharedDocument<T>& shared) {
    if (follow_entry(shared)) return std::nullopt;
    auto change = shared.doc.poll();
    if (change == DiskChange::Reloaded) hand_to_entry(shared);
    return change;
}

// Takes the file's content (history reset, clean) and hands it on to the entry; false when it
// cannot be read or loaded, and then nothing changes.
template <FileFormat T> [[nodiscard]] bool reload_from_disk(SharedDocument<T>& shared) {
    if (!shared.doc.path || !shared.doc.reload()) return false;
    hand_to_entry(shared);
    return true;
}

// The entry for opening `path` again with `text` just read from it: when `shared` is bound to
// that entry without unsaved edits, the file's text replaces the entry's, where the store's rule
// (an entry a pane refers to keeps its text) would show an older copy.
template <FileFormat T>
[[nodiscard]] store::DocHandle reopen(const SharedDocument<T>& shared, store::DocumentStore& store,
                                      const std::filesystem::path& path, const store::SharedText& text) {
    if (shared.handle && !shared.doc.is_modified() &&
        base::paths_equal(shared.handle->path(), base::normalised_absolute(path)))
        return store.write(path, text);
    return store.open(path, text);
}
template <FileFormat T>
[[nodiscard]] store::DocHandle reopen(const SharedDocument<T>& shared, store::DocumentStore& store,
                                      const std::filesystem::path& path, std::string text) {
    return reopen(shared, store, path, std::make_shared<std::string>(std::move(text)));
}

} // namespace pellock::shared
