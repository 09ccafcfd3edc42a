// What a document's imports provide: sounds, motifs, tunings and waves, ordered by kind then name.
#pragma once

#include <compare>
#include <set>
#include <string>

#include "song_editor/edit_song.h"

namespace melvarn::imports {

struct Name {
    enum class Kind { Sound, Motif, Tuning, Wave } kind = Kind::Sound;
    std::string name;
    friend auto operator<=>(const Name&, const Name&) = default;
};

[[nodiscard]] std::set<Name> provided_names(const edit_song::Song& song);

} // namespace melvarn::imports
