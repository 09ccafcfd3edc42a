// The Song tool's keys: one frame's presses turned into commands, in a fixed order of steps, and
// the file keys last.
#include "song_editor/gui/shortcuts.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include "platform/gui/toolkit.h"
#include "platform/gui/toolkit_internal.h"

#include "base/unicode.h"
#include "panels/panel.h"
#include "platform/gui/typing.h"
#include "song_editor/gui/input_controls.h"
#include "song_editor/io.h"

namespace melvarn {

namespace {

namespace keys = editor_panels::shortcuts;

// The edit commands first (`edit_count` rows), then the file commands; each part answered in
// its order.
constexpr keys::Binding<KeyCommand> command_keys_table[] = {
    {keys::any(gui::Key::Delete), KeyCommand::Delete, "Delete selection"},
    {keys::any(gui::Key::Backspace), KeyCommand::Delete, "Delete selection"},
    {keys::ctrl(gui::Key::A), KeyCommand::SelectAll, "Select all notes"},
    {keys::ctrl_shift(gui::Key::A), KeyCommand::SelectLayer, "Select all notes in the current layer"},
    {keys::ctrl(gui::Key::L), KeyCommand::Loop, "Loop region from selection"},
    {keys::ctrl(gui::Key::I), KeyCommand::InsertTime,
     "Insert empty beats \u2014 the region's length, else one snap step at the playhead"},
    {keys::ctrl(gui::Key::M), KeyCommand::Marker, "Add a marker at the playhead"},
    {keys::ctrl(gui::Key::R), KeyCommand::Record, "Toggle record"},
    {keys::any(gui::Key::F1), KeyCommand::Shortcuts, "Show/hide this list"},
    {{gui::Key::H, true, false, false, false, true}, KeyCommand::Shortcuts, "Show/hide this list"},
    {keys::ctrl(gui::Key::C), KeyCommand::Copy, "Copy"},
    {keys::ctrl(gui::Key::V), KeyCommand::Paste, "Paste"},
    {keys::ctrl(gui::Key::D), KeyCommand::Duplicate, "Duplicate"},
    {keys::ctrl(gui::Key::Z), KeyCommand::Undo, "Undo"},
    {keys::ctrl_shift(gui::Key::Z), KeyCommand::Redo, "Redo"},
    {keys::ctrl(gui::Key::Y), KeyCommand::Redo, "Redo"},
    {keys::ctrl_shift(gui::Key::Q), KeyCommand::QuitAll, "Quit without asking", true},
    {keys::ctrl(gui::Key::T), KeyCommand::NewTab, "New document tab"},
    {keys::ctrl(gui::Key::W), KeyCommand::CloseTab, "Close document tab"},
    {keys::ctrl(gui::Key::O), KeyCommand::Open, "Open"},
    {keys::ctrl_shift(gui::Key::O), KeyCommand::Reload, "Reload"},
    {keys::ctrl(gui::Key::S), KeyCommand::Save, "Save", true},
    {keys::ctrl_shift(gui::Key::S), KeyCommand::SaveAs, "Save As"},
    {keys::ctrl(gui::Key::Q), KeyCommand::Quit, "Quit", true},
};
// Number of table rows before the first file command, used as the split point by `edit_keys` and
// `file_keys`. Rows 0 to 15 are edit commands and row 16 is `QuitAll`; adding one edit row means
// raising this to 17.
constexpr std::size_t edit_count = 16;
// Stops the build when an edit row is added or removed without changing the count. Putting another
// command first among the file rows means naming it here.
static_assert(command_keys_table[edit_count].command == KeyCommand::QuitAll);

// Answered only while no text field is typing and no confirmation is pending; the file rows have
// neither condition.
std::span<const keys::Binding<KeyCommand>> edit_keys() { return std::span(command_keys_table).first(edit_count); }
std::span<const keys::Binding<KeyCommand>> file_keys() { return std::span(command_keys_table).subspan(edit_count); }

} // namespace

std::span<const keys::Binding<KeyCommand>> command_keys() { return command_keys_table; }

std::string keys_of(KeyCommand command) { return keys::keys_for(command_keys(), command); }

std::vector<keys::Line> command_lines(bool hosted) { return keys::listing(keys::entries(command_keys(), hosted)); }

namespace {

using gui::Key;
using gui::Modifiers;

// A press of `key` this frame whose modifiers pass `test`; the presses are not consumed.
template <class Test> bool pressed(const gui::Input& input, Key key, Test test, Modifiers* held = nullptr) {
    // Events are read in order and the first match ends the search, so several presses of one key
    // in a frame count once.
    for (const auto& event : input.events()) {
        const auto* press = std::get_if<gui::KeyEvent>(&event);
        if (!press || !press->pressed || press->logical != key || !test(press->modifiers)) continue;
        // Written only on a match. After a false result the caller's `held` still has its old
        // value, which may come from an earlier call.
        if (held) *held = press->modifiers;
        return true;
    }
    return false;
}

bool any(const Modifiers&) { return true; }
bool plain_or_shift(const Modifiers& m) { return !m.ctrl && !m.alt; }
bool no_modifier(const Modifiers& m) { return m.none(); }
// True for exactly one of the two, so Ctrl+Alt together does nothing. Shift is left free because
// callers read it as the larger step.
bool ctrl_or_alt(const Modifiers& m) { return m.ctrl != m.alt; }
bool ctrl_only(const Modifiers& m) { return m.ctrl && !m.shift && !m.alt; }

// A signature of 0 beats counts as 1, so a bar step always moves.
float beats_per_bar(const App& app) { return static_cast<float>(std::max<std::uint32_t>(app.song().signature.beats_per_bar, 1)); }

} // namespace

float song_beat(const App& app) { return app.playing ? app.current_beat() : app.playhead; }

// Moves the song position and keeps playback going only if it was sounding. `play_from` moves too,
// so a later stop without a region returns to the beat sought.
void seek(App& app, float beat) {
    // Read before anything changes. A paused song counts as not running, so seeking in it does not
    // make it sound again.
    bool running = app.playing && !app.player.is_paused();
    app.playhead = app.play_from = beat;
    if (running) {
        app.start_playback();
    } else {
        app.player.stop();
        // Needed after a seek while paused: `song_beat` would otherwise go on asking
        // `current_beat` instead of reading the new playhead.
        app.playing = false;
    }
}

void stop_command(App& app) {
    app.stop_playback();
    // With a region of beats 8 to 16 the playhead goes to 8; without one it goes back to where
    // playback was last started or sought.
    app.playhead = app.region ? app.region->first : app.play_from;
    app.scroll_to_playhead = true;
}

namespace {

// A field asked to take the keyboard, with what was typed before it had it. The field is focused in
// the frame after it asks (`asked`), takes no typed text in the frame it becomes active, and only
// from the frame after that on is the typed text handed to it.
struct FocusRequest {
    std::string typed;
    bool asked = false;
    int frame = 0;
};

// The slot is found by the hash of the bare id, not by the ImGui id stack, so key handling and the
// field reach the same request from different windows. The result is null if nothing was ever
// stored, and the optional is empty once a request was taken, so callers test both.
std::optional<FocusRequest>* find_request(gui::Ui& ui, std::string_view id) {
    return ui.context().find_memory<std::optional<FocusRequest>>(ImHashStr(id.data(), id.size()));
}

} // namespace

// A new request replaces one still waiting under the same id, along with its typed text.
void request_focus(gui::Ui& ui, std::string_view id, std::string typed) {
    ui.context().memory<std::optional<FocusRequest>>(ImHashStr(id.data(), id.size())) =
        FocusRequest{std::move(typed), false, ImGui::GetFrameCount()};
}

namespace {
// Adds text typed while a request waits; false when no request waits.
bool add_to_focus_request(gui::Ui& ui, std::string_view id, std::string_view typed) {
    // A request made in frame 100 still counts in frame 104 and no longer in 105.
    auto* request = find_request(ui, id);
    // A field that is not drawn never takes its request: after a few frames it counts no more.
    if (!request || !*request || ImGui::GetFrameCount() - (*request)->frame > 4) return false;
    (*request)->typed += typed;
    // True even when `typed` is empty, so the keyboard stays reserved for the field in waiting
    // frames without a character.
    return true;
}
} // namespace

// Called by the field while it waits. It returns true once per request, as the signal to focus the
// field; later calls return false and wait for the field to become active so the text can be
// handed over.
bool take_focus(gui::Ui& ui, std::string_view id) {
    auto* request = find_request(ui, id);
    if (!request || !*request) return false;
    if (!(*request)->asked) {
        (*request)->asked = true;
        return true;
    }
    // `GetID` depends on the current id stack, so this must run in the same window and id scope as
    // the field, whose label must be "##" plus the id. Otherwise the ids never match and the typed
    // text is never delivered.
    if (ImGui::GetActiveID() != ImGui::GetID(fmt::format("##{}", id).c_str())) return false;
    // The field has had the keyboard since the last frame: what was typed before goes in ahead of
    // the keys of this frame, which are still queued.
    auto& queue = ImGui::GetIO().InputQueueCharacters;
    // Rebuilt with the earlier text in front: "ab" kept and "c" queued gives "abc".
    ImVector<ImWchar> typed;
    for (char32_t c : base::decode_utf8((*request)->typed))
        if (c <= IM_UNICODE_CODEPOINT_MAX) typed.push_back(static_cast<ImWchar>(c));
    for (ImWchar c : queue)
        typed.push_back(c);
    queue.swap(typed);
    // Empties the request so its text is delivered only once.
    request->reset();
    return false;
}

namespace {
// One slot for the whole gui context, not one per App; the `keys_active` test in
// `handle_lyric_tab` decides which App takes the Tab.
ImGuiID lyric_tab_key() { return ImHashStr("note-lyric-tab"); }
} // namespace

// Only records the direction, true for Tab and false for Shift+Tab. The move itself waits for
// `handle_lyric_tab`, later in the key handling.
void note_lyric_tab(gui::Ui& ui) {
    Modifiers m;
    if (!pressed(ui.input(), Key::Tab, [](const Modifiers& mods) { return !mods.ctrl && !mods.alt; }, &m)) return;
    ui.context().memory<std::optional<bool>>(lyric_tab_key()) = !m.shift;
}

void handle_lyric_tab(App& app, gui::Ui& ui) {
    auto* forward = ui.context().find_memory<std::optional<bool>>(lyric_tab_key());
    // An App whose keys are inactive leaves the Tab in place for the one that is active.
    if (!forward || !*forward || !keys_active(app, ui)) return;
    // Copied out first, because the reset destroys the stored value.
    bool direction = **forward;
    forward->reset();
    // Without a neighbouring note to select, no focus is requested.
    if (app.select_adjacent_note(direction)) request_focus(ui, "note-lyric-input");
}

namespace shortcuts {

// Selected notes take priority: while there are any, the selected layer, clips or other item stays
// untouched.
void handle_delete_key(App& app) {
    if (!app.live.selected_notes.empty()) {
        app.sheet_delete_selection();
        return;
    }
    std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, selection::Layer>) app.delete_track(s.index);
            else if constexpr (std::is_same_v<S, selection::Clips>) {
                // Highest index first, so no index shifts under a later deletion.
                std::vector clips(s.clips.rbegin(), s.clips.rend());
                // The loop runs over a copy, so changes to the selection during the deletions
                // cannot upset it.
                for (const auto& [layer, ref] : clips) app.delete_clip(layer, ref);
            } else if constexpr (std::is_same_v<S, selection::Sound>) app.delete_sound(s.name);
            else if constexpr (std::is_same_v<S, selection::Motif>) app.delete_motif(s.name);
            else if constexpr (std::is_same_v<S, selection::Tuning>) app.delete_tuning(s.name);
            else if constexpr (std::is_same_v<S, selection::Wave>) app.delete_wave(s.name);
        },
        app.live.selection);
}

