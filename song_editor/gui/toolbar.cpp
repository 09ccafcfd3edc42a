// The Song tool's top bar with its File and Edit menus, the song toolbar of each song tab and the
// link window.
#include "song_editor/gui/toolbar.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include "platform/gui/number_field.h"
#include "platform/gui/toolkit.h"

#include "base/numbers.h"
#include "base/unicode.h"
#include "song_editor/gui/shortcuts.h"
#include "panels/panel.h"
#include "platform/gui/text_field.h"
#include "song_editor/gui/input_controls.h"
#include "song_editor/gui/panels.h"
#include "song_editor/gui/shortcuts.h"
#include "song_editor/io.h"

namespace melvarn::ui {

namespace {

// Attaches a tooltip to the widget drawn just before, so it has to be called before another item
// is submitted. The flag lets the tip show on greyed-out widgets too, which would otherwise not
// count as hovered.
void hover(const char* text) {
    // The text goes through "%s" because SetTooltip takes a format string; a percent sign in a tip
    // or a file summary would otherwise be read as a conversion.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// Converts the label for display, then hangs the optional tip on the button. The click is stored
// first because the tooltip is a further call that must follow the button directly.
bool button(const std::string& label, const char* tip = nullptr) {
    bool clicked = ImGui::Button(gui::display_text(label).c_str());
    if (tip) hover(tip);
    return clicked;
}

// A menu behind a button of the bar.
template <class Body> void menu_button(const char* label, Body body) {
    // One string names both the button and its popup: OpenPopup runs only in the frame of the
    // click, while BeginPopup returns true in each frame the popup stays open, and only then may
    // EndPopup be called.
    if (ImGui::Button(label)) ImGui::OpenPopup(label);
    if (ImGui::BeginPopup(label)) {
        body();
        ImGui::EndPopup();
    }
}

} // namespace

namespace toolbar {

// Zero and negative steps both read "Off", and a step outside the table, such as 0.75, gives "?".
std::string snap_text(float snap) {
    if (snap <= 0) return "Off";
    static constexpr std::array<std::pair<float, const char*>, 6> options{
        {{1.0f, "1"}, {0.5f, "1/2"}, {1.0f / 3, "1/3"}, {0.25f, "1/4"}, {1.0f / 6, "1/6"}, {0.125f, "1/8"}}};
    // Compares with a small tolerance because 1/3 and 1/6 have no exact float form, so a value
    // that took another route here may differ in its last bits.
    for (auto [value, text] : options)
        if (std::fabs(snap - value) < std::numeric_limits<float>::epsilon()) return text;
    return "?";
}

// Dummy reserves the area and moves ImGui's cursor on; the drawing then goes to the window's draw
// list at the position saved before. With peak 0.8, rms 0.5 and width 60, the bar is 30 pixels
// long and yellow, and the peak line stands at 48.
void level_meter(float peak, float rms, float width, float height) {
    ImVec2 a = ImGui::GetCursorScreenPos();
    ImGui::Dummy({width, height});
    ImVec2 b{a.x + width, a.y + height};
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->AddRectFilled(a, b, IM_COL32(20, 20, 20, 255), 2);
    float p = std::clamp(peak, 0.0f, 1.0f), r = std::clamp(rms, 0.0f, 1.0f);
    if (r > 0) {
        // The bar's length comes from the rms, but its colour from the peak before clamping, so a
        // short bar can still be red when a single peak reached 1.0.
        ImU32 colour = peak >= 1.0f ? IM_COL32(220, 60, 60, 255) : peak > 0.7f ? IM_COL32(220, 180, 60, 255) : IM_COL32(80, 200, 100, 255);
        painter->AddRectFilled(a, {a.x + r * width, b.y}, colour, 2);
    }
    if (p > 0) painter->AddLine({a.x + p * width, a.y}, {a.x + p * width, b.y}, IM_COL32(230, 230, 230, 255), 1);
}

// Draws the contents of the File popup. Entries act on the app at once, except the link entries,
// which only set link_mode so that link_dialog can ask for the URL in a window that outlives this
// popup.
void file_menu(App& app) {
    auto item = [](const char* label, const std::string& tip) {
        bool clicked = ImGui::MenuItem(label);
        hover(tip.c_str());
        return clicked;
    };
    if (item("New", keys_of(KeyCommand::NewTab))) io::new_song(app);
    if (item("New Song", "Add another song to this document")) app.add_song();
    if (item("Open", keys_of(KeyCommand::Open))) io::open_or_ask(app);
    if (item("Open Link", "Fetch a .track from a URL and open it as a document")) app.link_mode = LinkMode::Open;
    if (item("Save", keys_of(KeyCommand::Save))) io::save_current(app);
    if (item("Save As", keys_of(KeyCommand::SaveAs))) io::save_as_current(app);
    if (item("Reload", keys_of(KeyCommand::Reload))) io::reload_or_ask(app);
    ImGui::Separator();
    if (item("Import Sounds", "Import a .track file's sounds")) io::add_import_dialog(app);
    if (item("Import Link", "Start a new song that @imports a .track URL \u2014 its sounds, motifs and tunings become available to "
                            "compose with, the original stays untouched"))
        app.link_mode = LinkMode::Import;
    if (item("Import MIDI", "Convert a Standard MIDI File into a new song")) io::import_midi_dialog(app);
    // The result is kept so that the tip can be attached to the menu entry itself. Once the
    // submenu's contents are drawn, the last item would be a different one.
    bool quick = ImGui::BeginMenu("Quick import");
    hover("Import a .track from your configured folders");
    if (quick) {
        quick_import_menu(app);
        ImGui::EndMenu();
    }
    ImGui::Separator();
    if (item("Export Audio", "Render the song to a WAV or MP3 file")) io::export_audio_dialog(app);
    if (item("Export Stems", "Render one WAV per audible layer into a folder")) io::export_stems_dialog(app);
    if (ImGui::BeginMenu("Export pack")) {
        ImGui::TextUnformatted("Share a single-purpose .track");
        const auto& s = app.song();
        struct Pack {
            const char* label;
            bool any;
            const char* file;
        };
        // The position in this table is the kind number handed to pack_track, so the rows must
        // stay in step with what that method expects. The flag greys out packs whose collection is
        // empty.
        const Pack packs[] = {{"Sounds", !s.sounds.empty(), "sounds.track"},
                              {"Waves", !s.waves.empty(), "waves.track"},
                              {"Motifs", !s.motifs.empty(), "motifs.track"},
                              {"Tunings", !s.tunings.empty(), "tunings.track"}};
        for (int kind = 0; kind < 4; ++kind) {
            ImGui::BeginDisabled(!packs[kind].any);
            if (ImGui::Button(packs[kind].label)) {
                io::export_pack(app, packs[kind].file, app.pack_track(kind));
                // A plain button leaves its popup open, unlike a MenuItem, so the menu is closed
                // by hand.
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndDisabled();
        }
        ImGui::EndMenu();
    }
}

// Sorts the catalog into submenus by content. The tests are independent, so a file with three
// sounds and one motif is listed under both Sounds and Motifs. Without configured folders the menu
// only offers to open the Browser panel.
void quick_import_menu(App& app) {
    if (app.settings.folders.empty()) {
        if (ImGui::MenuItem("Set up import folders\u2026")) app.pending_panel = "Browser";
        return;
    }
    // The choice is only noted while the menus are drawn; the import starts at the very end, when
    // no loop holds pointers into app.catalog any more.
    std::optional<std::filesystem::path> chosen;
    if (app.catalog.empty()) ImGui::TextUnformatted("No .track files found in the folders");
    using Test = bool (*)(const settings::CatalogEntry&);
    static constexpr std::pair<const char*, Test> categories[] = {
        {"Sounds", [](const settings::CatalogEntry& e) { return e.sounds > 0; }},
        {"Waves", [](const settings::CatalogEntry& e) { return e.waves > 0; }},
        {"Motifs", [](const settings::CatalogEntry& e) { return e.motifs > 0; }},
        {"Tunings", [](const settings::CatalogEntry& e) { return e.tunings > 0; }},
        {"Songs", [](const settings::CatalogEntry& e) { return e.has_notes; }},
        {"Packs", [](const settings::CatalogEntry& e) { return e.reexports; }},
    };
    for (auto [label, test] : categories) {
        std::vector<const settings::CatalogEntry*> entries;
        // Stores pointers rather than copies, so the catalog must not change until this category's
        // submenu is finished.
        for (const auto& e : app.catalog)
            if (test(e)) entries.push_back(&e);
        if (entries.empty()) continue;
        // BeginMenu returns false while the submenu is closed, and EndMenu must then not be
        // called; the early continue takes care of that. Categories without entries have already
        // been skipped, so no "(0)" appears.
        if (!ImGui::BeginMenu(fmt::format("{} ({})", label, entries.size()).c_str())) continue;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // Two files may carry the same name, and ImGui tells items apart by label; the index
            // keeps their ids distinct.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::MenuItem(gui::display_text(entries[i]->name).c_str())) chosen = entries[i]->path;
            hover(gui::display_text(entries[i]->summary).c_str());
            ImGui::PopID();
        }
        ImGui::EndMenu();
    }
    ImGui::Separator();
    if (ImGui::MenuItem("Browse folders\u2026")) app.pending_panel = "Browser";
    if (chosen) io::add_import_path(app, *chosen);
}

// The two fixed buttons and the free factor all go through the same lambda, which passes the
// region on to scale_region and closes the menu.
void scale_section(App& app, std::optional<std::pair<float, float>> region) {
    ImGui::TextUnformatted("Scale the region");
    hover("Stretch or squeeze the marked beats; the rest of the song follows");
    // The check stands here as well as in time_menu's disabled state, so a caller that does not
    // grey out the section still cannot dereference an empty region.
    auto apply = [&](float factor) {
        if (!region) return;
        app.scale_region(*region, factor);
        ImGui::CloseCurrentPopup();
    };
    if (button("\u00f7" "2")) apply(0.5f);
    ImGui::SameLine();
    if (button("\u00d7" "2")) apply(2.0f);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80);
    gui::drag_float("##scale-factor", &app.scale_factor, 0.01f, 0.1f, 8.0f, "%.2f\u00d7",
                    ImGuiSliderFlags_AlwaysClamp);
    // Brings the stored factor into the field's range even in frames where the field is not being
    // edited, so Apply does not pass on a number left outside 0.1 to 8.
    app.scale_factor = std::clamp(app.scale_factor, 0.1f, 8.0f);
    ImGui::SameLine();
    if (ImGui::Button("Apply")) apply(app.scale_factor);
}

// Draws the contents of the Edit popup: markers first, then inserting, removing and scaling time.
// These last three share one local region, so they agree on whether there is anything to work on.
void time_menu(App& app, gui::Ui& ui) {
    markers::markers_menu(app, ui);
    ImGui::Separator();
    std::optional<std::pair<float, float>> region;
    // A region of zero or negative length counts as none, which keeps the lengths computed below
    // positive.
    if (app.region && app.region->second > app.region->first) region = app.region;
    float at = region ? region->first : app.playhead;
    // With a region the gap has its length and starts where it starts; without one it is a snap
    // step, or one beat with snapping off, at the playhead. A region from 4 to 6 offers "Insert 2
    // beats at 4"; no region, playhead 3 and snap 0.5 offer 0.5 beats at 3.
    float amount = region ? region->second - region->first : (app.snap > 0 ? app.snap : 1.0f);
    if (button(fmt::format("Insert {} beats at {}", base::format_f32(amount), base::format_f32(at)),
               (keys_of(KeyCommand::InsertTime) +
                " \u2014 push everything from here to the right, leaving an empty gap to compose in")
                   .c_str())) {
        app.insert_time(at, amount);
        ImGui::CloseCurrentPopup();
    }
    ImGui::BeginDisabled(!region);
    // The button is drawn in either case; the test after it guards the dereferences in the body,
    // so they do not depend on the disabled state alone.
    if (button("Remove the region", "Delete the marked beats and pull the rest of the song left") && region) {
        app.remove_time(region->first, region->second - region->first);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndDisabled();
    ImGui::Separator();
    ImGui::BeginDisabled(!region);
    scale_section(app, region);
    ImGui::EndDisabled();
}

namespace {

// Widgets left to right that wrap onto a new line when the next one would pass the right edge.
class WrapRow {
  public:
    // Takes the right limit as a screen x coordinate, because it is compared with item rectangles,
    // which ImGui reports in screen coordinates.
    explicit WrapRow(float right) : right_(right) {}
    // Before each widget, with its width.
    void next(float width) {
        // The first widget stays where the cursor is, since there is no earlier widget of this row
        // to sit beside.
        if (!first_) {
            // Measures from the last item drawn, so each next must be followed by its widget
            // before the following next. If the last item ends at 500, the spacing is 8 and the
            // limit 560, a widget of 60 would reach 568 and wraps: without SameLine, ImGui starts
            // a new line by itself.
            float x = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
            if (x + width <= right_) ImGui::SameLine();
        }
        first_ = false;
    }
    // Measures the converted text, because that is what gets drawn; the raw label could have a
    // different width.
    static float text(const std::string& label) { return ImGui::CalcTextSize(gui::display_text(label).c_str()).x; }
    // These two repeat how ImGui sizes its widgets: a button is its text with frame padding on
    // both sides, a checkbox a square of frame height, the inner spacing and then its text.
    static float button(const std::string& label) { return text(label) + 2 * ImGui::GetStyle().FramePadding.x; }
    static float check(const std::string& label) {
        return ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + text(label);
    }

  private:
    float right_;
    bool first_ = true;
};

} // namespace

// Each widget is announced to the row with its width before it is drawn, and that width has to
// match the one given to SetNextItemWidth or the wrapping is off. A widget added here needs its
// own call to next.
void toolbar(App& app, gui::Ui& ui) {
    WrapRow row(ui.rect().max.x);
    auto separator = [&] {
        row.next(WrapRow::text("|"));
        ImGui::TextDisabled("|");
    };
    auto label = [&](const char* text) {
        row.next(WrapRow::text(text));
        ImGui::TextUnformatted(text);
    };
    row.next(WrapRow::button("File"));
    menu_button("File", [&] { file_menu(app); });
    row.next(WrapRow::button("Edit"));
    menu_button("Edit", [&] { time_menu(app, ui); });
    row.next(WrapRow::button("View"));
    menu_button("View", [&] { panels::view_menu(app, ui); });
    separator();
    // A paused song still has playing set, so both are needed to pick the label; the same button
    // toggles in either state. The width is measured from the label chosen for this frame.
    bool sounding = app.playing && !app.player.is_paused();
    std::string play = sounding ? "\u23f8 Pause" : "\u25b6 Play";
    row.next(WrapRow::button(play));
    if (button(play, "Space")) app.toggle_play_pause();
    row.next(WrapRow::button("\u25a0 Stop"));
    if (button("\u25a0 Stop", "Shift+Space")) stop_command(app);
    row.next(WrapRow::check("Loop"));
    ImGui::Checkbox("Loop", &app.looping);
    label("Vol");
    row.next(90);
    ImGui::SetNextItemWidth(90);
    // The slider writes app.volume itself; the player is told only in frames where the value
    // changes.
    if (gui::slider_float("##volume", &app.volume, 0.0f, 1.5f, "%.2f"))
        app.player.set_master_volume(app.volume);
    row.next(60);
    auto [peak, rms] = app.player.master_levels();
    level_meter(peak, rms, 60, 12);
    separator();
    // Recording, octave, microphone and humming, kept together on one line.
    row.next(360);
    input_controls(app);
    separator();
    label("Zoom");
    row.next(110);
    ImGui::SetNextItemWidth(110);
    // On a logarithmic slider equal travel means an equal ratio, so going from 1 to 10 takes as
    // much room as going from 100 to 1000. A linear one would squeeze the low values into a few
    // pixels.
    gui::slider_float("##zoom", &app.beat_width, 1.0f, 4000.0f, "%.0f", ImGuiSliderFlags_Logarithmic);
    label("Snap");
    row.next(60);
    ImGui::SetNextItemWidth(60);
    if (ImGui::BeginCombo("##snap", snap_text(app.snap).c_str())) {
        // The same expressions as in snap_text, with 0 for "Off", so each entry finds its name.
        // The highlight uses exact equality, which holds for a value that was picked from this
        // list.
        for (float value : {0.0f, 1.0f, 0.5f, 1.0f / 3, 0.25f, 1.0f / 6, 0.125f})
            if (ImGui::Selectable(snap_text(value).c_str(), value == app.snap)) app.snap = value;
        ImGui::EndCombo();
    }
    row.next(WrapRow::button("Quantize"));
    ImGui::BeginDisabled(app.live.selected_notes.empty());
    if (button("Quantize", "Snap selected notes' start and length to the snap grid")) app.quantize_selection();
    ImGui::EndDisabled();
    row.next(WrapRow::check("vol lane"));
    ImGui::Checkbox("vol lane", &app.show_volume_lane);
    hover("Show a lane under the roll to drag each note's volume");
    if (app.playback_error) {
        separator();
        std::string shown = gui::display_text(*app.playback_error);
        // The error is measured in its display form like the other labels, and disappears from the
        // row as soon as playback_error is empty.
        row.next(WrapRow::text(shown));
        gui::text_colored(IM_COL32(255, 0, 0, 255), *app.playback_error);
    }
    // The status row keeps its height without a status, so the sheet below does not move when an
    // edit clears it; a status longer than the row shows whole on hover.
    gui::status_lines(app.status ? *app.status : std::string(), 1);
}

// Fields work on local values taken from the song. Only a change goes through edit_song, followed
// by reserialize; a new field here has to keep that pair, in that order.
void song_toolbar(App& app) {
    // GetWindowContentRegionMax is relative to the window, so the window's position is added to
    // get the screen coordinate WrapRow needs.
    WrapRow row(ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x);
    auto label = [&](const char* text, const char* tip = nullptr) {
        row.next(WrapRow::text(text));
        ImGui::TextUnformatted(gui::display_text(text).c_str());
        if (tip) hover(tip);
    };
    // The width is needed twice: for the decision to wrap and for ImGui, which applies it to the
    // next item only.
    auto field = [&](float width) {
        row.next(width);
        ImGui::SetNextItemWidth(width);
    };
    const auto& s = app.song();
    float tempo = s.tempo.bpm;
    // The song stores the end tempo as a ratio of the start tempo. At 120 with ratio 1.5 the field
    // shows 180, and lowering the start to 100 moves the end to 150 along with it.
    float end_tempo = s.tempo.bpm * s.tempo.end_ratio;
    label("Tempo");
    field(60);
    if (gui::drag_float("##tempo", &tempo, 1.0f, 20.0f, 480.0f, "%g", ImGuiSliderFlags_AlwaysClamp)) {
        app.edit_song().tempo.bpm = tempo;
        app.reserialize();
    }
    label("ramp to", "Tempo ramp: the song glides from the left tempo to the right one");
    field(60);
    if (gui::drag_float("##end-tempo", &end_tempo, 1.0f, 20.0f, 480.0f, "%g", ImGuiSliderFlags_AlwaysClamp)) {
        // Reads the tempo again because the field above may have changed it in this same frame.
        float bpm = app.song().tempo.bpm;
        // Turns the end tempo back into a ratio: 90 over a start of 120 gives 0.75. The floor of
        // 0.001 keeps the ratio positive, and a start tempo of zero or less falls back to 1, a
        // steady tempo.
        app.edit_song().tempo.end_ratio = bpm > 0 ? std::max(end_tempo / bpm, 0.001f) : 1.0f;
        app.reserialize();
    }
    hover("End tempo \u2014 the song accelerates/decelerates from start to here (= start for steady tempo)");
    row.next(WrapRow::text("|"));
    ImGui::TextDisabled("|");
    label("Bar", "Time signature \u2014 beats per bar over the note value that gets one beat, drawn as the bar lines in the sheet");
    int beats = static_cast<int>(s.signature.beats_per_bar), unit = static_cast<int>(s.signature.beat_unit);
    field(40);
    bool signature = gui::drag_int("##beats", &beats, 0.1f, 1, 32, "%d", ImGuiSliderFlags_AlwaysClamp);
    label("/");
    field(40);
    // The compound assignment evaluates its right side even when the first field has already
    // changed, so the second field is drawn in that frame too. Writing it with || would make it
    // vanish for a frame.
    signature |= gui::drag_int("##unit", &unit, 0.1f, 1, 64, "%d", ImGuiSliderFlags_AlwaysClamp);
    if (signature) {
        auto& sig = app.edit_song().signature;
        // Clamps before the conversion to unsigned, where a negative number would turn into a huge
        // one.
        sig.beats_per_bar = static_cast<std::uint32_t>(std::clamp(beats, 1, 32));
        sig.beat_unit = static_cast<std::uint32_t>(std::clamp(unit, 1, 64));
        app.reserialize();
    }
    label("Length", "Beats after which the song ends and its jumps are evaluated \u2014 off lets the last note decide");
    row.next(ImGui::GetFrameHeight());
    bool has_length = app.song().length.has_value();
    if (ImGui::Checkbox("##length-on", &has_length)) {
        // Asks for the end before the edit, so a newly switched-on length starts from the song as
        // it stood without one.
        auto end = app.end_beat(std::nullopt);
        if (has_length) app.edit_song().length = end;
        else app.edit_song().length.reset();
        app.reserialize();
    }
    // Looks at the song again instead of the value read above, so the field follows a toggle made
    // in this frame.
    if (app.song().length) {
        float length = *app.song().length;
        field(60);
        if (gui::drag_float("##length", &length, 0.25f, 0.0f, std::numeric_limits<float>::max(), "%g",
                            ImGuiSliderFlags_AlwaysClamp)) {
            app.edit_song().length = std::max(length, 0.0f);
            app.reserialize();
        }
    }
}

// Does nothing until link_mode is set. The buttons only raise flags; the window is finished first,
// and the state is cleared and the song opened after that.
void link_dialog(App& app) {
    if (!app.link_mode) return;
    bool open = true;
    // Remembered here because link_mode is already reset by the time the choice between import and
    // open is made.
    bool importing = *app.link_mode == LinkMode::Import;
    bool submit = false, cancel = false;
    if (ImGui::Begin(importing ? "Import link" : "Open link", &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted(importing ? "Paste a .track URL to import (opens a new song that @imports it):"
                                         : "Paste a .track URL to open:");
        ImGui::SetNextItemWidth(360);
        gui::input_text("##link", app.link_url, 0, gui::display_text("https://\u2026/song.track").c_str());
        // ImGui ends the editing of a single-line field on Enter, so the key is checked at the
        // moment the field loses focus. Leaving it by a click elsewhere does not submit.
        if (ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter))) submit = true;
        if (ImGui::Button(importing ? "Import" : "Open")) submit = true;
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) cancel = true;
    }
    // ImGui wants End after each Begin, even when Begin returned false for a collapsed window, so
    // it stands outside the if.
    ImGui::End();
    // Cancelling leaves the typed address in link_url, where it shows up when the window is next
    // opened; submitting clears it.
    if (!open || cancel) app.link_mode.reset();
    if (!submit) return;
    // Makes a trimmed copy of its own before link_url is cleared below.
    std::string url{base::trim(app.link_url)};
    app.link_mode.reset();
    app.link_url.clear();
    // An address of nothing but blanks closes the window and has no other effect.
    if (url.empty()) return;
    if (importing) io::add_import_link(app, url);
    else io::open_url(app, url);
}

} // namespace toolbar

