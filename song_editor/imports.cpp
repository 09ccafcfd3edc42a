/*
 * Gathers the names in a song's four origin maps into one ordered set, where the kind keeps a
 * sound and a wave of the same name apart.
 */
#include "song_editor/imports.h"

namespace melvarn::imports {

std::set<Name> provided_names(const edit_song::Song& song) {
    std::set<Name> out;
    for (const auto& [name, origin] : song.sound_origins) out.insert({Name::Kind::Sound, name});
    for (const auto& [name, origin] : song.motif_origins) out.insert({Name::Kind::Motif, name});
    for (const auto& [name, origin] : song.tuning_origins) out.insert({Name::Kind::Tuning, name});
    for (const auto& [name, origin] : song.wave_origins) out.insert({Name::Kind::Wave, name});
    return out;
}

} // namespace melvarn::imports
