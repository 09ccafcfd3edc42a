// The inspector panel, the dispatch by selection, and the editors of clips (notes and placements),
// motifs and motif notes.
#include "song_editor/gui/inspector.h"
#include "song_editor/gui/shortcuts.h"
#include "song_editor/gui/inspector_widgets.h"

#include <algorithm>
#include <cfloat>
#include <set>
#include <system_error>
#include <unordered_map>
#include <variant>

#include <fmt/format.h>
#include "platform/gui/number_field.h"
#include "platform/gui/toolkit_internal.h"

#include "panels/panel.h"
#include "song_editor/gui/library.h"
#include "song_editor/io.h"


namespace melvarn::ui::inspector {

namespace {

constexpr std::string_view lyric_help =
    "Phonetic symbols \u2014 vowels: a e i o u @ \u00e4 \u00f6 \u00fc \u00b7 voiced: m n l r j q(ng) \u00b7 noise: s "
    "c(sh) f x(ach) z w(v) \u00b7 plosives: p t k b d g. Spaces separate words, ' splits syllables within a word; "
    "tie into the previous note with the legato articulation below";
constexpr std::string_view placement_lyric_help =
    "Lyric override for the selected note of this placement. Type with the note selected to jump straight here";

// Copies of the song's names that the clip rows choose from (the rows may change the song).
struct ClipLists {
    std::vector<std::string> sounds;
    // Sounds with a non-empty voice; choosing one of these is what leads to the "la" lyrics.
    std::set<std::string> singing;
    std::vector<std::string> motifs;
    // Note counts by motif name, which set the limits of the trim fields.
    std::unordered_map<std::string, std::size_t> motif_counts;
    std::vector<std::string> tunings;
    // In song order, so a position here is also the layer's index in the song; clip_inspector
    // relies on that for moving clips.
    std::vector<std::string> layers;

