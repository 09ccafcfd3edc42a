#include "song_editor/snapshot.h"

#include <algorithm>
#include <span>

namespace melvarn {

namespace {

using Notes = std::vector<sulvane::Note>;

FrozenLayer freeze_layer(sulvane::Layer& layer, const FrozenLayer* previous) {
    FrozenLayer out;
    Notes notes = std::move(layer.notes);
    layer.notes.clear();
    struct Restore {
        sulvane::Layer& layer;
        Notes& notes;
        ~Restore() { layer.notes = std::move(notes); }
    } restore{layer, notes};
    if (previous && *previous->header == layer) out.header = previous->header;
    else out.header = std::make_shared<const sulvane::Layer>(layer);
    const std::size_t size = FrozenSong::notes_per_chunk;
    for (std::size_t c = 0; c * size < notes.size(); ++c) {
        std::span<const sulvane::Note> run(notes.data() + c * size, std::min(size, notes.size() - c * size));
        if (previous && c < previous->chunks.size() && std::ranges::equal(*previous->chunks[c], run))
            out.chunks.push_back(previous->chunks[c]);
        else
            out.chunks.push_back(std::make_shared<const Notes>(run.begin(), run.end()));
    }
    return out;
}

std::vector<FrozenLayer> freeze_layers(std::vector<sulvane::Layer>& layers, const std::vector<FrozenLayer>* previous) {
    std::vector<FrozenLayer> out;
    out.reserve(layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const FrozenLayer* match = nullptr;
        if (previous) {
            // The same position first: most edits leave the order of layers alone.
            if (i < previous->size() && (*previous)[i].header->name == layers[i].name) match = &(*previous)[i];
            for (std::size_t j = 0; !match && j < previous->size(); ++j)
                if ((*previous)[j].header->name == layers[i].name) match = &(*previous)[j];
        }
        out.push_back(freeze_layer(layers[i], match));
    }
    return out;
}

sulvane::Layer thaw_layer(const FrozenLayer& frozen) {
    sulvane::Layer layer = *frozen.header;
    std::size_t count = 0;
    for (const auto& c : frozen.chunks) count += c->size();
    layer.notes.reserve(count);
    for (const auto& c : frozen.chunks) layer.notes.insert(layer.notes.end(), c->begin(), c->end());
    return layer;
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
    for (const auto& l : layers_) song.layers.push_back(thaw_layer(l));
    song.other_layers.reserve(other_layers_.size());
    for (const auto& l : other_layers_) song.other_layers.push_back(thaw_layer(l));
    return song;
}

Snapshot plain_snapshot(edit_song::Song& song) {
    return Snapshot{FrozenSong::freeze(song, nullptr), song.text(), selection::Nothing{}, 0, 0};
}

} // namespace melvarn