namespace markers {

// Rows edit a copy of the marker list, and at most one write to the song follows after the loop.
// Whichever branch writes, it stores the whole copy.
void markers_menu(App& app, gui::Ui&) {
    float beat = song_beat(app);
    if (ImGui::Button(fmt::format("+ Marker at {:.2f}", beat).c_str())) {
        app.add_marker(beat);
        ImGui::CloseCurrentPopup();
    }
    hover((keys_of(KeyCommand::Marker) + " \u2014 a named position jumps and structure can refer to").c_str());
    if (app.song().markers.empty()) {
        ImGui::TextUnformatted("No markers yet.");
        return;
    }
    ImGui::Separator();
    // Taken after the add button, so it is based on the list as that click left it. Working on the
    // copy keeps the row indexes steady until all rows are drawn.
    auto copy = app.song().markers;
    bool moved = false, renamed = false;
    std::optional<std::size_t> remove;
    std::optional<float> playhead;
    for (std::size_t i = 0; i < copy.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::SmallButton(gui::display_text("\u25b6").c_str())) playhead = copy[i].beat;
        hover("Move the playhead here");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(70);
        if (gui::drag_float("##beat", &copy[i].beat, 0.25f, 0.0f, std::numeric_limits<float>::max(), "%g",
                            ImGuiSliderFlags_AlwaysClamp))
            moved = true;
        ImGui::SameLine();
        // The typing belongs to the name it began on: under another (another file opened, a reload,
        // an undo) the field's edit ends and renames nothing.
        ImGui::SetNextItemWidth(90);
        const gui::Draft name = gui::draft_text("##name", copy[i].name);
        // While the text is refused the reason shows; the marker keeps its name.
        if (name.active)
            if (auto error = app.marker_name_error(i, name.text); error && name.text != copy[i].name) app.status = *error;
        // A draft that is left unchanged is neither checked nor written. A changed one is checked
        // once more on leaving, and a refusal only sets the status, so the copy keeps the old
        // name.
        if (name.left && name.text != copy[i].name) {
            if (auto error = app.marker_name_error(i, name.text)) {
                app.status = *error;
            } else {
                copy[i].name = name.text;
                renamed = true;
            }
        }
        ImGui::SameLine();
        if (ImGui::SmallButton(gui::display_text("\u00d7").c_str())) remove = i;
        ImGui::PopID();
    }
    // Deleting comes first, and moved is tested before renamed: only the moving branch sorts, so a
    // frame with both a move and a rename must end up there.
    if (remove && *remove < copy.size()) {
        copy.erase(copy.begin() + static_cast<std::ptrdiff_t>(*remove));
        app.edit_song().markers = std::move(copy);
        app.reserialize();
    } else if (moved) {
        app.edit_song().markers = std::move(copy);
        // A drag can carry a marker past its neighbour: of two at beats 4 and 8, the first may end
        // at 9. A rename leaves the beats alone, so the branch below does not sort.
        app.sort_markers();
        app.reserialize();
    } else if (renamed) {
        app.edit_song().markers = std::move(copy);
        app.reserialize();
    }
    // Applied apart from the edits above, since seeking changes only the playhead and not the
    // song.
    if (playhead) {
        app.playhead = *playhead;
        ImGui::CloseCurrentPopup();
    }
}

} // namespace markers

} // namespace melvarn::ui
