// What a document tab has selected, and the references to one clip of a layer.
#pragma once

#include <compare>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "audio/song/layer.h"
#include "audio/song/note.h"

namespace melvarn {

namespace edit_song {
class Song;
}

// Which clip of a layer: one of its notes or one of its motif placements. Notes order first.
struct ClipRef {
    enum class Kind { Note, Instance } kind = Kind::Note;
    std::size_t index = 0;
    static ClipRef note(std::size_t i) { return {Kind::Note, i}; }
    static ClipRef instance(std::size_t i) { return {Kind::Instance, i}; }
    friend auto operator<=>(const ClipRef&, const ClipRef&) = default;
};

using ClipContent = std::variant<sulvane::Note, sulvane::MotifInstance>;

namespace selection {
struct Nothing {
    friend bool operator==(const Nothing&, const Nothing&) = default;
};
struct Layer {
    std::size_t index = 0;
    friend bool operator==(const Layer&, const Layer&) = default;
};
struct Clips {
    std::set<std::pair<std::size_t, ClipRef>> clips;
    friend bool operator==(const Clips&, const Clips&) = default;
};
template <int Tag> struct Named {
    std::string name;
    friend bool operator==(const Named&, const Named&) = default;
};
using Sound = Named<0>;
using Motif = Named<1>;
using Tuning = Named<2>;
using Wave = Named<3>;
} // namespace selection

using Selection = std::variant<selection::Nothing, selection::Layer, selection::Clips, selection::Sound,
                               selection::Motif, selection::Tuning, selection::Wave>;

namespace editing {
// Whether an item's origin and an import's path text name the same source: equal component by
// component, the origin ending with the import path, or the same file name.
[[nodiscard]] bool same_source(std::string_view origin, std::string_view import_path);
} // namespace editing

// The selection without what no longer exists in `song` (layers, clips and named objects).
[[nodiscard]] Selection clamped(const Selection& selection, const edit_song::Song& song);

} // namespace melvarn
