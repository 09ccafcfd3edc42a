/*
 * Spreads each operation on a track document over nine lists of different item types, where
 * possible through for_each_list, whose callbacks are generic because the element type changes
 * from list to list. Parsing claims a section by its heading and appends to one list, while
 * writing visits the lists in their fixed order. For an aliased import, qualify_collisions has to
 * run before merge_first_wins, since the merge moves the imported lists away.
 */
#include "audio/track/track_sections.h"

#include <type_traits>

namespace sulvane {

using SfError = section_format::ParseError;

// False means that no list has this heading, true that its block was appended, and an error comes
// from the list's own append_block. The match is exact: "Reverb" is claimed, "Reverbs" is not.
std::expected<bool, SfError> TrackSections::try_parse_into(std::string_view name, std::vector<std::string>& lines,
                                                           std::vector<section_format::Instance>& children) {
    std::expected<bool, SfError> result = false;
    bool matched = false;
    for_each_list([&](auto& list, std::string_view heading) {
        // for_each_list cannot stop early, so the calls after a match return here at once.
        if (matched || name != heading) return;
        matched = true;
        // Items of earlier blocks lie below this index, so the layer loop touches only the new
        // ones.
        const std::size_t before = list.items.size();
        auto ok = list.append_block(lines, children);
        if (!ok) {
            result = std::unexpected(std::move(ok).error());
            return;
        }
        // Layers are the one item type that keeps its own name.
        if constexpr (std::is_same_v<std::decay_t<decltype(list)>, section_format::SectionList<Layer>>) {
            for (std::size_t i = before; i < list.items.size(); ++i) list.items[i].value.name = list.items[i].name;
        }
        result = true;
    });
    return result;
}

void TrackSections::serialize(std::string& out) const {
    // Notes are nearly all of a large document: room for them at once, instead of growing the
    // text by doubling into fresh memory. A plain note line is about 20 to 30 bytes.
    std::size_t notes = 0;
    for (const auto& item : layers.items) notes += item.value.notes.size();
    for (const auto& item : motifs.items) notes += item.value.notes.size();
    out.reserve(out.size() + 32 * notes);
    for_each_list([&](const auto& list, std::string_view) { list.serialize(out); });
}

void TrackSections::set_origin(const std::filesystem::path& path) {
    for_each_list([&](auto& list, std::string_view) {
        for (auto& item : list.items) {
            // An item that already has an origin keeps it.
            if (!item.origin) item.origin = path;
        }
    });
}

void TrackSections::qualify_collisions(TrackSections& imported, std::string_view alias) const {
    // The first rename for a name wins. Gathering ends before any list is changed, so each
    // imported list gets the complete map, whichever list a collision came from.
    section_format::Renames renames;
    auto gather = [&](const auto& mine, const auto& theirs) {
        for (auto& [from, to] : mine.collisions(theirs, alias)) renames.try_emplace(from, to);
    };
    gather(songs, imported.songs);
    gather(layers, imported.layers);
    gather(sounds, imported.sounds);
    gather(tunings, imported.tunings);
    gather(waves, imported.waves);
    gather(subtitles, imported.subtitles);
    gather(motifs, imported.motifs);
    gather(snapshots, imported.snapshots);
    gather(reverbs, imported.reverbs);
    if (renames.empty()) return;
    imported.for_each_list([&](auto& list, std::string_view) { list.apply_renames(renames); });
}

void TrackSections::merge_first_wins(TrackSections&& imported) {
    songs.merge_first_wins(std::move(imported.songs));
    layers.merge_first_wins(std::move(imported.layers));
    sounds.merge_first_wins(std::move(imported.sounds));
    tunings.merge_first_wins(std::move(imported.tunings));
    waves.merge_first_wins(std::move(imported.waves));
    subtitles.merge_first_wins(std::move(imported.subtitles));
    motifs.merge_first_wins(std::move(imported.motifs));
    snapshots.merge_first_wins(std::move(imported.snapshots));
    reverbs.merge_first_wins(std::move(imported.reverbs));
}

} // namespace sulvane
