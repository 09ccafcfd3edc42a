#include "song_editor/gui/main.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <imgui.h>

#include "song_editor/gui/input_controls.h"
#include "song_editor/gui/inspector.h"
#include "song_editor/gui/sheet.h"
#include "song_editor/io.h"

namespace melvarn {

namespace {

bool any_button_down() {
    const auto& io = ImGui::GetIO();
    return std::ranges::any_of(io.MouseDown, [](bool down) { return down; });
}

void end_of_playback(App& app) {
    float beat = app.current_beat();
    if (app.region && app.region->second > app.region->first && beat >= app.region->second) {
        app.playhead = app.region->first;
        app.start_playback();
        return;
    }
    if (app.player.is_playing()) return;
    if (app.looping) {
        app.playhead = app.region ? app.region->first : 0;
        app.start_playback();
        return;
    }
    app.stop_playback();
    app.playhead = app.region ? app.region->first : app.play_from;
    app.scroll_to_playhead = true;
}

void confirm_window(App& app) {
    if (!app.pending_confirm) return;
    ImGui::OpenPopup("Unsaved changes");
    if (ImGui::BeginPopupModal("Unsaved changes", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted("This document has unsaved changes.");
        if (ImGui::Button("Save")) io::answer_confirm(app, io::ConfirmAnswer::Save);
        ImGui::SameLine();
        if (ImGui::Button("Discard")) io::answer_confirm(app, io::ConfirmAnswer::Discard);
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) io::answer_confirm(app, io::ConfirmAnswer::Cancel);
        if (!app.pending_confirm) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

void upgrade_window(App& app) {
    if (!app.pending_upgrade) return;
    ImGui::OpenPopup("Old format");
    if (ImGui::BeginPopupModal("Old format", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted(gui::display_text(fmt::format("{} is in an old format.", io::display_path(app.pending_upgrade->first))).c_str());
        if (ImGui::Button("Convert")) io::accept_upgrade(app);
        ImGui::SameLine();
        if (ImGui::Button("Leave")) io::leave_upgrade(app);
        if (!app.pending_upgrade) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

void conflict_window(App& app) {
    if (app.live.disk_state == ConflictKind::None) return;
    ImGui::OpenPopup("Changed outside");
    if (ImGui::BeginPopupModal("Changed outside", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted("The file changed outside while it has unsaved edits here.");
        if (ImGui::Button("Reload")) io::reload_conflict(app);
        ImGui::SameLine();
        if (ImGui::Button("Keep mine")) io::overwrite_conflict(app);
        if (app.live.disk_state == ConflictKind::None) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

void document_tabs(App& app) {
    std::optional<std::size_t> activate, close;
    for (std::size_t i = 0; i < app.documents.size(); ++i) {
        const auto* state = app.tab(i);
        bool live = i == app.active_document;
        if (!live && state && state->opened_for_import) continue;
        bool modified = state && state->is_modified();
        std::string shown = gui::display_text(fmt::format("{}{}", modified ? "* " : "", app.document_title(i)));
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable((shown + "###doc").c_str(), live, 0, {ImGui::CalcTextSize(shown.c_str()).x, 0})) activate = i;
        ImGui::SameLine();
        if (app.documents.size() > 1 && ImGui::SmallButton("x")) close = i;
        ImGui::PopID();
        ImGui::SameLine();
    }
    if (ImGui::SmallButton("+")) io::new_song(app);
    if (close) io::request_close_tab(app, *close);
    else if (activate && *activate != app.active_document) app.activate_document(*activate);
}

void song_tabs(App& app) {
    std::optional<std::string> pick;
    for (const auto& name : app.song().song_order) {
        bool active = name == app.song().active_song;
        std::string shown = gui::display_text(name);
        if (ImGui::Selectable(shown.c_str(), active, 0, {ImGui::CalcTextSize(shown.c_str()).x, 0}))
            pick = name;
        ImGui::SameLine();
    }
    if (ImGui::SmallButton("+##song")) app.add_song();
    if (pick && *pick != app.song().active_song) app.switch_song(*pick);
}

void toolbar(App& app) {
    if (ImGui::Button("File")) ImGui::OpenPopup("file");
    if (ImGui::BeginPopup("file")) {
        if (ImGui::MenuItem("New")) io::new_song(app);
        if (ImGui::MenuItem("Open\u2026", "Ctrl+O")) io::open_dialog(app);
        if (ImGui::MenuItem("Save", "Ctrl+S")) io::save_current(app);
        if (ImGui::MenuItem("Save As\u2026")) io::save_as_current(app);
        if (ImGui::MenuItem("Reload")) io::reload_current(app);
        ImGui::Separator();
        if (ImGui::MenuItem("Import MIDI\u2026")) io::import_midi_dialog(app);
        if (ImGui::MenuItem("Export audio\u2026")) io::export_audio_dialog(app);
        if (ImGui::MenuItem("Export stems\u2026")) io::export_stems_dialog(app);
        ImGui::EndPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button(app.playing && !app.player.is_paused() ? "Pause" : "Play")) app.toggle_play_pause();
    ImGui::SameLine();
    if (ImGui::Button("Stop")) app.stop_playback();
    ImGui::SameLine();
    ImGui::Checkbox("Loop", &app.looping);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80);
    ImGui::SliderFloat("Volume", &app.volume, 0, 1, "%.2f");
    ImGui::SameLine();
    ui::toolbar::input_controls(app);
    ImGui::SameLine();
    static constexpr float snaps[] = {0, 1, 0.5f, 0.25f, 0.125f};
    static constexpr const char* snap_names[] = {"off", "1", "1/2", "1/4", "1/8"};
    ImGui::SetNextItemWidth(70);
    std::size_t current = static_cast<std::size_t>(std::ranges::find(snaps, app.snap) - std::begin(snaps));
    if (ImGui::BeginCombo("Snap", current < 5 ? snap_names[current] : "custom")) {
        for (std::size_t i = 0; i < 5; ++i)
            if (ImGui::Selectable(snap_names[i], i == current)) app.snap = snaps[i];
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    if (ImGui::Button("Quantize")) app.quantize_selection();
    ImGui::SameLine();
    if (ImGui::Button("Fit")) app.fit_view = true;
    if (app.playback_error) {
        ImGui::SameLine();
        ImGui::TextColored({1, 0.4f, 0.4f, 1}, "%s", gui::display_text(*app.playback_error).c_str());
    }
    if (app.status) {
        ImGui::SameLine();
        ImGui::TextDisabled("%s", gui::display_text(*app.status).c_str());
    }
}

void shortcuts_window(App& app) {
    if (!app.show_shortcuts) return;
    ImGui::SetNextWindowSize({440, 0}, ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Keyboard shortcuts", &app.show_shortcuts)) {
        static constexpr const char* rows[][2] = {
            {"Space", "Play / pause"},          {"Ctrl+S", "Save"},
            {"Ctrl+Z", "Undo"},                 {"Ctrl+Shift+Z / Ctrl+Y", "Redo"},
            {"Ctrl+A", "Select all notes"},     {"Delete / Backspace", "Delete selected notes"},
            {"Arrows", "Move selected notes"},  {"Ctrl+C / Ctrl+V / Ctrl+D", "Copy / paste / duplicate"},
            {"Ctrl+Plus / Ctrl+Minus", "Zoom"}, {"Ctrl+0", "Fit the sheet"},
            {"Ctrl-click", "Place a note"},     {"Escape", "Clear the selection"},
        };
        for (const auto& row : rows) {
            ImGui::TextUnformatted(row[0]);
            ImGui::SameLine(200);
            ImGui::TextUnformatted(row[1]);
        }
    }
    ImGui::End();
}

} // namespace

void tick(App& app, gui::Ui& ui) {
    if (app.control) {
        // Other lines are not this tool's to answer.
        (void)app.control->poll_lines();
    }
    app.hovered_motif.reset();
    app.begin_undo_frame(any_button_down() || live_input::busy(app));
    if (app.playing) {
        app.update_playback();
        if (app.playing) end_of_playback(app);
    }
    app.tick_recording();
    app.tick_hum();
    app.tick_stingers();
    io::poll_watcher(app);
    if (auto dropped = ui.input().take_dropped_files(); !dropped.empty()) io::handle_dropped_files(app, dropped);
    shortcuts_window(app);
    conflict_window(app);
    upgrade_window(app);
    confirm_window(app);
    io::recording_dialog(app);
}

namespace io {

void request_close_tab(App& app, std::size_t index) {
    const auto* state = app.tab(index);
    if (state && state->is_modified()) app.pending_confirm = PendingConfirm{PendingConfirm::Kind::CloseTab, index};
    else app.close_document(index);
}

void handle_shortcuts(App& app, gui::Ui& ui) {
    // Piano key releases count while a text field has focus too.
    live_input::piano_keys(app, ui);
    if (ImGui::GetIO().WantTextInput) return;
    auto& input = ui.input();
    using gui::Key;
    gui::Modifiers none{}, ctrl{.ctrl = true}, ctrl_shift{.ctrl = true, .shift = true}, shift{.shift = true};
    auto press = [&](Key key, gui::Modifiers mods) { return input.consume_key(key, mods, gui::Match::Exact); };
    if (press(Key::Space, none)) app.toggle_play_pause();
    else if (press(Key::Z, ctrl)) app.undo();
    else if (press(Key::Z, ctrl_shift) || press(Key::Y, ctrl)) app.redo();
    else if (press(Key::A, ctrl)) app.select_all_notes();
    else if (press(Key::C, ctrl)) app.copy_selected_clips();
    else if (press(Key::V, ctrl)) app.paste_clips();
    else if (press(Key::D, ctrl)) app.duplicate_selected_clips();
    else if (press(Key::O, ctrl)) open_dialog(app);
    else if (press(Key::Delete, none) || press(Key::Backspace, none)) app.sheet_delete_selection();
    else if (press(Key::Escape, none)) app.live.selected_notes.clear();
    else if (press(Key::ArrowUp, none)) app.sheet_nudge_selection(1, 0);
    else if (press(Key::ArrowDown, none)) app.sheet_nudge_selection(-1, 0);
    else if (press(Key::ArrowUp, shift)) app.sheet_nudge_selection(12, 0);
    else if (press(Key::ArrowDown, shift)) app.sheet_nudge_selection(-12, 0);
    else if (press(Key::ArrowLeft, none)) app.sheet_nudge_selection(0, -(app.snap > 0 ? app.snap : 0.25f));
    else if (press(Key::ArrowRight, none)) app.sheet_nudge_selection(0, app.snap > 0 ? app.snap : 0.25f);
    else if (press(Key::Tab, none)) (void)app.select_adjacent_note(true);
    else if (press(Key::Tab, shift)) (void)app.select_adjacent_note(false);
    else if (press(Key::Slash, shift)) app.show_shortcuts = !app.show_shortcuts;
    else if (!app.hosted && press(Key::S, ctrl)) save_current(app);
}

} // namespace io

void panels::Main::ui(gui::Ui& ui) {
    tick(app_, ui);
    if (editor_panels::is_active(ui)) io::handle_shortcuts(app_, ui);
    gui::Rect rest = editor_panels::top(ui, "toolbar").show([&](gui::Ui&) {
        toolbar(app_);
        document_tabs(app_);
        song_tabs(app_);
    });
    rest = ui::inspector::inspector_panel(app_, ui, rest);
    ui.scope("sheet", rest, [&](gui::Ui& body) { ui::sheet::sheet_panel(app_, body); });
    // The frame's edits (keys, toolbar, sheet) join the undo step here, so each is a step of its own.
    app_.commit_undo_frame(any_button_down() || live_input::busy(app_));
}

} // namespace melvarn
