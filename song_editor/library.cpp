// Library objects (sounds, waves, tunings, motifs) with their reference fix-up, and the layers of
// the active song with their tunings.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <limits>

#include "audio/song/tuning.h"
#include "base/unicode.h"
#include "song_editor/lib.h"

namespace melvarn {

// ---- Names and defaults ------------------------------------------------------------------------

std::string first_free(const std::function<std::string(std::uint32_t)>& name, std::uint32_t first,
                       const std::function<bool(const std::string&)>& taken, std::string exhausted) {
    // The search stops one below the largest uint32, so from the starts used here, 1 and 2, ++n
    // cannot wrap round to 0 and the loop ends. After the last number the exhausted name is
    // returned without asking taken, so it may already be in use.
    constexpr std::uint32_t last = std::numeric_limits<std::uint32_t>::max() - 1;
    for (std::uint32_t n = first;; ++n) {
        std::string candidate = name(n);
        if (!taken(candidate)) return candidate;
        if (n == last) return exhausted;
    }
}

// Counts from 1 and takes the first gap: with "sound 1" and "sound 3" taken, the base "sound"
// gives "sound 2".
std::string unique_name(std::string_view base, const std::function<bool(const std::string&)>& taken) {
    return first_free([&](std::uint32_t n) { return fmt::format("{} {}", base, n); }, 1, taken, std::string(base));
}

// The starting sound shared by add_sound and ensure_default_sound, so a sound made on request and
// one made because the song had none begin alike.
sulvane::Sound default_sound() {
    sulvane::Sound s;
    s.harmonics.push_back(sulvane::Harmonic{"sine", 1, 1, 0});
    s.attack = {0.01f, sulvane::CurveKind::linear()};
    s.decay = {0.2f, sulvane::CurveKind::linear()};
    s.release = {0, sulvane::CurveKind{}};
    s.sustain = 1;
    s.volume = 1;
    return s;
}

sulvane::Layer new_layer(std::string name) {
    sulvane::Layer layer;
    layer.name = std::move(name);
    return layer;
}

namespace {

// The requested name trimmed; none when empty or holding white space inside.
std::optional<std::string> clean_name(std::string_view requested) {
    // Inner white space shows as more than one piece: " bass " becomes "bass", while "bass drum"
    // gives two pieces and is refused.
    std::string_view t = base::trim(requested);
    if (t.empty() || base::split_white_space(t).size() != 1) return std::nullopt;
    return std::string(t);
}

// The checks move_key relies on, made on the read-only song so that a refused rename counts no
// change. The test of name comes first because the later ones dereference it.
template <class Map> bool can_rename(const Map& map, const std::string& old_name, const std::optional<std::string>& name) {
    return name && *name != old_name && !map.contains(*name) && map.contains(old_name);
}

// Renames a key by moving its node, so the value is neither copied nor rebuilt. The caller must
// have passed can_rename: without the old key the node would be empty and have no key to set, and
// with the new key already present the insert would fail and the value would be lost with the
// node.
template <class Map> void move_key(Map& map, const std::string& from, const std::string& to) {
    auto node = map.extract(from);
    node.key() = to;
    map.insert(std::move(node));
}

} // namespace

// ---- Library objects ---------------------------------------------------------------------------

void App::add_sound() {
    // The name is searched through song(), which counts no change; edit_song() comes only once
    // there is something to write. The other add operations keep the same order.
    std::string name = unique_name("sound", [&](const std::string& n) { return song().sounds.contains(n); });
    auto& s = edit_song();
    s.sounds.emplace(name, default_sound());
    // own_sounds holds names beside the sounds map, so adding, renaming, deleting and duplicating
    // a sound each have to update both.
    s.own_sounds.insert(name);
    live.selection = selection::Sound{name};
    reserialize();
}

void App::add_wave() {
    std::string name = unique_name("wave", [&](const std::string& n) { return song().waves.contains(n); });
    sulvane::WavePoint a{0, -1, {}}, b{0.5f, 1, {}};
    edit_song().waves.emplace(name, std::vector{a, b});
    live.selection = selection::Wave{name};
    reserialize();
}

void App::add_tuning() {
    std::string name = unique_name("tuning", [&](const std::string& n) { return song().tunings.contains(n); });
    // A new tuning starts as the default Tuning, the same scale that scale_of gives a layer
    // without one, so assigning it before editing it leaves the scale as it was.
    edit_song().tunings.emplace(name, sulvane::Tuning{});
    live.selection = selection::Tuning{name};
    reserialize();
}

void App::add_motif() {
    std::string name = first_free([](std::uint32_t n) { return fmt::format("motif{}", n); }, 1,
                                  [&](const std::string& n) { return song().motifs.contains(n); }, "motif");
    edit_song().motifs.emplace(name, std::vector<sulvane::Note>{});
    // The new motif is opened as well as selected; these are separate pieces of view state, and
    // rename_motif and delete_motif must look after both.
    live.open_motif = name;
    live.selection = selection::Motif{name};
    reserialize();
}

void App::rename_sound(const std::string& old_name, std::string_view requested) {
    auto name = clean_name(requested);
    if (!can_rename(song().sounds, old_name, name)) return;
    auto& s = edit_song();
    move_key(s.sounds, old_name, *name);
    // The new name joins own_sounds only if the old one was there, so a sound outside that set
    // stays outside it after the rename.
    if (s.own_sounds.erase(old_name)) s.own_sounds.insert(*name);
    for (auto& layer : s.layers)
        for (auto& note : layer.notes)
            if (note.sound == old_name) note.sound = *name;
    live.selection = selection::Sound{*name};
    reserialize();
}

void App::rename_wave(const std::string& old_name, std::string_view requested) {
    auto name = clean_name(requested);
    if (!can_rename(song().waves, old_name, name)) return;
    auto& s = edit_song();
    move_key(s.waves, old_name, *name);
    // Harmonics refer to a wave by name, so every sound is searched; a harmonic left with the old
    // name would point at a key that is gone.
    for (auto& [_, sound] : s.sounds)
        for (auto& h : sound.harmonics)
            if (h.wave == old_name) h.wave = *name;
    live.selection = selection::Wave{*name};
    reserialize();
}

void App::rename_tuning(const std::string& old_name, std::string_view requested) {
    auto name = clean_name(requested);
    if (!can_rename(song().tunings, old_name, name)) return;
    auto& s = edit_song();
    move_key(s.tunings, old_name, *name);
    for (auto& layer : s.layers) {
        // The tuning is compared through the read-only parts() first, and edit_parts() is called
        // only on a match, so layers with another tuning or none are not opened for editing. An
        // unset tuning never equals a name.
        if (layer.parts().tuning == old_name) layer.edit_parts().tuning = *name;
        for (auto& p : layer.motif_instances)
            if (p.tuning == old_name) p.tuning = *name;
    }
    live.selection = selection::Tuning{*name};
    reserialize();
}

void App::rename_motif(const std::string& old_name, std::string_view requested) {
    auto name = clean_name(requested);
    if (!can_rename(song().motifs, old_name, name)) return;
    auto& s = edit_song();
    move_key(s.motifs, old_name, *name);
    for (auto& layer : s.layers)
        for (auto& p : layer.motif_instances)
            if (p.name == old_name) p.name = *name;
    // open_motif stores a name, not a position, so it has to follow the rename or it would name a
    // motif that no longer exists.
    if (live.open_motif == old_name) live.open_motif = *name;
    live.selection = selection::Motif{*name};
    reserialize();
}

// Notes that used the sound keep its name, which missing_sounds can then report. An unknown name
// erases nothing, but still counts as a change and clears the selection.
void App::delete_sound(const std::string& name) {
    auto& s = edit_song();
    s.sounds.erase(name);
    s.own_sounds.erase(name);
    live.selection = selection::Nothing{};
    reserialize();
}

void App::delete_wave(const std::string& name) {
    auto& s = edit_song();
    s.waves.erase(name);
    // A harmonic that used the wave stays in its sound with its other values; only its wave name
    // is cleared.
    for (auto& [_, sound] : s.sounds)
        for (auto& h : sound.harmonics)
            if (h.wave == name) h.wave.clear();
    live.selection = selection::Nothing{};
    reserialize();
}

void App::delete_tuning(const std::string& name) {
    auto& s = edit_song();
    s.tunings.erase(name);
    for (auto& layer : s.layers) {
        // Clearing the tuning may leave the layer's held parts with nothing in them, so they are
        // dropped when empty. The layer then counts as having no tuning, which step_count takes as
        // 12 steps.
        if (layer.parts().tuning == name) {
            layer.edit_parts().tuning.reset();
            layer.held_parts.drop_if_empty();
        }
        for (auto& p : layer.motif_instances)
            if (p.tuning == name) p.tuning.reset();
    }
    live.selection = selection::Nothing{};
    reserialize();
}

void App::delete_motif(const std::string& name) {
    auto& s = edit_song();
    s.motifs.erase(name);
    for (std::size_t l = 0; l < s.layers.size(); ++l) {
        auto& placements = s.layers[l].motif_instances;
        // The edited placement keeps pointing at the same placement, or at none once it is gone.
        if (live.edited_placement && live.edited_placement->first == l && live.edited_placement->second < placements.size()) {
            // The new index is the number of kept placements before the edited one. With
            // placements A, B, A, C and A deleted, an edited C at 3 has one kept placement before
            // it and moves to 1, its place in B, C. This has to run before the erase below,
            // because it reads the old positions.
            std::size_t i = live.edited_placement->second;
            if (placements[i].name == name) live.edited_placement.reset();
            else
                live.edited_placement->second = static_cast<std::size_t>(std::count_if(
                    placements.begin(), placements.begin() + static_cast<std::ptrdiff_t>(i),
                    [&](const auto& p) { return p.name != name; }));
        }
        placements.erase_if([&](const auto& p) { return p.name == name; });
    }
    live.selection = selection::Nothing{};
    live.open_motif.reset();
    reserialize();
}

void App::duplicate_sound(const std::string& name) {
    auto it = song().sounds.find(name);
    if (it == song().sounds.end()) return;
    // The sound is copied out before edit_song(), so nothing depends on the iterator once the song
    // is being changed.
    sulvane::Sound copy = it->second;
    // Numbers start at 2 because the original counts as the first: "bass" gives "bass_2", and
    // duplicating that gives "bass_2_2".
    std::string target = first_free([&](std::uint32_t n) { return fmt::format("{}_{}", name, n); }, 2,
                                    [&](const std::string& n) { return song().sounds.contains(n); }, name + "_copy");
    auto& s = edit_song();
    s.sounds.insert_or_assign(target, std::move(copy));
    // The copy always joins own_sounds, whether or not the original was in it.
    s.own_sounds.insert(target);
    live.selection = selection::Sound{target};
    reserialize();
}

// Returns the first sound in the map's order, whatever its name, and creates "default" only in a
// song without sounds. It does not publish: a caller that may have caused the creation must end
// with reserialize().
std::string App::ensure_default_sound() {
    if (!song().sounds.empty()) return song().sounds.begin()->first;
    auto& s = edit_song();
    s.sounds.emplace("default", default_sound());
    s.own_sounds.insert("default");
    return "default";
}

std::string App::active_sound_name() {
    // The remembered sound counts only while the song still defines it; otherwise the choice of
    // ensure_default_sound replaces it and is remembered. That may add a sound to the song, so
    // this is more than a lookup.
    if (live.selected_sound && song().sounds.contains(*live.selected_sound)) return *live.selected_sound;
    live.selected_sound = ensure_default_sound();
    return *live.selected_sound;
}

bool App::focus_object(std::string_view kind, const std::string& name) {
    // Plural and singular kinds are both accepted: " Waves " is trimmed, loses its final s and is
    // lowercased to "wave". A known kind with an unknown name falls through to false and leaves
    // the view untouched.
    std::string_view word = base::trim(kind);
    while (!word.empty() && word.back() == 's') word.remove_suffix(1);
    std::string k = base::ascii_lowercase(word);
    const auto& s = song();
    if (k == "sound" && s.sounds.contains(name)) {
        live.selected_sound = name;
        library_tab = LibraryTab::Sounds;
        live.selection = selection::Sound{name};
        return true;
    }
    if (k == "wave" && s.waves.contains(name)) {
        library_tab = LibraryTab::Waves;
        live.selection = selection::Wave{name};
        return true;
    }
    if (k == "tuning" && s.tunings.contains(name)) {
        library_tab = LibraryTab::Tunings;
        live.selection = selection::Tuning{name};
        return true;
    }
    if (k == "motif" && s.motifs.contains(name)) {
        // Sheet addresses in the motif row are bare indexes into the open motif, so a selection
        // kept across the switch would point at notes of a different motif.
        live.selected_notes.clear();
        live.edited_placement.reset();
        live.open_motif = name;
        library_tab = LibraryTab::Motifs;
        live.selection = selection::Motif{name};
        return true;
    }
    if (k == "layer") {
        // Only the active song's layers are searched, and the first with the name wins; a layer in
        // other_layers is not found.
        for (std::size_t i = 0; i < s.layers.size(); ++i) {
            if (s.layers[i].name != name) continue;
            live.active_layer = i;
            live.selected_layers = {i};
            live.selection = selection::Layer{i};
            return true;
        }
        return false;
    }
    if (k == "song" && std::find(s.song_order.begin(), s.song_order.end(), name) != s.song_order.end()) {
        switch_song(name);
        return true;
    }
    return false;
}

// ---- Layers ------------------------------------------------------------------------------------

void App::add_track() {
    const auto& layers = song().layers;
    std::string name = unique_name("Layer", [&](const std::string& n) {
        return std::any_of(layers.begin(), layers.end(), [&](const auto& l) { return l.name == n; });
    });
    auto& s = edit_song();
    // A document without its own songs writes no song: the active song becomes one first, or the
    // new layer would be played by no song after a reload.
    if (s.song_order.empty()) s.song_order.push_back(s.active_song);
    s.layers.push_back(new_layer(std::move(name)));
    reserialize();
}

namespace {

// Sheet addresses and layer sets after the layer at `removed` left the list.
void drop_layer_index(document::DocumentState& tab, std::size_t removed) {
    // Rebuilds the sets instead of editing them, since set elements cannot change in place. With
    // layer 1 removed, rows 0, 1, 2 become 0 and 1: row 1 is dropped and row 2 moves down.
    // MOTIF_ROW and PLACEMENT_ROW are markers, not layer positions, so they are never shifted. The
    // clips in live.selection are not renumbered here; both callers reset that selection.
    std::set<std::pair<std::size_t, std::size_t>> notes;
    for (auto [row, index] : tab.selected_notes) {
        if (row == removed) continue;
        if (row != MOTIF_ROW && row != PLACEMENT_ROW && row > removed) --row;
        notes.emplace(row, index);
    }
    tab.selected_notes = std::move(notes);
    std::set<std::size_t> layers;
    for (std::size_t i : tab.selected_layers)
        if (i != removed) layers.insert(i > removed ? i - 1 : i);
    tab.selected_layers = std::move(layers);
    if (tab.edited_placement) {
        if (tab.edited_placement->first == removed) tab.edited_placement.reset();
        else if (tab.edited_placement->first > removed) --tab.edited_placement->first;
    }
    // If the active layer is the removed one, the number stays and then belongs to the layer that
    // followed it, if there was one.
    if (tab.active_layer > removed) --tab.active_layer;
}

} // namespace

void App::delete_track(std::size_t index) {
    if (index >= song().layers.size()) return;
    auto& s = edit_song();
    // The name is copied before the erase, because other songs refer to layers by name and
    // forget_layer_reference needs it after the layer is gone.
    std::string name = s.layers[index].name;
    s.layers.erase(s.layers.begin() + static_cast<std::ptrdiff_t>(index));
    forget_layer_reference(name);
    drop_layer_index(live, index);
    // Runs after drop_layer_index, so that selections are checked against the shortened list with
    // their new row numbers.
    prune_sheet_selection();
    live.selection = selection::Nothing{};
    reserialize();
}

void App::forget_layer_reference(const std::string& name) {
    // Covers only the songs in other_songs, as the active song holds its layers directly. It
    // counts a change but does not publish; both callers do that at their end.
    for (auto& [_, other] : edit_song().other_songs) std::erase(other.layers, name);
}

void App::rename_layer(const std::string& old_name, const std::string& new_name) {
    if (new_name.empty() || new_name == old_name) return;
    const auto& s0 = song();
    // The new name must be free among attached and detached layers alike, because songs find
    // layers by name alone and a shared name would make their entries ambiguous. Unlike the
    // library renames, this one accepts white space inside the name.
    auto named = [&](const auto& l) { return l.name == new_name; };
    if (std::any_of(s0.layers.begin(), s0.layers.end(), named) ||
        std::any_of(s0.other_layers.begin(), s0.other_layers.end(), named))
        return;
    auto& s = edit_song();
    for (auto* list : {&s.layers, &s.other_layers})
        for (auto& l : *list)
            if (l.name == old_name) l.name = new_name;
    for (auto& [_, other] : s.other_songs)
        for (auto& entry : other.layers)
            if (entry == old_name) entry = new_name;
    reserialize();
}

void App::attach_layer(std::size_t index) {
    if (index >= song().other_layers.size()) return;
    auto& s = edit_song();
    // The layer is moved out first and its emptied slot erased afterwards; the other way round,
    // the layer itself would be destroyed.
    s.layers.push_back(std::move(s.other_layers[index]));
    s.other_layers.erase(s.other_layers.begin() + static_cast<std::ptrdiff_t>(index));
    live.active_layer = s.layers.size() - 1;
    live.selected_layers = {live.active_layer};
    reserialize();
}

void App::detach_layer(std::size_t index) {
    if (index >= song().layers.size()) return;
    auto& s = edit_song();
    // Unlike delete_track, the layer survives in other_layers under its name, so the entries of
    // other songs that list it stay valid and are left alone.
    s.other_layers.push_back(std::move(s.layers[index]));
    s.layers.erase(s.layers.begin() + static_cast<std::ptrdiff_t>(index));
    drop_layer_index(live, index);
    live.selection = selection::Nothing{};
    live.selected_layers.clear();
    live.active_layer = 0;
    prune_sheet_selection();
    reserialize();
}

void App::reorder_track(std::size_t from, std::size_t to) {
    if (from == to || from >= song().layers.size()) return;
    auto& layers = edit_song().layers;
    sulvane::Layer moved = std::move(layers[from]);
    layers.erase(layers.begin() + static_cast<std::ptrdiff_t>(from));
    // The destination is a gap in the list as it was before the removal, so a move towards the end
    // loses one. In A, B, C, D, moving 1 to 3 first leaves A, C, D, then inserts at 2 and gives A,
    // C, B, D. A destination past the end is clamped to the end.
    std::size_t target = std::min(from < to ? to - 1 : to, layers.size());
    layers.insert(layers.begin() + static_cast<std::ptrdiff_t>(target), std::move(moved));
    if (auto* clips = std::get_if<selection::Clips>(&live.selection)) {
        selection::Clips out;
        // Selected clips follow their layers. In that same move, clips of B go from 1 to 2, those
        // of C from 2 to 1, and A and D keep theirs. Each pair is a copy, collected in a new set,
        // so a renumbered clip is not visited again.
        for (auto [i, ref] : clips->clips) {
            if (i == from) i = target;
            else if (from < i && i <= target) --i;
            else if (target <= i && i < from) ++i;
            out.clips.emplace(i, ref);
        }
        *clips = std::move(out);
    }
    reserialize();
}

void App::delete_inactive_layer(std::size_t index) {
    if (index >= song().other_layers.size()) return;
    auto& s = edit_song();
    std::string name = s.other_layers[index].name;
    s.other_layers.erase(s.other_layers.begin() + static_cast<std::ptrdiff_t>(index));
    forget_layer_reference(name);
    reserialize();
}

std::vector<std::string> App::songs_using_layer(const std::string& name) const {
    std::vector<std::string> out;
    // The other songs list layer names, while the active song holds the layers themselves, so it
    // is tested separately. Each song appears at most once, and the result is sorted by name.
    for (const auto& [song_name, other] : song().other_songs)
        if (std::find(other.layers.begin(), other.layers.end(), name) != other.layers.end()) out.push_back(song_name);
    const auto& layers = song().layers;
    if (std::any_of(layers.begin(), layers.end(), [&](const auto& l) { return l.name == name; }))
        out.push_back(song().active_song);
    std::sort(out.begin(), out.end());
    return out;
}

void App::add_motif_instance(std::size_t layer, float beat) {
    std::string motif;
    // The selected motif is preferred, then the first in the map; with neither, nothing changes.
    // It has to be read here, since the selection is replaced by the new placement further down.
    if (const auto* m = std::get_if<selection::Motif>(&live.selection)) motif = m->name;
    else if (!song().motifs.empty()) motif = song().motifs.begin()->first;
    else return;
    std::string sound = ensure_default_sound();
    if (layer >= song().layers.size()) return;
    sulvane::MotifInstance placement;
    placement.name = motif;
    // A beat before the start is moved to 0: -2 gives 0, and 3.5 stays 3.5.
    placement.start = std::max(beat, 0.0f);
    placement.sound = sound;
    auto& placements = edit_song().layers[layer].motif_instances;
    placements.push_back(std::move(placement));
    live.selection = selection::Clips{{{layer, ClipRef::instance(placements.size() - 1)}}};
    reserialize();
}

namespace {

// No tuning, or a name the song does not define, counts as 12 steps. A tuning with no ratios
// counts as 1, so the result is never 0.
std::size_t step_count(const edit_song::Song& s, const std::optional<std::string>& name) {
    if (!name) return 12;
    auto it = s.tunings.find(*name);
    if (it == s.tunings.end()) return 12;
    return std::max<std::size_t>(it->second.ratios.size(), 1);
}

sulvane::Tuning scale_of(const edit_song::Song& s, const std::optional<std::string>& name) {
    if (name)
        if (auto it = s.tunings.find(*name); it != s.tunings.end()) return it->second;
    return sulvane::Tuning{};
}

} // namespace

void App::request_layer_tuning(std::size_t layer, std::optional<std::string> tuning) {
    std::optional<std::string> current;
    if (layer < song().layers.size()) current = song().layers[layer].parts().tuning;
    // Only the number of steps is compared, not the ratios. Going from no tuning to one with 12
    // ratios applies at once and the notes keep their step numbers; one with 19 ratios changes
    // nothing yet and waits in pending_tuning for the choice about remapping.
    if (step_count(song(), current) == step_count(song(), tuning)) {
        apply_tuning_change(layer, std::move(tuning), false);
        return;
    }
    pending_tuning = PendingTuning{std::move(current), std::move(tuning), layer};
}

void App::apply_tuning_change(std::size_t layer, std::optional<std::string> tuning, bool remap) {
    if (layer < song().layers.size()) {
        auto& s = edit_song();
        auto& l = s.layers[layer];
        if (remap) {
            // Both scales are taken by value before the tuning is replaced below; afterwards the
            // layer would no longer tell which scale its notes were written in.
            sulvane::Tuning old_scale = scale_of(s, l.parts().tuning), new_scale = scale_of(s, tuning);
            for (auto& note : l.notes) {
                // Distances are measured between logarithms, so equal frequency ratios count as
                // equally far: 220 to 440 is as far as 440 to 880, about 0.693. The small floor
                // keeps a frequency of zero from giving an infinite logarithm.
                double target = std::log(std::max(sulvane::pitch_to_frequency_in(old_scale, note.pitch, l.root), 0.000001f));
                std::optional<std::pair<int, double>> best;
                // Tries each whole step from -72 to 72 and keeps the nearest, the lower one on a
                // tie because only a strictly smaller distance replaces it. A fractional pitch
                // therefore ends on a whole step. Distances that are not numbers are skipped, and
                // if no candidate is left the note gets pitch 0.
                for (int p = -72; p <= 72; ++p) {
                    double f = std::max(sulvane::pitch_to_frequency_in(new_scale, static_cast<float>(p), l.root), 0.000001f);
                    double d = std::fabs(std::log(f) - target);
                    if (std::isnan(d)) continue;
                    if (!best || d < best->second) best = std::pair{p, d};
                }
                note.pitch = best ? static_cast<float>(best->first) : 0.0f;
            }
        }
        // A layer that holds no parts and is given no tuning is left as it is, so edit_parts() is
        // not called just to store an unset value. Clearing a tuning that was the only held part
        // drops the parts again.
        if (tuning || l.held_parts.held()) {
            l.edit_parts().tuning = std::move(tuning);
            l.held_parts.drop_if_empty();
        }
    }
    reserialize();
    // Comes after publishing, so that playback restarts from the changed song.
    restart_after_change();
}

void App::restart_after_change() {
    if (!playing) return;
    // The current beat is saved before the player is started again or stopped, so the position is
    // not lost. While paused, playing is still true, so this runs then too; a paused song is
    // stopped instead of restarted, with the playhead left at the beat it had reached.
    playhead = play_from = std::max(current_beat(), 0.0f);
    if (!player.is_paused()) {
        start_playback();
    } else {
        player.stop();
        playing = false;
    }
}

} // namespace melvarn
