// Clips, the clipboard, single-note edits of the sheet and the commands on its note selection.
#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "audio/track/player/envelopes.h"
#include "base/numbers.h"
#include "song_editor/lib.h"

namespace melvarn {

// ---- Plain helpers -----------------------------------------------------------------------------

std::optional<ClipContent> editing::clip_content(const sulvane::Layer& layer, ClipRef ref) {
    // The clip is returned as a copy, so it stays usable after the original is erased, which
    // move_clip_between_tracks depends on. An index past the end of its list gives nullopt, which
    // callers treat as a stale reference to skip.
    if (ref.kind == ClipRef::Kind::Note) {
        if (ref.index < layer.notes.size()) return ClipContent{layer.notes[ref.index]};
    } else if (ref.index < layer.motif_instances.size()) {
        return ClipContent{layer.motif_instances[ref.index]};
    }
    return std::nullopt;
}

// Clips go at the end of their list, so existing indices keep their meaning and the returned
// reference is the last position. Notes and motif instances are separate lists, each with its own
// numbering.
ClipRef editing::push_clip(sulvane::Layer& layer, ClipContent content) {
    if (auto* note = std::get_if<sulvane::Note>(&content)) {
        layer.notes.push_back(std::move(*note));
        return ClipRef::note(layer.notes.size() - 1);
    }
    layer.motif_instances.push_back(std::get<sulvane::MotifInstance>(std::move(content)));
    return ClipRef::instance(layer.motif_instances.size() - 1);
}

float editing::clip_start(const ClipContent& content) {
    return std::visit([](const auto& c) { return c.start; }, content);
}

namespace {
void set_clip_start(ClipContent& content, float start) {
    std::visit([&](auto& c) { c.start = start; }, content);
}
} // namespace

// Tells whether a note would sound over another of the same sound on the same layer. Indices in
// `ignore` are passed over, so a caller can leave out notes it is about to change.
bool serialize::track_overlaps(const sulvane::Layer& layer, std::string_view sound, std::span<const std::size_t> ignore,
                               float pitch, float start, float duration) {
    for (std::size_t i = 0; i < layer.notes.size(); ++i) {
        if (std::find(ignore.begin(), ignore.end(), i) != ignore.end()) continue;
        const auto& n = layer.notes[i];
        // Pitches less than half a semitone apart count as the same key. Times are compared
        // strictly, so notes may touch: against a note over beats 1 to 2, a new one starting at 2
        // fails 2 < 2 and doesn't overlap, while one starting at 1.9 does.
        if (n.sound == sound && std::fabs(n.pitch - pitch) < 0.5f && start + duration > n.start &&
            start < n.start + n.duration())
            return true;
    }
    return false;
}

// Stretches all segments by one factor, so the bends keep their proportions. With one segment of
// length 1, a last segment of length 3 and a wanted duration of 2, the old total is 4, the factor
// is 0.5 and the lengths become 0.5 and 1.5.
void sheet_ops::scale_note_duration(std::vector<sulvane::PitchSegment>& segments, sulvane::PitchSegment& last,
                                    float duration) {
    float d = std::max(duration, 0.01f);
    float old = last.length;
    for (const auto& s : segments) old += s.length;
    // A total of practically zero can't be divided by, so the whole duration goes to the last
    // segment instead.
    if (old <= 1.1920929e-7f) {
        last.length = d;
        return;
    }
    float k = d / old;
    for (auto& s : segments) s.length *= k;
    last.length *= k;
}

// A simple glide is a curve that one number can describe: exactly two points, the first at the
// origin and the second at the end of the note.
bool curves::is_simple_glide(std::span<const sulvane::WavePoint> curve) {
    return curve.size() == 2 && curve[0].x == 0 && curve[0].y == 0 && std::fabs(curve[1].x - 1) < 1.1920929e-7f;
}

// Curves with another shape also report 0, so a zero here doesn't prove that the pitch is flat.
float curves::glide(std::span<const sulvane::WavePoint> curve) { return is_simple_glide(curve) ? curve[1].y : 0; }

// ---- Selection and clipboard -------------------------------------------------------------------

void App::copy_selected_clips() {
    const auto* clips = std::get_if<selection::Clips>(&live.selection);
    // Without a clip selection the clipboard keeps its earlier content. With one it is replaced,
    // even by an empty list when every reference turns out stale.
    if (!clips) return;
    std::vector<std::pair<std::size_t, ClipContent>> out;
    for (const auto& [layer, ref] : clips->clips) {
        if (layer >= song().layers.size()) continue;
        if (auto c = editing::clip_content(song().layers[layer], ref)) out.emplace_back(layer, std::move(*c));
    }
    clipboard = std::move(out);
}

// Turns played seconds into beats: 2 seconds at 90 bpm is 2 * 90 / 60 = 3 beats. One tempo is
// applied to the whole position.
float App::current_beat() const { return static_cast<float>(player.position().count() * song().tempo.bpm / 60.0); }

void App::paste_clips() {
    if (clipboard.empty()) return;
    float target = playing ? current_beat() : playhead;
    // The earliest clip lands on the target and the others keep their distance to it. Clips copied
    // from beats 4 and 6 and pasted at 10 get an offset of 6 and start at 10 and 12.
    float earliest = editing::clip_start(clipboard.front().second);
    for (const auto& [layer, c] : clipboard)
        if (base::total_order_less(editing::clip_start(c), earliest)) earliest = editing::clip_start(c);
    float offset = target - earliest;
    auto& s = edit_song();
    for (const auto& [layer, c] : clipboard) {
        // Clips return to the layer number they were copied from; one whose layer no longer exists
        // is left out.
        if (layer >= s.layers.size()) continue;
        // A copy is shifted and the clipboard entry stays as it was, so the same content can be
        // pasted again elsewhere.
        ClipContent copy = c;
        set_clip_start(copy, std::max(editing::clip_start(c) + offset, 0.0f));
        editing::push_clip(s.layers[layer], std::move(copy));
    }
    reserialize();
}

void App::duplicate_selected_clips() {
    const auto* clips = std::get_if<selection::Clips>(&live.selection);
    if (!clips) return;
    // The new references are gathered apart because `clips` points into live.selection: assigning
    // to the selection inside the loop would destroy the set being walked.
    selection::Clips copies;
    auto& s = edit_song();
    for (const auto& [layer, ref] : clips->clips) {
        if (layer >= s.layers.size()) continue;
        auto c = editing::clip_content(s.layers[layer], ref);
        if (!c) continue;
        set_clip_start(*c, editing::clip_start(*c) + 0.5f);
        // Duplicates are appended, so the references still to be visited in this loop stay valid.
        copies.clips.emplace(layer, editing::push_clip(s.layers[layer], std::move(*c)));
    }
    live.selection = std::move(copies);
    reserialize();
}

void App::prune_sheet_selection() {
    // A removed layer or note shifts the indices after it, so an address kept across the removal
    // could name a note the user never picked: only addresses that still exist stay, and a
    // removal calls this after clearing the ones it made stale.
    const auto& layers = song().layers;
    std::erase_if(live.selected_notes, [&](const auto& address) {
        auto [row, index] = address;
        // These two rows are markers for the open motif and the edited placement, not layer
        // numbers, so the range check below would wrongly drop them.
        if (row == MOTIF_ROW || row == PLACEMENT_ROW) return false;
        return row >= layers.size() || index >= layers[row].notes.size();
    });
    std::erase_if(live.selected_layers, [&](std::size_t i) { return i >= layers.size(); });
    // An active layer past the end falls back to the last one. With no layers left it becomes 0,
    // which is itself out of range, so users of active_layer must still check it, as
    // sheet_add_note does.
    if (live.active_layer >= layers.size()) live.active_layer = layers.empty() ? 0 : layers.size() - 1;
}

void App::set_selected_clips_sound(const std::string& sound) {
    const auto* clips = std::get_if<selection::Clips>(&live.selection);
    if (!clips || clips->clips.empty()) return;
    const auto found = song().sounds.find(sound);
    // A sound with a voice sings, and its notes need a syllable. An unknown sound name counts as
    // not sung but is still assigned to the clips.
    const bool sung = found != song().sounds.end() && !found->second.voice.empty();
    auto& s = edit_song();
    for (const auto& [layer, ref] : clips->clips) {
        if (layer >= s.layers.size()) continue;
        auto& l = s.layers[layer];
        if (ref.kind == ClipRef::Kind::Note) {
            if (ref.index >= l.notes.size()) continue;
            auto& note = l.notes[ref.index];
            note.sound = sound;
            // Only notes without text get the default syllable, so lyrics already written survive
            // a change of sound.
            if (sung && note.parts().text.empty()) note.edit_parts().text = "la";
        } else {
            if (ref.index >= l.motif_instances.size()) continue;
            auto& placement = l.motif_instances[ref.index];
            placement.sound = sound;
            // The sound belongs to the placement, but the text belongs to the motif, so filling in
            // syllables here changes every placement of that motif.
            if (auto motif = s.motifs.find(placement.name); sung && motif != s.motifs.end())
                for (auto& note : motif->second)
                    if (note.parts().text.empty()) note.edit_parts().text = "la";
        }
    }
    reserialize();
}

// The reference is checked against the read-only song first, so a stale one returns before
// edit_song() is called.
void App::delete_clip(std::size_t layer, ClipRef ref) {
    if (layer >= song().layers.size()) return;
    const auto& l = song().layers[layer];
    std::size_t count = ref.kind == ClipRef::Kind::Note ? l.notes.size() : l.motif_instances.size();
    if (ref.index >= count) return;
    auto& target = edit_song().layers[layer];
    if (ref.kind == ClipRef::Kind::Note) {
        target.notes.erase(target.notes.begin() + static_cast<std::ptrdiff_t>(ref.index));
        // Notes after the removed one move down one index; so do their sheet addresses.
        std::set<std::pair<std::size_t, std::size_t>> kept;
        // Deleting note 2 while 1, 2 and 4 are selected leaves 1 and 3: the deleted address goes
        // and 4 moves down. Addresses are set keys and can't be changed in place, hence the
        // rebuilt set.
        for (auto [row, index] : live.selected_notes) {
            if (row == layer && index == ref.index) continue;
            if (row == layer && index > ref.index) --index;
            kept.emplace(row, index);
        }
        live.selected_notes = std::move(kept);
    } else {
        target.motif_instances.erase(target.motif_instances.begin() + static_cast<std::ptrdiff_t>(ref.index));
        // The placement being edited is tracked by index too, so it is closed when it is the one
        // removed and shifted down when it came after it.
        if (live.edited_placement && live.edited_placement->first == layer) {
            if (live.edited_placement->second == ref.index) live.edited_placement.reset();
            else if (live.edited_placement->second > ref.index) --live.edited_placement->second;
        }
    }
    // Clip references hold indices that the removal may have shifted, so the clip selection is
    // emptied, not adjusted.
    live.selection = selection::Nothing{};
    prune_sheet_selection();
    reserialize();
}

void App::move_clip_between_tracks(std::size_t from, ClipRef ref, std::size_t to) {
    const auto& layers = song().layers;
    if (from == to || from >= layers.size() || to >= layers.size()) return;
    // The content is copied out before the erase below, since afterwards the same reference would
    // name the next clip or nothing.
    auto content = editing::clip_content(layers[from], ref);
    if (!content) return;
    auto& s = edit_song();
    auto& source = s.layers[from];
    if (ref.kind == ClipRef::Kind::Note) source.notes.erase(source.notes.begin() + static_cast<std::ptrdiff_t>(ref.index));
    else source.motif_instances.erase(source.motif_instances.begin() + static_cast<std::ptrdiff_t>(ref.index));
    ClipRef moved = editing::push_clip(s.layers[to], std::move(*content));
    live.selection = selection::Clips{{{to, moved}}};
    // Erasing shifted the later notes of the source layer, so old note addresses can't be kept;
    // only the moved clip, if it is a note, is selected again.
    live.selected_notes.clear();
    if (moved.kind == ClipRef::Kind::Note) live.selected_notes.emplace(to, moved.index);
    reserialize();
}

void App::mirror_sheet_selection() {
    // The first case that holds decides: an open motif, then an edited placement, then selected
    // notes, and otherwise nothing. The clip selection thus follows what the sheet is showing.
    if (live.open_motif) {
        live.selection = selection::Motif{*live.open_motif};
    } else if (live.edited_placement) {
        live.selection = selection::Clips{{{live.edited_placement->first, ClipRef::instance(live.edited_placement->second)}}};
    } else if (!live.selected_notes.empty()) {
        selection::Clips clips;
        for (auto [layer, index] : live.selected_notes) clips.clips.emplace(layer, ClipRef::note(index));
        live.selection = std::move(clips);
    } else {
        live.selection = selection::Nothing{};
    }
}

// ---- Note addressing ---------------------------------------------------------------------------

sulvane::Note* App::motif_note_mut(std::size_t index) {
    if (!live.open_motif) return nullptr;
    const auto& motifs = song().motifs;
    // The lookup runs on the read-only song first, so a missing motif or index never starts an
    // edit. The returned pointer holds only until that note list grows or shrinks.
    auto it = motifs.find(*live.open_motif);
    if (it == motifs.end() || index >= it->second.size()) return nullptr;
    return &edit_song().motifs.find(*live.open_motif)->second[index];
}

namespace {

// Both the layer and the instance index are checked here, so a placement that has since been
// removed reads as null and callers need no range checks of their own.
const sulvane::MotifInstance* placement_of(const edit_song::Song& s,
                                           const std::optional<std::pair<std::size_t, std::size_t>>& edited) {
    if (!edited || edited->first >= s.layers.size()) return nullptr;
    const auto& l = s.layers[edited->first];
    return edited->second < l.motif_instances.size() ? &l.motif_instances[edited->second] : nullptr;
}

// The first override with a matching index wins. instance_edit searches in the same order, so
// reading and writing meet the same entry.
const sulvane::NoteOverride* override_for(const sulvane::MotifInstance& placement, std::size_t index) {
    for (const auto& o : placement.overrides)
        if (o.index == index) return &o;
    return nullptr;
}

// A layer note or an open-motif note, read-only.
const sulvane::Note* plain_note(const edit_song::Song& s, const std::optional<std::string>& open_motif, std::size_t row,
                                std::size_t index) {
    if (row == MOTIF_ROW) {
        if (!open_motif) return nullptr;
        auto it = s.motifs.find(*open_motif);
        if (it == s.motifs.end() || index >= it->second.size()) return nullptr;
        return &it->second[index];
    }
    if (row >= s.layers.size() || index >= s.layers[row].notes.size()) return nullptr;
    return &s.layers[row].notes[index];
}

} // namespace

// Finds the override of one motif note within the edited placement and adds an empty one if there
// is none. The index isn't checked against the motif, so callers that need a real note ask
// instance_note_fields first. The pointer inside the result is valid only until another override
// is added.
std::optional<App::InstanceEdit> App::instance_edit(std::size_t index) {
    if (!placement_of(song(), live.edited_placement)) return std::nullopt;
    auto& placement = edit_song().layers[live.edited_placement->first].motif_instances[live.edited_placement->second];
    sulvane::NoteOverride* found = nullptr;
    for (auto& o : placement.overrides)
        if (o.index == index) {
            found = &o;
            break;
        }
    if (!found) {
        sulvane::NoteOverride fresh;
        fresh.index = index;
        placement.overrides.push_back(fresh);
        found = &placement.overrides.back();
    }
    // The placement's start and transpose come along because overrides are stored relative to the
    // motif, while the sheet works in song beats and sounding pitch.
    return InstanceEdit{found, placement.start, placement.transpose};
}

// Each value comes from the override if set, else from the motif note, and is then moved to its
// place in the song. A motif pitch of 3 with a transpose of 12 shows as 15, and an overridden
// start of 1 in a placement at beat 8 shows as 9.
std::optional<NoteFields> App::instance_note_fields(std::size_t index) const {
    const auto* placement = placement_of(song(), live.edited_placement);
    if (!placement) return std::nullopt;
    auto motif = song().motifs.find(placement->name);
    if (motif == song().motifs.end() || index >= motif->second.size()) return std::nullopt;
    const auto& note = motif->second[index];
    const auto* o = override_for(*placement, index);
    NoteFields f;
    f.pitch = (o && o->pitch ? *o->pitch : note.pitch) + placement->transpose;
    f.start = (o && o->start ? *o->start : note.start) + placement->start;
    f.duration = o && o->duration ? *o->duration : note.duration();
    // A full pitch curve outranks a plain glide amount, the same order curve_points uses, and the
    // motif's own curve counts only when neither is set.
    if (o && o->pitch_curve) f.glide = curves::glide(*o->pitch_curve);
    else if (o && o->glide) f.glide = *o->glide;
    else f.glide = curves::glide(note.pitch_curve());
    return f;
}

std::optional<NoteFields> App::sheet_note_fields(std::size_t row, std::size_t index) const {
    if (row == PLACEMENT_ROW) return instance_note_fields(index);
    const auto* note = plain_note(song(), live.open_motif, row, index);
    if (!note) return std::nullopt;
    return NoteFields{note->pitch, note->start, note->duration(), curves::glide(note->pitch_curve())};
}

// Nullopt means there is no such note, or no volume curve to edit because the note is in a
// placement. An existing note without a curve gives an empty list, to which a first point can be
// added.
std::optional<std::vector<sulvane::WavePoint>> App::curve_points(std::size_t row, std::size_t index, bool volume) const {
    if (row == PLACEMENT_ROW) {
        if (volume) return std::nullopt;
        const auto* placement = placement_of(song(), live.edited_placement);
        if (!placement) return std::nullopt;
        if (const auto* o = override_for(*placement, index)) {
            if (o->pitch_curve) return *o->pitch_curve;
            // A glide stored as one number is shown as the ramp it stands for, so its points can
            // be edited like those of any other curve.
            if (o->glide) return sulvane::ramp_curve(true, true, *o->glide);
        }
        auto motif = song().motifs.find(placement->name);
        if (motif == song().motifs.end() || index >= motif->second.size()) return std::nullopt;
        return motif->second[index].pitch_curve();
    }
    const auto* note = plain_note(song(), live.open_motif, row, index);
    if (!note) return std::nullopt;
    return volume ? note->parts().volume_curve.list() : note->pitch_curve();
}

std::optional<std::pair<float, float>> App::sheet_curve_point(std::size_t row, std::size_t index, std::size_t point,
                                                              bool volume) const {
    auto points = curve_points(row, index, volume);
    if (!points || point >= points->size()) return std::nullopt;
    return std::pair{(*points)[point].x, (*points)[point].y};
}

namespace {

// The editable note at a layer row or MOTIF_ROW; touches the song only when the note exists.
sulvane::Note* note_mut(App& app, std::size_t row, std::size_t index) {
    // Notes of a placement have no storage of their own, so PLACEMENT_ROW gives null here and
    // callers go through instance_edit for those.
    if (row == MOTIF_ROW) return app.motif_note_mut(index);
    if (row == PLACEMENT_ROW || row >= app.song().layers.size() || index >= app.song().layers[row].notes.size())
        return nullptr;
    return &app.edit_layer({row, index}).notes[index];
}

} // namespace

// Stores the points without publishing the change; the curve editing methods below call
// publish_placed() after it. An address that names no note is ignored.
void App::set_curve_points(std::size_t row, std::size_t index, bool volume, std::vector<sulvane::WavePoint> points) {
    if (row == PLACEMENT_ROW) {
        if (volume) return;
        if (auto edit = instance_edit(index)) {
            edit->override_->pitch_curve = std::move(points);
            // Glide and curve are two forms of the same setting, so writing one clears the other;
            // sheet_set_glide does the reverse.
            edit->override_->glide.reset();
        }
        return;
    }
    auto* note = note_mut(*this, row, index);
    if (!note) return;
    if (volume) {
        note->edit_parts().volume_curve = std::move(points);
        note->held_parts.drop_if_empty();
    } else {
        note->set_pitch_curve(points);
    }
}

void App::sheet_set_curve_point(std::size_t row, std::size_t index, std::size_t point, bool volume, float x, float y) {
    auto points = curve_points(row, index, volume);
    if (!points || point >= points->size()) return;
    auto& p = *points;
    // The last point marks the end of the note and stays at x = 1 whatever x is asked for; only
    // its height follows the drag.
    if (point + 1 == p.size()) {
        p[point].x = 1;
    } else {
        // A point must stay strictly between its neighbours, or the order of the curve would
        // break. Between points at 0.25 and 0.75 it may move from 0.251 to 0.749, and the first
        // point can go down to 0.001.
        float low = point == 0 ? 0.001f : p[point - 1].x + 0.001f;
        float high = p[point + 1].x - 0.001f;
        // std::clamp is undefined when its low bound exceeds its high one, so between neighbours
        // that are too close the point keeps its x and takes only the new height.
        if (low < high) p[point].x = std::clamp(x, low, high);
    }
    p[point].y = y;
    set_curve_points(row, index, volume, std::move(p));
    publish_placed();
}

std::optional<std::size_t> App::sheet_insert_curve_point(std::size_t row, std::size_t index, bool volume, float x,
                                                         float y) {
    auto points = curve_points(row, index, volume);
    if (!points) return std::nullopt;
    x = std::clamp(x, 0.0f, 1.0f);
    // The new point goes before the first one lying strictly beyond it, so an equal x places it
    // after the existing point: with points at 0, 0.5 and 1, an insert at 0.5 gets position 2.
    auto at = std::find_if(points->begin(), points->end(), [&](const auto& p) { return p.x > x; });
    // The position is worked out before the insert, which invalidates the iterator.
    std::size_t position = static_cast<std::size_t>(at - points->begin());
    points->insert(at, sulvane::WavePoint{x, y, sulvane::CurveKind::ease()});
    set_curve_points(row, index, volume, std::move(*points));
    publish_placed();
    return position;
}

void App::sheet_delete_curve_point(std::size_t row, std::size_t index, std::size_t point, bool volume) {
    auto points = curve_points(row, index, volume);
    if (!points || point >= points->size()) return;
    points->erase(points->begin() + static_cast<std::ptrdiff_t>(point));
    // Neutral is full level for volume and no bend for pitch. If all that remains is neutral, the
    // curve is emptied, which also covers the case where the last point was just deleted.
    float neutral = volume ? 1.0f : 0.0f;
    if (std::all_of(points->begin(), points->end(), [&](const auto& p) { return std::fabs(p.y - neutral) <= 0.0001f; }))
        points->clear();
    set_curve_points(row, index, volume, std::move(*points));
    publish_placed();
}

// ---- Note edits --------------------------------------------------------------------------------

std::string App::next_syllable() {
    static constexpr std::array<const char*, 5> syllables{"la", "da", "di", "ba", "ta"};
    // The counter moves on after each use, so the sixth call returns "la" again. The sheet's new
    // notes and the live piano share it.
    return syllables[syllable_counter++ % syllables.size()];
}

// Adds a note to the open motif or the active layer, makes it the only selected note and returns
// its address. Nullopt means nothing was added: a placement is being edited, the motif is gone, or
// the note would overlap one of the same sound and pitch.
std::optional<std::pair<std::size_t, std::size_t>> App::sheet_add_note(float pitch, float start, float duration) {
    if (live.edited_placement) return std::nullopt;
    std::string sound = active_sound_name();
    sulvane::Note note;
    auto it = song().sounds.find(sound);
    if (it != song().sounds.end() && !it->second.voice.empty()) note.edit_parts().text = next_syllable();
    note.pitch = pitch;
    note.start = std::max(start, 0.0f);
    // A new note is one flat segment of at least 0.05 beats, so even a click without a drag leaves
    // something to see and hear.
    note.last_segment = sulvane::PitchSegment{0, std::max(duration, 0.05f), sulvane::CurveKind::ease()};
    if (!live.open_motif) {
        // An active layer out of range means either an empty song, which gets its first layer, or
        // a stale number; both end at layer 0.
        if (live.active_layer >= song().layers.size()) {
            if (song().layers.empty()) {
                auto& s = edit_song();
                // A document without its own songs writes no song, so the new layer would be
                // played by none after a reload: the active song is made one of its own first.
                if (s.song_order.empty()) s.song_order.push_back(s.active_song);
                s.layers.push_back(new_layer("track 1"));
            }
            live.active_layer = 0;
        }
        const auto& layer = song().layers[live.active_layer];
        // The check uses the clamped start and length, since those are what will be stored. Motif
        // notes skip it.
        if (serialize::track_overlaps(layer, sound, {}, note.pitch, note.start, note.last_segment.length))
            return std::nullopt;
        note.sound = sound;
        auto& notes = edit_layer({live.active_layer, layer.notes.size()}).notes;
        notes.push_back(std::move(note));
        std::pair address{live.active_layer, notes.size() - 1};
        live.selected_notes = {address};
        publish_placed();
        return address;
    }
    // The motif is looked up before it is edited because operator[] would create an empty motif
    // under a missing name. No sound is set on the note, since each placement carries its own.
    auto motif = song().motifs.find(*live.open_motif);
    if (motif == song().motifs.end()) return std::nullopt;
    auto& notes = edit_song().motifs[*live.open_motif];
    notes.push_back(std::move(note));
    std::pair address{MOTIF_ROW, notes.size() - 1};
    live.selected_notes = {address};
    reserialize();
    return address;
}

// Moves the start while the end stays put, by taking the change out of the first segment. A flat
// note of length 4 at pitch 5 and beat 2, moved to pitch 7 and beat 3, gets a delta of -2 and a
// length of 3, so it still ends at pitch 5 on beat 6.
void App::sheet_move_note_start(std::size_t row, std::size_t index, float pitch, float start) {
    if (auto* note = note_mut(*this, row, index)) {
        float s = std::max(start, 0.0f);
        float dp = pitch - note->pitch;
        float ds = s - note->start;
        note->pitch = pitch;
        note->start = s;
        // A note without extra segments consists of last_segment alone, so that is then its first
        // segment.
        auto& first = note->segments.empty() ? note->last_segment : note->segments.front();
        first.delta -= dp;
        // A start dragged past the end of this segment would give a negative length; the floor
        // keeps it positive, and the note's end then moves along.
        first.length = std::max(first.length - ds, 0.01f);
    }
    publish_placed();
}

// The end is set through the last segment alone, so earlier bends keep their shape. For a note at
// pitch 0 whose first segment rises 2 over 1 beat, an end at pitch 5 and duration 3 makes the last
// segment rise 3 over 2 beats. In a placement only the duration changes.
void App::sheet_move_note_end(std::size_t row, std::size_t index, float end_pitch, float duration) {
    if (row == PLACEMENT_ROW) {
        if (auto edit = instance_edit(index)) edit->override_->duration = std::max(duration, 0.05f);
    } else if (auto* note = note_mut(*this, row, index)) {
        float p = 0, l = 0;
        for (const auto& s : note->segments) {
            p += s.delta;
            l += s.length;
        }
        note->last_segment.delta = end_pitch - note->pitch - p;
        note->last_segment.length = std::max(duration - l, 0.01f);
    }
    publish_placed();
}

// Neither publishes nor reserializes, so callers can set many notes and do that once, as
// tick_recording and quantize_selection do. Motif notes keep their own length when a placement
// overrides it.
void App::sheet_set_duration(std::size_t row, std::size_t index, float duration) {
    if (row == PLACEMENT_ROW) {
        if (auto edit = instance_edit(index)) edit->override_->duration = std::max(duration, 0.05f);
        return;
    }
    if (auto* note = note_mut(*this, row, index))
        sheet_ops::scale_note_duration(note->segments, note->last_segment, std::max(duration, 0.01f));
}

void App::sheet_set_glide(std::size_t row, std::size_t index, float amount) {
    if (row == PLACEMENT_ROW) {
        if (auto edit = instance_edit(index)) {
            edit->override_->glide = amount;
            edit->override_->pitch_curve.reset();
        }
        return;
    }
    auto* note = note_mut(*this, row, index);
    if (!note) return;
    auto curve = note->pitch_curve();
    // A plain glide keeps its easing at both ends when its amount changes. A curve of any other
    // shape is replaced by an eased ramp.
    sulvane::CurveKind shape = curves::is_simple_glide(curve) ? curve[0].curve : sulvane::CurveKind::ease();
    note->set_pitch_curve(sulvane::ramp_curve(shape.ease_in != 0, shape.ease_out != 0, amount));
}

// Rebuilds a note from (beat, pitch) points, each pair of neighbours giving one segment. The
// points (0, 0), (1, 2) and (3, 1) give a rise of 2 over 1 beat, then a fall of 1 over 2 beats.
// Points should come in time order, as a step backwards gets length 0.
void App::sheet_set_trajectory(std::size_t row, std::size_t index, std::span<const std::pair<float, float>> points) {
    if (row == PLACEMENT_ROW || points.empty()) return;
    auto* note = note_mut(*this, row, index);
    if (!note) return;
    note->start = points[0].first;
    note->pitch = points[0].second;
    note->segments.clear();
    if (points.size() == 1) {
        note->last_segment = sulvane::PitchSegment{0, 0.05f, sulvane::CurveKind::ease()};
        return;
    }
    for (std::size_t i = 1; i < points.size(); ++i)
        note->segments.push_back(sulvane::PitchSegment{points[i].second - points[i - 1].second,
                                                       std::max(points[i].first - points[i - 1].first, 0.0f),
                                                       sulvane::CurveKind::ease()});
    // The final segment lives in its own field, so it is taken off the list. At least two points
    // were given here, so the list isn't empty.
    note->last_segment = note->segments.back();
    note->segments.pop_back();
}

// ---- The note selection ------------------------------------------------------------------------

void App::select_all_notes() {
    std::set<std::pair<std::size_t, std::size_t>> out;
    const auto& s = song();
    // The scope follows what is open: the motif, else the edited placement, else the layers. A
    // placement's notes are counted from its motif but addressed by PLACEMENT_ROW.
    if (live.open_motif) {
        if (auto it = s.motifs.find(*live.open_motif); it != s.motifs.end())
            for (std::size_t i = 0; i < it->second.size(); ++i) out.emplace(MOTIF_ROW, i);
    } else if (const auto* placement = placement_of(s, live.edited_placement);
               placement && s.motifs.contains(placement->name)) {
        for (std::size_t i = 0; i < s.motifs.at(placement->name).size(); ++i) out.emplace(PLACEMENT_ROW, i);
    } else {
        for (std::size_t l = 0; l < s.layers.size(); ++l) {
            // No selected layers means no restriction, so every layer takes part.
            if (!live.selected_layers.empty() && !live.selected_layers.contains(l)) continue;
            for (std::size_t i = 0; i < s.layers[l].notes.size(); ++i) out.emplace(l, i);
        }
    }
    live.selected_notes = std::move(out);
    mirror_sheet_selection();
}

// A layer number out of range selects nothing and so clears the earlier note selection.
void App::select_track_notes(std::size_t layer) {
    std::set<std::pair<std::size_t, std::size_t>> out;
    if (layer < song().layers.size())
        for (std::size_t i = 0; i < song().layers[layer].notes.size(); ++i) out.emplace(layer, i);
    live.selected_notes = std::move(out);
    mirror_sheet_selection();
}

// Looks through layer notes only, limited to the selected layers if there are some, and replaces
// the earlier selection even when nothing matches.
void App::select_notes_by_sound(const std::string& name) {
    std::set<std::pair<std::size_t, std::size_t>> out;
    const auto& layers = song().layers;
    for (std::size_t l = 0; l < layers.size(); ++l) {
        if (!live.selected_layers.empty() && !live.selected_layers.contains(l)) continue;
        for (std::size_t i = 0; i < layers[l].notes.size(); ++i)
            if (layers[l].notes[i].sound == name) out.emplace(l, i);
    }
    live.selected_notes = std::move(out);
    mirror_sheet_selection();
}

// Steps to the nearest note before or after the selected one on the same layer. False means
// nothing changed: a motif or placement is open, the selection isn't exactly one note, or there is
// no note on that side.
bool App::select_adjacent_note(bool forward) {
    if (live.open_motif || live.edited_placement || live.selected_notes.size() != 1) return false;
    auto [layer, index] = *live.selected_notes.begin();
    if (layer >= song().layers.size() || index >= song().layers[layer].notes.size()) return false;
    const auto& notes = song().layers[layer].notes;
    float s = notes[index].start;
    std::optional<std::size_t> found;
    // Notes are stored in the order they were added, not by time, so the whole list is scanned for
    // the closest start.
    for (std::size_t i = 0; i < notes.size(); ++i) {
        float t = notes[i].start;
        // The small margin keeps notes of the same chord from counting as neighbours. With starts
        // 0, 1, 1 and 2, stepping forward from 0 picks the first note at 1, and the next step goes
        // to 2.
        bool candidate = forward ? t > s + 0.0001f : t < s - 0.0001f;
        if (!candidate) continue;
        if (!found || (forward ? t < notes[*found].start : t > notes[*found].start)) found = i;
    }
    if (!found) return false;
    live.selected_notes = {{layer, *found}};
    mirror_sheet_selection();
    playhead = play_from = std::max(notes[*found].start, 0.0f);
    // Running playback starts again from the new place. A paused song is stopped instead, so it
    // doesn't hold on to the position it was paused at.
    if (playing && !player.is_paused()) {
        start_playback();
    } else {
        player.stop();
        playing = false;
    }
    return true;
}

void App::sheet_nudge_selection(float dp, float db) {
    std::vector<std::pair<std::size_t, std::size_t>> list(live.selected_notes.begin(), live.selected_notes.end());
    for (auto [row, index] : list) {
        auto fields = sheet_note_fields(row, index);
        if (!fields) continue;
        if (row == PLACEMENT_ROW) {
            auto edit = instance_edit(index);
            if (!edit) continue;
            // The shown pitch includes the transpose, so it is taken off again before storing. A
            // motif pitch of 3 with transpose 12 shows as 15; raised by 1 it is stored as 16 - 12
            // = 4. A zero change stores nothing, so that value keeps following the motif.
            if (dp != 0) edit->override_->pitch = fields->pitch + dp - edit->transpose;
            // The inner limit keeps the note from starting before beat 0 of the song, the outer
            // one from starting before its placement.
            if (db != 0) edit->override_->start = std::max(std::max(fields->start + db, 0.0f) - edit->start, 0.0f);
            continue;
        }
        // Not null here: sheet_note_fields has just found a note at this same address.
        auto* note = note_mut(*this, row, index);
        if (dp != 0) note->pitch = fields->pitch + dp;
        if (db != 0) note->start = std::max(fields->start + db, 0.0f);
    }
    publish_placed();
}

// Rounds starts and durations to the grid, using quarter beats when snapping is off. At a step of
// 0.25 a start of 1.1 becomes 1.0, and a duration of 0.1 rounds to 0 and is raised to one full
// step so the note doesn't vanish.
void App::quantize_selection() {
    float step = snap > 0 ? snap : 0.25f;
    std::vector<std::pair<std::size_t, std::size_t>> list(live.selected_notes.begin(), live.selected_notes.end());
    for (auto [row, index] : list) {
        auto fields = sheet_note_fields(row, index);
        if (!fields) continue;
        float start = std::max(std::round(fields->start / step) * step, 0.0f);
        float duration = std::max(std::round(fields->duration / step) * step, step);
        if (row == PLACEMENT_ROW) {
            if (auto edit = instance_edit(index)) edit->override_->start = std::max(start - edit->start, 0.0f);
        } else {
            note_mut(*this, row, index)->start = start;
        }
        sheet_set_duration(row, index, duration);
    }
    publish_placed();
}

void App::sheet_adjust_volume(float dv) {
    std::vector<std::pair<std::size_t, std::size_t>> list(live.selected_notes.begin(), live.selected_notes.end());
    for (auto [row, index] : list) {
        if (row == PLACEMENT_ROW) {
            // instance_edit would add an override for any index, so this first makes sure that the
            // motif really has the note.
            if (!instance_note_fields(index)) continue;
            // An override without a volume starts from 1, so the first change of -0.25 stores
            // 0.75. Volumes stay between 0 and 2 here and for ordinary notes.
            if (auto edit = instance_edit(index))
                edit->override_->volume = std::clamp(edit->override_->volume.value_or(1.0f) + dv, 0.0f, 2.0f);
        } else if (auto* note = note_mut(*this, row, index)) {
            note->volume = std::clamp(note->volume + dv, 0.0f, 2.0f);
        }
    }
}

void App::sheet_delete_selection() {
    std::vector<std::pair<std::size_t, std::size_t>> list(live.selected_notes.begin(), live.selected_notes.end());
    if (live.edited_placement) {
        // The motif's notes are shared with its other placements, so they aren't erased: the
        // override marks them as skipped in this placement alone.
        for (auto [row, index] : list)
            if (auto edit = instance_edit(index)) edit->override_->skip = true;
        live.selected_notes.clear();
    } else if (live.open_motif) {
        std::vector<std::size_t> indices;
        for (auto [row, index] : list) indices.push_back(index);
        std::sort(indices.begin(), indices.end());
        indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
        if (song().motifs.contains(*live.open_motif)) {
            auto& notes = edit_song().motifs[*live.open_motif];
            // Indices are erased from the highest down, so each removal shifts only notes already
            // dealt with. Going upwards, erasing 1 would turn 3 into 2 and the next erase would
            // hit the wrong note.
            for (auto i = indices.rbegin(); i != indices.rend(); ++i)
                if (*i < notes.size()) notes.erase(notes.begin() + static_cast<std::ptrdiff_t>(*i));
        }
        live.selected_notes.clear();
        live.selection = selection::Motif{*live.open_motif};
    } else {
        auto& s = edit_song();
        // The list was copied from a sorted set, so walking it backwards visits the highest index
        // of each layer first and needs no extra sort.
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            auto [layer, index] = *it;
            if (layer >= s.layers.size() || index >= s.layers[layer].notes.size()) continue;
            s.layers[layer].notes.erase(s.layers[layer].notes.begin() + static_cast<std::ptrdiff_t>(index));
        }
        live.selected_notes.clear();
        live.selection = selection::Nothing{};
    }
    reserialize();
}

