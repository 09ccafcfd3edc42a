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

#include "documents/session.h"
#include "documents/store.h"
#include "song_editor/editing.h"
#include "song_editor/format.h"

namespace melvarn {

namespace document {

// The tab's document: its file, store entry, outside-change poll and the question that waits for
// the user (another pane's text or the file changed under unsaved edits, the file no longer reads,
// or it was trashed), its modified state and its undo list, whose steps carry the view with the
// song (format::TrackView).
using TrackDocument = pellock::session::Session<format::Track>;
using TrackHistory = pellock::history::History<format::Track>;

// Undo keeps up to this many steps per document tab.
inline constexpr std::size_t undo_limit = 200;

// An untitled document of `song`, clean.
[[nodiscard]] TrackDocument untitled(edit_song::Song song);

struct DocumentState {
    TrackDocument doc;
    std::optional<std::string> source_error;
    Selection selection;
    std::optional<std::string> open_motif;
    std::set<std::pair<std::size_t, std::size_t>> selected_notes;
    std::optional<std::string> selected_sound;
    std::set<std::size_t> selected_layers;
    std::optional<std::pair<std::size_t, std::size_t>> edited_placement;
    std::size_t active_layer = 0;
    std::uint64_t id = 0;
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
    // The same, with the document the handle's text parsed into.
    [[nodiscard]] static std::expected<DocumentState, format::FormatError>
    opened(pellock::store::DocHandle handle, std::optional<sulvane::TrackDocument> parsed);
    // An untitled document holding a song already read.
    [[nodiscard]] static DocumentState from_song(edit_song::Song song);

    // The file name of the path, or "untitled".
    [[nodiscard]] std::string title() const;
    // The tab's undo list: the document session's.
    [[nodiscard]] const TrackHistory& history() const { return doc.document().history; }

    [[nodiscard]] const edit_song::Song& song() const { return doc.value().value(); }
    [[nodiscard]] const std::optional<std::filesystem::path>& path() const { return doc.path(); }
    [[nodiscard]] bool is_modified() const { return doc.is_modified(); }
    // An outside change, an unreadable file or a removed one waits for the user's answer.
    [[nodiscard]] bool asking() const { return doc.question().has_value(); }
};

// Equal component by component, else equal once both are made canonical.
[[nodiscard]] bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// The file name of a path when it is valid UTF-8, else "untitled".
[[nodiscard]] std::string title_of(const std::optional<std::filesystem::path>& path);

} // namespace document
} // namespace melvarn
