/*
 * Builds a SongProgram from a file on disk or from a set of named texts in memory. Both ways parse
 * the entry text, let the document resolve its imports through a loader that turns a path into
 * text, and end in from_document, which checks the document and picks the first song as the entry.
 * The loader can answer only with text or with nothing, so the reason for a failed import has to
 * be carried beside it. The lookups at the end return pointers into the document, which must
 * outlive them.
 */
#include "audio/track/song_program.h"

#include <fmt/format.h>
#include <map>
#include <set>

#include "base/files.h"
#include "base/paths.h"
#include "base/unicode.h"
#include "audio/track/text_scan.h"

namespace sulvane {

using SfError = section_format::ParseError;

namespace {

// For errors that belong to the document as a whole, such as a missing entry, so there is no real
// line to point at.
SfError line_zero(std::string message) { return SfError::in_section(ParseError::at(0, std::move(message))); }

// A bare file name such as "song.track" has an empty parent path, which becomes nullopt here, so
// callers never see an empty folder.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path) {
    auto parent = path.parent_path();
    if (parent.empty()) return std::nullopt;
    return parent;
}

// The scan runs in list order, so the first of two items with the same name wins. The projection
// must return a pointer, as nullptr stands for "not found", and must take the item by reference
// for that pointer to stay valid.
template <class T, class R>
auto find_named(const section_format::SectionList<T>& list, std::string_view name, R project)
    -> decltype(project(list.items.front().value)) {
    for (const auto& item : list.items) {
        if (item.name == name) return project(item.value);
    }
    return nullptr;
}

} // namespace

bool is_std_path(const std::filesystem::path& path) {
    const std::string& text = path.native();
    return text.size() >= 4 && base::is_valid_utf8(text) && text.starts_with("std:");
}

// An unknown name and a path that is not valid UTF-8 both give nullopt, without an error text. The
// source is copied into a string the caller owns.
std::optional<std::string> std_import(const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (!base::is_valid_utf8(text)) return std::nullopt;
    if (auto source = std_source(text)) return std::string(*source);
    return std::nullopt;
}

std::expected<std::string, ParseError> read_source(const std::filesystem::path& path) {
    // Built-in names are settled before the file system is touched: an unknown "std:" name is an
    // error here and is never tried as a file.
    if (is_std_path(path)) {
        if (auto source = std_source(path.native())) return std::string(*source);
        return std::unexpected(
            ParseError::import_read(path, "unknown std import (enable the 'std-instruments' feature)"));
    }
    std::string shown = base::display(path);
    if (shown.find("://") != std::string::npos) {
        return std::unexpected(ParseError::import_download(shown, "the 'online' feature is disabled"));
    }
    // Opening a FIFO or a device would block the load (the UI thread) until a writer appears.
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    // A failed status call or a missing path is let through on purpose, as are directories:
    // read_file below then reports the failure with its own message.
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
        !std::filesystem::is_directory(status)) {
        return std::unexpected(ParseError::import_read(path, "not a regular file"));
    }
    auto text = base::read_file(path, max_track_bytes);
    if (!text) return std::unexpected(ParseError::import_read(path, text.error()));
    return std::move(*text);
}

std::expected<SongProgram, SfError> SongProgram::load(const std::filesystem::path& path, bool refresh_all) {
    auto text = read_source(path);
    if (!text) return std::unexpected(SfError::in_section(text.error()));
    auto document = TrackDocument::parse_with(*text, false);
    if (!document) return std::unexpected(std::move(document).error());
    text->clear();
    const auto base = parent_of(path);
    // Keeps the first failed "std:" import, because the loader's nullopt cannot carry a reason. It
    // is looked at only after the resolution has succeeded, so an error from the resolver itself
    // is reported first.
    std::optional<ParseError> std_failure;
    auto loader = [&](const std::filesystem::path& resolved, bool) -> std::optional<std::string> {
        auto source = read_source(resolved);
        if (source) return std::move(*source);
        // Only built-in imports are recorded. For another source that cannot be read, the resolver
        // gets nullopt and decides what that means.
        if (is_std_path(resolved) && !std_failure) std_failure = source.error();
        return std::nullopt;
    };
    if (auto ok = document->resolve_imports_with_strictness(base, refresh_all, false, loader); !ok) {
        return std::unexpected(std::move(ok).error());
    }
    if (std_failure) return std::unexpected(SfError::in_section(*std_failure));
    return from_document(std::move(*document), base);
}