// At most one seek per frame: Home wins over End, End over the arrows, and left over right.
void handle_seek_keys(App& app, const gui::Input& input) {
    bool home = pressed(input, Key::Home, any);
    if (home) seek(app, 0);
    Modifiers m;
    bool end = !home && pressed(input, Key::End, any, &m);
    if (end) {
        std::optional<std::size_t> layer;
        // Shift+End goes to the end of the active layer. If that index is out of range, `layer`
        // stays empty and the end of the whole song is used.
        if (m.shift && app.live.active_layer < app.song().layers.size()) layer = app.live.active_layer;
        seek(app, std::max(app.end_beat(layer), 0.0f));
    }
    if (home || end) return;
    // Arrows with Ctrl or Alt are excluded here, since they move notes in
    // `handle_note_transform_keys`.
    for (bool forward : {false, true}) {
        if (!pressed(input, forward ? Key::ArrowRight : Key::ArrowLeft, plain_or_shift, &m)) continue;
        // With exactly one note selected, a plain arrow walks from note to note. Where there is no
        // next note, it falls through to a one-beat seek.
        if (!m.shift && app.live.selected_notes.size() == 1 && app.select_adjacent_note(forward)) return;
        float step = m.shift ? beats_per_bar(app) : 1.0f;
        // From beat 0.5 a left press would give -0.5 and is held at 0; Shift+right in a bar of 4
        // goes from beat 6 to 10.
        seek(app, std::max(song_beat(app) + (forward ? step : -step), 0.0f));
        return;
    }
}

