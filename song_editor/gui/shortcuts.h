// The Song tool's keys, and keyboard focus handed to a text field named by its id text.
#pragma once

#include <string>
#include <string_view>

#include "panels/shortcuts.h"
#include "platform/gui/ui.h"
#include "song_editor/lib.h"

#include <span>
#include <vector>

namespace melvarn {

// What the tool's command keys do.
enum class KeyCommand : std::uint8_t {
    Delete, SelectAll, SelectLayer, Loop, InsertTime, Marker, Record, Shortcuts, Copy, Paste, Duplicate, Undo, Redo,
    Quit, NewTab, CloseTab, Open, Reload, Save, SaveAs, QuitAll,
};
// The tool's command keys: the edit commands (read while no text field types), then the file
// commands. What the tool answers, its shortcuts window lists and the workspace reads.
[[nodiscard]] std::span<const editor_panels::shortcuts::Binding<KeyCommand>> command_keys();
// The keys of one command, as a menu or hover text names them ("Ctrl+Shift+O").
[[nodiscard]] std::string keys_of(KeyCommand command);
// The shortcuts window's lines for the command keys the tool answers, hosted or by itself.
[[nodiscard]] std::vector<editor_panels::shortcuts::Line> command_lines(bool hosted);

// The tool's keys of this frame: only while its region is the active one (`active`, asked once at
// the start of the region); a pending unsaved-changes question leaves only the file keys.
void handle_shortcuts(App& app, gui::Ui& ui, bool active);
// Whether the tool's region was the active one this frame, for keys read later in the frame.
void set_keys_active(const App& app, gui::Ui& ui, bool active);
[[nodiscard]] bool keys_active(const App& app, gui::Ui& ui);

// The player's beat while a song plays, else the playhead.
[[nodiscard]] float song_beat(const App& app);
// Playhead and play start to `beat`: playback that runs restarts there, anything else stops.
void seek(App& app, float beat);
// The Stop command: playback stopped, the playhead back at the region's start or where play began.
void stop_command(App& app);

// Asks for keyboard focus on the text field whose id text is `id`, with the text typed meanwhile.
void request_focus(gui::Ui& ui, std::string_view id, std::string typed = {});
// Called by the field (labelled "##" + `id`) right before it is drawn: true once after a request
// (then it calls `ImGui::SetKeyboardFocusHere()`); once the field holds the keyboard, the text typed
// meanwhile is handed to it.
[[nodiscard]] bool take_focus(gui::Ui& ui, std::string_view id);

// Tab or Shift+Tab in the note's lyric field, called by the field while it has focus: the next
// frame steps the note selection that way and gives the field focus again.
void note_lyric_tab(gui::Ui& ui);
void handle_lyric_tab(App& app, gui::Ui& ui);

namespace io {
// A tab with unsaved edits asks first (the confirm window's answer closes it); others close now.
void request_close_tab(App& app, std::size_t index);
// The file keys.
void handle_shortcuts(App& app, gui::Ui& ui);
} // namespace io

} // namespace melvarn