std::expected<SongProgram, SfError>
SongProgram::from_sources(std::string_view entry, std::span<const std::pair<std::string, std::string>> sources) {
    std::map<std::string, std::string, std::less<>> by_name;
    // When two sources share a name, the later one replaces the earlier.
    for (const auto& [name, text] : sources) by_name.insert_or_assign(name, text);
    auto found = by_name.find(entry);
    if (found == by_name.end()) return std::unexpected(line_zero(fmt::format("entry '{}' is not among the given sources", entry)));
    auto document = TrackDocument::parse_with(found->second, false);
    if (!document) return std::unexpected(std::move(document).error());
    // A source is found by the last component of the import path, so paths that differ in their
    // folders ("parts/a.track", "parts/parts/a.track", ...) name one source while the visited set
    // tells them apart: each source is handed out once per resolution, as a file is, else a source
    // that imports itself through a folder would be read again without end.
    std::set<std::string_view> handed_out;
    auto loader = [&](const std::filesystem::path& resolved, bool) -> std::optional<std::string> {
        // Built-in names are tried first, so a given source cannot replace one, and they are not
        // counted in handed_out.
        if (auto text = std_import(resolved)) return text;
        auto name = base::file_name(resolved);
        if (!name || !base::is_valid_utf8(*name)) return std::nullopt;
        auto it = by_name.find(*name);
        // The name is marked only when the source exists. The views in the set point at the map's
        // keys, so by_name must not change while the loader is in use. The entry is not marked
        // beforehand, so an import can still receive its text once.
        if (it == by_name.end() || !handed_out.insert(it->first).second) return std::nullopt;
        return it->second;
    };
    if (auto ok = document->resolve_imports_with_strictness(std::nullopt, false, false, loader); !ok) {
        return std::unexpected(std::move(ok).error());
    }
    return from_document(std::move(*document), std::nullopt);
}

std::expected<SongProgram, SfError> SongProgram::from_document(TrackDocument document,
                                                               std::optional<std::filesystem::path> base) {
    // The checks run before the test for songs, so a misplaced line is reported rather than the
    // missing song it may have caused.
    if (auto ok = check_meta_directives(document); !ok) return std::unexpected(std::move(ok).error());
    if (auto ok = check_section_preambles(document); !ok) return std::unexpected(std::move(ok).error());
    if (document.sections.songs.items.empty()) return std::unexpected(line_zero("the entry document defines no song"));
    SongProgram program;
    // The name is copied before the document is moved away on the next line. The first song in
    // document order is the entry.
    program.entry = document.sections.songs.items.front().name;
    program.document = std::move(document);
    program.base = std::move(base);
    return program;
}

// Looks the name up again on each call instead of keeping a pointer, so it follows changes to the
// document and gives nullptr when no song has that name any more.
const Song* SongProgram::entry_song() const { return resolve_song(document, entry); }

std::expected<void, SfError> check_meta_directives(const TrackDocument& document) {
    for (std::size_t i = 0; i < document.preamble.size(); ++i) {
        auto line = trim_ws(document.preamble[i]);
        if (!line.starts_with("@")) continue;
        std::string_view name = split_first_ws(line.substr(1)).head;
        if (name == "import") continue;
        return std::unexpected(SfError::in_section(ParseError::at(
            i + 1, fmt::format("'@{}' outside a song block does nothing: only '@import' is a document-level "
                               "directive, a song header belongs in a '## <name>' block under '# Songs'",
                               name))));
    }
    return {};
}

std::expected<void, SfError> check_section_preambles(const TrackDocument& document) {
    std::optional<SfError> error;
    document.sections.for_each_list([&](const auto& list, std::string_view heading) {
        // Returning from the callback ends only the current list, so the later lists are skipped
        // by this test and the first error is kept.
        if (error) return;
        for (const auto& raw : list.lines) {
            auto line = trim_ws(raw);
            if (line.empty()) continue;
            std::string hint;
            auto colon = line.find(':');
            auto before = line.substr(0, colon);
            // Picks the hint for the old sound syntax when a single word stands before the colon:
            // "kick: sine 1" matches, while "my kick: sine 1" gets the general hint. Without a
            // colon, before is the whole line.
            if (heading == "Sounds" && colon != std::string_view::npos && colon > 0 &&
                split_first_ws(before).head.size() == before.size()) {
                hint = fmt::format("the pre-0.20 one-line sound syntax was replaced by a '## {}' block, one harmonic "
                                   "per line and every setting as its own '@' directive",
                                   line.substr(0, colon));
            } else {
                hint = fmt::format("move it into a '## <name>' block under '# {}'", heading);
            }
            error = SfError::in_section(ParseError::document(
                fmt::format("'{}' sits before the first block of '# {}', where nothing reads it: {}", line, heading, hint)));
            return;
        }
    });
    if (error) return std::unexpected(std::move(*error));
    return {};
}

// The pointer refers to the song inside d and is nullptr for an unknown name. Adding or removing
// songs can leave it dangling.
const Song* resolve_song(const TrackDocument& d, std::string_view name) {
    return find_named(d.sections.songs, name, [](const Song& s) { return &s; });
}
const Layer* resolve_layer(const TrackDocument& d, std::string_view name) {
    return find_named(d.sections.layers, name, [](const Layer& l) { return &l; });
}
// Returns the notes inside the motif rather than the motif, so nullptr means an unknown name while
// a motif without notes gives an empty vector.
const std::vector<Note>* resolve_motif(const TrackDocument& d, std::string_view name) {
    return find_named(d.sections.motifs, name, [](const Motif& m) { return &m.notes; });
}
const std::vector<Subtitle>* resolve_subtitles(const TrackDocument& d, std::string_view name) {
    return find_named(d.sections.subtitles, name, [](const SubtitleTrack& t) { return &t.lines; });
}

} // namespace sulvane
