// The layer inspector: name, position and deletion, loop, tuning and root, the volume binding, the
// layers placed inside it and its effect chain with each effect's parameters. Rows write into the
// layer in place and fill a `LayerOutcome`; the structural results are applied after the rows.
#include "song_editor/gui/inspector.h"
#include "song_editor/gui/inspector_widgets.h"

#include <algorithm>
#include <cfloat>
#include <cctype>
#include <cmath>

#include <fmt/format.h>
#include "platform/gui/number_field.h"
#include "platform/gui/toolkit_stdlib.h"

#include "audio/track/tokens.h"
#include "base/unicode.h"
#include "song_editor/gui/sheet.h"
#include "platform/gui/text_field.h"

namespace melvarn::ui::inspector::layer {

namespace {

using namespace sulvane::effects;

// A slider whose track shows the value held within its range, written back only when moved.
bool clamped_slider(gui::Ui& ui, std::string_view label, float& value, float min, float max, bool logarithmic) {
    // Only the shown copy is clamped. A stored cutoff of 25000 under a maximum of 20000 shows as
    // 20000 and stays 25000 until the slider is moved. NaN is tested first because std::clamp
    // would pass it through.
    float shown = std::isnan(value) ? min : std::clamp(value, min, max);
    // ImGui needs an id even where no text is wanted; the "##" prefix hides it. Two unlabelled
    // sliders in the same id scope would collide.
    std::string id = label.empty() ? std::string("##cutoff") : std::string(label);
    // ImGui draws a slider's label to the right of its track, so the label and its spacing are
    // taken off the width: with 200 left, a label of 50 and spacing of 4, the track gets 146.
    float label_width = label.empty() ? 0 : ui.text_size(label).x + ImGui::GetStyle().ItemInnerSpacing.x;
    ImGui::SetNextItemWidth(std::max(fill_width() - label_width, 40.0f));
    ImGuiSliderFlags flags = ImGuiSliderFlags_AlwaysClamp | (logarithmic ? ImGuiSliderFlags_Logarithmic : 0);
    bool changed = gui::slider_float(id.c_str(), &shown, min, max, "%.3g", flags);
    note_control(ui, id);
    if (changed) value = shown;
    return changed;
}

// A name field for a name the track text reads as one word after the effect keyword: an edit that
// holds white space (or, for a preset, reads as a number) would read back as something else and is
// not taken.
bool word_field(gui::Ui& ui, std::string_view id, const char* hint, std::string& name, float width, bool not_number) {
    // The field edits a copy, so a refused edit leaves the stored name untouched.
    std::string edited = name;
    ImGui::SetNextItemWidth(width);
    // White space is not typed at all, so the field never shows what it would not keep.
    auto no_space = [](ImGuiInputTextCallbackData* data) { return data->EventChar < 128 && std::isspace(data->EventChar) ? 1 : 0; };
    bool changed = gui::input_text(std::string(id).c_str(), edited, ImGuiInputTextFlags_CallbackCharFilter, hint, no_space);
    note_control(ui, id);
    if (!changed) return false;
    // The whole result is checked again after the per-character filter, so what is stored does not
    // depend on how the text got into the field.
    bool blank = std::ranges::any_of(edited, [](unsigned char c) { return std::isspace(c) != 0; });
    // For a preset, "1.5" is refused because it reads as a number; a parameter name passes false
    // for `not_number` and skips that test. A refused edit reports no change.
    if (blank || (not_number && sulvane::reads_as_float(edited))) return false;
    name = std::move(edited);
    return true;
}

bool preset_sliders(gui::Ui& ui, sulvane::ReverbPreset& r) {
    // Collected with |= and not ||, because a short circuit would leave the sliders after a moved
    // one undrawn for that frame.
    bool changed = false;
    changed |= clamped_slider(ui, "room size", r.room_size, 0, 1, false);
    changed |= clamped_slider(ui, "decay", r.decay, 0, 1, false);
    changed |= clamped_slider(ui, "mix", r.mix, 0, 1, false);
    changed |= clamped_slider(ui, "predelay", r.predelay, 0, 0.2f, false);
    return changed;
}

void named_reverb(gui::Ui& ui, NamedReverb& e, const std::map<std::string, sulvane::ReverbPreset>& presets,
                  bool& changed, std::optional<std::pair<std::string, sulvane::ReverbPreset>>& preset_update) {
    // Leaves 98 for the 90-wide name field that follows on the same row and the gap before it.
    ImGui::SetNextItemWidth(std::max(fill_width() - 98, 40.0f));
    // "(none)" is only shown for an empty name and is never stored.
    if (begin_combo(ui, "##reverb-preset", e.name.empty() ? std::string("(none)") : e.name)) {
        for (const auto& [name, _] : presets)
            if (selectable(ui, name, name == e.name)) {
                e.name = name;
                changed = true;
            }
        ImGui::EndCombo();
    }
    hover("A named reverb from the file's `# Reverb` section \u2014 every layer using it shares the settings, and "
          "`@import` carries it to other songs");
    ImGui::SameLine();
    changed |= word_field(ui, "##preset-name", "preset", e.name, 90, true);
    hover("Type a new name to define a preset here");
    // Without a name there is no preset to edit, so the sliders are not drawn.
    if (e.name.empty()) return;
    auto found = presets.find(e.name);
    // Works on a copy of the preset. The edit goes into `preset_update`, and `apply_effects`
    // writes it into the song after the rows are drawn.
    sulvane::ReverbPreset values = found == presets.end() ? sulvane::ReverbPreset{} : found->second;
    // A name typed here that no preset has yet is stored at once with the default values.
    if (preset_sliders(ui, values) || found == presets.end()) {
        // The `||` above has its operands in this order on purpose: the sliders are drawn first in
        // either case, and a missing preset then counts as a change even when none was moved.
        preset_update = std::pair{e.name, values};
        changed = true;
    }
}

void candidate_combo(gui::Ui& ui, std::string_view id, std::string& value, std::span<const std::string> names,
                     bool& changed) {
    // The stored name is shown even when it is not among `names`, so a reference to something that
    // no longer exists stays visible and is kept until another entry is picked.
    if (begin_combo(ui, id, value)) {
        for (const auto& name : names)
            if (selectable(ui, name, name == value) && name != value) {
                value = name;
                changed = true;
            }
        ImGui::EndCombo();
    }
}

// A drop-down over an optional override: `none_label` for none, then the names.
void override_combo(gui::Ui& ui, std::string_view id, std::optional<std::string>& value, std::string_view none_label,
                    std::span<const std::string> names, bool& changed) {
    // The label for "none" is display text only; choosing it resets the optional and does not
    // store the label.
    if (begin_combo(ui, id, value ? *value : std::string(none_label))) {
        // Clicking the entry that already applies is not a change, here and in the loop below.
        if (selectable(ui, none_label, !value) && value) {
            value.reset();
            changed = true;
        }
        for (const auto& name : names)
            if (selectable(ui, name, value == name) && value != name) {
                value = name;
                changed = true;
            }
        ImGui::EndCombo();
    }
}

// A layer's parts to draw and edit, put back into the layer when something changed them: a layer
// that carries none is given no block for being drawn.
struct PartsDraft {
    // A reference, so the layer must outlive the draft and must not be moved by a change to the
    // song's layer list while the draft is held.
    sulvane::Layer& layer;
    sulvane::LayerParts parts;
    explicit PartsDraft(sulvane::Layer& of) : layer(of), parts(of.parts()) {}
    // A copied draft would put its own parts back when destroyed and could overwrite what the
    // other one stored.
    PartsDraft(const PartsDraft&) = delete;
    PartsDraft& operator=(const PartsDraft&) = delete;
    // Writing back on destruction covers each way out of a function that holds a draft, so the
    // rows need no explicit store at the end.
    ~PartsDraft() { put_back(); }
    // For what reads the layer while the draft is still held.
    void put_back() {
        // The comparison means that drawing a layer without editing it stores nothing.
        if (!(parts == layer.parts())) layer.held_parts.set(parts);
    }
};

// Returns copies in the map's order, so the names stay valid if the map changes while the rows are
// drawn.
template <class Map> std::vector<std::string> keys(const Map& map) {
    std::vector<std::string> out;
    for (const auto& [name, _] : map) out.push_back(name);
    return out;
}

// Edits to values go into the draft or the layer and raise `out.changed`. Whatever changes the
// layer list or needs the App's own operations is only noted in `out`, for `apply_head` to carry
// out once this layer is no longer being edited.
void head_rows(App& app, gui::Ui& ui, std::size_t index, sulvane::Layer& layer, LayerOutcome& out) {
    PartsDraft draft{layer};
    auto& parts = draft.parts;
    std::size_t count = app.song().layers.size();
    ui.label("Layer");
    ImGui::SameLine();
    // The name commits through the rename, which refuses empty and taken names and follows the
    // layer into the other songs that list it.
    if (auto text = rename_field(ui, "layer-name", layer.name, 120, Commit::EnterOrFocusLoss)) {
        // A copy: the rename changes the layer's own name before it looks for the old one elsewhere.
        std::string old = layer.name;
        // White space around the typed name is dropped first, so " Bass " asks for the name
        // "Bass".
        app.rename_layer(old, std::string(base::trim(*text)));
    }
    same_line_if_room(20);
    // The button is drawn for the first layer too, but the index test makes its click do nothing.
    if (small_button(ui, "\u2b06") && index > 0) out.move_target = index - 1;
    same_line_if_room(20);
    // The target is a position in the list as it stands with this layer still in it. Moving layer
    // 1 down past layer 2 therefore means position 3, index + 2, while index + 1 would be the
    // layer's own lower edge.
    if (small_button(ui, "\u2b07") && index + 1 < count) out.move_target = index + 2;
    same_line_if_room(50);
    if (small_button(ui, "Delete")) out.remove = true;

    bool looping = parts.loop_length.has_value();
    if (toggle(ui, "Loop", looping)) {
        // `toggle` has already flipped `looping`, so this is the branch for switching on; a new
        // loop starts with a length of 4.
        if (looping) parts.loop_length = 4;
        else {
            parts.loop_length.reset();
            // The skip is meaningless without a loop, and clearing it keeps an old value from
            // returning when the loop is switched on again.
            parts.loop_skip = 0;
        }
        out.changed = true;
    }
    if (parts.loop_length) {
        ImGui::SameLine();
        ui.label("len");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(48);
        // The minimum of 0.25 keeps a loop from having zero length.
        out.changed |= drag(ui, "##len", *parts.loop_length, 0.25f, 0.25f, 64, "%.2f");
        same_line_if_room(80);
        ui.label("skip");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(48);
        out.changed |= drag(ui, "##skip", parts.loop_skip, 0.25f, 0, 64, "%.2f");
    }

    ui.label("Tuning");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(90);
    if (begin_combo(ui, "##layer-tuning", parts.tuning ? *parts.tuning : std::string("12-TET"))) {
        // Three states share this nested optional: unset means nothing was chosen this frame, set
        // but empty means back to "12-TET", and set with a name means that tuning. Assigning an
        // empty inner optional produces the middle one.
        if (selectable(ui, "12-TET", !parts.tuning) && parts.tuning) out.tuning_choice = std::optional<std::string>{};
        for (const auto& name : keys(app.song().tunings))
            if (selectable(ui, name, parts.tuning == name) && parts.tuning != name) out.tuning_choice = name;
        ImGui::EndCombo();
    }
    same_line_if_room(120);
    ui.label("Root");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(72);
    // The root belongs to the layer itself and not to its parts, so it is written directly and
    // bypasses the draft.
    out.changed |= drag(ui, "##root", layer.root, 1, 20, 2000, "%.0f Hz");
    ImGui::SameLine();
    ui.label(ui::sheet::note_name(layer.root));
    ImGui::SameLine();
    // Only noted here; `apply_head` plays it.
    if (small_button(ui, "\u25b6")) out.reference_tone = layer.root;
    hover("Play the root as a reference tone");

    ui.label("Vol param");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(std::min(fill_width(), 100.0f));
    if (begin_combo(ui, "##layer-volume-param", parts.volume_binding ? parts.volume_binding->param : "none")) {
        if (selectable(ui, "none", !parts.volume_binding) && parts.volume_binding) {
            parts.volume_binding.reset();
            out.changed = true;
        }
        for (const auto& name : keys(app.song().params)) {
            bool bound = parts.volume_binding && parts.volume_binding->param == name;
            if (selectable(ui, name, bound) && !bound) {
                // A new binding starts at scale 1, which passes the parameter through unchanged.
                // Picking another parameter also returns the scale to 1, while picking the bound
                // one again leaves it alone.
                parts.volume_binding = sulvane::VolumeBinding{name, 1};
                out.changed = true;
            }
        }
        ImGui::EndCombo();
    }
    hover("Bind this layer's volume to a playtime parameter \u2014 the game (or the Params tab) fades it live; the "
          "static volume then only sets the starting value");
    if (parts.volume_binding) {
        same_line_if_room(90);
        ui.label("scale");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(std::max(fill_width(), 48.0f));
        // Equal bounds leave the scale unbounded, so negative values can be entered.
        out.changed |= drag(ui, "##scale", parts.volume_binding->scale, 0.01f, 0, 0, "%.2f");
        hover("Multiplier applied to the parameter value");
    }
}

void subtrack_list(App& app, gui::Ui& ui, std::size_t index, sulvane::Layer& layer, LayerOutcome& out) {
    PartsDraft draft{layer};
    auto& parts = draft.parts;
    const auto& song = app.song();
    // Layers from the song and from `other_layers` can be placed, but not the layer itself by
    // name, which keeps it from directly containing itself.
    std::vector<std::string> candidates;
    for (const auto* list : {&song.layers, &song.other_layers})
        for (const auto& l : *list)
            if (l.name != layer.name) candidates.push_back(l.name);
    auto sounds = keys(song.sounds), tunings = keys(song.tunings);
    ImGui::Separator();
    ui.label("Subtracks");
    hover("Whole layers placed inside this one \u2014 like a motif, but each nested note keeps its own sound unless "
          "one is forced here");
    for (std::size_t i = 0; i < parts.subtrack_instances.size(); ++i) {
        auto& sub = parts.subtrack_instances[i];
        // The placement's index separates rows whose widgets have identical ids, and the layer's
        // index pushed below does the same for the choosers of different layers.
        ImGui::PushID(static_cast<int>(i));
        ImGui::PushID("subtrack-layer");
        ImGui::PushID(static_cast<int>(index));
        ImGui::SetNextItemWidth(100);
        candidate_combo(ui, "##subtrack-layer", sub.name, candidates, out.subtracks_changed);
        ImGui::PopID();
        ImGui::PopID();
        same_line_if_room(70);
        ui.label("at");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(48);
        // FLT_MAX stands for no upper limit. It cannot be 0, because equal bounds would make the
        // drag unbounded and let the start go negative.
        out.subtracks_changed |= drag(ui, "##at", sub.start, 0.25f, 0, FLT_MAX, "%.2f");
        same_line_if_room(70);
        ui.label("\u00b1");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(40);
        out.subtracks_changed |= drag(ui, "##transpose", sub.transpose, 1, -48, 48, "%.0f");
        hover("Semitones added to every nested note");
        ImGui::SameLine();
        // Only the index is kept, since erasing here would shift the placements still to be drawn.
        // `apply_subtracks` removes it after the loop.
        if (small_button(ui, "\u00d7")) out.subtrack_removal = i;
        ImGui::Indent();
        ImGui::PushID("subtrack");
        ui.label("sound");
        ImGui::SameLine();
        ImGui::PushID("subtrack-sound");
        ImGui::PushID(static_cast<int>(index));
        ImGui::SetNextItemWidth(120);
        // An unset sound leaves the nested notes their own sounds; the text in parentheses is just
        // the label for that state.
        override_combo(ui, "##subtrack-sound", sub.sound, "(each note's own)", sounds, out.subtracks_changed);
        hover("Forces one timbre on the whole placement \u2014 what a motif always does");
        ImGui::PopID();
        ImGui::PopID();
        same_line_if_room(120);
        ui.label("tuning");
        ImGui::SameLine();
        ImGui::PushID("subtrack-tuning");
        ImGui::PushID(static_cast<int>(index));
        ImGui::SetNextItemWidth(90);
        override_combo(ui, "##subtrack-tuning", sub.tuning, "(host's)", tunings, out.subtracks_changed);
        ImGui::PopID();
        ImGui::PopID();
        ImGui::PopID();
        ImGui::Unindent();
        ImGui::PopID();
    }
    if (!candidates.empty()) {
        // The new placement starts with the first candidate, and its chooser can then switch it to
        // another layer. With no candidates there is no button.
        if (button(ui, "+ Subtrack")) out.new_subtrack = candidates.front();
        hover("Place another layer inside this one");
    }
}

void effect_section(App& app, gui::Ui& ui, std::size_t index, sulvane::Layer& layer, LayerOutcome& out) {
    PartsDraft draft{layer};
    auto& parts = draft.parts;
    // A copy: a preset stored this frame shows from the next one.
    auto presets = app.song().reverb_presets;
    ImGui::Separator();
    ui.label("Effects (in order)");
    for (std::size_t i = 0; i < parts.effects.size(); ++i) {
        // Two effects of the same kind have sliders with the same labels, so the position in the
        // chain is what keeps their ids apart.
        ImGui::PushID(static_cast<int>(i));
        ui.label(fmt::format("{}", i));
        ImGui::SameLine();
        ui.label(effect_kind_label(parts.effects[i]));
        ImGui::SameLine();
        // Noted and not applied, because the loop still walks the chain and draws this effect's
        // parameters just below.
        if (small_button(ui, "\u00d7")) out.effect_removal = i;
        ImGui::Indent();
        ImGui::PushID("effect");
        effect_params(ui, parts.effects[i], presets, out.changed, out.preset_update);
        ImGui::PopID();
        ImGui::Unindent();
        ImGui::PopID();
    }
    ImGui::Separator();
    ImGui::PushID("add-effect");
    ImGui::PushID(static_cast<int>(index));
    ImGui::SetNextItemWidth(fill_width());
    if (begin_combo(ui, "##add-effect", "+ Effect", ImGuiComboFlags_HeightLarge)) {
        // The menu is built only while the combo is open, and afresh each time, so moving an
        // effect out of its entry on the next line costs later frames nothing.
        for (auto& choice : effect_menu()) {
            if (selectable(ui, choice.label, false)) out.new_effect = std::move(choice.effect);
            if (choice.label == "Reverb preset") hover("A reverb shared by name, editable here and importable elsewhere");
        }
        ImGui::EndCombo();
    }
    ImGui::PopID();
    ImGui::PopID();
}

} // namespace

// Starting values for each addable effect. The parameter-driven lowpass and highpass are missing
// here on purpose of the list: they can be edited when a layer has them, but this menu does not
// create them.
std::vector<EffectChoice> effect_menu() {
    return {
        {"Lowpass", Lowpass{2000}},
        {"Highpass", Highpass{200}},
        {"Echo", Echo{0.25f, 0.3f, 0.4f}},
        {"Tremolo", Tremolo{5, 0.5f}},
        {"Bitcrusher", Bitcrusher{6}},
        {"Reverb", Reverb{0.5f, 0.7f, 0.4f, 0.01f}},
        {"Reverb preset", NamedReverb{}},
        {"Delay sync", DelaySync{1, 0.3f, 0.4f}},
        {"Compressor", Compressor{0.5f, 4, 0.01f, 0.2f}},
        {"EQ", Eq{0, 0, 200, 4000}},
    };
}

std::string_view effect_kind_label(const sulvane::Effect& effect) {
    // Indexed by the variant's alternative, so the order must follow the declaration of
    // `sulvane::Effect`.
    static constexpr std::string_view labels[] = {"lowpass",    "highpass",   "lowpass param", "highpass param",
                                                  "echo",       "tremolo",    "bitcrusher",    "compressor",
                                                  "eq",         "delay sync", "reverb",        "reverb preset"};
    // Catches an effect kind added without a label, but not two kinds that swap places, which
    // would compile and show the wrong names.
    static_assert(std::size(labels) == std::variant_size_v<sulvane::Effect>);
    return labels[effect.index()];
}

// Edits the effect in place and raises `changed` without ever clearing it, so one flag can serve a
// whole chain. A shared reverb differs: its values do not live in the effect, so its edits leave
// through `preset_update`.
void effect_params(gui::Ui& ui, sulvane::Effect& effect, const std::map<std::string, sulvane::ReverbPreset>& presets,
                   bool& changed, std::optional<std::pair<std::string, sulvane::ReverbPreset>>& preset_update) {
    auto slide = [&](std::string_view label, float& value, float min, float max, bool logarithmic = false) {
        changed |= clamped_slider(ui, label, value, min, max, logarithmic);
    };
    std::visit(
        [&](auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, Lowpass> || std::is_same_v<E, Highpass>) {
                // The empty label gives the slider the full width, which suits an effect with a
                // single value whose kind is already named above. The logarithmic scale gives low
                // frequencies as much room as high ones: 20 to 200 takes as much track as 2000 to
                // 20000.
                slide("", e.cutoff, 20, 20000, true);
            } else if constexpr (std::is_same_v<E, LowpassParam> || std::is_same_v<E, HighpassParam>) {
                changed |= word_field(ui, "##param", "param", e.param, fill_width(), false);
                slide("at 0", e.max_cutoff, 20, 20000, true);
                slide("at 1", e.min_cutoff, 20, 20000, true);
            } else if constexpr (std::is_same_v<E, Echo>) {
                slide("delay", e.delay, 0.01f, 2);
                slide("feedback", e.feedback, 0, 0.95f);
                slide("mix", e.mix, 0, 1);
            } else if constexpr (std::is_same_v<E, Tremolo>) {
                slide("rate", e.rate, 0.1f, 20);
                slide("depth", e.depth, 0, 1);
            } else if constexpr (std::is_same_v<E, Bitcrusher>) {
                // ImGui's scalar slider takes pointers to the value and both bounds, hence the
                // locals. `bits` is a clamped copy, so a stored 0 shows as 1 and is rewritten only
                // when the slider moves.
                std::uint8_t lo = 1, hi = 16, bits = std::clamp<std::uint8_t>(e.bits, lo, hi);
                ImGui::SetNextItemWidth(std::max(fill_width() - ui.text_size("bits").x - 4, 40.0f));
                if (gui::slider_scalar("bits", ImGuiDataType_U8, &bits, &lo, &hi, "%u",
                                       ImGuiSliderFlags_AlwaysClamp)) {
                    e.bits = bits;
                    changed = true;
                }
                note_control(ui, "bits");
            } else if constexpr (std::is_same_v<E, Compressor>) {
                slide("threshold", e.threshold, 0, 1);
                slide("ratio", e.ratio, 1, 20);
                slide("attack", e.attack, 0, 1);
                slide("release", e.release, 0, 2);
            } else if constexpr (std::is_same_v<E, Eq>) {
                slide("low dB", e.low_db, -24, 24);
                slide("high dB", e.high_db, -24, 24);
                slide("low Hz", e.low_freq, 20, 2000, true);
                slide("high Hz", e.high_freq, 500, 20000, true);
            } else if constexpr (std::is_same_v<E, DelaySync>) {
                slide("beats", e.beats, 0.125f, 8);
                slide("feedback", e.feedback, 0, 0.95f);
                slide("mix", e.mix, 0, 1);
            } else if constexpr (std::is_same_v<E, Reverb>) {
                // Goes through a temporary preset so that an inline reverb uses the same sliders
                // and ranges as a named one.
                sulvane::ReverbPreset values{e.room_size, e.decay, e.mix, e.predelay};
                if (preset_sliders(ui, values)) {
                    e = Reverb{values.room_size, values.decay, values.mix, values.predelay};
                    changed = true;
                }
            } else if constexpr (std::is_same_v<E, NamedReverb>) {
                named_reverb(ui, e, presets, changed, preset_update);
            }
        },
        effect);
}

