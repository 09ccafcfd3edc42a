/*
 * Turns track text into the song model and manages the forms in which one document value is held.
 * Text is parsed, checked, has its imports resolved where asked, and is then moved into a Song. A
 * Track can hold that song, its frozen form and its printed text; the frozen form and the text
 * each carry the revision they were made for and are remade on demand once the current revision
 * differs. So a change to the song has to be followed by touch or touch_at before any of them is
 * read again.
 */
#include "song_editor/format.h"

#include <atomic>
#include <fmt/format.h>

#include "audio/track/song_program.h"
#include "base/files.h"
#include "base/unicode.h"
#include "section_format/imports.h"

namespace melvarn::format {

namespace {

// Import lines indented by blanks are imports too; the section format reads them from column 1.
void unindent_import_lines(sulvane::TrackDocument& document) {
    for (auto& line : document.preamble) {
        std::size_t i = line.find_first_not_of(" \t");
        // A blank line gives npos and a line that already starts in column 1 gives 0; both stay as
        // they are.
        if (i != 0 && i != std::string::npos && std::string_view(line).substr(i).starts_with("@import "))
            line.erase(0, i);
    }
}

} // namespace

namespace {

// Shared by both ways of reading a document, so that they refuse the same texts. The first failing
// check gives the error, and import lines are moved to column 1 before anyone resolves them.
std::expected<sulvane::TrackDocument, section_format::ParseError> checked(sulvane::TrackDocument document) {
    if (auto ok = sulvane::check_meta_directives(document); !ok) return std::unexpected(std::move(ok).error());
    if (auto ok = sulvane::check_section_preambles(document); !ok) return std::unexpected(std::move(ok).error());
    unindent_import_lines(document);
    return document;
}

} // namespace

std::expected<sulvane::TrackDocument, section_format::ParseError> parse_document(std::string_view text) {
    auto document = sulvane::TrackDocument::parse_with(text, false);
    if (!document) return std::unexpected(std::move(document).error());
    return checked(std::move(*document));
}

std::optional<std::string> file_loader(const std::filesystem::path& path) {
    if (section_format::imports::is_url(path.native())) return std::nullopt;
    // Built-in libraries are asked before the disk, so a file whose path matches one is not read.
    if (auto library = sulvane::std_import(path)) return library;
    auto text = base::read_file(path, sulvane::max_track_bytes);
    if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
    return std::move(*text);
}

std::expected<edit_song::Song, section_format::ParseError>
parse_resolved(std::string_view text, const std::optional<std::filesystem::path>& base, bool remote) {
    auto document = sulvane::TrackDocument::parse_with(text, false);
    if (!document) return std::unexpected(std::move(document).error());
    return resolve_parsed(std::move(*document), base, remote);
}

std::expected<edit_song::Song, section_format::ParseError>
resolve_parsed(sulvane::TrackDocument parsed, const std::optional<std::filesystem::path>& base, bool remote) {
    auto document = checked(std::move(parsed));
    if (!document) return std::unexpected(std::move(document).error());
    // The loader's second argument is ignored: every import is read the same way.
    auto loader = [](const std::filesystem::path& path, bool) { return file_loader(path); };
    auto origin = remote ? section_format::imports::Origin::Remote : section_format::imports::Origin::Local;
    if (auto ok = document->resolve_imports_with_strictness(base, false, false, loader, origin); !ok)
        return std::unexpected(std::move(ok).error());
    // Handing the document over picks the overload that moves the layers instead of copying them.
    return edit_song::Song::from_resolved(std::move(*document));
}

std::expected<edit_song::Song, section_format::ParseError> parse(std::string_view text) {
    auto document = parse_document(text);
    if (!document) return std::unexpected(std::move(document).error());
    return edit_song::Song::from_resolved(std::move(*document));
}

// Counts up before returning, so the first number is 1 and 0 is never drawn. The cached text's
// revision uses 0 to mean that no text is kept.
std::uint64_t next_revision() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

// A copy keeps no text: the live one moves on to new texts while a kept copy would hold on to its
// old one, which is printed again should it ever be asked for.
Track::Track(const Track& other)
    : revision(other.revision), view(other.view), frozen_(other.frozen(nullptr)), frozen_revision_(other.revision),
      anywhere_(false) {}

// Copies first and then moves the copy in, so the target ends up as lean as a copied Track: frozen
// form only, with its old song and text dropped.
Track& Track::operator=(const Track& other) {
    if (this != &other) *this = Track(other);
    return *this;
}

const edit_song::Song& Track::value() const {
    // Without a song there is a frozen form: copying, keep_as and keep_lean each leave one behind.
    // The thawed song is then kept for later reads.
    if (!value_) value_ = frozen_->thaw();
    return *value_;
}

edit_song::Song& Track::value() {
    (void)std::as_const(*this).value();
    return *value_;
}

void Track::touch_at(LayerPlace place) {
    revision = next_revision();
    // Once a change has no known place, single places no longer help until the next frozen form is
    // made.
    if (anywhere_) return;
    for (LayerPlace& known : places_) {
        if (known.layer != place.layer) continue;
        // One entry per layer, reaching back to its earliest changed note: touches from note 40
        // and then from note 12 leave 12.
        known.from_note = std::min(known.from_note, place.from_note);
        return;
    }
    // Beyond a few layers the places cost more to follow than a whole comparison.
    if (places_.size() >= 32) anywhere_ = true;
    else places_.push_back(place);
}

std::string Track::print() const {
    if (value_) return value_->text_lending_layers();
    // Thaws into a temporary, so a value that holds only its frozen form stays that small.
    return frozen_->thaw().text_lending_layers();
}

const std::string& Track::store() const {
    // Text is printed at most once while the revision stands; a new revision alone makes the kept
    // text stale.
    if (cached_revision_ != revision) {
        std::string text = print();
        // Printing reserves ahead; the kept text may live on in the store's entry, so it keeps no spare room.
        text.shrink_to_fit();
        cached_text_ = SharedText(std::move(text));
        cached_revision_ = revision;
    }
    return cached_text_;
}

SharedText Track::stored_text() const {
    (void)store();
    return cached_text_;
}

bool Track::same_stored(const Track& other) const {
    if (revision == other.revision) return true;
    const FrozenSong& mine = frozen(nullptr);
    // Passing this side's form lets the other share layers with it if it has to be frozen from
    // scratch.
    const FrozenSong& theirs = other.frozen(&mine);
    // Layers print all they hold; the rest of the model holds parts that do not print.
    if (!mine.same_layers(theirs)) return false;
    // A difference in the rest may be in parts that do not print, so only then are the two texts
    // compared.
    return mine.same_rest(theirs) || store() == other.store();
}

bool Track::stores(std::string_view bytes) const {
    if (cached_revision_ == revision) return std::string_view(cached_text_) == bytes;
    return print() == bytes;
}

std::optional<SharedText> Track::printed_text() const {
    if (cached_revision_ != revision) return std::nullopt;
    return cached_text_;
}

const FrozenSong& Track::frozen(const FrozenSong* fallback) const {
    if (!frozen_ || frozen_revision_ != revision) {
        (void)value();
        // Refreezing from places needs an earlier form and a place for each change since.
        // Otherwise the whole song is compared with the earlier form, or with the fallback when
        // there is none. The result is built in a local because both ways still read the old form.
        FrozenSong next = frozen_ && !anywhere_ ? frozen_->refreeze(*value_, places_)
                                                : FrozenSong::freeze(*value_, frozen_ ? &*frozen_ : fallback);
        frozen_ = std::move(next);
        frozen_revision_ = revision;
        places_.clear();
        anywhere_ = false;
    }
    return *frozen_;
}

void Track::restore(const FrozenSong& song, std::uint64_t at, std::optional<SharedText> text) {
    // Thawing over the present song works from the differences between two frozen forms, so the
    // present form must match the song exactly; otherwise the song is thawed whole. This has to
    // run before the frozen form is replaced below.
    if (value_ && frozen_ && frozen_revision_ == revision) song.thaw_over(*value_, *frozen_);
    else value_ = song.thaw();
    frozen_ = song;
    revision = frozen_revision_ = at;
    places_.clear();
    anywhere_ = false;
    // Without a text, 0 marks the old one as stale, and it is printed anew when asked for.
    cached_revision_ = text ? at : 0;
    if (text) cached_text_ = std::move(*text);
}

TrackSide Track::side(const Track* fallback) const {
    return {frozen(fallback ? &fallback->frozen(nullptr) : nullptr), revision, view};
}

void Track::keep_as(const TrackSide& side) {
    value_.reset();
    frozen_ = side.song;
    // Both revisions are set together, so the frozen form counts as current and is not made again.
    revision = frozen_revision_ = side.revision;
    view = side.view;
    places_.clear();
    anywhere_ = false;
    cached_revision_ = 0;
    cached_text_ = SharedText();
}

void Track::keep_lean() {
    // The frozen form is made first: it is all that is left.
    (void)frozen(nullptr);
    value_.reset();
    cached_revision_ = 0;
    cached_text_ = SharedText();
}

std::string FormatError::to_string() const {
    if (kind_ == Kind::Utf8) return fmt::format("not valid UTF-8: {}", detail_);
    // The parse error is present here because the parse factory is what sets this kind.
    return fmt::format("parse error: {}", error_->message());
}

std::expected<Track, FormatError> Track::load(std::string_view bytes, const std::optional<std::filesystem::path>& path) {
    if (!base::is_valid_utf8(bytes)) return std::unexpected(FormatError::utf8("invalid byte sequence"));
    std::optional<std::filesystem::path> folder;
    // "songs/a.track" resolves its imports from "songs"; a bare "a.track" has no parent path, so
    // no base folder is passed on.
    if (path && path->has_parent_path()) folder = path->parent_path();
    auto song = parse_resolved(bytes, folder);
    if (!song) return std::unexpected(FormatError::parse(std::move(song).error()));
    return Track{std::move(*song)};
}

} // namespace melvarn::format
