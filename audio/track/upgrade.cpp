/*
 * Converts the older layout of a track document in place: one-line sounds become items of the
 * sound list, and loose preamble lines become one song. Sounds are handled first, and the song
 * step runs only when the document has no song yet. Both are rebuilt as text lines and go through
 * Sound::parse and Song::parse, whose errors are passed on. The result is true when there were old
 * lines to take over and false when there were none.
 */
#include "audio/track/upgrade.h"

#include <algorithm>
#include <fmt/format.h>

#include "audio/track/parse_error.h"
#include "base/paths.h"
#include "base/unicode.h"
#include "audio/track/text_scan.h"

namespace sulvane {

using SfError = section_format::ParseError;

namespace {

SfError document_error(std::string message) { return SfError::in_section(ParseError::document(std::move(message))); }

std::expected<bool, SfError> upgrade_sound_lines(TrackDocument& document) {
    auto& sounds = document.sections.sounds;
    // Read before the move below empties the list, because it is the return value.
    const bool had_free_lines = !sounds.lines.empty();
    std::vector<std::string> free_lines = std::move(sounds.lines);
    sounds.lines.clear();
    for (const auto& raw : free_lines) {
        auto line = trim_ws(raw);
        if (line.empty()) continue;
        auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            return std::unexpected(document_error(fmt::format(
                "'{}' sits before the first block of '# Sounds' and is not a pre-0.20 sound definition either", line)));
        }
        std::string name(trim_ws(line.substr(0, colon)));
        auto settings = line.substr(colon + 1);
        if (std::count(settings.begin(), settings.end(), '"') % 2 != 0) {
            return std::unexpected(document_error(fmt::format(
                "sound '{}' has an unbalanced quote, so its entries cannot be split on commas safely", name)));
        }
        // The list also holds the sounds added by earlier turns of this loop, so a name repeated
        // among the one-line definitions stops here too.
        for (const auto& item : sounds.items) {
            if (item.name == name) {
                return std::unexpected(document_error(fmt::format(
                    "sound '{}' is defined both in the old one-line syntax and as a '## {}' block", name, name)));
            }
        }
        std::vector<std::string> converted;
        std::size_t begin = 0;
        // The bound includes size() because a trailing comma leaves begin there. In "a,b," the
        // last turn starts at 4, takes an empty piece, drops it and ends.
        while (begin <= settings.size()) {
            auto comma = settings.find(',', begin);
            auto end = comma == std::string_view::npos ? settings.size() : comma;
            auto piece = trim_ws(settings.substr(begin, end - begin));
            if (!piece.empty()) converted.push_back(sound_entry_line(piece));
            if (comma == std::string_view::npos) break;
            begin = comma + 1;
        }
        auto sound = Sound::parse(converted);
        if (!sound) return std::unexpected(std::move(sound).error());
        // The origin stays empty, so a later set_origin can fill it in.
        sounds.items.push_back({std::move(name), std::move(*sound), std::nullopt});
    }
    return had_free_lines;
}

// A target that yields no stem is kept unchanged.
std::string target_stem(const std::string& target) {
    if (auto stem = base::file_stem(std::filesystem::path(target))) return *stem;
    return target;
}

} // namespace

// Only the whole first word counts: "decay 0.2" becomes "@decay 0.2", while "decays 0.2" or an
// entry that already starts with "@" is returned as it is.
std::string sound_entry_line(std::string_view entry) {
    static constexpr std::string_view keywords[] = {"voice",   "steps",   "noise",   "decay",    "slide",     "detune",
                                                    "volume",  "attack",  "sample",  "sustain",  "release",   "vibrato",
                                                    "tremolo", "arpeggio", "distortion", "vol-jitter"};
    auto first = split_first_ws(entry).head;
    for (auto k : keywords) {
        if (first == k) return fmt::format("@{}", entry);
    }
    return std::string(entry);
}

std::expected<bool, SfError> upgrade_pre_0_20(TrackDocument& document, std::string_view song_name) {
    // This check comes before any change, so a document refused here is left as it was.
    for (const auto& section : document.unknown) {
        if (has_white_space(section.name)) {
            return std::unexpected(document_error(fmt::format(
                "'# {}' is a pre-0.13 header carrying its name, older than this upgrade handles: rewrite it as a "
                "'## <name>' block under a plural section header by hand first",
                section.name)));
        }
    }
    auto sounds = upgrade_sound_lines(document);
    if (!sounds) return sounds;
    // With a song present the preamble is left alone, and the result tells only about the sounds.
    if (!document.sections.songs.items.empty()) return *sounds;
    std::vector<std::string> import_lines, song_lines;
    for (const auto& line : document.preamble) {
        if (trim_ws(line).empty()) continue;
        // Trimming is for the test alone; the line is stored with its indentation.
        if (trim_start_ws(line).starts_with("@import")) {
            import_lines.push_back(line);
        } else {
            song_lines.push_back(line);
        }
    }
    if (song_lines.empty()) return *sounds;
    auto song = Song::parse(song_lines);
    if (!song) return std::unexpected(std::move(song).error());
    // A song that names no layers gets all layers of the document, in document order.
    if (song->layers.empty()) {
        for (const auto& layer : document.sections.layers.items) song->layers.push_back(layer.name);
    }
    for (auto& jump : song->jumps) jump.target = target_stem(jump.target);
    for (auto& jump : song->jump_ats) jump.jump.target = target_stem(jump.jump.target);
    // The preamble is cut down to its imports only after the song has parsed, so a parse error
    // leaves its lines in place.
    document.sections.songs.items.push_back({std::string(song_name), std::move(*song), std::nullopt});
    document.preamble = std::move(import_lines);
    return true;
}

} // namespace sulvane