// Copies the selected notes in place and selects the copies. The return value is the address of
// the copy of the note passed in, so a caller can carry on with that copy; if that note wasn't
// copied, the address comes back unchanged.
std::pair<std::size_t, std::size_t> App::sheet_duplicate_selection(std::size_t row, std::size_t index) {
    if (live.edited_placement) return {row, index};
    std::pair result{row, index};
    std::set<std::pair<std::size_t, std::size_t>> copies;
    std::vector<std::pair<std::size_t, std::size_t>> list(live.selected_notes.begin(), live.selected_notes.end());
    if (!live.open_motif) {
        auto& s = edit_song();
        for (auto entry : list) {
            auto [layer, i] = entry;
            if (layer >= s.layers.size() || i >= s.layers[layer].notes.size()) continue;
            auto& notes = s.layers[layer].notes;
            // Appending an element of the same vector is allowed even when it has to grow. The
            // copy goes at the end, so the addresses still waiting in the list remain right.
            notes.push_back(notes[i]);
            std::pair copy{layer, notes.size() - 1};
            copies.insert(copy);
            if (entry == std::pair{row, index}) result = copy;
        }
    } else if (song().motifs.contains(*live.open_motif)) {
        auto& notes = edit_song().motifs[*live.open_motif];
        for (auto entry : list) {
            if (entry.first != MOTIF_ROW || entry.second >= notes.size()) continue;
            notes.push_back(notes[entry.second]);
            std::pair copy{MOTIF_ROW, notes.size() - 1};
            copies.insert(copy);
            if (entry == std::pair{row, index}) result = copy;
        }
    }
    live.selected_notes = std::move(copies);
    reserialize();
    return result;
}

} // namespace melvarn