    explicit ClipLists(const edit_song::Song& song) {
        for (const auto& [name, sound] : song.sounds) {
            sounds.push_back(name);
            if (!sound.voice.empty()) singing.insert(name);
        }
        for (const auto& [name, notes] : song.motifs) {
            motifs.push_back(name);
            motif_counts.emplace(name, notes.size());
        }
        for (const auto& [name, _] : song.tunings) tunings.push_back(name);
        for (const auto& layer : song.layers) layers.push_back(layer.name);
    }
};

// What the clip rows asked for in one frame.
struct ClipOutcome {
    bool changed = false;
    // Index of the layer picked in the "Layer" combo, set only when it differs from the current
    // one.
    std::optional<std::size_t> move_target;
    std::optional<std::string> sound_jump;
    // Name of the motif whose notes without a lyric should get "la". It is a request, because a
    // placement's rows edit the placement and not the motif.
    std::optional<std::string> lyric_fill;
    // Set by picking an entry, even the one already in use. With several clips selected, picking
    // the shown sound again therefore spreads it to all of them.
    std::optional<std::string> sound_chosen;
};

void label_row(gui::Ui& ui, std::string_view label) {
    ui.label(label);
    ImGui::SameLine();
}

// The "Sound" row shared by notes and placements; true when a singing sound was chosen.
bool sound_row(gui::Ui& ui, std::string_view id, std::string& sound, const ClipLists& lists, ClipOutcome& out) {
    bool sings = false;
    // Copied before the combo can change the sound, so the jump button opens the sound that was on
    // display this frame.
    std::string shown = sound;
    label_row(ui, "Sound");
    // Leaves 28 units for the jump button, but never lets the combo shrink below 40.
    ImGui::SetNextItemWidth(std::max(fill_width() - 28, 40.0f));
    if (begin_combo(ui, fmt::format("##{}", id), shown)) {
        for (const auto& name : lists.sounds)
            if (selectable(ui, name, name == sound)) {
                sound = name;
                out.sound_chosen = name;
                out.changed = true;
                sings = lists.singing.contains(name);
            }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    if (small_button(ui, "\u00bb")) out.sound_jump = shown;
    hover("Edit this sound in the inspector");
    return sings;
}

// A lyric field: an edit that would not read back is refused and said in the status line.
bool lyric_field(gui::Ui& ui, std::string& text, std::string_view help, std::optional<std::string>& status) {
    // Editing happens on a copy, so a refused lyric leaves the caller's text as it was.
    std::string edited = text;
    // Typing on a selected note in the sheet hands the keys to this field.
    if (take_focus(ui, "note-lyric-input")) ImGui::SetKeyboardFocusHere();
    bool changed = text_field(ui, "##note-lyric-input", edited, fill_width());
    // Asks about the last item, so it has to stay directly after the field.
    if (ImGui::IsItemActive()) note_lyric_tab(ui);
    hover(help);
    if (!changed) return false;
    if (auto error = lyric_error(edited)) {
        status = std::move(error);
        return false;
    }
    text = std::move(edited);
    return true;
}

// Pitch, start, duration, volume, glide, volume ramp and lyric of a layer's or a motif's note.
bool note_value_rows(gui::Ui& ui, sulvane::Note& note, std::optional<std::string>& status) {
    // The rows are joined with |= and not with ||, since a short circuit would stop drawing the
    // rows after the first changed one.
    bool changed = false;
    changed |= drag_row(ui, "pitch", note.pitch, 0.5f, -48, 48);
    changed |= drag_row(ui, "start", note.start, 0.125f, 0, FLT_MAX);
    // The duration goes through the rescale, which keeps the pitch movement in proportion.
    float duration = note.duration();
    // The lower limit of 0.05 keeps the duration above zero. The drag works on a local copy, and
    // the note changes only through the rescale.
    if (drag_row(ui, "duration", duration, 0.125f, 0.05f, 64)) {
        sheet_ops::scale_note_duration(note.segments, note.last_segment, duration);
        changed = true;
    }
    changed |= drag_row(ui, "volume", note.volume, 0.01f, 0, 2);
    auto glide = note.pitch_curve();
    if (ramp_or_curve_control(ui, "glide", glide, {-48, 48}, false, 0.25f)) {
        note.set_pitch_curve(glide);
        changed = true;
    }
    // Edited as a copy and stored only on a change; drawing reads through parts() and leaves
    // edit_parts() for real edits.
    std::vector<sulvane::WavePoint> volume_curve = note.parts().volume_curve;
    if (ramp_or_curve_control(ui, "vol ramp", volume_curve, {0, 4}, true, 0.01f)) {
        note.edit_parts().volume_curve = std::move(volume_curve);
        changed = true;
    }
    label_row(ui, "Lyric");
    std::string lyric = note.parts().text;
    if (lyric_field(ui, lyric, lyric_help, status)) {
        note.edit_parts().text = lyric;
        changed = true;
    }
    // Comes after the edits above, so it judges the note's parts as this frame left them, for
    // example after a lyric was emptied.
    note.held_parts.drop_if_empty();
    return changed;
}

// Draws a layer note's rows and gathers the results in the outcome. Unlike a motif note, a layer
// note has its own sound, so that row comes first.
void note_rows(App& app, gui::Ui& ui, sulvane::Note& note, const ClipLists& lists, ClipOutcome& out) {
    std::string sound = note.sound;
    const bool sings = sound_row(ui, "note-sound", sound, lists, out);
    note.sound = sound;
    // Gives a note that just got a singing sound something to sing, and leaves an existing lyric
    // alone. The change is already reported, because sound_row set the flag when the sound was
    // picked.
    if (sings && note.parts().text.empty()) note.edit_parts().text = "la";
    out.changed |= note_value_rows(ui, note, app.status);
    articulation_row(ui, "note-articulation", note, out.changed);
}

// An empty tuning means the layer's default. Picking the entry that is already active reports no
// change, so it causes no rewrite.
bool tuning_combo(gui::Ui& ui, std::optional<std::string>& tuning, const ClipLists& lists) {
    bool changed = false;
    label_row(ui, "Tuning");
    ImGui::SetNextItemWidth(fill_width());
    if (begin_combo(ui, "##motif-tuning", tuning ? *tuning : std::string("layer default"))) {
        // The selectable is called before the test on tuning, so the entry is drawn even when the
        // default is already active.
        if (selectable(ui, "layer default", !tuning) && tuning) {
            tuning.reset();
            changed = true;
        }
        for (const auto& name : lists.tunings)
            if (selectable(ui, name, tuning == name) && tuning != name) {
                tuning = name;
                changed = true;
            }
        ImGui::EndCombo();
    }
    return changed;
}

// Edits the optional note range of a placement, where n is the motif's note count, or 0 if the
// motif is not in the song.
bool trim_row(gui::Ui& ui, std::optional<sulvane::Trim>& trim, std::size_t n) {
    bool on = trim.has_value(), changed = false;
    if (toggle(ui, "Trim", on)) {
        // Trimming starts out covering the whole motif, so switching it on drops no note. The
        // count is at least 1 even for an empty motif.
        if (on) trim = sulvane::Trim{0, std::max<std::size_t>(n, 1)};
        else trim.reset();
        changed = true;
    }
    hover("keep only a range of the motif's notes for this placement");
    if (trim) {
        // Local 64-bit copies, because the drag widget is told to read and write 64-bit values
        // whatever the width of size_t.
        std::uint64_t from = trim->from, count = trim->count;
        // With 12 notes, "from" runs from 0 to 11 and "count" from 1 to 12. With none, the limits
        // leave 0 and 1, and the subtraction that would wrap around is avoided.
        std::uint64_t from_max = n > 0 ? n - 1 : 0, count_min = 1, count_max = std::max<std::size_t>(n, 1);
        std::uint64_t zero = 0;
        ImGui::SameLine();
        ui.label("from");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(40);
        changed |= gui::drag_scalar("##from", ImGuiDataType_U64, &from, 1.0f, &zero, &from_max, nullptr,
                                    ImGuiSliderFlags_AlwaysClamp);
        note_control(ui, "from");
        same_line_if_room(80);
        ui.label("count");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(40);
        changed |= gui::drag_scalar("##count", ImGuiDataType_U64, &count, 1.0f, &count_min, &count_max,
                                    nullptr, ImGuiSliderFlags_AlwaysClamp);
        note_control(ui, "count");
        trim->from = static_cast<std::size_t>(from);
        trim->count = static_cast<std::size_t>(count);
    }
    return changed;
}

// Tests whether values are present, not what they are: a pitch of 0 or an empty text still counts
// as an override. A new field of NoteOverride must be added here, or an entry holding nothing else
// would be erased as empty.
bool overrides_nothing(const sulvane::NoteOverride& o) {
    return !o.skip && !o.pitch && !o.start && !o.duration && !o.glide && !o.volume && !o.text && !o.pitch_curve;
}

// Shows the overrides a placement already has, to be changed or removed; it does not create new
// ones. Fields without a value are left out of the row.
bool override_rows(gui::Ui& ui, std::vector<sulvane::NoteOverride>& overrides, std::optional<std::string>& status) {
    if (overrides.empty()) return false;
    bool changed = false;
    ui.label("Overrides");
    for (std::size_t i = 0; i < overrides.size(); ++i) {
        auto& o = overrides[i];
        // The labels repeat from one override to the next, so the position separates their IDs.
        ImGui::PushID(static_cast<int>(i));
        ui.label(fmt::format("note {}", o.index));
        ImGui::SameLine();
        bool skip = o.skip;
        if (toggle(ui, "skip", skip)) {
            o.skip = skip;
            changed = true;
        }
        hover("Drop this note for this placement only");
        // Draws one numeric override if it is present, and adds to the shared changed flag by
        // reference.
        auto field = [&](std::string_view label, std::optional<float>& value, float speed) {
            if (!value) return;
            same_line_if_room(110);
            changed |= optional_field(ui, label, value, speed);
        };
        field("pitch", o.pitch, 0.5f);
        field("start", o.start, 0.125f);
        field("dur", o.duration, 0.125f);
        field("glide", o.glide, 0.5f);
        if (o.pitch_curve) {
            same_line_if_room(110);
            ui.label(fmt::format("curve \u00b7 {} pts", o.pitch_curve->size()));
            ImGui::SameLine();
            ImGui::PushID("curve");
            if (small_button(ui, "\u00d7")) {
                o.pitch_curve.reset();
                changed = true;
            }
            hover("remove the pitch curve override");
            ImGui::PopID();
        }
        field("vol", o.volume, 0.01f);
        if (o.text) {
            ui.label("text");
            ImGui::SameLine();
            std::string text = *o.text;
            auto result = fill_field(ui, "override-text", text);
            // Clearing removes the override, so the motif's own lyric applies again; an edit
            // replaces it, unless lyric_error objects, in which case the old text stays and the
            // message goes to the status line.
            if (result.cleared) {
                o.text.reset();
                changed = true;
            } else if (result.edited) {
                if (auto error = lyric_error(text)) status = std::move(error);
                else {
                    o.text = std::move(text);
                    changed = true;
                }
            }
        }
        ImGui::PopID();
    }
    // Done after the loop, since erasing inside it would shift the entries still to be drawn. An
    // override whose only content was a pitch curve disappears here once the curve is removed.
    if (std::erase_if(overrides, overrides_nothing) > 0) changed = true;
    return changed;
}

// Draws a placement's rows. The motif combo comes first because the lyric request and the trim
// limits further down look up the placement's name, and so follow a new choice in the same frame.
void placement_rows(App& app, gui::Ui& ui, sulvane::MotifInstance& placement, const ClipLists& lists,
                    ClipOutcome& out) {
    label_row(ui, "Motif");
    ImGui::SetNextItemWidth(fill_width());
    if (begin_combo(ui, "##motif-name", placement.name)) {
        for (const auto& name : lists.motifs)
            if (selectable(ui, name, name == placement.name)) {
                placement.name = name;
                out.changed = true;
            }
        ImGui::EndCombo();
    }
    // The motif lies outside the placement being edited, so its name is only noted here;
    // clip_inspector fills in the lyrics afterwards.
    if (sound_row(ui, "motif-sound", placement.sound, lists, out)) out.lyric_fill = placement.name;
    out.changed |= drag_row(ui, "start", placement.start, 0.125f, 0, FLT_MAX);
    out.changed |= drag_row(ui, "transpose", placement.transpose, 1, -48, 48);
    out.changed |= tuning_combo(ui, placement.tuning, lists);
    auto count = lists.motif_counts.find(placement.name);
    // A name that is not in the song counts as a motif of no notes.
    out.changed |= trim_row(ui, placement.trim, count == lists.motif_counts.end() ? 0 : count->second);
    out.changed |= override_rows(ui, placement.overrides, app.status);
}

} // namespace

// Docks the panel at the right of the area, 190 wide at first and resizable between 160 and 240,
// and draws the content into it.
gui::Rect inspector_panel(App& app, gui::Ui& ui, const gui::Rect& area) {
    return editor_panels::right(ui, "inspector")
        .within(area)
        .default_width(190)
        .width_range(160, 240)
        .show([&](gui::Ui& panel) { inspector_content(app, panel); });
}

// Wraps the selected item's editor in a vertically scrolling child. The wrap setting is pushed and
// popped inside the child, so it does not leak into other windows.
void inspector_content(App& app, gui::Ui& ui) {
    ui.child(
        "inspector-scroll", ui.rect(),
        [&](gui::Ui& body) {
            // Long notes and hints wrap at the panel's edge instead of running under it.
            ImGui::PushTextWrapPos(0);
            selection_inspector(app, body);
            ImGui::PopTextWrapPos();
            // The scrolled content is never smaller than 64 × 64.
            ImGui::Dummy({0, 0});
            ImGuiWindow* w = ImGui::GetCurrentWindow();
            // CursorMaxPos records how far the content reached, and ImGui sizes the scroll area
            // from it. It is only raised, so longer content keeps its own size.
            w->DC.CursorMaxPos.x = std::max(w->DC.CursorMaxPos.x, w->Pos.x + 64);
            w->DC.CursorMaxPos.y = std::max(w->DC.CursorMaxPos.y, w->Pos.y + 64);
        },
        {gui::Scroll::Vertical});
}

// Picks the editor by the type held in the selection. The names passed on are references into the
// local copy, so they stay valid while an editor replaces the live selection.
void selection_inspector(App& app, gui::Ui& ui) {
    // A copy: the editor drawn may change the selection (a rename, a delete) while it draws.
    Selection selection = app.live.selection;
    std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            // The branches are resolved at compile time, so each one may use members that only its
            // own type has. A type without a branch draws nothing.
            if constexpr (std::is_same_v<S, selection::Nothing>) {
                ui.label("Click a note, layer, or sound to edit.");
            } else if constexpr (std::is_same_v<S, selection::Layer>) {
                layer::track_inspector(app, ui, s.index);
            } else if constexpr (std::is_same_v<S, selection::Clips>) {
                if (s.clips.empty()) return;
                // With several clips selected, the editor shows the first in the container's
                // order; the count below tells that there are more.
                auto [layer_index, ref] = *s.clips.begin();
                clip_inspector(app, ui, layer_index, ref);
                if (s.clips.size() >= 2) {
                    ImGui::Separator();
                    ui.label(fmt::format("{} clips selected", s.clips.size()));
                }
            } else if constexpr (std::is_same_v<S, selection::Sound>) {
                sound::sound_inspector(app, ui, s.name);
            } else if constexpr (std::is_same_v<S, selection::Motif>) {
                motif_inspector(app, ui, s.name);
            } else if constexpr (std::is_same_v<S, selection::Tuning>) {
                tunings::tuning_inspector(app, ui, s.name);
            } else if constexpr (std::is_same_v<S, selection::Wave>) {
                waves::wave_inspector(app, ui, s.name);
            }
        },
        selection);
}