bool apply_head(App& app, std::size_t index, LayerOutcome& out) {
    // Turns the frequency into semitones from A4: 880 Hz gives 12, 440 Hz gives 0 and 220 Hz gives
    // -12.
    if (out.reference_tone)
        app.audition(app.active_sound_name(), app.next_syllable(), 12 * std::log2(*out.reference_tone / 440));
    if (out.tuning_choice) app.request_layer_tuning(index, *out.tuning_choice);
    // Deletion comes before the move, so if both were asked for in one frame the layer is deleted
    // and nothing is moved.
    if (out.remove) {
        app.delete_track(index);
        // After the deletion the old index could name the next layer, so the selection is emptied
        // instead of being left pointing there.
        app.live.selection = selection::Nothing{};
        return true;
    }
    if (out.move_target) {
        // Returning true ends the frame before `apply_effects`, which otherwise publishes the head
        // rows' edits, so they have to be published here.
        if (out.changed) app.reserialize();
        std::size_t target = *out.move_target;
        app.reorder_track(index, target);
        // Keeps the moved layer selected. Moving layer 1 down has target 3, and the layer lands at
        // 2 because its own removal closes a gap; moving it up has target 0, which is also where
        // it lands.
        app.live.selection = selection::Layer{target > index ? index + 1 : target};
        return true;
    }
    // A value edited in the head rows stays flagged in `out.changed` and is published at the end
    // by `apply_effects`.
    return false;
}