void handle_note_transform_keys(App& app, const gui::Input& input) {
    if (app.live.selected_notes.empty()) return;
    Modifiers m;
    // With snap off, a time nudge is one whole beat.
    float step_of_time = app.snap > 0 ? app.snap : 1.0f;
    // The four directions are tested separately, so up and left pressed in the same frame both
    // apply. Shift makes the step 12 instead of 1.
    if (pressed(input, Key::ArrowUp, ctrl_or_alt, &m)) app.sheet_nudge_selection(m.shift ? 12 : 1, 0);
    if (pressed(input, Key::ArrowDown, ctrl_or_alt, &m)) app.sheet_nudge_selection(m.shift ? -12 : -1, 0);
    if (pressed(input, Key::ArrowLeft, ctrl_or_alt, &m)) app.sheet_nudge_selection(0, -(m.shift ? beats_per_bar(app) : step_of_time));
    if (pressed(input, Key::ArrowRight, ctrl_or_alt, &m)) app.sheet_nudge_selection(0, m.shift ? beats_per_bar(app) : step_of_time);
}

void region_from_selection(App& app) {
    // Starting from opposite infinities lets the first note set both ends. Notes at 2 lasting 1
    // and at 5 lasting 2 give the region 2 to 7.
    float lo = std::numeric_limits<float>::infinity(), hi = -lo;
    for (auto [row, index] : app.live.selected_notes)
        if (auto fields = app.sheet_note_fields(row, index)) {
            lo = std::min(lo, fields->start);
            hi = std::max(hi, fields->start + fields->duration);
        }
    // With no readable note, or only notes of zero length, the old region stays.
    if (std::isfinite(lo) && hi > lo) app.region = std::pair{lo, hi};
}

