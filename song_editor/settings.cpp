/*
 * Keeps the settings as `key: value` lines and builds the catalog of track files. `load` and
 * `save` share `config_path`, and `parse` and `serialize` must agree on the key names; since
 * `serialize` writes known keys only, comment lines and unknown keys do not outlast a load and
 * save. `scan_catalog` hands one `visited` list through the recursive `collect`, which adds an
 * entry for each file `describe` can parse, then sorts and thins the result. Files that cannot be
 * read or parsed are passed over silently.
 */
#include "song_editor/settings.h"

#include <algorithm>
#include <fmt/format.h>

#include "audio/track/song_program.h"
#include "base/files.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/unicode.h"
#include "documents/write_atomic.h"
#include "platform/dirs/dirs.h"
#include "song_editor/format.h"

namespace melvarn::settings {

namespace {

// The result is a view into the given text and must not outlive it. Dropping '\r' lets files with
// CRLF line ends parse, as `parse` splits at '\n' alone.
std::string_view trim(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// An unreadable value leaves the field as it was: the default, or what an earlier line set.
template <class T, class F> void set_if(T& field, std::optional<F> value) {
    if (value) field = static_cast<T>(*value);
}

} // namespace

// For a repeated key the last readable value wins, while each folder line adds another folder.
Settings Settings::parse(std::string_view text) {
    Settings s;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack a newline. Without this test `end + 1` would wrap to 0 and the
        // same text would be read forever.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        line = trim(line);
        if (line.empty() || line.front() == '#') continue;
        // Only the first colon splits, so "folder: /music/a:b" keeps "/music/a:b" as its value.
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view key = trim(line.substr(0, colon));
        std::string_view value = trim(line.substr(colon + 1));
        if (key == "folder") s.folders.emplace_back(std::string(value));
        else if (key == "hum glide") {
            if (value == "true") s.hum_glide = true;
            else if (value == "false") s.hum_glide = false;
        } else if (key == "hum power") set_if(s.hum_power, base::parse_f64(value));
        else if (key == "hum clarity") set_if(s.hum_clarity, base::parse_f64(value));
        else if (key == "hum hysteresis") set_if(s.hum_hysteresis, base::parse_f64(value));
        else if (key == "hum gate") set_if(s.hum_gate, base::parse_f32(value));
        else if (key == "hum change hold") set_if(s.hum_change_hold_ms, base::parse_u64(value));
        else if (key == "hum silence hold") set_if(s.hum_silence_hold_ms, base::parse_u64(value));
        else if (key == "hum smoothing") set_if(s.hum_smoothing, base::parse_u64(value));
    }
    return s;
}

std::string Settings::serialize() const {
    std::string out;
    // A folder no line can hold is left out rather than written as another folder.
    for (const auto& folder : folders)
        if (auto line = base::as_trimmed_line(folder)) out += fmt::format("folder: {}\n", *line);
    out += fmt::format("hum glide: {}\n", hum_glide ? "true" : "false");
    out += fmt::format("hum power: {}\n", base::format_f64(hum_power));
    out += fmt::format("hum clarity: {}\n", base::format_f64(hum_clarity));
    out += fmt::format("hum gate: {}\n", base::format_f32(hum_gate));
    out += fmt::format("hum change hold: {}\n", hum_change_hold_ms);
    out += fmt::format("hum silence hold: {}\n", hum_silence_hold_ms);
    out += fmt::format("hum hysteresis: {}\n", base::format_f64(hum_hysteresis));
    out += fmt::format("hum smoothing: {}\n", hum_smoothing);
    return out;
}

// With no configuration home there is no path: `load` then gives the defaults and `save` does
// nothing.
std::optional<std::filesystem::path> config_path() {
    auto home = dirs::config_home();
    if (!home) return std::nullopt;
    return *home / "melvarn" / "settings";
}

Settings load() {
    auto path = config_path();
    if (!path) return {};
    auto text = base::read_file(*path, std::size_t{1} << 20);
    if (!text || !base::is_valid_utf8(*text)) return {};
    return Settings::parse(*text);
}

void save(const Settings& settings) {
    auto path = config_path();
    if (!path) return;
    std::error_code ec;
    std::filesystem::create_directories(path->parent_path(), ec);
    // Replaced whole, so a failed write never leaves the hand-edited folder lines half gone.
    (void)pellock::write_atomic(*path, settings.serialize());
}

namespace {

std::optional<CatalogEntry> describe(const std::filesystem::path& file) {
    auto text = base::read_file(file, sulvane::max_track_bytes);
    if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
    auto song = format::parse(*text);
    if (!song) return std::nullopt;
    CatalogEntry e;
    e.path = file;
    std::string stem = file.stem().string();
    e.name = base::is_valid_utf8(stem) ? stem : "track";
    e.sounds = song->sounds.size();
    e.waves = song->waves.size();
    e.motifs = song->motifs.size();
    e.tunings = song->tunings.size();
    std::size_t notes = 0;
    // Both lists count, and a motif instance counts like a note; a song with content only in
    // `other_layers` must not pass for a pure re-export below.
    for (const auto* list : {&song->layers, &song->other_layers})
        for (const auto& layer : *list) notes += layer.notes.size() + layer.motif_instances.size();
    e.has_notes = notes > 0;
    e.reexports = !song->imports.empty() && e.sounds == 0 && e.waves == 0 && e.motifs == 0 && e.tunings == 0 &&
                  notes == 0;
    std::vector<std::string> parts;
    // Zero counts are left out: 3 sounds, no waves and 1 motif give "3 sounds · 1 motifs". A file
    // holding only notes reads "empty", and `has_notes` tells it apart.
    auto part = [&](std::size_t n, const char* word) {
        if (n > 0) parts.push_back(fmt::format("{} {}", n, word));
    };
    part(e.sounds, "sounds");
    part(e.waves, "waves");
    part(e.motifs, "motifs");
    part(e.tunings, "tunings");
    if (e.reexports) parts.emplace_back("re-exports imports");
    e.summary = parts.empty() ? "empty" : fmt::format("{}", fmt::join(parts, " · "));
    return e;
}

} // namespace

void collect(const std::filesystem::path& folder, std::vector<CatalogEntry>& entries,
             std::vector<std::filesystem::path>& visited) {
    std::error_code ec;
    // Resolving links gives one spelling per folder, so a folder reached by two routes is
    // recognised. A missing folder fails here and adds nothing.
    auto canonical = std::filesystem::canonical(folder, ec);
    if (ec) return;
    if (std::find(visited.begin(), visited.end(), canonical) != visited.end()) return;
    // Recorded before descending, so a link back to this folder from below is stopped by the check
    // above.
    visited.push_back(canonical);
    std::filesystem::directory_iterator it(folder, ec), end;
    if (ec) return;
    // `increment(ec)` reports a failure where `++` would throw; the entries gathered so far stay.
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const auto& path = it->path();
        // Kept apart from `ec`: an entry whose type cannot be read is skipped and the walk goes
        // on.
        std::error_code type_error;
        if (std::filesystem::is_directory(path, type_error)) {
            collect(path, entries, visited);
        } else if (path.extension() == ".track" && std::filesystem::is_regular_file(path, type_error)) {
            if (auto entry = describe(path)) entries.push_back(std::move(*entry));
        }
    }
}

std::vector<CatalogEntry> scan_catalog(const std::vector<std::filesystem::path>& folders) {
    std::vector<CatalogEntry> entries;
    std::vector<std::filesystem::path> visited;
    for (const auto& folder : folders) collect(folder, entries, visited);
    // Stable, so files of the same name stay in the order they were found, following the order of
    // `folders`.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const CatalogEntry& a, const CatalogEntry& b) { return a.name < b.name; });
    std::vector<CatalogEntry> kept;
    // Each entry is compared only with the last one kept, so the sort must come first to bring
    // equal names together.
    for (auto& e : entries)
        if (kept.empty() || !base::paths_equal(kept.back().path, e.path)) kept.push_back(std::move(e));
    return kept;
}

} // namespace melvarn::settings
