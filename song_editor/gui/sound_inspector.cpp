// The sound inspector: name, singing voice, sample zones with their thumbnails, harmonics, the
// envelope and the other synthesis settings, and preview, copy and deletion of one sound.
#include "song_editor/gui/inspector.h"
#include "song_editor/gui/inspector_widgets.h"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>

#include "audio/orvanne/voice.h"
#include "base/unicode.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gui/number_field.h"
#include "song_editor/io.h"

namespace melvarn::ui::inspector::sound {

namespace {

// Draws the editing panel for one named sound and writes each change straight into the live song.
// The main function hands a mutable song to a callback, and the row functions called there draw
// their widgets, edit the sound by reference and return whether anything changed. Those results
// are gathered in one flag, which serves as the callback's result and later decides whether the
// song is serialized again. Renaming, duplicating, deleting and previewing go through the app
// outside that callback, so the sound reference is no longer in use when the song's set of sounds
// changes.
constexpr ImU32 grey = IM_COL32(150, 150, 150, 255);
// A zone from minus to plus infinity covers all pitches; the sample rows test for exactly these
// two values and write them back.
constexpr float inf = std::numeric_limits<float>::infinity();

// A label in a fixed 56-point column, the row's widgets after it.
void boxed_label(gui::Ui& ui, std::string_view text) {
    // Read before the label moves the cursor, so the widgets line up 56 past the row's start
    // however wide the label text is.
    float x = ImGui::GetCursorPosX();
    ui.label(text);
    ImGui::SameLine(x + 56);
}

// Each slider shows the sound's own override if there is one and the voice preset's value
// otherwise. An override is stored only once the slider moves, so untouched parameters keep
// following the preset.
bool voice_rows(gui::Ui& ui, sulvane::Sound& sound) {
    bool changed = false;
    ui.label_colored(grey, "sung via orvanne; harmonics/envelope below are ignored");
    // A voice text that does not parse falls back to a default-built voice, so the sliders still
    // have values to show.
    orvanne::Voice preset = orvanne::Voice::from_str(sound.voice).value_or(orvanne::Voice{});
    struct Row {
        std::string_view label;
        sulvane::VoiceParam kind;
        float preset, min, max;
    };
    const Row rows[] = {
        {"Formant", sulvane::VoiceParam::FormantShift, preset.formant_shift, 0.5f, 2},
        {"Tilt", sulvane::VoiceParam::Tilt, preset.tilt, 0, 1},
        {"Breath", sulvane::VoiceParam::Breathiness, preset.breathiness, 0, 1},
        {"Vibrato", sulvane::VoiceParam::Vibrato, preset.vibrato, 0, 1},
    };
    auto& overrides = sound.voice_overrides;
    for (const auto& row : rows) {
        // The sliders share the label "##voice", so the row's label on the ID stack is what keeps
        // them apart.
        ImGui::PushID(std::string(row.label).c_str());
        auto first = std::ranges::find_if(overrides, [&](const auto& o) { return o.param == row.kind; });
        bool overridden = first != overrides.end();
        float value = overridden ? first->value : row.preset;
        boxed_label(ui, row.label);
        // An overridden row gives up 24 for the reset button, but the slider never gets narrower
        // than 40: with 200 to fill it takes 176, with 50 it takes 40.
        ImGui::SetNextItemWidth(std::max(fill_width() - (overridden ? 24 : 0), 40.0f));
        if (gui::slider_float("##voice", &value, row.min, row.max, "%.2f", ImGuiSliderFlags_AlwaysClamp)) {
            // Adding an override can move the vector's storage and leave `first` dangling, so
            // nothing below may use it. `overridden` still holds the state from before the slider,
            // so the reset button first appears on the next frame.
            if (overridden) first->value = value;
            else overrides.push_back({value, row.kind});
            changed = true;
        }
        note_control(ui, row.label);
        if (overridden) {
            ImGui::SameLine();
            if (small_button(ui, "\u21ba")) {
                // Removes all entries for this parameter, duplicates included; erasing just the
                // first would let a second one take its place instead of the preset.
                std::erase_if(overrides, [&](const auto& o) { return o.param == row.kind; });
                changed = true;
            }
            hover("reset to preset value");
        }
        ImGui::PopID();
    }
    boxed_label(ui, "Ensemble");
    // The slider reads value and bounds through untyped pointers as 64-bit integers, so all three
    // need exactly that type; the result is cast back to the field's own type.
    std::uint64_t ensemble = sound.ensemble, lo = 0, hi = 8;
    ImGui::SetNextItemWidth(fill_width());
    if (gui::slider_scalar("##ensemble", ImGuiDataType_U64, &ensemble, &lo, &hi, "%llu",
                           ImGuiSliderFlags_AlwaysClamp)) {
        sound.ensemble = static_cast<std::size_t>(ensemble);
        changed = true;
    }
    note_control(ui, "Ensemble");
    hover("Number of singers stacked with slight detune and timing spread \u2014 0 is a single voice");
    return changed;
}

// The zones of the sampler sound built for a chosen file, its path relative to the document.
std::vector<sulvane::SampleZone> sample_zones_for(const App& app, const std::filesystem::path& file) {
    // The path stays as chosen when the document has no folder yet or no relative path can be
    // formed.
    std::filesystem::path chosen = file;
    if (const auto& doc = app.live.path(); doc && doc->has_parent_path())
        if (auto relative = io::pathdiff_relative(file, doc->parent_path())) chosen = *relative;
    auto sounds = io::parse_sample_zones(base::to_utf8_lossy(chosen.string()));
    std::vector<sulvane::SampleZone> zones;
    // The parser returns a collection of sounds; only their zones are kept, joined in order, and
    // an empty result leaves the caller's sound untouched.
    for (const auto& sound : sounds) zones.insert(zones.end(), sound.samples.begin(), sound.samples.end());
    return zones;
}

bool sample_rows(App& app, gui::Ui& ui, sulvane::Sound& sound) {
    bool changed = false;
    ui.label("Samples");
    ImGui::SameLine();
    if (small_button(ui, "+ Sample")) {
        if (auto file = dialogs::open_file(io::dialog(app), {dialogs::Filter{"Audio", {"wav", "mp3", "ogg", "flac"}}})) {
            auto zones = sample_zones_for(app, *file);
            if (!zones.empty()) {
                sound.samples.insert(sound.samples.end(), zones.begin(), zones.end());
                changed = true;
            }
        }
    }
    hover("Add an audio file as a pitch zone (WAV/MP3/OGG/FLAC)");
    // Removal waits until the loop is done: erasing inside it would shift the zones and leave the
    // `zone` reference pointing at the wrong element while its row is still being drawn.
    std::optional<std::size_t> removal;
    for (std::size_t i = 0; i < sound.samples.size(); ++i) {
        auto& zone = sound.samples[i];
        ImGui::PushID(static_cast<int>(i));
        ImVec2 at = ImGui::GetCursorScreenPos();
        gui::Rect thumb = gui::Rect::from_min_size(at, {56, 20});
        // Painting through the draw list does not advance the layout, so this empty item reserves
        // the thumbnail's space and lets the file name follow on the same line.
        ImGui::Dummy(thumb.size());
        note_control(ui, "thumbnail");
        auto* painter = ImGui::GetWindowDrawList();
        painter->AddRectFilled(thumb.min, thumb.max, IM_COL32(24, 24, 24, 255), 2);
        // Until the audio is in the cache, the row shows just the dark box.
        if (const auto* audio = app.cached_audio(zone.file)) draw_waveform(*painter, thumb, *audio);
        ImGui::SameLine();
        // The scale is window state, not tied to one label, so it must go back to 1 right after
        // the file name or the rest of the panel would shrink too.
        ImGui::SetWindowFontScale(11.0f / 13.0f);
        ui.label(zone.file);
        ImGui::SetWindowFontScale(1);
        // Both ends must be infinite to count as all pitches; a zone open at one end gets the two
        // number fields.
        if (zone.low == -inf && zone.high == inf) {
            ui.label("all pitches");
            ImGui::SameLine();
            if (small_button(ui, "limit")) {
                // Finite ends make the next frame show the number fields, which can then move
                // within -96 to 96.
                zone.low = -12;
                zone.high = 12;
                changed = true;
            }
            hover("restrict this file to a pitch range");
        } else {
            ImGui::SetNextItemWidth(40);
            changed |= drag(ui, "##low", zone.low, 1, -96, 96, "%.0f");
            ImGui::SameLine();
            ui.label("..");
            ImGui::SameLine();
            ImGui::SetNextItemWidth(40);
            changed |= drag(ui, "##high", zone.high, 1, -96, 96, "%.0f");
            ImGui::SameLine();
            if (small_button(ui, "all")) {
                zone.low = -inf;
                zone.high = inf;
                changed = true;
            }
            hover("cover every pitch again");
        }
        ImGui::SameLine();
        if (small_button(ui, "\u00d7")) removal = i;
        ImGui::PopID();
    }
    if (removal) {
        sound.samples.erase(sound.samples.begin() + static_cast<std::ptrdiff_t>(*removal));
        changed = true;
    }
    // The caption depends on whether a synth part sounds too: without harmonics and with noise at
    // 0 the samples stand alone, while a single harmonic or a noise of 0.1 gives the layered
    // wording.
    if (!sound.samples.empty())
        ui.label_colored(grey, sound.harmonics.empty() && sound.noise <= 0
                                   ? "sampler \u2014 a note's pitch sets playback speed (0 = original), the file plays to its end"
                                   : "sample layered on top of the synth below");
    return changed;
}

bool harmonic_rows(gui::Ui& ui, sulvane::Sound& sound, std::span<const std::string> waves) {
    bool changed = false;
    ui.label("Harmonics");
    std::optional<std::size_t> removal;
    for (std::size_t i = 0; i < sound.harmonics.size(); ++i) {
        auto& h = sound.harmonics[i];
        ImGui::PushID(static_cast<int>(i));
        changed |= waveform_combo(ui, {"waveform", i}, h.wave, waves);
        same_line_if_room(60);
        ImGui::SetNextItemWidth(56);
        changed |= drag(ui, "##duty", h.duty, 0.01f, 0, 0.99f, "d %.2f");
        hover("pulse width (0 = off, overrides the waveform)");
        same_line_if_room(60);
        ImGui::SetNextItemWidth(56);
        changed |= drag(ui, "##multiplier", h.multiplier, 0.05f, 0.05f, 16, "\u00d7%.2f");
        same_line_if_room(60);
        ImGui::SetNextItemWidth(56);
        changed |= drag(ui, "##weight", h.weight, 0.01f, 0, 4, "w %.2f");
        ImGui::SameLine();
        if (small_button(ui, "\u00d7")) removal = i;
        ImGui::PopID();
    }
    // Done before the add button, while the remembered index still matches the list as drawn.
    if (removal) {
        sound.harmonics.erase(sound.harmonics.begin() + static_cast<std::ptrdiff_t>(*removal));
        changed = true;
    }
    if (button(ui, "+ Harmonic")) {
        // The values are positional, so reordering the harmonic's fields would change what a new
        // one starts with.
        sound.harmonics.push_back({"sine", 1, 0.5f, 0});
        changed = true;
    }
    return changed;
}

bool synthesis_rows(gui::Ui& ui, sulvane::Sound& sound, std::span<const std::string> waves) {
    bool changed = false;
    // The compound assignment always calls the row function. Written as `changed || slider(...)`,
    // the rows after the first edited one would not be drawn that frame.
    changed |= slider(ui, "distortion", sound.distortion, 0, 5);
    changed |= slider(ui, "volume", sound.volume, 0, 2);
    // The last argument is the longest duration the stage's slider offers: 1 for attack, 2 for
    // decay and 4 for release.
    changed |= envelope_row(ui, "attack", sound.attack, 1);
    changed |= envelope_row(ui, "decay", sound.decay, 2);
    changed |= envelope_row(ui, "release", sound.release, 4);
    changed |= slider(ui, "sustain", sound.sustain, 0, 1);
    changed |= slider(ui, "noise", sound.noise, 0, 1);
    ui.label("steps");
    ImGui::SameLine();
    // The bounds are passed as untyped pointers and must be 32-bit unsigned, as the data type
    // argument says.
    std::uint32_t lo = 0, hi = 64;
    ImGui::SetNextItemWidth(fill_width());
    changed |= gui::drag_scalar("##steps", ImGuiDataType_U32, &sound.steps, 1.0f, &lo, &hi, "%u",
                                ImGuiSliderFlags_AlwaysClamp);
    note_control(ui, "steps");
    hover("Lo-fi wave quantization: each waveform period as N stairs (GB/C64 wave-channel character). 0 = "
          "continuous, full quality.");
    changed |= modulation_row(ui, "vibrato", sound.vibrato, waves, 12);
    changed |= modulation_row(ui, "tremolo", sound.tremolo, waves, 1);
    changed |= slide_row(ui, sound.slide_time, sound.slide_amount);
    changed |= arpeggio_row(ui, sound.arpeggio);
    ImGui::SetNextItemWidth(std::min(fill_width(), 90.0f));
    changed |= drag(ui, "##detune", sound.detune, 0.01f, 0, 2, "detune %.2f");
    hover("Random pitch spread per note in \u00b1semitones (SFX variety, 0 = off)");
    same_line_if_room(90);
    ImGui::SetNextItemWidth(std::min(fill_width(), 90.0f));
    changed |= drag(ui, "##vol-jitter", sound.vol_jitter, 0.01f, 0, 1, "vol jitter %.2f");
    hover("Random volume spread per note as a fraction (1 \u00b1 jitter, 0 = off)");
    return changed;
}

} // namespace

// The easing toggles show only while the stage has a duration. The test follows the slider, so
// they appear in the frame it leaves 0, and hiding them keeps their stored flags. The label goes
// on the ID stack because attack, decay and release all use the same toggle names.
bool envelope_row(gui::Ui& ui, std::string_view label, sulvane::EnvelopeStage& stage, float maximum) {
    bool changed = slider(ui, label, stage.duration, 0, maximum);
    if (stage.duration > 0) {
        ImGui::PushID(std::string(label).c_str());
        changed |= toggle_flag(ui, "ease in", stage.curve.ease_in);
        ImGui::SameLine();
        changed |= toggle_flag(ui, "ease out", stage.curve.ease_out);
        ImGui::PopID();
    }
    return changed;
}

bool arpeggio_row(gui::Ui& ui, sulvane::Arpeggio& arpeggio) {
    bool changed = false;
    ImGui::PushID("arpeggio");
    ui.label("arpeggio");
    std::optional<std::size_t> removal;
    for (std::size_t i = 0; i < arpeggio.offsets.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        same_line_if_room(60);
        ImGui::SetNextItemWidth(36);
        changed |= drag(ui, "##offset", arpeggio.offsets[i], 1, -24, 24, "%.0f");
        ImGui::SameLine();
        if (small_button(ui, "\u00d7")) removal = i;
        ImGui::PopID();
    }
    ImGui::SameLine();
    if (small_button(ui, "+")) {
        // The first offset needs a positive rate, so an unset one becomes 12: an empty arpeggio at
        // rate 0 ends up with offset 0 at 12 per second. A rate that is already positive survives
        // removing all offsets and adding one again.
        if (arpeggio.offsets.empty() && arpeggio.rate <= 0) arpeggio.rate = 12;
        arpeggio.offsets.push_back(0);
        changed = true;
    }
    hover("add a cycled pitch offset (semitones)");
    // An offset added above in the same frame went to the end, so the remembered index still names
    // the entry whose button was pressed.
    if (removal) {
        arpeggio.offsets.erase(arpeggio.offsets.begin() + static_cast<std::ptrdiff_t>(*removal));
        changed = true;
    }
    // Checked after adding and removing, so the rate row comes and goes in the same frame as the
    // first or last offset.
    if (!arpeggio.offsets.empty()) {
        ui.label("rate");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(fill_width());
        changed |= drag(ui, "##rate", arpeggio.rate, 0.5f, 0.1f, 64, "%.1f /s");
    }
    ImGui::PopID();
    return changed;
}

// Each early return must pop the ID pushed at the top, or the ID stack would be left unbalanced
// for whatever is drawn next.
void sound_inspector(App& app, gui::Ui& ui, const std::string& name) {
    ImGui::PushID("sound-inspector");
    ui.label("Name");
    ImGui::SameLine();
    // After a rename the old name may no longer find the sound, so nothing more is drawn this
    // frame.
    if (auto text = rename_field(ui, "sound_rename", name, fill_width(), Commit::Enter)) {
        app.rename_sound(name, *text);
        ImGui::PopID();
        return;
    }
    const auto& doc = app.live.path();
    std::optional<std::filesystem::path> folder;
    if (doc && doc->has_parent_path()) folder = doc->parent_path();
    // Audio is requested here, ahead of the rows, so that the thumbnails can find it in the cache.
    if (auto it = app.song().sounds.find(name); it != app.song().sounds.end())
        for (const auto& zone : it->second.samples) app.load_audio_for_waveform(zone.file, folder);
    if (!app.song().own_sounds.contains(name))
        ui.label_colored(IM_COL32(220, 180, 80, 255), "imported \u2014 edits are not saved; duplicate to make a local copy");
    ImGui::Separator();
    // The callback below dereferences the lookup without a test, so a name without a sound has to
    // stop here.
    if (!app.song().sounds.contains(name)) {
        ImGui::PopID();
        return;
    }
    // Declared outside the callback because it is read again after the buttons, to decide on
    // serializing.
    bool changed = false;
    (void)edit_fields(app, [&](edit_song::Song& song) {
        std::vector<std::string> waves;
        for (const auto& [wave, _] : song.waves) waves.push_back(wave);
        // The reference holds for the whole callback because the rows edit fields of this sound
        // and do not add or remove sounds.
        auto& sound = song.sounds.find(name)->second;

        ui.label("Voice");
        ImGui::SameLine();
        ImGui::PushID("sound-voice");
        ImGui::SetNextItemWidth(fill_width());
        if (begin_combo(ui, "##voice", sound.voice.empty() ? std::string("none (synth)") : sound.voice)) {
            // Each pair is the text shown and the text stored in the sound. A stored voice that is
            // not in the table still shows as the combo's current text, with no entry selected.
            static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> voices{{
                {"none (synth)", ""}, {"male", "male"}, {"female", "female"},
                {"child", "child"},   {"robot", "robot"}, {"ghost", "ghost"},
            }};
            for (auto [shown, voice] : voices)
                if (selectable(ui, shown, sound.voice == voice)) {
                    sound.voice = std::string(voice);
                    changed = true;
                }
            ImGui::EndCombo();
        }
        ImGui::PopID();
        // Runs after the combo, so a newly picked voice shows its sliders at once. Changing the
        // voice leaves the overrides alone: a Tilt set for one voice carries over to the next.
        if (!sound.voice.empty()) changed |= voice_rows(ui, sound);
        ImGui::Separator();
        changed |= sample_rows(app, ui, sound);
        ImGui::Separator();
        changed |= harmonic_rows(ui, sound, waves);
        ImGui::Separator();
        changed |= synthesis_rows(ui, sound, waves);
        return changed;
    });
    ImGui::Separator();
    // The buttons only record their clicks here; the commands run after the ID is popped, and at
    // most one of them per frame.
    bool preview = button(ui, "Preview");
    bool duplicate = button(ui, "Duplicate");
    bool remove = button(ui, "Delete sound");
    ImGui::PopID();
    if (preview) {
        static constexpr std::array<const char*, 5> syllables{"la", "da", "di", "ba", "ta"};
        // The counter steps through the five syllables on successive previews: at 7 the remainder
        // is 2, which gives "di".
        app.audition(name, syllables[app.preview_counter % syllables.size()], 0);
        ++app.preview_counter;
    } else if (duplicate) {
        app.duplicate_sound(name);
    } else if (remove) {
        app.delete_sound(name);
    } else if (changed) {
        // Runs once after all rows are drawn, however many of them changed.
        app.reserialize();
    }
}

} // namespace melvarn::ui::inspector::sound