void apply_subtracks(App& app, std::size_t index, LayerOutcome& out) {
    // Checked again because the App's operations may have shortened the layer list since the index
    // was taken.
    if (index >= app.song().layers.size()) return;
    (void)edit_fields(app, [&](edit_song::Song& song) {
        PartsDraft draft{song.layers[index]};
        auto& subs = draft.parts.subtrack_instances;
        // Removal comes before the append, while the noted index still matches the list that was
        // drawn.
        if (out.subtrack_removal && *out.subtrack_removal < subs.size()) {
            subs.erase(subs.begin() + static_cast<std::ptrdiff_t>(*out.subtrack_removal));
            out.subtracks_changed = true;
        }
        if (out.new_subtrack) {
            // Only the name is filled in; the other fields keep the defaults of the type.
            sulvane::SubtrackInstance placed;
            placed.name = *out.new_subtrack;
            subs.push_back(std::move(placed));
            out.subtracks_changed = true;
        }
        // Stores the parts before the callback reports its change. The draft's destructor then
        // compares again and normally finds nothing left to store.
        draft.put_back();
        return out.subtracks_changed;
    });
    // Covers both the structural edits made here and the in-place edits from `subtrack_list`, in a
    // single publish.
    if (out.subtracks_changed) app.reserialize();
}

