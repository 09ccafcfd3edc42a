#include "song_editor/document.h"

#include "base/files.h"
#include "base/paths.h"
#include "base/unicode.h"
#include "audio/track/song_program.h"

namespace melvarn::document {

namespace {

std::optional<std::filesystem::path> folder_of(const std::optional<std::filesystem::path>& path) {
    if (path && path->has_parent_path()) return path->parent_path();
    return std::nullopt;
}

TrackDocument untitled(edit_song::Song song) {
    return TrackDocument(pellock::Document<format::Track>(format::Track{std::move(song)}));
}

UndoHistory fresh_history(const format::Track& track) { return UndoHistory(plain_snapshot(track), undo_limit); }

} // namespace

DocumentState::DocumentState()
    : doc(untitled(edit_song::Song::defaults())), history(fresh_history(doc.doc.value)) {}

std::expected<DocumentState, format::FormatError> DocumentState::opened(pellock::store::DocHandle handle) {
    std::uint64_t version = handle.version();
    std::string text = handle.read();
    if (!base::is_valid_utf8(text)) return std::unexpected(format::FormatError::utf8("invalid byte sequence"));
    auto song = format::parse_resolved(text, folder_of(handle.path()));
    if (!song) return std::unexpected(format::FormatError::parse(std::move(song).error()));
    DocumentState state = from_song(std::move(*song));
    state.doc.doc.path = handle.path();
    state.doc.doc.rewatch();
    // The bytes the file is believed to hold: the disk check compares against them.
    state.doc.doc.set_saved_bytes(std::move(text));
    state.doc.handle = std::move(handle);
    state.doc.seen_version = version;
    return state;
}

DocumentState DocumentState::from_song(edit_song::Song song) {
    DocumentState state;
    state.doc = untitled(std::move(song));
    state.history = fresh_history(state.doc.doc.value);
    return state;
}

std::string title_of(const std::optional<std::filesystem::path>& path) {
    if (path) {
        std::string name = path->filename().string();
        if (!name.empty() && base::is_valid_utf8(name)) return name;
    }
    return "untitled";
}

std::string DocumentState::title() const { return title_of(path()); }

Snapshot DocumentState::snapshot() { return plain_snapshot(doc.doc.value); }

SharedPoll poll_shared(TrackDocument& shared) {
    auto& doc = shared.doc;
    // A file change first; read and parse failures re-arm the watch so the next frame reads again
    // (a save may be half written), and then only the store is looked at.
    if (doc.watcher && doc.watcher->take_changed()) {
        std::optional<std::string> bytes;
        if (doc.path) {
            if (auto read = base::read_file(*doc.path, sulvane::max_track_bytes)) bytes = std::move(*read);
        }
        if (!bytes) {
            doc.watcher->rearm();
        } else if (!doc.saved_bytes_are(*bytes)) {
            if (doc.is_modified()) {
                shared.publish_changes();
                return SharedPoll::DiskConflict;
            }
            auto loaded = format::Track::load(*bytes, doc.path);
            if (!loaded) {
                doc.watcher->rearm();
            } else {
                doc.adopt(std::move(*loaded));
                doc.set_saved_bytes(std::move(*bytes));
                shared.publish_changes();
                if (shared.changed_elsewhere() && !shared.take_handle_version()) return SharedPoll::StoreConflict;
                return SharedPoll::Reloaded;
            }
        }
    }
    shared.publish_changes();
    if (!shared.handle || !shared.changed_elsewhere()) return SharedPoll::Unchanged;
    if (!doc.is_modified() && shared.take_handle_version()) return SharedPoll::Reloaded;
    return SharedPoll::StoreConflict;
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (base::paths_equal(a, b)) return true;
    std::error_code ea, eb;
    auto ca = std::filesystem::canonical(a, ea);
    auto cb = std::filesystem::canonical(b, eb);
    if (ea || eb) return false;
    return base::paths_equal(ca, cb);
}

} // namespace melvarn::document
