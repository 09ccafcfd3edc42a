#include "song_editor/snapshot.h"

namespace melvarn {

namespace {

using SharedLayer = std::shared_ptr<const sulvane::Layer>;

std::vector<SharedLayer> freeze_layers(const std::vector<sulvane::Layer>& layers,
                                       const std::vector<SharedLayer>* previous) {
    std::vector<SharedLayer> out;
    out.reserve(layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i) {
        SharedLayer shared;
        if (previous) {
            // The same position first: most edits leave the order of layers alone.
            if (i < previous->size() && *(*previous)[i] == layers[i]) shared = (*previous)[i];
            for (std::size_t j = 0; !shared && j < previous->size(); ++j)
                if (j != i && (*previous)[j]->name == layers[i].name && *(*previous)[j] == layers[i])
                    shared = (*previous)[j];
        }
        out.push_back(shared ? shared : std::make_shared<const sulvane::Layer>(layers[i]));
    }
    return out;
}

} // namespace

FrozenSong::FrozenSong() : rest_(std::make_shared<const edit_song::Song>(edit_song::Song::defaults())) {}

FrozenSong FrozenSong::freeze(edit_song::Song& song, const FrozenSong* previous) {
    FrozenSong out;
    out.layers_ = freeze_layers(song.layers, previous ? &previous->layers_ : nullptr);
    out.other_layers_ = freeze_layers(song.other_layers, previous ? &previous->other_layers_ : nullptr);
    std::vector<sulvane::Layer> layers = std::move(song.layers);
    std::vector<sulvane::Layer> other = std::move(song.other_layers);
    song.layers.clear();
    song.other_layers.clear();
    struct Restore {
        edit_song::Song& song;
        std::vector<sulvane::Layer>& layers;
        std::vector<sulvane::Layer>& other;
        ~Restore() {
            song.layers = std::move(layers);
            song.other_layers = std::move(other);
        }
    } restore{song, layers, other};
    if (previous && *previous->rest_ == song) out.rest_ = previous->rest_;
    else out.rest_ = std::make_shared<const edit_song::Song>(song);
    return out;
}

edit_song::Song FrozenSong::thaw() const {
    edit_song::Song song = *rest_;
    song.layers.reserve(layers_.size());
    for (const auto& l : layers_) song.layers.push_back(*l);
    song.other_layers.reserve(other_layers_.size());
    for (const auto& l : other_layers_) song.other_layers.push_back(*l);
    return song;
}

Snapshot plain_snapshot(edit_song::Song& song) {
    return Snapshot{FrozenSong::freeze(song, nullptr), song.text(), selection::Nothing{}, 0, 0};
}

} // namespace melvarn