// Draws the editor of one clip in two stages. The rows edit the clip and note larger requests in a
// ClipOutcome, which are carried out once the edit has finished. Requests that move the clip or
// change the selection return at once, since the layer and clip passed in may then no longer
// describe what is shown.
void clip_inspector(App& app, gui::Ui& ui, std::size_t layer, ClipRef clip) {
    ClipLists lists(app.song());
    if (layer >= lists.layers.size()) return;
    ClipOutcome out;
    label_row(ui, "Layer");
    ImGui::SetNextItemWidth(fill_width());
    if (begin_combo(ui, "##clip-layer", lists.layers[layer])) {
        for (std::size_t i = 0; i < lists.layers.size(); ++i) {
            // Layer names may repeat, so the index tells the entries apart.
            ImGui::PushID(static_cast<int>(i));
            if (selectable(ui, lists.layers[i], i == layer) && i != layer) out.move_target = i;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (out.move_target) {
        app.move_clip_between_tracks(layer, clip, *out.move_target);
        // The clip has left this layer, so its index must not be used for the rows below.
        return;
    }
    if (layer >= app.song().layers.size()) return;
    ImGui::Separator();
    bool is_note = clip.kind == ClipRef::Kind::Note;
    const auto& shown = app.song().layers[layer];
    // The edit below indexes without checking, so an index past the end has to stop here.
    if (clip.index >= (is_note ? shown.notes.size() : shown.motif_instances.size())) return;
    (void)edit_fields(app, [&](edit_song::Song& song) {
        // Looked up again in the song the edit hands over, instead of reusing the read-only
        // reference from above.
        auto& l = song.layers[layer];
        if (is_note)
            note_rows(app, ui, l.notes[clip.index], lists, out);
        else
            placement_rows(app, ui, l.motif_instances[clip.index], lists, out);
        // Tells edit_fields whether the rows changed anything. Its result is not needed, because
        // the same flag stays in the outcome.
        return out.changed;
    });
    // A sound chosen with several clips selected is every selected clip's sound.
    if (out.sound_chosen) {
        // The edit above changed only the clip on display; this gives the sound to the whole
        // selection.
        if (const auto* clips = std::get_if<selection::Clips>(&app.live.selection); clips && clips->clips.size() >= 2) {
            app.set_selected_clips_sound(*out.sound_chosen);
            return;
        }
    }
    if (out.sound_jump) {
        // Closes any motif or placement being edited before the sound is selected, so the sheet
        // does not go on editing something the inspector no longer shows.
        app.live.open_motif.reset();
        app.live.edited_placement.reset();
        app.live.selected_notes.clear();
        app.live.selected_sound = out.sound_jump;
        app.live.selection = selection::Sound{*out.sound_jump};
        return;
    }
    if (!is_note) {
        // A placement is identified by its layer and its position there. The comparison below is
        // false when no placement is being edited.
        std::pair<std::size_t, std::size_t> here{layer, clip.index};
        bool editing = app.live.edited_placement == here;
        bool clicked = false;
        if (editing) {
            clicked = button(ui, "Done editing");
            hover("stop editing this placement's notes (Escape)");
            // Drawn only while the placement is being edited, because it depends on a note
            // selected in that mode.
            instance_note_lyric(app, ui, layer, clip.index);
        } else {
            clicked = button(ui, "Edit notes in sheet");
            hover("drag this placement's notes in the sheet; changes become per-note overrides");
        }
        if (clicked) {
            if (editing) app.live.edited_placement.reset();
            else {
                app.live.edited_placement = here;
                // A motif and a placement are not edited at once: starting on the placement closes
                // the motif.
                app.live.open_motif.reset();
            }
            // Selected notes are stored by row and index, so they would point at other notes after
            // the switch in either direction.
            app.live.selected_notes.clear();
        }
        if (out.lyric_fill) {
            // Writes to the motif itself, so other placements of it get the "la" as well. Notes
            // that already have a lyric keep it, and if none was filled the edit reports no
            // change.
            out.changed |= edit_fields(app, [&](edit_song::Song& s) {
                bool filled = false;
                if (auto motif = s.motifs.find(*out.lyric_fill); motif != s.motifs.end())
                    for (auto& note : motif->second)
                        if (note.parts().text.empty()) {
                            note.edit_parts().text = "la";
                            filled = true;
                        }
                return filled;
            });
        }
    }
    ImGui::Separator();
    // Deleting comes last, after everything that uses the clip's index. The button is drawn every
    // frame, and other changes are written out only when it was not pressed.
    if (button(ui, "Delete clip")) app.delete_clip(layer, clip);
    else if (out.changed) app.reserialize();
}

// Edits one note inside the map it is given, so the caller decides which song is changed. A
// missing motif or an index past its end draws nothing and reports no change.
bool motif_note_inspector(std::map<std::string, std::vector<sulvane::Note>>& motifs, gui::Ui& ui,
                          const std::string& motif, std::size_t index, std::optional<std::string>& status) {
    auto it = motifs.find(motif);
    if (it == motifs.end() || index >= it->second.size()) return false;
    auto& note = it->second[index];
    bool changed = note_value_rows(ui, note, status);
    articulation_row(ui, "motif-note-articulation", note, changed);
    return changed;
}

// Edits the lyric of one selected note for this placement only. The text goes into an override, so
// the motif and its other placements keep theirs.
void instance_note_lyric(App& app, gui::Ui& ui, std::size_t layer, std::size_t placement) {
    const auto& notes = app.live.selected_notes;
    // Needs exactly one selected note, and it must lie in the placement's row; a note selected in
    // an open motif does not count.
    if (notes.size() != 1 || notes.begin()->first != PLACEMENT_ROW) return;
    std::size_t i = notes.begin()->second;
    const auto& song = app.song();
    if (layer >= song.layers.size() || placement >= song.layers[layer].motif_instances.size()) return;
    const auto& p = song.layers[layer].motif_instances[placement];
    std::string text;
    auto o = std::ranges::find_if(p.overrides, [&](const auto& o) { return o.index == i; });
    // The placement's own text wins, even when it is empty; otherwise the motif's lyric is shown.
    // If neither exists, the field starts empty.
    if (o != p.overrides.end() && o->text) text = *o->text;
    else if (auto motif = song.motifs.find(p.name); motif != song.motifs.end() && i < motif->second.size())
        text = motif->second[i].parts().text;
    ui.label(fmt::format("Lyric (note {})", i));
    ImGui::SameLine();
    std::string edited = text;
    if (!lyric_field(ui, edited, placement_lyric_help, app.status)) return;
    // The edit object lives only for this statement, so it is gone before the song is written out
    // again.
    if (auto edit = app.instance_edit(i)) edit->override_->text = std::move(edited);
    app.reserialize();
}

// Draws one of two forms: an imported motif is read-only and offers to open its source, while a
// local one can be renamed, edited by note and deleted. The name is looked up anew every frame,
// and an unknown one counts as having no notes.
void motif_inspector(App& app, gui::Ui& ui, const std::string& name) {
    const auto& song = app.song();
    auto found = song.motifs.find(name);
    std::size_t n = found == song.motifs.end() ? 0 : found->second.size();
    if (auto origin = song.motif_origins.find(name); origin != song.motif_origins.end()) {
        // Copied because loading another document below may replace the song that holds the
        // original string, and the message after it still needs the text.
        std::string source = origin->second;
        ui.label_colored(IM_COL32(220, 180, 80, 255),
                         fmt::format("imported from {} \u2014 read-only; edit it in the original file", source));
        ui.label(fmt::format("{} notes", n));
        ImGui::Separator();
        if (!button(ui, "Open in original file")) return;
        std::filesystem::path path = source;
        // A relative source is resolved against the open document's folder: "lib/b" beside
        // "songs/a" becomes "songs/lib/b". An absolute source replaces the folder, as path joining
        // does. Without a document folder, the source is used as it stands.
        if (const auto& doc = app.live.path(); doc && doc->has_parent_path()) path = doc->parent_path() / source;
        std::error_code ec;
        // The error-code form does not throw, so a missing file and one that cannot be queried
        // both end in the status message.
        auto status = std::filesystem::status(path, ec);
        if (ec || !std::filesystem::exists(status)) {
            app.status = fmt::format("original file not found: {}", path.string());
            return;
        }
        io::load_path(app, path);
        // Looks in the song that is open after loading, since the motif may have been renamed or
        // removed in its own file.
        if (app.song().motifs.contains(name)) {
            app.live.edited_placement.reset();
            app.live.selected_notes.clear();
            app.live.open_motif = name;
            app.live.selection = selection::Motif{name};
        } else {
            app.status = fmt::format("motif '{}' no longer in {}", name, source);
        }
        return;
    }
    label_row(ui, "Name");
    if (auto text = rename_field(ui, "motif_rename", name, fill_width(), Commit::Enter)) {
        app.rename_motif(name, *text);
        // The old name no longer finds the motif after a rename, so the remaining rows are skipped
        // for this frame.
        return;
    }
    ImGui::Separator();
    ui.label(fmt::format("{} notes", n));
    const auto& notes = app.live.selected_notes;
    // The note editor needs this motif open in the sheet and exactly one note selected in its row;
    // otherwise the hint is shown.
    if (app.live.open_motif == name && notes.size() == 1 && notes.begin()->first == MOTIF_ROW) {
        ImGui::Separator();
        // The song is written out again only if the edit reports a change, so merely showing the
        // note costs no rewrite.
        if (edit_fields(app, [&](edit_song::Song& song) {
                return motif_note_inspector(song.motifs, ui, name, notes.begin()->second, app.status);
            }))
            app.reserialize();
    } else {
        ui.label("Edit notes in the sheet view.");
    }
    ImGui::Separator();
    // Kept last, because the references into the song taken above may not survive the deletion.
    if (button(ui, "Delete motif")) app.delete_motif(name);
}

} // namespace melvarn::ui::inspector