void handle_note_volume_keys(App& app, const gui::Input& input) {
    if (app.live.selected_notes.empty()) return;
    Modifiers m;
    float dv = 0;
    // Up is tested first, so down is ignored when both arrive in one frame. Ctrl or Alt with these
    // keys changes pitch instead.
    if (pressed(input, Key::ArrowUp, plain_or_shift, &m)) dv = m.shift ? 0.2f : 0.05f;
    else if (pressed(input, Key::ArrowDown, plain_or_shift, &m)) dv = m.shift ? -0.2f : -0.05f;
    if (dv == 0) return;
    app.sheet_adjust_volume(dv);
    app.reserialize();
}

void handle_view_keys(App& app, const gui::Input& input) {
    std::size_t layers = app.song().layers.size();
    if (layers > 0) {
        auto& active = app.live.active_layer;
        auto pick = [&](std::size_t layer) {
            active = layer;
            app.live.selected_layers = {layer};
        };
        // Wraps past the last layer: with 3 layers, 2 goes to 0.
        if (pressed(input, Key::PageDown, no_modifier)) pick(active + 1 < layers ? active + 1 : 0);
        // An index left beyond the end is brought back to the last layer: with 3 layers, both 0
        // and 5 go to 2.
        if (pressed(input, Key::PageUp, no_modifier)) pick(active == 0 || active > layers ? layers - 1 : active - 1);
    }
    std::size_t tabs = app.documents.size();
    if (tabs > 1) {
        // Going back adds `tabs - 1` rather than subtracting 1, because the index is unsigned:
        // with 3 tabs, 0 becomes (0 + 3 - 1) % 3 = 2.
        if (pressed(input, Key::PageDown, ctrl_only)) app.activate_document((app.active_document + 1) % tabs);
        else if (pressed(input, Key::PageUp, ctrl_only)) app.activate_document((app.active_document + tabs - 1) % tabs);
    }
}

