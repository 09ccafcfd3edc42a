// A track document that has been read, had its imports (other track files and the built-in
// "std:" libraries) resolved and passed the document checks, with the song playback starts with.
// Also the sources of imports and the lookups of items by name.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/track/parse_error.h"
#include "audio/track/track_sections.h"

namespace sulvane {

// Largest track file read whole; a larger file is refused before it is read.
inline constexpr std::size_t max_track_bytes = std::size_t{64} << 20;

struct SongProgram {
    TrackDocument document;
    std::string entry;
    std::optional<std::filesystem::path> base;

    [[nodiscard]] static std::expected<SongProgram, section_format::ParseError> load(const std::filesystem::path& path,
                                                                                     bool refresh_all);
    [[nodiscard]] static std::expected<SongProgram, section_format::ParseError>
    from_sources(std::string_view entry, std::span<const std::pair<std::string, std::string>> sources);
    [[nodiscard]] static std::expected<SongProgram, section_format::ParseError>
    from_document(TrackDocument document, std::optional<std::filesystem::path> base);

    [[nodiscard]] const Song* entry_song() const;
};

[[nodiscard]] std::expected<void, section_format::ParseError> check_meta_directives(const TrackDocument& document);
[[nodiscard]] std::expected<void, section_format::ParseError> check_section_preambles(const TrackDocument& document);

[[nodiscard]] const Song* resolve_song(const TrackDocument& document, std::string_view name);
[[nodiscard]] const Layer* resolve_layer(const TrackDocument& document, std::string_view name);
[[nodiscard]] const std::vector<Note>* resolve_motif(const TrackDocument& document, std::string_view name);
[[nodiscard]] const std::vector<Subtitle>* resolve_subtitles(const TrackDocument& document, std::string_view name);

[[nodiscard]] std::expected<std::string, ParseError> read_source(const std::filesystem::path& path);
[[nodiscard]] std::optional<std::string_view> std_source(std::string_view name);
[[nodiscard]] std::optional<std::string> std_import(const std::filesystem::path& path);
[[nodiscard]] bool is_std_path(const std::filesystem::path& path);

} // namespace sulvane
