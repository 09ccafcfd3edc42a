// The nine known top-level sections of a track document, as the section format's set of
// sections: claiming, writing, and the import hooks (origins, aliased collisions, first wins).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "audio/song/layer.h"
#include "audio/song/sound.h"
#include "audio/song/song.h"
#include "audio/song/tuning.h"
#include "section_format/document.h"
#include "section_format/section.h"

namespace sulvane {

struct TrackSections {
    section_format::SectionList<Song> songs;
    section_format::SectionList<Layer> layers;
    section_format::SectionList<Sound> sounds;
    section_format::SectionList<Tuning> tunings;
    section_format::SectionList<Wave> waves;
    section_format::SectionList<SubtitleTrack> subtitles;
    section_format::SectionList<Motif> motifs;
    section_format::SectionList<Snapshot> snapshots;
    section_format::SectionList<ReverbPreset> reverbs;

    [[nodiscard]] std::expected<bool, section_format::ParseError>
    try_parse_into(std::string_view name, std::vector<std::string>& lines, std::vector<section_format::Instance>& children);
    void serialize(std::string& out) const;
    void set_origin(const std::filesystem::path& path);
    void qualify_collisions(TrackSections& imported, std::string_view alias) const;
    void merge_first_wins(TrackSections&& imported);

    // Calls f(list, heading) on the nine lists in the order they are written.
    template <class F> void for_each_list(F&& f) {
        f(songs, "Songs"), f(layers, "Layers"), f(sounds, "Sounds"), f(tunings, "Tunings"), f(waves, "Waves");
        f(subtitles, "Subtitles"), f(motifs, "Motifs"), f(snapshots, "Snapshots"), f(reverbs, "Reverb");
    }
    template <class F> void for_each_list(F&& f) const {
        f(songs, "Songs"), f(layers, "Layers"), f(sounds, "Sounds"), f(tunings, "Tunings"), f(waves, "Waves");
        f(subtitles, "Subtitles"), f(motifs, "Motifs"), f(snapshots, "Snapshots"), f(reverbs, "Reverb");
    }
};

using TrackDocument = section_format::Document<TrackSections>;

} // namespace sulvane