void apply_effects(App& app, std::size_t index, LayerOutcome& out) {
    if (index >= app.song().layers.size()) return;
    (void)edit_fields(app, [&](edit_song::Song& song) {
        PartsDraft draft{song.layers[index]};
        auto& effects = draft.parts.effects;
        // The bound check guards against a chain that has become shorter since the rows were
        // drawn; a stale index is ignored.
        if (out.effect_removal && *out.effect_removal < effects.size()) {
            effects.erase(effects.begin() + static_cast<std::ptrdiff_t>(*out.effect_removal));
            out.changed = true;
        }
        if (out.new_effect) {
            // The effect is moved out of the outcome, so `new_effect` must not be read again
            // afterwards.
            effects.push_back(std::move(*out.new_effect));
            out.changed = true;
        }
        if (out.preset_update) {
            // Creates the preset or replaces the one of that name. Presets belong to the song and
            // not to the layer, so the new values apply wherever this name is used.
            song.reverb_presets.insert_or_assign(out.preset_update->first, out.preset_update->second);
            out.changed = true;
        }
        draft.put_back();
        return out.changed;
    });
    // `changed` may have been raised by the head rows, the effect parameters or the edits above;
    // all of them share this one publish.
    if (out.changed) app.reserialize();
}

// Rows bound to the layer's fields for this frame: the song counts as changed when they report a
// change or put other parts back into the layer.
template <class Rows> void layer_rows(App& app, std::size_t index, Rows&& rows) {
    (void)edit_fields(app, [&](edit_song::Song& song) {
        sulvane::Layer& layer = song.layers[index];
        // Has to be a copy: the rows put their draft back into the layer, and a reference would
        // then compare the new parts with themselves.
        const sulvane::LayerParts before = layer.parts();
        // The rows run first, and their draft is already destroyed and written back when the
        // comparison looks at the layer. The comparison catches parts that changed without a row
        // reporting it.
        return std::forward<Rows>(rows)(layer) || !(layer.parts() == before);
    });
}

