#include "song_editor/gui/main.h"

#include <algorithm>
#include <cfloat>
#include <functional>

#include <fmt/format.h>
#include "platform/gui/text_field.h"
#include "platform/gui/typing.h"
#include "platform/gui/toolkit.h"

#include "panels/confirm/confirm.h"
#include "panels/confirm/session_question.h"
#include "song_editor/gui/input_controls.h"
#include "song_editor/gui/library.h"
#include "song_editor/gui/panels.h"
#include "song_editor/gui/screenshot.h"
#include "song_editor/gui/sheet.h"
#include "song_editor/gui/shortcuts.h"
#include "song_editor/gui/toolbar.h"
#include "song_editor/io.h"

namespace melvarn {

namespace {

bool any_button_down() {
    const auto& io = ImGui::GetIO();
    return std::ranges::any_of(io.MouseDown, [](bool down) { return down; });
}

// Typing into a text field goes on. At the start of a frame a blank typed, Enter or Tab ends the
// word before it, so each word is one undo step; the step also closes when the field lets go.
bool typing(const gui::Ui& ui, bool frame_start) {
    if (!gui::text_field_typing()) return false;
    if (!frame_start) return true;
    const std::string typed = ui.input().text();
    if (std::ranges::any_of(typed, [](char c) { return c == ' ' || c == '\t' || c == '\n'; })) return false;
    return !ui.input().key_pressed(gui::Key::Enter) && !ui.input().key_pressed(gui::Key::Tab);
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

} // namespace

namespace io {

std::string confirm_question(PendingConfirm::Kind kind) {
    switch (kind) {
    case PendingConfirm::Kind::Open: return "Discard current song and open another?";
    case PendingConfirm::Kind::Reload: return "Discard changes and reload from disk?";
    case PendingConfirm::Kind::Quit: return "You have unsaved changes. Quit anyway?";
    case PendingConfirm::Kind::CloseTab: return "This tab has unsaved changes. Close it anyway?";
    }
    return {};
}

void confirm_dialog(App& app, gui::Ui& ui) {
    if (!app.pending_confirm) return;
    auto answer = editor_panels::confirm::confirm_unsaved(ui.context(), confirm_question(app.pending_confirm->kind));
    if (!answer) return;
    app.question_answered_frame = ImGui::GetFrameCount();
    using editor_panels::confirm::UnsavedChoice;
    answer_confirm(app, *answer == UnsavedChoice::Save      ? ConfirmAnswer::Save
                        : *answer == UnsavedChoice::Discard ? ConfirmAnswer::Discard
                                                            : ConfirmAnswer::Cancel);
}

void conflict_dialog(App& app, gui::Ui& ui) {
    // The session's one question, in the words and place every tool's question has.
    auto answer = editor_panels::confirm::session_choice(ui.context(), app.live.doc);
    if (!answer) return;
    app.question_answered_frame = ImGui::GetFrameCount();
    if (*answer == editor_panels::confirm::ConflictChoice::Reload) reload_conflict(app);
    else overwrite_conflict(app);
}

void upgrade_dialog(App& app) {
    if (!app.pending_upgrade) return;
    const auto& old = app.pending_upgrade->first;
    ImGui::SetNextWindowPos({ImGui::GetIO().DisplaySize.x / 2, 40}, ImGuiCond_Always, {0.5f, 0});
    ImGui::Begin("Older file format", nullptr,
                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize |
                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    auto label = [](const std::string& text) { gui::text(text); };
    label(fmt::format("{} is written in the format from before 0.20, where a song had no '## <name>' block of its own.",
                      display_path(old)));
    label(fmt::format("Converting writes {} and leaves the original untouched.", display_path(upgrade_target(old))));
    bool convert = ImGui::Button("Convert and open");
    ImGui::SameLine();
    bool leave = ImGui::Button("Leave it alone");
    ImGui::End();
    if (convert) accept_upgrade(app);
    else if (leave) leave_upgrade(app);
}

} // namespace io

namespace ui::shortcuts {

void shortcuts_window(App& app) {
    if (!app.show_shortcuts) return;
    // The body is a scroll area filling the window, which gives an auto-fitted height nothing to
    // measure: the window starts with a height of its own and never shrinks to its title bar.
    const float tall = std::min(480.0f, ImGui::GetIO().DisplaySize.y * 0.7f);
    ImGui::SetNextWindowSize({440, std::max(tall, 160.0f)}, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSizeConstraints({200, 160}, {FLT_MAX, FLT_MAX});
    if (ImGui::Begin("Keyboard shortcuts", &app.show_shortcuts)) {
        // The keys the tool reads by rules of their own (playback, the playhead, nudges, the
        // view), then its command keys as its key table binds them.
        static constexpr const char* own_rows[][2] = {
            {"Space \u00b7 Shift+Space \u00b7 Ctrl+Space", "Play/Pause \u00b7 Stop \u00b7 Stop and return to start"},
            {"Home \u00b7 End \u00b7 Shift+End",
             "Playhead to start \u00b7 after the last note \u00b7 after the current layer's last note"},
            {"\u2b05 \u00b7 \u27a1", "Previous/next note (one selected), else seek a beat"},
            {"\u2b06 \u00b7 \u2b07 (Shift = coarse)", "Raise/lower selection volume"},
            {"Ctrl+arrows (Alt works too)", "Nudge selection by one cell: a semitone \u00b7 a snap step"},
            {"Ctrl+Shift+arrows", "Nudge selection by an octave \u00b7 a whole bar"},
            {"Tab \u00b7 Shift+Tab", "Next/previous note while editing a lyric"},
            {"Ctrl+wheel \u00b7 Ctrl +/\u2212/0", "Zoom (cursor / center) \u00b7 reset"},
            {"PageUp \u00b7 PageDown", "Focus previous \u00b7 next layer"},
            {"Esc", "Exit motif/instance editing, else clear selection"},
        };
        std::vector<editor_panels::shortcuts::Line> rows;
        for (const auto& row : own_rows) rows.push_back({row[0], row[1]});
        for (auto& line : command_lines(app.hosted)) rows.push_back(std::move(line));
        ImGui::BeginChild("shortcuts-scroll");
        if (ImGui::BeginTable("shortcuts-grid", 2, ImGuiTableFlags_RowBg)) {
            ImFont* mono = ImGui::GetIO().Fonts->Fonts.Size > 3 ? ImGui::GetIO().Fonts->Fonts[3] : nullptr;
            for (const auto& row : rows) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                if (mono) ImGui::PushFont(mono);
                gui::text(row.keys);
                if (mono) ImGui::PopFont();
                ImGui::TableNextColumn();
                gui::text(row.what);
            }
            ImGui::EndTable();
        }
        ImGui::EndChild();
    }
    ImGui::End();
}

} // namespace ui::shortcuts

bool undo_step_held(const App& app, const gui::Ui& ui, bool frame_start) {
    return any_button_down() || live_input::busy(app) || typing(ui, frame_start);
}

void tick(App& app, gui::Ui& ui) {
    gui::Context& ctx = ui.context();
    screenshot::debug_screenshot(ctx);
    // Lines other than screenshot requests are not this tool's to answer; the image of a request
    // comes from the host, which reads the window back after the frame and hands it to a later one.
    if (app.control && screenshot::take_requests(app, app.control->poll_lines())) ctx.request_screenshot();
    if (app.screenshot_path)
        if (auto image = screenshot::captured_screenshot(ctx)) screenshot::deliver(app, *image);
    app.hovered_motif.reset();
    app.begin_undo_frame(undo_step_held(app, ui, true));
    if (app.playing) {
        app.update_playback();
        if (app.playing) end_of_playback(app);
    }
    app.tick_recording();
    app.tick_hum();
    app.tick_stingers();
    // Playback, recording, humming and queued stingers move with time alone: the window stays awake.
    if (app.playing || !app.recording_keys.empty() || app.hum || !app.stinger_queue.empty()) ctx.wake_soon();
    io::poll_watcher(app);
    io::poll_midi_import(app);
    if (auto dropped = ui.input().take_dropped_files(); !dropped.empty()) io::handle_dropped_files(app, dropped);
    ui::shortcuts::shortcuts_window(app);
    ui::tunings::tuning_dialog(app, ui);
    ui::toolbar::link_dialog(app);
    io::conflict_dialog(app, ui);
    io::upgrade_dialog(app);
    io::confirm_dialog(app, ui);
    io::recording_dialog(app);
}

namespace {

// Below this the sheet is too short to place or see notes.
constexpr float min_sheet_height = 150;

// In a short pane the toolbars and tab bars would leave the sheet no room: the pane's content is
// then made taller by what the sheet lacked in the last frame, and the pane scrolls. The content
// keeps the pane's own id, so its widgets and regions keep theirs.
void scrolled_when_short(App& app, gui::Ui& ui, const std::function<void(gui::Ui&)>& body) {
    float& extra = ui.memory<float>(ui.make_id("short-pane-extra"));
    const gui::Rect area = ui.rect();
    app.sheet_height = -1;
    if (extra <= 0) {
        body(ui);
    } else {
        ui.child(
            ui.make_id("short-pane"), area,
            [&](gui::Ui& view) {
                const float top = area.min.y - ImGui::GetScrollY();
                const float width = area.width() - ImGui::GetStyle().ScrollbarSize;
                ImGui::Dummy({width, area.height() + extra});
                const gui::Rect content{{area.min.x, top}, {area.min.x + width, top + area.height() + extra}};
                view.scope(ui.id(), content, body);
            },
            {.scroll = gui::Scroll::Vertical});
    }
    // Settles within a frame or two: the toolbars keep their height as the content grows.
    if (app.sheet_height >= 0) extra = std::max(0.0f, extra + min_sheet_height - app.sheet_height);
}

} // namespace

void panels::Main::ui(gui::Ui& ui) {
    tick(app_, ui);
    handle_shortcuts(app_, ui, editor_panels::is_active(ui));
    // What is typed into the fields belongs to the live document alone.
    const gui::DocumentFields fields(app_.live.doc.serial());
    scrolled_when_short(app_, ui, [&](gui::Ui& pane) {
        gui::Rect rest =
            editor_panels::top(pane, "toolbar").show([&](gui::Ui& bar) { ui::toolbar::toolbar(app_, bar); });
        pane.scope("documents", rest, [&](gui::Ui& docs) { files_ui(app_, docs, panel_body); });
    });
    // The frame's edits (keys, toolbar, sheet) join the undo step here: each is a step of its own
    // unless a drag, a recording phrase or a typed word holds the step open.
    app_.commit_undo_frame(undo_step_held(app_, ui, false));
}

} // namespace melvarn