void handle_play_key(App& app, const gui::Input& input) {
    Modifiers m;
    if (!pressed(input, Key::Space, any, &m)) return;
    // Ctrl wins when Shift is held too. It rewinds to beat 0 whatever the region, whereas Shift
    // returns to the region start or `play_from`.
    if (m.ctrl) {
        app.stop_playback();
        app.scroll_to_playhead = true;
        app.play_from = app.playhead = 0;
    } else if (m.shift) {
        stop_command(app);
    } else {
        app.toggle_play_pause();
    }
}

// Returns true when this frame's typing belongs to the lyric, which `handle_shortcuts` passes on
// so the piano keys stay silent.
bool handle_lyric_focus(App& app, gui::Ui& ui) {
    if (app.recording || app.live.selected_notes.size() != 1) return false;
    std::string typed = ui.input().text();
    // Until the field has the keyboard, what is typed is kept for it.
    if (add_to_focus_request(ui, "note-lyric-input", typed)) return true;
    // Blank text starts no lyric, as Space alone is the play key. Once a request waits, spaces are
    // kept, because the test above comes first.
    if (base::trim(typed).empty()) return false;
    request_focus(ui, "note-lyric-input", std::move(typed));
    return true;
}

} // namespace shortcuts

namespace {
ImGuiID keys_key(const App& app) {
    // The pointer's own bytes are hashed, not the App's contents, so each App has its own flag and
    // the key stays the same while the App is edited.
    const App* address = &app;
    return ImHashData(&address, sizeof address, ImHashStr("song-keys-active"));
}
} // namespace

void set_keys_active(const App& app, gui::Ui& ui, bool active) { ui.context().memory<bool>(keys_key(app)) = active; }

bool keys_active(const App& app, gui::Ui& ui) {
    const bool* active = ui.context().find_memory<bool>(keys_key(app));
    // An App whose flag was never set counts as active.
    return !active || *active;
}