void track_inspector(App& app, gui::Ui& ui, std::size_t index) {
    if (index >= app.song().layers.size()) return;
    // One outcome travels through all the sections, so a flag raised in an early one is still seen
    // by the later applies.
    LayerOutcome out;
    ImGui::PushID("layer-inspector");
    // Each section binds the layer anew by index. The steps between them may alter the song, and a
    // reference held across them could refer to a layer that has moved.
    layer_rows(app, index, [&](sulvane::Layer& layer) {
        head_rows(app, ui, index, layer, out);
        return out.changed;
    });
    // A rename publishes itself and keeps the layer at its index.
    if (apply_head(app, index, out) || index >= app.song().layers.size()) {
        // The early way out has to pop the id as well, or ImGui's id stack would stay unbalanced
        // for the rest of the window.
        ImGui::PopID();
        return;
    }
    // Subtracks are drawn and applied before the effects are drawn, so the next section already
    // works on the layer with its placements added or removed.
    layer_rows(app, index, [&](sulvane::Layer& layer) {
        subtrack_list(app, ui, index, layer, out);
        return out.subtracks_changed;
    });
    apply_subtracks(app, index, out);
    layer_rows(app, index, [&](sulvane::Layer& layer) {
        effect_section(app, ui, index, layer, out);
        return out.changed;
    });
    // Runs last because it also publishes what the head rows changed; leaving it out would keep
    // those edits in the song without publishing them.
    apply_effects(app, index, out);
    ImGui::PopID();
}

} // namespace melvarn::ui::inspector::layer
