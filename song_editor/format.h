// Reading `.track` text into the song model, and the document type the Song tool's document
// machinery stores: its value is a Song, loaded with imports resolved from the file's folder and
// stored as the model's own text.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "documents/history.h"
#include "section_format/parse_error.h"
#include "song_editor/edit_song.h"
#include "song_editor/editing.h"
#include "song_editor/frozen_song.h"

namespace melvarn::format {

[[nodiscard]] std::expected<sulvane::TrackDocument, section_format::ParseError> parse_document(std::string_view text);
// `remote`: the document came from a URL (its base, when any, is the URL's folder); it may then
// import only URLs and built-in libraries, never a local file.
[[nodiscard]] std::expected<edit_song::Song, section_format::ParseError>
parse_resolved(std::string_view text, const std::optional<std::filesystem::path>& base, bool remote = false);
// The same, from the document `TrackDocument::parse_with` gave for the text, so an open that has
// parsed it already does not parse it again.
[[nodiscard]] std::expected<edit_song::Song, section_format::ParseError>
resolve_parsed(sulvane::TrackDocument parsed, const std::optional<std::filesystem::path>& base, bool remote = false);
// Without imports: every item counts as the document's own.
[[nodiscard]] std::expected<edit_song::Song, section_format::ParseError> parse(std::string_view text);
// The text of an imported file; nothing for a URL (imports are read from files only), or for a
// file that cannot be read or is not UTF-8.
[[nodiscard]] std::optional<std::string> file_loader(const std::filesystem::path& path);

class FormatError {
  public:
    enum class Kind { Utf8, Parse };
    static FormatError utf8(std::string detail) { return FormatError(Kind::Utf8, std::move(detail), {}); }
    static FormatError parse(section_format::ParseError error) {
        return FormatError(Kind::Parse, {}, std::move(error));
    }
    [[nodiscard]] Kind kind() const { return kind_; }
    // "not valid UTF-8: {}" or "parse error: {}"
    [[nodiscard]] std::string to_string() const;

  private:
    FormatError(Kind kind, std::string detail, std::optional<section_format::ParseError> error)
        : kind_(kind), detail_(std::move(detail)), error_(std::move(error)) {}
    Kind kind_;
    std::string detail_;
    std::optional<section_format::ParseError> error_;
};

// A number no other change in this process has had; revision numbers are drawn from it.
[[nodiscard]] std::uint64_t next_revision();

// What the view showed with a state of the song: no file holds it, and undo puts it back with
// the song it went with.
struct TrackView {
    Selection selection;
    float playhead = 0;
};

class Track;

// One side of an undo step: the song's frozen form, its revision and the view that went with it.
struct TrackSide {
    FrozenSong song;
    std::uint64_t revision = 0;
    TrackView view;
};

// The document's value. The live one holds the song itself; a copy (the document machinery's value
// history keeps some) holds the frozen form of the same revision instead, sharing its layers, notes
// and text, and thaws the song only when it is read.
//
// A change that tells where it lies (`touch_at`) lets the next frozen form be made from those
// places alone, so an edit of one note of a large song costs that note's run, not the song.
//
// Undo keeps the song as steps between frozen forms (the `Steps` below): a step holds both sides'
// frozen songs, which share every layer and note run the two have in common, and the history
// keeps its present entry frozen alone, with no thawed song and no text.
class Track {
  public:
    Track() : Track(edit_song::Song{}) {}
    explicit Track(edit_song::Song song) : value_(std::move(song)) {}
    Track(const Track& other);
    Track& operator=(const Track& other);
    Track(Track&&) noexcept = default;
    Track& operator=(Track&&) noexcept = default;

    // Every change of the song made by the tool takes a new revision (`touch`); copies keep it, so
    // one revision always stands for one stored text, which is printed once per revision.
    std::uint64_t revision = next_revision();

    using Error = FormatError;
    // Saved in the line ending of the file it was read from.
    static constexpr bool keeps_line_ending = true;
    // The saved bytes are printed from the history when a disk check needs them, not kept beside
    // it: an opened file as the writer prints it keeps no copy of its bytes here.
    static constexpr bool saved_from_history = true;
    [[nodiscard]] static std::expected<Track, FormatError> load(std::string_view bytes,
                                                                const std::optional<std::filesystem::path>& path);
    [[nodiscard]] const edit_song::Song& value() const;
    // The song for a change in place; the caller takes a new revision (`touch`) with it.
    [[nodiscard]] edit_song::Song& value();
    // A change anywhere in the song.
    void touch() {
        revision = next_revision();
        anywhere_ = true;
    }
    // A change that lies at `place` alone.
    void touch_at(LayerPlace place);
    [[nodiscard]] const std::string& store() const;
    [[nodiscard]] SharedText stored_text() const;
    // Whether the two store the same bytes; the frozen forms answer most cases without printing.
    [[nodiscard]] bool same_stored(const Track& other) const;
    // Whether the stored text is `bytes`; a text printed for this alone is not kept.
    [[nodiscard]] bool stores(std::string_view bytes) const;
    // The stored text when it was already printed for this revision; nothing is printed here.
    [[nodiscard]] std::optional<SharedText> printed_text() const;
    // The frozen form of this revision, made once; it shares what it can with the previous
    // revision's, or else with `fallback`.
    [[nodiscard]] const FrozenSong& frozen(const FrozenSong* fallback) const;
    // Becomes a restored entry: its song, revision and text when printed. A song still in step
    // with its frozen form thaws only the parts in which the entry differs.
    void restore(const FrozenSong& song, std::uint64_t revision, std::optional<SharedText> text);

    // The view the tool showed with this state; a change of it is no edit.
    TrackView view;

    // An undo step's side of this state, frozen from `fallback`'s when it has no frozen form yet.
    [[nodiscard]] TrackSide side(const Track* fallback = nullptr) const;
    // Becomes a history entry of `side`: its frozen song alone.
    void keep_as(const TrackSide& side);
    // Lets go of all but the frozen form: the thawed song and the printed text.
    void keep_lean();

  private:
    // The stored text, printed without thawing the song into a copy that holds only its frozen form.
    [[nodiscard]] std::string print() const;

    mutable std::optional<edit_song::Song> value_;
    mutable std::optional<FrozenSong> frozen_;
    mutable std::uint64_t frozen_revision_ = 0;
    mutable std::uint64_t cached_revision_ = 0;
    mutable SharedText cached_text_;
    // Where the song changed since `frozen_` was made, while every change told its place.
    mutable std::vector<LayerPlace> places_;
    mutable bool anywhere_ = true;
};

struct TrackStep {
    TrackSide from, to;
};

} // namespace melvarn::format

template <> struct pellock::history::Steps<melvarn::format::Track> {
    using Track = melvarn::format::Track;
    using Step = melvarn::format::TrackStep;
    static Step make(const Track& from, const Track& to) { return {from.side(), to.side(&from)}; }
    static void forward(Track& value, const Step& step) { value.keep_as(step.to); }
    static void backward(Track& value, const Step& step) { value.keep_as(step.from); }
    static void keep_lean(Track& value) { value.keep_lean(); }
    // The live song thaws only where it differs from the entry.
    static void restore(Track& value, const Track& entry) {
        value.restore(entry.frozen(nullptr), entry.revision, entry.printed_text());
        value.view = entry.view;
    }
};

// The reader's words for a track that does not read, where a question shows why.
template <> struct fmt::formatter<melvarn::format::FormatError> : fmt::formatter<std::string_view> {
    template <class Ctx> auto format(const melvarn::format::FormatError& e, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
    }
};
