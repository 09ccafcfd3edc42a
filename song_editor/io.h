// The Song tool's file side: opening documents (files, URLs, new ones, old-format conversion),
// saving, reloading and outside changes, and import links. Every outcome is reported in the
// tool's status line; nothing here writes to standard error.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "documents/unsaved.h"
#include "song_editor/lib.h"

namespace melvarn::io {

// The path's last component when it is valid UTF-8, else the whole path, invalid bytes replaced.
[[nodiscard]] std::string display_path(const std::filesystem::path& path);
// The start folder of the tool's file dialogs: the live document's folder, else the remembered
// one, else the working folder.
[[nodiscard]] std::optional<std::filesystem::path> dialog(const App& app);

void load_path(App& app, const std::filesystem::path& path);
void open_dialog(App& app);
void open_url(App& app, const std::string& url);
void new_song(App& app);
// "<stem>_upgraded.track" beside the old file ("song" for a stem that is not UTF-8).
[[nodiscard]] std::filesystem::path upgrade_target(const std::filesystem::path& old);
void accept_upgrade(App& app);
void leave_upgrade(App& app);

void save_current(App& app);
void save_as_current(App& app);
// Saves the live document to `target` (the host's Save and Save As); the status says how it went.
bool save_to(App& app, const std::filesystem::path& target);
// Every tab with unsaved changes, the live one and those in the background.
[[nodiscard]] std::vector<pellock::Unsaved> unsaved(const App& app);
// Saves each of those tabs that has a file, to that file; one whose file changed on disk unseen
// is made live and asks instead. The live tab is live again afterwards unless one asks.
pellock::SavedFiles save_unsaved(App& app);
void reload_current(App& app);
// The File menu's and the keys' Open and Reload: over unsaved edits of the live document they ask
// first. Hosted, the workspace asks: the request goes to it (`open_request`), and an Open, which
// opens another tab beside the live one, drops nothing.
void open_or_ask(App& app);
void reload_or_ask(App& app);
// The workspace's reload of a file after its question: that file's tab, read again.
void reload_path(App& app, const std::filesystem::path& path);
void poll_watcher(App& app);
void reload_conflict(App& app);
void overwrite_conflict(App& app);

enum class ConfirmAnswer { Save, Discard, Cancel };
// Carries out the answer to the pending question (none: nothing happens).
void answer_confirm(App& app, ConfirmAnswer answer);
// The window's close was requested: true when it must be held back (a tab is modified and quitting
// was not confirmed); the question is then asked.
[[nodiscard]] bool hold_close(App& app);

void add_import_path(App& app, const std::filesystem::path& path);
void add_import_dialog(App& app);
void add_import_link(App& app, const std::string& url);
void activate_import(App& app, const std::string& import_path);
void open_imports_of(App& app, std::size_t tab, std::set<std::filesystem::path>& visited);
[[nodiscard]] std::vector<imports::ImportUsage> compute_import_usage(App& app);
// The path from `base` (a folder) to `target`, both made canonical; none when either cannot be
// made canonical or they are the same.
[[nodiscard]] std::optional<std::filesystem::path> pathdiff_relative(const std::filesystem::path& target,
                                                                     const std::filesystem::path& base);

// MIDI files, sample sounds and dropped files.
void import_midi_dialog(App& app);
// Reads the file and builds its document on a worker, so a long file does not hold the window;
// `poll_midi_import` opens it once it is ready, `finish_midi_import` waits for it.
void import_midi_path(App& app, const std::filesystem::path& path);
void poll_midi_import(App& app);
void finish_midi_import(App& app);
// The sampler sound of a path text: one sound, or none when the text cannot make one.
[[nodiscard]] std::vector<sulvane::Sound> parse_sample_zones(const std::string& path_text);
// Adds a sampler sound for the file; returns the path text the sound names (also on failure).
std::string add_sample_sound(App& app, const std::filesystem::path& path);
// The files dropped on the tool's pane in this frame, in the order dropped.
void handle_dropped_files(App& app, std::span<const std::filesystem::path> dropped);

// Exports. The `_to` forms take the target the dialog would give.
void export_audio_dialog(App& app);
void export_audio_to(App& app, std::filesystem::path target);
void export_stems_dialog(App& app);
void export_stems_to(App& app, const std::filesystem::path& folder);
void export_pack(App& app, const std::string& default_name, const std::string& text);
void export_subtitles(App& app, bool webvtt);

} // namespace melvarn::io
