// Rewrites a track document of the format before 0.20 into the current form: one-line sounds
// under "# Sounds" become items, and a song written in the preamble becomes a "Songs" item.
// Works on a parsed document only; reading and writing files is the caller's.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "audio/track/track_sections.h"

namespace sulvane {

// True when something was converted; the document may hold part of the conversion on error.
[[nodiscard]] std::expected<bool, section_format::ParseError> upgrade_pre_0_20(TrackDocument& document,
                                                                               std::string_view song_name);
// One entry of an old one-line sound as a line of the current sound grammar.
[[nodiscard]] std::string sound_entry_line(std::string_view entry);

} // namespace sulvane
