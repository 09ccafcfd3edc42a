// The Song tool's inspector: the right-hand panel that edits whatever is selected last (a clip, a
// motif and one of its notes, a layer with its subtracks and effects, a sound), and the small rows
// its editors share. Everything is drawn again each frame from the App: value rows edit in place
// and report a change, each editor publishes once per frame (`App::reserialize`), and structural
// edits go through the App's operations after the rows are drawn.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gui/ui.h"
#include "song_editor/lib.h"

namespace melvarn::ui::inspector {

// The right side panel "inspector" placed in `area`; returns the part of the area beside it.
gui::Rect inspector_panel(App& app, gui::Ui& ui, const gui::Rect& area);
// The scrolling body of the panel.
void inspector_content(App& app, gui::Ui& ui);
// Chooses the editor by the selection.
void selection_inspector(App& app, gui::Ui& ui);
void clip_inspector(App& app, gui::Ui& ui, std::size_t layer, ClipRef clip);
void motif_inspector(App& app, gui::Ui& ui, const std::string& name);
// One note of a motif; true when it changed. A lyric that could not be stored leaves its message
// in `status`.
bool motif_note_inspector(std::map<std::string, std::vector<sulvane::Note>>& motifs, gui::Ui& ui,
                          const std::string& motif, std::size_t index, std::optional<std::string>& status);
// The lyric override of the one selected note of the placement being edited; publishes itself.
void instance_note_lyric(App& app, gui::Ui& ui, std::size_t layer, std::size_t placement);

// ---- Shared rows: each edits what it is given and returns whether it changed it. ----

// The hover text of a row label, matched exactly.
[[nodiscard]] std::optional<std::string_view> help_text(std::string_view label);
void help_label(gui::Ui& ui, std::string_view text);
bool slider(gui::Ui& ui, std::string_view label, float& value, float min, float max);
bool drag_row(gui::Ui& ui, std::string_view label, float& value, float speed, float min, float max);
bool optional_field(gui::Ui& ui, std::string_view label, std::optional<float>& value, float speed);
bool ramp_or_curve_control(gui::Ui& ui, std::string_view label, std::vector<sulvane::WavePoint>& curve,
                           std::pair<float, float> range, bool is_volume, float speed);
bool slide_row(gui::Ui& ui, float& time, float& amount);
bool modulation_row(gui::Ui& ui, std::string_view label, sulvane::Lfo& setting,
                    std::span<const std::string> custom_waves, float max_depth);
bool waveform_combo(gui::Ui& ui, std::pair<std::string_view, std::size_t> id_salt, std::string& shape,
                    std::span<const std::string> custom_waves);
void articulation_row(gui::Ui& ui, std::string_view id, sulvane::Note& note, bool& changed);
// A "×" button and a single-line field filling the rest of the row: the field's edit and the click.
struct FillResult {
    bool edited = false;
    bool cleared = false;
};
FillResult fill_field(gui::Ui& ui, std::string_view id, std::string& text);

// The built-in waveform names, in the order the choosers list them.
inline constexpr std::string_view builtin_waves[] = {"sine", "triangle", "hard_square", "saw", "soft_square", "hill"};

// How the ramp-or-curve control reads a curve.
struct RampShape {
    bool simple = true;
    float amount = 0;
    bool ease_in = true, ease_out = true;
};
[[nodiscard]] RampShape ramp_shape(std::span<const sulvane::WavePoint> curve, bool is_volume);

// Whether a lyric reads back from the track text as the same single lyric; the message otherwise.
[[nodiscard]] std::optional<std::string> lyric_error(std::string_view text);

// The waveform of decoded audio as min-max columns in `rect` (the per-column extremes are computed
// once per file and width, see `CachedAudio::columns`).
void draw_waveform(ImDrawList& painter, const gui::Rect& rect, const CachedAudio& audio);

// Where the last frames drew each labelled control, while a test keeps this log in the GUI
// memory under `control_log_id()`; the inspector records nothing otherwise.
struct ControlLog {
    std::map<std::string, std::vector<gui::Rect>, std::less<>> rects;
    std::vector<std::string> selected; // list entries drawn marked as selected
};
[[nodiscard]] ImGuiID control_log_id();
// Records the last drawn item under `label` when a log is kept.
void note_control(gui::Ui& ui, std::string_view label);

} // namespace melvarn::ui::inspector

namespace melvarn::ui::inspector::layer {

void track_inspector(App& app, gui::Ui& ui, std::size_t index);

// What the layer inspector's rows asked for in one frame, applied after they are drawn.
struct LayerOutcome {
    bool changed = false;
    bool remove = false;
    std::optional<std::size_t> move_target;
    std::optional<std::optional<std::string>> tuning_choice;
    std::optional<float> reference_tone;
    bool subtracks_changed = false;
    std::optional<std::size_t> subtrack_removal;
    std::optional<std::string> new_subtrack; // the layer "+ Subtrack" places
    std::optional<std::size_t> effect_removal;
    std::optional<sulvane::Effect> new_effect;
    std::optional<std::pair<std::string, sulvane::ReverbPreset>> preset_update;
};
// The head rows' results (tone, tuning, delete, move); true when the frame's drawing ends there.
bool apply_head(App& app, std::size_t index, LayerOutcome& outcome);
// The subtrack and effect sections' structural results, then the publish.
void apply_subtracks(App& app, std::size_t index, LayerOutcome& outcome);
void apply_effects(App& app, std::size_t index, LayerOutcome& outcome);

// The "+ Effect" menu: button labels in order and each kind's new effect.
struct EffectChoice {
    std::string_view label;
    sulvane::Effect effect;
};
[[nodiscard]] std::vector<EffectChoice> effect_menu();
[[nodiscard]] std::string_view effect_kind_label(const sulvane::Effect& effect);

void effect_params(gui::Ui& ui, sulvane::Effect& effect, const std::map<std::string, sulvane::ReverbPreset>& presets,
                   bool& changed, std::optional<std::pair<std::string, sulvane::ReverbPreset>>& preset_update);

} // namespace melvarn::ui::inspector::layer

namespace melvarn::ui::inspector::sound {

void sound_inspector(App& app, gui::Ui& ui, const std::string& name);
bool envelope_row(gui::Ui& ui, std::string_view label, sulvane::EnvelopeStage& stage, float maximum);
bool arpeggio_row(gui::Ui& ui, sulvane::Arpeggio& arpeggio);

} // namespace melvarn::ui::inspector::sound
