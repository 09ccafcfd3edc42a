/*
 * Draws the live-input widgets of the song window and passes key events on to the piano. The
 * widgets are redrawn from App every frame, so nothing is kept here between frames: a click calls
 * an App or io function, or writes a setting in place. The hum menu takes a snapshot of its
 * settings before its widgets run and compares afterwards to decide whether to save.
 */
#include "song_editor/gui/input_controls.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include "platform/gui/number_field.h"
#include "platform/gui/toolkit.h"
#include "platform/gui/toolkit_stdlib.h"
#include <variant>
#include <vector>

#include "base/unicode.h"
#include "platform/gui/text.h"
#include "platform/gui/typing.h"
#include "platform/gui/text_field.h"
#include "song_editor/recording.h"

namespace melvarn {

namespace {

// Must directly follow the widget it explains, because the test concerns the last item submitted.
// Passing the text through "%s" keeps a percent sign in it from being read as a format.
void hover(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// A button drawn in the selection colour while its mode runs.
bool toggle_button(const std::string& label, const char* id, bool on) {
    if (on) {
        ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_Header));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImGui::GetStyleColorVec4(ImGuiCol_HeaderHovered));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImGui::GetStyleColorVec4(ImGuiCol_HeaderActive));
    }
    // ImGui builds the ID from the part after "###" alone, so the visible label may change without
    // the button becoming a different widget.
    bool clicked = ImGui::Button(fmt::format("{}###{}", gui::display_text(label), id).c_str());
    // The count matches the three pushes above, and both tests read the same by-value flag, so the
    // colour stack stays balanced whatever the click leads to.
    if (on) ImGui::PopStyleColor(3);
    return clicked;
}

// Tells ImGui how to read the bytes behind a pointer. Whatever is not float or double is read as
// 64-bit unsigned, so slider_row must not be used with a narrower or signed integer.
template <class T> constexpr ImGuiDataType data_type() {
    if constexpr (std::is_same_v<T, float>) return ImGuiDataType_Float;
    else if constexpr (std::is_same_v<T, double>) return ImGuiDataType_Double;
    else return ImGuiDataType_U64;
}

// Inside the range, whatever the file held; a value that is no number goes to the low end.
template <class T> void keep_in(T& v, T lo, T hi) {
    // Has to come before the clamp: both comparisons in std::clamp are false for NaN, so it would
    // pass through unchanged.
    if constexpr (std::is_floating_point_v<T>)
        if (std::isnan(v)) v = lo;
    v = std::clamp(v, lo, hi);
}

// The slider, an editable number field beside it, and the text to their right.
template <class T> void slider_row(const char* text, T& value, T lo, T hi, const char* hover_text) {
    // Runs before drawing, so the widgets start from a value in range. This can change the setting
    // without a click.
    keep_in(value, lo, hi);
    constexpr bool integer = !std::is_floating_point_v<T>;
    const char* format = integer ? "%llu" : "%.3f";
    // Both widgets use the same hidden labels in every row; the row's text keeps their IDs apart,
    // so two rows of one menu need different texts.
    ImGui::PushID(text);
    ImGui::SetNextItemWidth(140);
    gui::slider_scalar("##slider", data_type<T>(), &value, &lo, &hi, format, ImGuiSliderFlags_AlwaysClamp);
    hover(hover_text);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(70);
    gui::input_scalar("##field", data_type<T>(), &value, nullptr, nullptr, format);
    // The number field is given no limits, so a typed value is pulled back here: 900 for a range
    // of 0 to 300 becomes 300.
    keep_in(value, lo, hi);
    hover(hover_text);
    ImGui::SameLine();
    ImGui::TextUnformatted(text);
    ImGui::PopID();
}

// A snapshot of the settings that the hum menu edits. A new hum setting has to be added here, in
// hum_values and in same, or changing it alone would not trigger a save.
struct HumValues {
    bool glide;
    std::uint64_t change_hold, silence_hold, smoothing;
    double hysteresis, power, clarity;
    float gate;
};

HumValues hum_values(const settings::Settings& s) {
    // Filled by position, so the order must follow the declaration; swapping two fields of the
    // same type would still compile.
    return {s.hum_glide,      s.hum_change_hold_ms, s.hum_silence_hold_ms, s.hum_smoothing,
            s.hum_hysteresis, s.hum_power,          s.hum_clarity,         s.hum_gate};
}

// Floats by floating-point equality: a value that is no number counts as changed.
bool same(const HumValues& a, const HumValues& b) {
    return a.glide == b.glide && a.change_hold == b.change_hold && a.silence_hold == b.silence_hold &&
           a.smoothing == b.smoothing && a.hysteresis == b.hysteresis && a.power == b.power && a.clarity == b.clarity &&
           a.gate == b.gate;
}

} // namespace

