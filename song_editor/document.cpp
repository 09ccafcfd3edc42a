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

TrackDocument limited(TrackDocument doc) {
    doc.limit_history(undo_limit);
    return doc;
}

// The stored text of a frozen song, printed when the store needs it: the frozen song is the one the
// history keeps anyway, and a large song's text would otherwise be held beside it.
class FrozenText final : public pellock::store::TextPrinter {
  public:
    explicit FrozenText(FrozenSong song) : song_(std::move(song)) {}
    [[nodiscard]] std::string print() const override { return song_.thaw().text(); }

  private:
    FrozenSong song_;
};

} // namespace

TrackDocument untitled(edit_song::Song song) {
    return limited(TrackDocument(pellock::Document<format::Track>(format::Track{std::move(song)})));
}

DocumentState::DocumentState() : doc(untitled(edit_song::Song::defaults())) {}

std::expected<DocumentState, format::FormatError> DocumentState::opened(pellock::store::DocHandle handle) {
    return opened(std::move(handle), std::nullopt);
}

std::expected<DocumentState, format::FormatError>
DocumentState::opened(pellock::store::DocHandle handle, std::optional<sulvane::TrackDocument> parsed) {
    std::uint64_t version = handle.version();
    std::string text = handle.read();
    if (!base::is_valid_utf8(text)) return std::unexpected(format::FormatError::utf8("invalid byte sequence"));
    auto song = parsed ? format::resolve_parsed(std::move(*parsed), folder_of(handle.path()))
                       : format::parse_resolved(text, folder_of(handle.path()));
    if (!song) return std::unexpected(format::FormatError::parse(std::move(song).error()));
    // The bytes the file is believed to hold: the disk check compares against them.
    DocumentState state;
    state.doc = limited(TrackDocument::opened(std::move(handle), version,
                                              pellock::Document<format::Track>(format::Track{std::move(*song)}),
                                              std::move(text)));
    // A file as the song prints it (the entry's text, which the disk checks compared with the
    // song) need not be held by the store as well, while nothing reads it.
    if (const auto& entry = state.doc.handle(); entry && state.doc.document().file_is_stored_value())
        entry->drop_text(std::make_shared<FrozenText>(state.doc.value().frozen(nullptr)));
    return state;
}

DocumentState DocumentState::from_song(edit_song::Song song) {
    DocumentState state;
    state.doc = untitled(std::move(song));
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

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (base::paths_equal(a, b)) return true;
    std::error_code ea, eb;
    auto ca = std::filesystem::canonical(a, ea);
    auto cb = std::filesystem::canonical(b, eb);
    if (ea || eb) return false;
    return base::paths_equal(ca, cb);
}

} // namespace melvarn::document
