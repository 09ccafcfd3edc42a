// Document tabs of the Song tool. Exactly one tab is live: its state sits in the App (`App::live`),
// where every command works on it; every other tab keeps the same struct here, and switching tabs
// moves the whole struct, so no per-tab field can be left behind or leak into another tab.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "documents/shared_document.h"
#include "documents/store.h"
#include "song_editor/editing.h"
#include "song_editor/format.h"
#include "song_editor/snapshot.h"

namespace melvarn {

// A tab's unresolved outside change: another view of the file in the tool's store holds a newer
// text, or the file changed on disk, while the tab has unsaved edits.
enum class ConflictKind : std::uint8_t { None = 0, SharedText = 1, Disk = 2 };

namespace document {

using TrackDocument = pellock::shared::SharedDocument<format::Track>;

enum class SharedPoll : std::uint8_t { StoreConflict = 1, DiskConflict = 2, Unchanged = 3, Reloaded = 4 };

struct DocumentState {
    TrackDocument doc;
    std::optional<std::string> source_error;
    Selection selection;
    std::optional<std::string> open_motif;
    std::set<std::pair<std::size_t, std::size_t>> selected_notes;
    std::optional<std::string> selected_sound;
    std::set<std::size_t> selected_layers;
    UndoHistory history;
    std::optional<Snapshot> pending_snapshot;
    std::optional<std::pair<std::size_t, std::size_t>> edited_placement;
    std::size_t active_layer = 0;
    std::uint64_t id = 0;
    ConflictKind disk_state = ConflictKind::None;
    // Opened in the background because an opened document imports it; hidden from the tab bar
    // while not live.
    bool opened_for_import = false;
    // For a document read from a URL: the URL's folder, against which its relative imports
    // resolve; such a document never reads a local file through its imports.
    std::optional<std::filesystem::path> url_base;

    // An untitled document of the default song.
    DocumentState();
    // The state of a file opened through the tool's store.
    [[nodiscard]] static std::expected<DocumentState, format::FormatError> opened(pellock::store::DocHandle handle);
    // An untitled document holding a song already read.
    [[nodiscard]] static DocumentState from_song(edit_song::Song song);

    // The file name of the path, or "untitled".
    [[nodiscard]] std::string title() const;
    // A fresh undo entry for this tab's song: nothing selected, playhead 0.
    [[nodiscard]] Snapshot snapshot();

    [[nodiscard]] const edit_song::Song& song() const { return doc.doc.value.value(); }
    [[nodiscard]] const std::optional<std::filesystem::path>& path() const { return doc.doc.path; }
    [[nodiscard]] bool is_modified() const { return doc.doc.is_modified(); }
};

// Once per frame per tab: takes a clean outside change, or reports a conflict.
[[nodiscard]] SharedPoll poll_shared(TrackDocument& doc);

// Equal component by component, else equal once both are made canonical.
[[nodiscard]] bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// The file name of a path when it is valid UTF-8, else "untitled".
[[nodiscard]] std::string title_of(const std::optional<std::filesystem::path>& path);

} // namespace document
} // namespace melvarn