void handle_shortcuts(App& app, gui::Ui& ui, bool active) {
    // Stored before the early return, so `keys_active` also reports an inactive App correctly.
    set_keys_active(app, ui, active);
    if (!active) return;
    const auto& input = ui.input();
    // A pending confirmation blocks the edit, play and piano keys, but not the lyric Tab or the
    // file keys below.
    if (!app.pending_confirm) {
        bool typing = gui::text_field_typing();
        using namespace shortcuts;
        if (!typing && pressed(input, Key::Escape, any)) {
            // Each Escape closes one level: the edited placement, then the open motif, then the
            // selection. Selected notes are cleared at every press.
            if (app.live.edited_placement) app.live.edited_placement.reset();
            else if (app.live.open_motif) app.live.open_motif.reset();
            else app.live.selection = selection::Nothing{};
            app.live.edited_placement.reset();
            app.live.selected_notes.clear();
        }
        // The presses stay in the input: a lyric field and the piano keys read theirs after.
        const std::vector<KeyCommand> commands =
            typing ? std::vector<KeyCommand>{} : editor_panels::shortcuts::pressed_commands(input, edit_keys());
        auto asked = [&](KeyCommand c) { return std::find(commands.begin(), commands.end(), c) != commands.end(); };
        if (asked(KeyCommand::Delete)) handle_delete_key(app);
        if (!typing) handle_seek_keys(app, input);
        // Selecting comes before transforming and looping, so Ctrl+A and Ctrl+L in one frame loop
        // the newly selected notes.
        if (asked(KeyCommand::SelectAll)) app.select_all_notes();
        else if (asked(KeyCommand::SelectLayer)) app.select_track_notes(app.live.active_layer);
        if (!typing) handle_note_transform_keys(app, input);
        if (asked(KeyCommand::Loop) && !app.live.selected_notes.empty()) region_from_selection(app);
        if (asked(KeyCommand::InsertTime)) {
            // A region from 8 to 12 inserts 4 beats at 8. An empty or reversed region counts as
            // none, and the playhead is used.
            if (app.region && app.region->second > app.region->first)
                app.insert_time(app.region->first, app.region->second - app.region->first);
            else app.insert_time(app.playhead, app.snap > 0 ? app.snap : 1.0f);
        }
        // While playing, the marker lands on the beat being heard, not on the stored playhead.
        if (asked(KeyCommand::Marker)) app.add_marker(song_beat(app));
        if (asked(KeyCommand::Record)) app.toggle_recording();
        if (asked(KeyCommand::Shortcuts)) app.show_shortcuts = !app.show_shortcuts;
        if (!typing) handle_note_volume_keys(app, input);
        if (!typing) handle_view_keys(app, input);
        if (!typing) handle_play_key(app, input);
        // The keys of a lyric typed on a selected note are no piano keys; while a question is up,
        // and just after its letter answered it, its letters are its answers, not a lyric.
        // (The text of the answering key may come a frame after its press.)
        const bool asking = app.live.asking() ||
                            ImGui::GetFrameCount() - app.question_answered_frame <= 2;
        const bool lyric = !typing && !asking && handle_lyric_focus(app, ui);
        // Piano key releases count while a text field has focus too.
        live_input::piano_keys(app, ui, typing || lyric);
        if (asked(KeyCommand::Copy)) app.copy_selected_clips();
        if (asked(KeyCommand::Paste)) app.paste_clips();
        if (asked(KeyCommand::Duplicate)) app.duplicate_selected_clips();
        if (asked(KeyCommand::Undo)) app.undo();
        if (asked(KeyCommand::Redo)) app.redo();
    }
    handle_lyric_tab(app, ui);
    // Runs after the edits, so a press that closes or reloads a document comes after this frame's
    // changes. These keys work while a text field is typing too.
    io::handle_shortcuts(app, ui);
}

namespace io {

void request_close_tab(App& app, std::size_t index) {
    const auto* state = app.tab(index);
    // The index is kept in the confirmation, so the question concerns this tab even if another
    // becomes active.
    if (state && state->is_modified()) app.pending_confirm = PendingConfirm{PendingConfirm::Kind::CloseTab, index};
    else app.close_document(index);
}

void handle_shortcuts(App& app, gui::Ui& ui) {
    const auto& input = ui.input();
    // Hosted, the workspace owns saving under the same name and quitting.
    for (KeyCommand c : editor_panels::shortcuts::pressed_commands(input, file_keys(), app.hosted)) {
        switch (c) {
        case KeyCommand::QuitAll:
            // Marked as confirmed and never passed through `hold_close`, unlike plain `Quit`.
            app.close_confirmed = true;
            app.window_close_requested = true;
            break;
        case KeyCommand::NewTab: new_song(app); break;
        case KeyCommand::CloseTab: request_close_tab(app, app.active_document); break;
        case KeyCommand::Open: open_or_ask(app); break;
        case KeyCommand::Reload: reload_or_ask(app); break;
        case KeyCommand::Save: save_current(app); break;
        case KeyCommand::SaveAs: save_as_current(app); break;
        case KeyCommand::Quit:
            // When `hold_close` returns true the close is held back and the window is not asked to
            // close.
            if (!hold_close(app)) app.window_close_requested = true;
            break;
        // Edit commands are not in `file_keys`, so none of them arrives here.
        default: break;
        }
    }
}

} // namespace io

} // namespace melvarn