namespace ui::toolbar {

void input_controls(App& app) {
    if (toggle_button("Rec", "rec", app.recording)) app.toggle_recording();
    hover("Record keyboard notes at the playhead. Off: the keyboard plays the active sound, and typing on a "
          "selected note edits its lyric.");
    ImGui::SameLine();
    if (ImGui::SmallButton("-##octave")) --app.octave;
    ImGui::SameLine();
    ImGui::TextUnformatted(fmt::format("Oct {:+}", app.octave).c_str());
    ImGui::SameLine();
    if (ImGui::SmallButton("+##octave")) ++app.octave;
    ImGui::SameLine();
    std::string mic = app.recorder ? fmt::format("\u25a0 {:.1f}s", app.recorder->recorded_seconds()) : "\u23fa Mic";
    // The label shows the running seconds while recording, so it changes between frames; the fixed
    // "mic" ID keeps a press and its release on the same button.
    if (ImGui::Button(fmt::format("{}###mic", gui::display_text(mic)).c_str())) io::toggle_microphone_recording(app);
    hover("Record from the microphone; stop saves a WAV and places it at the playhead");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80);
    gui::input_text("##recording-name", app.recording_name);
    hover("File name for microphone recordings, saved next to the document (.wav is added)");
    ImGui::SameLine();
    if (toggle_button("\U0001F3A4 Hum", "hum", app.hum.has_value())) app.toggle_hum();
    hover("Hum into the microphone; the detected pitch becomes notes of the active sound at the playhead");
    ImGui::SameLine();
    // The popup is opened and begun with the same string at the same ID level; both must stay
    // together for ImGui to match them.
    if (ImGui::Button(fmt::format("{}###hum-settings", gui::display_text("\u2699")).c_str())) ImGui::OpenPopup("hum-settings");
    hover("Tune how humming is turned into notes");
    if (ImGui::BeginPopup("hum-settings")) {
        hum_tuning_menu(app);
        ImGui::EndPopup();
    }
}

void hum_tuning_menu(App& app) {
    auto& s = app.settings;
    // Taken before the first widget, since the widgets write straight into the settings.
    HumValues before = hum_values(s);
    ImGui::Checkbox("Follow the sung pitch", &s.hum_glide);
    hover("Record one note whose pitch curve follows the voice, instead of a new note per semitone");
    ImGui::Separator();
    ImGui::TextUnformatted("Held pitches versus fast movement");
    // Read after the checkbox, so the rows below react in the same frame. Change hold and
    // hysteresis decide when a new note starts, which does not apply while one note follows the
    // voice.
    bool glide = s.hum_glide;
    ImGui::BeginDisabled(glide);
    // The type is spelled out because the integer literals would otherwise deduce int and conflict
    // with the 64-bit setting.
    slider_row<std::uint64_t>("change hold ms", s.hum_change_hold_ms, 0, 300,
                              "How long a new pitch has to hold before it becomes a note \u2014 higher steadies held "
                              "notes and delays fast ones");
    ImGui::EndDisabled();
    slider_row<std::uint64_t>("silence hold ms", s.hum_silence_hold_ms, 0, 500,
                              "How long silence has to last before the running note ends");
    ImGui::BeginDisabled(glide);
    slider_row("hysteresis", s.hum_hysteresis, 0.0, 0.5,
               "Extra semitone band around the running note before it flips to the neighbour");
    ImGui::EndDisabled();
    slider_row<std::uint64_t>("smoothing", s.hum_smoothing, 1, 8,
                              "How many detections are median-filtered into the pitch that is used");
    ImGui::Separator();
    ImGui::TextUnformatted("What counts as a voice at all");
    slider_row("gate", s.hum_gate, 0.0f, 0.1f, "Loudness below which the input is treated as silence");
    slider_row("power", s.hum_power, 0.0, 1.0, "Detector's power threshold \u2014 higher ignores weaker input");
    slider_row("clarity", s.hum_clarity, 0.0, 1.0, "Detector's clarity threshold \u2014 higher ignores noisier input");
    ImGui::Separator();
    if (ImGui::Button("Back to defaults")) {
        settings::Settings defaults;
        // The whole settings object is replaced below, so the folders are carried over first or
        // they would be lost.
        defaults.folders = std::move(s.folders);
        s = std::move(defaults);
    }
    // Comparing values instead of widget results also catches what slider_row corrected: a
    // smoothing of 0 from the file becomes 1 when the menu is drawn, and is saved.
    if (!same(before, hum_values(s))) settings::save(s);
}

} // namespace ui::toolbar

namespace io {

void recording_dialog(App& app) {
    if (!app.last_recording) return;
    // Remembered until the window is finished, so the answer is not handled while its contents,
    // which read last_recording, are being drawn.
    std::optional<RecordingChoice> choice;
    ImGui::SetNextWindowSize({0, 0});
    if (ImGui::Begin("Recording exists", nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse)) {
        std::string name = base::to_utf8_lossy(app.last_recording->second.filename().native());
        gui::text(fmt::format("{} already exists.", name));
        if (ImGui::Button("Overwrite")) choice = RecordingChoice::Overwrite;
        ImGui::SameLine();
        if (ImGui::Button("Keep both")) choice = RecordingChoice::KeepBoth;
        ImGui::SameLine();
        if (ImGui::Button("Discard")) choice = RecordingChoice::Discard;
    }
    // Called even when Begin returned false, as ImGui requires for windows; a popup, by contrast,
    // is ended only if it began.
    ImGui::End();
    if (choice) answer_recording(app, *choice);
}

} // namespace io

namespace live_input {

void piano_keys(App& app, gui::Ui& ui, bool text_focus) {
    // Keeps the key events in their arrival order and drops other kinds. The piano is called even
    // with an empty list.
    std::vector<gui::KeyEvent> keys;
    for (const auto& event : ui.input().events())
        if (const auto* key = std::get_if<gui::KeyEvent>(&event)) keys.push_back(*key);
    app.piano_from_keys(keys, text_focus);
}

} // namespace live_input

} // namespace melvarn
