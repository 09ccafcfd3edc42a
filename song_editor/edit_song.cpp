/*
 * Converts between a parsed document and the editable song model, and changes which of a
 * document's songs is being edited. The active song is spread over the model's own fields, with
 * its layers in `layers`; the remaining own songs wait packed in other_songs, where they refer to
 * layers by name, and the layers not in use wait in other_layers. Reading makes the first song
 * without an origin the active one, and building a document packs it again under its name. Items
 * that came from imports are remembered by origin, so that saved text can leave them out while a
 * resolved document includes them.
 */
#include "song_editor/edit_song.h"

#include <algorithm>
#include <unordered_map>

#include "audio/track/song_program.h"
#include "base/paths.h"
#include "section_format/imports.h"

namespace melvarn::edit_song {

namespace {

template <class T> section_format::Named<T> named(std::string name, T value) {
    return section_format::Named<T>{std::move(name), std::move(value), std::nullopt, {}};
}

std::string origin_text(const std::optional<std::filesystem::path>& origin) {
    return origin ? base::display(*origin) : std::string();
}

// The cues of the subtitle track with exactly that name, or none.
std::vector<sulvane::Subtitle> cues_of(const sulvane::TrackDocument& document, const std::string& name) {
    if (const auto* cues = sulvane::resolve_subtitles(document, name)) return *cues;
    return {};
}

// The space after the keyword is part of the match, so "@imports x" is not an import line. A line
// of blanks leaves i at the line's size, where substr gives an empty view instead of throwing.
bool is_import_line(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    return line.substr(i).starts_with("@import ");
}

} // namespace

sulvane::Song empty_song() {
    return sulvane::Song{};
}

// With path "a", refresh set and alias "b" this gives "@import a refresh as b". The line starts
// with "@import ", so is_import_line recognizes it when the saved text is read again.
std::string import_line(const Import& import) {
    std::string line = "@import " + import.path;
    if (import.refresh) line += " refresh";
    if (import.alias) line += " as " + *import.alias;
    return line;
}

namespace {

// The model of a document; the layers, the bulk of a large one, are moved out of a document that
// is handed over rather than copied.
template <class TrackDocument> Song song_from(TrackDocument& document) {
    // A const document has its layers copied; otherwise the layer is moved out and the item keeps
    // just its name. An index must therefore not be taken twice, which `taken` ensures below.
    auto take_layer = [&](std::size_t i) -> sulvane::Layer {
        if constexpr (std::is_const_v<TrackDocument>) return document.sections.layers.items[i].value;
        else return std::move(document.sections.layers.items[i].value);
    };
    Song song;
    // The order must hold nothing but names from the document, whatever a new Song starts with.
    song.song_order.clear();
    const auto& s = document.sections;
    const sulvane::Song* first = nullptr;
    for (const auto& item : s.songs.items) {
        if (item.origin) continue;
        if (!first) first = &item.value;
        song.song_order.push_back(item.name);
    }
    song.active_song = song.song_order.empty() ? "song" : song.song_order.front();
    for (const auto& item : s.sounds.items) {
        song.sounds.insert_or_assign(item.name, item.value);
        if (item.origin) {
            song.sound_origins.insert_or_assign(item.name, origin_text(item.origin));
        } else {
            // Sounds are saved by membership in this set, whereas tunings, waves and motifs are
            // saved when they have no entry in their origins map.
            song.own_sounds.insert(item.name);
        }
    }
    for (const auto& item : s.tunings.items) {
        song.tunings.insert_or_assign(item.name, item.value);
        if (item.origin) song.tuning_origins.insert_or_assign(item.name, origin_text(item.origin));
    }
    for (const auto& item : s.waves.items) {
        song.waves.insert_or_assign(item.name, item.value.points);
        if (item.origin) song.wave_origins.insert_or_assign(item.name, origin_text(item.origin));
    }
    for (const auto& item : s.motifs.items) {
        song.motifs.insert_or_assign(item.name, item.value.notes);
        if (item.origin) song.motif_origins.insert_or_assign(item.name, origin_text(item.origin));
    }
    // Each listed name takes the next layer of that name, so layers sharing a name are all kept:
    // the ones the song does not play stay in other_layers. A name listed more often than layers
    // of it exist copies the first one again.
    // The layers of each name in order, and how many of them the list has taken so far.
    std::vector<bool> taken(s.layers.items.size(), false);
    if (first) {
        struct Listed {
            std::vector<std::size_t> indices;
            std::size_t used = 0;
            std::size_t first_at = 0; // where the first of them went in `layers`
        };
        // The keys are views of the items' names. They stay valid while layers are moved out,
        // because take_layer touches the value and not the name.
        std::unordered_map<std::string_view, Listed> by_name;
        for (std::size_t i = 0; i < s.layers.items.size(); ++i)
            by_name[s.layers.items[i].name].indices.push_back(i);
        song.layers.reserve(first->layers.size());
        // With layers a1, b1, a2 and the list a, b, a, a, the result is a1, b1, a2 and then a copy
        // of a1, whose first_at is 0. A listed name without a layer adds nothing.
        for (const auto& name : first->layers) {
            auto found = by_name.find(name);
            if (found == by_name.end()) continue;
            auto& listed = found->second;
            if (listed.used < listed.indices.size()) {
                if (listed.used == 0) listed.first_at = song.layers.size();
                taken[listed.indices[listed.used]] = true;
                song.layers.push_back(take_layer(listed.indices[listed.used++]));
            } else {
                // The copy comes from the song's own list, since the document's layer may already
                // have been moved out.
                song.layers.push_back(song.layers[listed.first_at]);
            }
        }
    }
    song.other_layers.reserve(s.layers.items.size() - std::size_t(std::count(taken.begin(), taken.end(), true)));
    for (std::size_t i = 0; i < s.layers.items.size(); ++i)
        if (!taken[i]) song.other_layers.push_back(take_layer(i));
    // The first own song is passed over here because its values go into the model's own fields
    // below.
    bool first_seen = false;
    for (const auto& item : s.songs.items) {
        if (item.origin) {
            auto packed = item.value;
            // A document keeps cues in a section of their own, under the song's name; a packed
            // song carries them itself, and document_without_layers separates them again.
            packed.subtitles = cues_of(document, item.name);
            song.imported_songs.insert_or_assign(item.name, std::move(packed));
            song.imported_song_origins.insert_or_assign(item.name, origin_text(item.origin));
            continue;
        }
        if (!first_seen) {
            first_seen = true;
            continue;
        }
        auto packed = item.value;
        packed.subtitles = cues_of(document, item.name);
        song.other_songs.insert_or_assign(item.name, std::move(packed));
    }
    if (first) {
        song.tempo = Tempo{first->bpm, first->ramp_ratio};
        song.tempo_param = first->tempo_param;
        song.length = first->length;
        song.signature = Signature{first->beats_per_bar, first->beat_unit};
        song.params = first->params;
        song.jumps = first->jumps;
        song.jump_ats = first->jump_ats;
        song.markers = first->markers;
        song.seed = first->seed;
    }
    for (const auto& item : s.snapshots.items) song.mix_snapshots.insert_or_assign(item.name, item.value.values);
    for (const auto& item : s.reverbs.items) song.reverb_presets.insert_or_assign(item.name, item.value);
    song.subtitles = cues_of(document, song.active_song);
    // An indented import line is an import too: it must never be dropped on saving.
    std::vector<std::string> import_lines;
    // Imports are kept apart from the other preamble lines, which hold their order. Saving writes
    // the imports first, so an import that stood below another preamble line moves above it.
    for (const auto& line : document.preamble) {
        if (is_import_line(line)) {
            std::size_t i = line.find_first_not_of(" \t");
            import_lines.push_back(line.substr(i));
        } else {
            song.preamble.push_back(line);
        }
    }
    for (const auto& i : section_format::imports::parse_imports(import_lines))
        song.imports.push_back(Import{i.path, i.alias, i.refresh});
    song.meta = document.meta;
    song.unknown_sections = document.unknown;
    return song;
}

} // namespace

Song Song::from_resolved(const sulvane::TrackDocument& document) { return song_from(document); }

// The named parameter is a non-const lvalue, so the template is instantiated for a mutable
// document and moves the layers; the overload above instantiates it as const and copies them.
Song Song::from_resolved(sulvane::TrackDocument&& document) { return song_from(document); }

sulvane::TrackDocument Song::build_document(bool resolved) const {
    sulvane::TrackDocument document = document_without_layers(resolved);
    for (const auto& layer : layers) document.sections.layers.items.push_back(named(layer.name, layer));
    for (const auto& layer : other_layers) document.sections.layers.items.push_back(named(layer.name, layer));
    return document;
}

// Gives the same text as text() without copying the layers, which is why it is not const: while
// printing, the song's layers are in the document.
std::string Song::text_lending_layers() {
    // This must come before the lending, because the active song's list of layer names is read
    // from `layers`.
    sulvane::TrackDocument document = document_without_layers(false);
    auto& items = document.sections.layers.items;
    // With the room made beforehand, push_back does not reallocate once a layer has been moved
    // out, so no failed allocation can lose it.
    items.reserve(layers.size() + other_layers.size());
    // The layers go back however the printing ends.
    struct GiveBack {
        Song& song;
        std::vector<section_format::Named<sulvane::Layer>>& items;
        ~GiveBack() {
            // Lending empties the layers but leaves both vectors at their size, so positions still
            // match. With 3 active layers, item 4 returns to other_layers[1]. Stopping at
            // items.size() covers a lending that broke off early.
            const std::size_t active = song.layers.size();
            for (std::size_t i = 0; i < items.size(); ++i)
                (i < active ? song.layers[i] : song.other_layers[i - active]) = std::move(items[i].value);
        }
    } give_back{*this, items};
    // The name is copied before the layer is moved: argument order is unspecified.
    auto lend = [&](sulvane::Layer& layer) {
        std::string name = layer.name;
        items.push_back(named(std::move(name), std::move(layer)));
    };
    for (auto& layer : layers) lend(layer);
    for (auto& layer : other_layers) lend(layer);
    // The text is finished before give_back runs, and give_back is destroyed before `document`,
    // whose items it still needs.
    return document.serialize();
}

// Unresolved, the document has the import lines and the own items, as a file is saved; resolved,
// it has the imported items themselves and no preamble.
sulvane::TrackDocument Song::document_without_layers(bool resolved) const {
    sulvane::TrackDocument document;
    if (!resolved) {
        for (const auto& i : imports) document.preamble.push_back(import_line(i));
        for (const auto& line : preamble) document.preamble.push_back(line);
    }
    document.meta = meta;
    auto& s = document.sections;
    auto packed_song = [&](const std::string& name) -> sulvane::Song {
        // The active song has no entry in other_songs, so it is packed from the live fields.
        if (name == active_song) return active_document_song();
        if (auto it = other_songs.find(name); it != other_songs.end()) return it->second;
        return empty_song();
    };
    // Reading takes the first own song as active, so text read back opens on the first name in
    // song_order, whichever song is active now.
    for (const auto& name : song_order) s.songs.items.push_back(named(name, packed_song(name)));
    if (resolved)
        for (const auto& [name, value] : imported_songs) s.songs.items.push_back(named(name, value));
    for (const auto& [name, sound] : sounds)
        if (resolved || own_sounds.contains(name)) s.sounds.items.push_back(named(name, sound));
    for (const auto& [name, tuning] : tunings)
        if (resolved || !tuning_origins.contains(name)) s.tunings.items.push_back(named(name, tuning));
    for (const auto& [name, points] : waves)
        if (resolved || !wave_origins.contains(name)) s.waves.items.push_back(named(name, sulvane::Wave{points}));
    for (const auto& name : song_order) {
        const std::vector<sulvane::Subtitle>* cues = nullptr;
        if (name == active_song) cues = &subtitles;
        else if (auto it = other_songs.find(name); it != other_songs.end()) cues = &it->second.subtitles;
        if (cues && !cues->empty()) s.subtitles.items.push_back(named(name, sulvane::SubtitleTrack{*cues}));
    }
    for (const auto& [name, notes] : motifs)
        if (resolved || !motif_origins.contains(name)) s.motifs.items.push_back(named(name, sulvane::Motif{notes}));
    for (const auto& [name, values] : mix_snapshots) s.snapshots.items.push_back(named(name, sulvane::Snapshot{values}));
    for (const auto& [name, preset] : reverb_presets) s.reverbs.items.push_back(named(name, preset));
    document.unknown = unknown_sections;
    return document;
}

std::string Song::text() const {
    return build_document(false).serialize();
}

// Packs the live fields into the form other_songs holds, with layers by name alone. A field added
// here also has to be restored in switch_song and read in song_from, or it is lost on switching or
// loading.
sulvane::Song Song::active_document_song() const {
    sulvane::Song packed;
    for (const auto& layer : layers) packed.layers.push_back(layer.name);
    packed.jumps = jumps;
    packed.jump_ats = jump_ats;
    packed.markers = markers;
    packed.subtitles = subtitles;
    packed.tempo_param = tempo_param;
    packed.length = length;
    packed.seed = seed;
    packed.beats_per_bar = signature.beats_per_bar;
    packed.beat_unit = signature.beat_unit;
    packed.params = params;
    packed.bpm = tempo.bpm;
    packed.ramp_ratio = tempo.end_ratio;
    return packed;
}

// Does nothing for the active song or for a name that is not in other_songs, which includes
// imported songs.
void Song::switch_song(const std::string& name) {
    if (name == active_song) return;
    auto it = other_songs.find(name);
    if (it == other_songs.end()) return;
    sulvane::Song next = std::move(it->second);
    other_songs.erase(it);
    // The outgoing song has to be packed before active_song changes and the layers are moved,
    // since both are read for it.
    other_songs.insert_or_assign(active_song, active_document_song());
    active_song = name;
    // All layers go into one pool, the outgoing song's first, and the incoming list picks from it
    // by name. With layers a, b, others c, d and the list c, a, the song gets c, a and b, d are
    // left over.
    std::vector<sulvane::Layer> pool = std::move(layers);
    for (auto& l : other_layers) pool.push_back(std::move(l));
    layers.clear();
    other_layers.clear();
    std::vector<bool> taken(pool.size(), false);
    for (const auto& layer_name : next.layers) {
        for (std::size_t i = 0; i < pool.size(); ++i) {
            if (!taken[i] && pool[i].name == layer_name) {
                taken[i] = true;
                layers.push_back(std::move(pool[i]));
                break;
            }
        }
    }
    for (std::size_t i = 0; i < pool.size(); ++i)
        if (!taken[i]) other_layers.push_back(std::move(pool[i]));
    tempo = Tempo{next.bpm, next.ramp_ratio};
    tempo_param = std::move(next.tempo_param);
    length = next.length;
    signature = Signature{next.beats_per_bar, next.beat_unit};
    params = std::move(next.params);
    jumps = std::move(next.jumps);
    jump_ats = std::move(next.jump_ats);
    markers = std::move(next.markers);
    seed = next.seed;
    subtitles = std::move(next.subtitles);
}

void Song::add_song(const std::string& name) {
    if (std::find(song_order.begin(), song_order.end(), name) != song_order.end()) return;
    // The entry must exist before switch_song is called, which ignores names it cannot find there.
    other_songs.insert_or_assign(name, empty_song());
    song_order.push_back(name);
    switch_song(name);
}

void Song::remove_song(const std::string& name) {
    // The last remaining song is not removed, so there is one left to be active.
    if (song_order.size() < 2) return;
    if (std::find(song_order.begin(), song_order.end(), name) == song_order.end()) return;
    // Switching away first packs the song into other_songs, where the erase below finds it.
    // Removing active a from the order a, b, c makes b active.
    if (name == active_song) {
        for (const auto& other : song_order) {
            if (other != name) {
                switch_song(other);
                break;
            }
        }
    }
    std::erase(song_order, name);
    other_songs.erase(name);
    // Jumps that led to the removed song go too, in the active song and in the packed ones;
    // imported songs are left as they are.
    auto drop = [&](std::vector<sulvane::Jump>& js, std::vector<sulvane::JumpAt>& ats) {
        std::erase_if(js, [&](const sulvane::Jump& j) { return j.target == name; });
        std::erase_if(ats, [&](const sulvane::JumpAt& j) { return j.jump.target == name; });
    };
    drop(jumps, jump_ats);
    for (auto& [n, packed] : other_songs) drop(packed.jumps, packed.jump_ats);
    // Collected after the erase, so the removed song's names no longer count. The active song's
    // layers need no check, as they are in `layers`.
    std::set<std::string> used;
    for (const auto& [n, packed] : other_songs) used.insert(packed.layers.begin(), packed.layers.end());
    std::erase_if(other_layers, [&](const sulvane::Layer& l) { return !used.contains(l.name); });
}

// The pointer leads into the song's own storage, so it should not be kept across a change such as
// switch_song. An own song is found before an imported one of the same name; an unknown name gives
// null.
const std::vector<sulvane::Jump>* Song::jumps_of(const std::string& name) const {
    if (name == active_song) return &jumps;
    if (auto it = other_songs.find(name); it != other_songs.end()) return &it->second.jumps;
    if (auto it = imported_songs.find(name); it != imported_songs.end()) return &it->second.jumps;
    return nullptr;
}

} // namespace melvarn::edit_song
