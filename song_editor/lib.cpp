/*
 * Holds the Song tool's editing state together: the open tabs, the undo steps, and the song,
 * import and alias edits of the live document. The document being edited sits in `live`, while its
 * slot in `documents` is only a placeholder; changing tabs parks `live` in its slot and moves the
 * other state out. Edits go through `live.doc`, then a finishing step such as reserialize() clears
 * stale errors and marks the song as edited since play. The undo frame calls turn pending edits
 * into steps that also carry selection and playhead. Import edits are printed to text and parsed
 * again.
 */
#include "song_editor/lib.h"

#include <algorithm>
#include <fmt/format.h>

#include "base/paths.h"
#include "song_editor/io.h"

namespace melvarn {

namespace {

// The result is a view into the caller's text, so it lives no longer than that text. Text made
// only of blanks gives an empty view.
std::string_view trim_blanks(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

} // namespace

App::App(Services services) {
    if (services.audio) {
        // The system is kept only when it found a backend, so an empty `sound_system` also covers
        // a machine without usable audio output.
        sulvane::SoundSystem system;
        if (system.has_backend()) sound_system.emplace(std::move(system));
    }
    settings = settings::load();
    // The scan reads the folders from the settings, so they must be loaded first.
    catalog = settings::scan_catalog(settings.folders);
    if (services.control) control = gui_control::Control::create("melvarn");
    // The first slot is the placeholder for the document in `live`; the tab functions expect one
    // slot per tab, the live one included.
    documents.emplace_back();
}

// ---- State -------------------------------------------------------------------------------------

bool App::save(const std::filesystem::path& path) {
    return io::save_to(*this, path);
}

// Collects the names in a set, so a sound used by many notes is listed once and the result is
// sorted. Only the active song's `layers` are looked at, both their single notes and their motif
// placements; `other_layers` are left out.
std::vector<std::string> App::missing_sounds() const {
    std::set<std::string> missing;
    const auto& s = song();
    for (const auto& layer : s.layers) {
        for (const auto& note : layer.notes)
            if (!s.sounds.contains(note.sound)) missing.insert(note.sound);
        for (const auto& placement : layer.motif_instances)
            if (!s.sounds.contains(placement.sound)) missing.insert(placement.sound);
    }
    return {missing.begin(), missing.end()};
}

// Tests the cases from the most basic on: layers that no song plays, then undefined sounds, then a
// plain success. With "bass" and "kick" undefined the text reads "but 2 sound(s) are undefined
// (bass, kick)", and the hint about @import files is added only when the song has imports.
std::string App::load_status(const std::string& name) const {
    const auto& s = song();
    if (s.layers.empty() && !s.other_layers.empty())
        return fmt::format("Loaded {}, but no song plays its {} layer(s) — add a `# Songs` block that lists them", name,
                           s.other_layers.size());
    auto missing = missing_sounds();
    if (missing.empty()) return fmt::format("Loaded {}", name);
    return fmt::format("Loaded {}, but {} sound(s) are undefined ({}){}", name, missing.size(),
                       fmt::join(missing, ", "), s.imports.empty() ? "" : " — check that its @import files are reachable");
}

const std::string& App::live_text() { return live.doc.value().store(); }

// Relative imports are resolved against this folder. A path that is a bare file name has no
// parent, so it falls through to `url_base` just as a document without a path does.
std::optional<std::filesystem::path> App::live_folder() const {
    const auto& path = live.path();
    if (path && path->has_parent_path()) return path->parent_path();
    return live.url_base;
}

// ---- Tabs --------------------------------------------------------------------------------------

document::DocumentState App::take_live() {
    // The emptied `live` keeps the old id until put_live() fills it again, so the two calls belong
    // together.
    document::DocumentState out = std::exchange(live, document::DocumentState());
    live.id = out.id;
    return out;
}

void App::put_live(document::DocumentState state) {
    live = std::move(state);
    // An alias half typed belongs to the document it was typed in.
    alias_edit.reset();
}

// Reuses the live tab when it has neither a path nor edits, so opening a file in a fresh window
// leaves no empty tab behind. Otherwise the live document is parked in its slot and a new slot is
// appended for the incoming one. The new id is given in both cases.
void App::open_document(document::DocumentState state) {
    state.id = ++next_document_id;
    bool pristine = !live.path() && !live.is_modified();
    if (pristine) {
        put_live(std::move(state));
        return;
    }
    document::DocumentState old = take_live();
    if (active_document < documents.size()) documents[active_document] = std::move(old);
    documents.emplace_back();
    active_document = documents.size() - 1;
    put_live(std::move(state));
}

// Parks the live state before taking the other one out, which leaves slot `index` as the new
// placeholder. Setting `active_document` between the two steps would park the old document in the
// wrong slot.
void App::activate_document(std::size_t index) {
    if (index == active_document || index >= documents.size()) return;
    document::DocumentState old = take_live();
    if (active_document < documents.size()) documents[active_document] = std::move(old);
    document::DocumentState next = std::exchange(documents[index], document::DocumentState());
    active_document = index;
    put_live(std::move(next));
}

// Closes without asking, so unsaved edits must be settled by the caller. For the live tab the
// erased slot is just the placeholder; the document itself goes when put_live() overwrites `live`.
void App::close_document(std::size_t index) {
    std::size_t n = documents.size();
    if (index >= n) return;
    if (index == active_document) {
        documents.erase(documents.begin() + static_cast<std::ptrdiff_t>(index));
        if (documents.empty()) {
            // Closing the last tab leaves a fresh document under a new id, so `documents` does not
            // become empty here.
            ++next_document_id;
            documents.emplace_back();
            active_document = 0;
            document::DocumentState fresh;
            fresh.id = next_document_id;
            put_live(std::move(fresh));
        } else {
            // `n` was taken before the erase, so `n - 2` is the last index left. Of three tabs,
            // closing the live tab 2 gives min(2, 1) = 1; closing the live tab 0 gives 0, the tab
            // that moved into its place.
            std::size_t next = std::min(index, n - 2);
            document::DocumentState state = std::exchange(documents[next], document::DocumentState());
            active_document = next;
            put_live(std::move(state));
        }
        return;
    }
    documents.erase(documents.begin() + static_cast<std::ptrdiff_t>(index));
    // Tabs after the erased one move down by one: with tab 2 live, closing tab 0 makes the live
    // tab 1.
    if (index < active_document) --active_document;
}

// Without a path there is nothing to read back, so the document becomes a default untitled one;
// with a path it is reloaded and the result of the reload is ignored. The selection is dropped
// because it may point at things that no longer exist.
void App::discard_live() {
    if (!live.path()) {
        live.doc = document::untitled(edit_song::Song::defaults());
    } else {
        live.doc.with_document([](pellock::Document<format::Track>& d) { (void)d.reload(); });
    }
    live.source_error.reset();
    live.selection = selection::Nothing{};
    alias_edit.reset();
}

std::string App::document_title(std::size_t index) const {
    if (index == active_document) return document::title_of(live.path());
    if (index < documents.size()) return documents[index].title();
    return "untitled";
}

// The active index must give `live`, since its slot holds only a placeholder. The pointer is for
// short use: opening or closing a tab can move the slots, and after a tab change `&live` stands
// for another document.
document::DocumentState* App::tab(std::size_t index) {
    if (index == active_document) return &live;
    if (index < documents.size()) return &documents[index];
    return nullptr;
}

// ---- Undo --------------------------------------------------------------------------------------

format::TrackView App::view_now() {
    float head = playhead;
    // Turns the player's seconds into beats: 3 s at 120 bpm is 3 * 120 / 60 = beat 6.
    if (playing) head = static_cast<float>(player.position().count() * song().tempo.bpm / 60.0);
    return {live.selection, head};
}

// Playback is stopped because it still plays the song as it was before the step. `play_from`
// follows the playhead, so the next play starts where the restored view points.
void App::take_view(const format::TrackView& view) {
    live.selection = view.selection;
    live.source_error.reset();
    stop_playback();
    scroll_to_playhead = true;
    playhead = view.playhead;
    play_from = view.playhead;
}

void App::reserialize() {
    live.doc.change([](format::Track& track) { track.touch(); });
    published();
}

// Finishes an edit like reserialize() but without touching the track.
void App::publish_placed() {
    live.doc.change([](format::Track&) {});
    published();
}

void App::published() {
    live.source_error.reset();
    edited_since_play = true;
    // A sample that failed to decode is tried again once the document changes.
    std::erase_if(audio_cache, [](const auto& entry) { return !entry.second.audio; });
}

void App::begin_undo_frame(bool busy) { commit_undo_frame(busy); }

// While `busy` holds, the pending edit is left alone, so changes made over several busy frames end
// up in one undo step.
void App::commit_undo_frame(bool busy) {
    // An idle frame records nothing, so it neither compares nor prints the song.
    if (busy || !live.doc.document().pending_edit) return;
    // The step keeps the view the edits left; a step that changed nothing stored is none, and the
    // document is then as modified as it was before.
    live.doc.change_unsaved_state([&](format::Track& track) { track.view = view_now(); });
    live.doc.commit();
}

void App::undo() {
    // An edit made in this frame is recorded first, so undo takes it back instead of losing it.
    commit_undo_frame(false);
    if (live.doc.undo()) take_view(live.doc.value().view);
}

void App::redo() {
    commit_undo_frame(false);
    if (live.doc.redo()) take_view(live.doc.value().view);
}

// The present view is stored before the steps are forgotten, so the state that remains carries the
// current selection and playhead.
void App::clear_history() {
    audio_cache.clear();
    live.doc.change_unsaved_state([&](format::Track& track) { track.view = view_now(); });
    live.doc.forget_history();
}

// Leaves `playhead` as it is; callers that need it elsewhere set it themselves.
void App::stop_playback() {
    player.stop();
    stinger_queue.clear();
    if (stinger_sink) stinger_sink->stop();
    stinger_sink.reset();
    playing = false;
}

void App::clamp_selection() { live.selection = clamped(live.selection, song()); }

// Prints the live document and parses that text again, resolving imports from the live folder. On
// failure only `source_error` changes and the song stays as it was. On success the whole song is
// replaced, so the selection is clamped to what still exists and playback stops.
void App::parse_source() {
    std::string text = live_text();
    auto parsed = format::parse_resolved(text, live_folder(), live.url_base.has_value() && !live.path());
    if (!parsed) {
        live.source_error = parsed.error().message();
        return;
    }
    live.doc.change([&](format::Track& track) {
        track.value() = std::move(*parsed);
        track.touch();
    });
    live.source_error.reset();
    clamp_selection();
    stop_playback();
    playhead = region ? region->first : play_from;
    scroll_to_playhead = true;
}

std::expected<void, pellock::SaveError> App::handle_save_as(const std::filesystem::path& path) {
    // Bound to the path's entry and written there; a question the tab held is settled by it.
    auto saved = live.doc.save_as(path, &store());
    // Once saved to a file, the document's folder comes from its path and no longer from the URL.
    // A failed save keeps the URL base, so imports still resolve.
    if (saved) live.url_base.reset();
    return saved;
}

// ---- Songs -------------------------------------------------------------------------------------

void App::song_change_reset() {
    // Selections and the active layer refer to the layers of the song being left, so they are
    // cleared before anything reads them against the new one.
    live.selected_notes.clear();
    live.selection = selection::Nothing{};
    live.active_layer = 0;
    live.selected_layers.clear();
    clamp_selection();
    stop_playback();
    playhead = region ? region->first : play_from;
    scroll_to_playhead = true;
}

void App::add_song() {
    std::set<std::string> own(song().song_order.begin(), song().song_order.end());
    // Counting starts one past the number of songs and skips taken names: with "intro" and "song
    // 3", n starts at 3, is taken, and the new song is "song 4".
    std::size_t n = own.size() + 1;
    while (own.contains(fmt::format("song {}", n))) ++n;
    edit_song().add_song(fmt::format("song {}", n));
    song_change_reset();
    reserialize();
}

void App::switch_song(const std::string& name) {
    if (name == song().active_song) return;
    // Choosing the song to edit is no edit of the document: its modified state stays as it was.
    live.doc.change_unsaved_state([&](format::Track& track) {
        track.touch();
        track.value().switch_song(name);
    });
    song_change_reset();
    // Set by hand because published() is not called on this way out.
    edited_since_play = true;
}

void App::remove_song(const std::string& name) {
    if (song().song_order.size() <= 1) {
        status = "A document needs at least one song";
        return;
    }
    edit_song().remove_song(name);
    song_change_reset();
    reserialize();
    status = fmt::format("Removed song \"{}\"", name);
}

// Looks for the song in the nearest place first: the live document, then the other tabs, and only
// then the file its import came from. A tab that already has the song is used as it is, edits
// included, instead of reading its file again.
void App::open_imported_song(const std::string& name) {
    auto own = [&](const edit_song::Song& s) {
        return std::find(s.song_order.begin(), s.song_order.end(), name) != s.song_order.end();
    };
    if (own(song())) {
        switch_song(name);
        return;
    }
    for (std::size_t i = 0; i < documents.size(); ++i) {
        if (i == active_document || !own(documents[i].song())) continue;
        activate_document(i);
        switch_song(name);
        return;
    }
    auto origin = song().imported_song_origins.find(name);
    if (origin == song().imported_song_origins.end()) {
        status = fmt::format("Couldn't find the file that defines \"{}\"", name);
        return;
    }
    std::string origin_text = origin->second;
    std::filesystem::path path(origin_text);
    // A relative origin counts from the live document's folder: "lib/a.track" seen from
    // "/music/x.track" is "/music/lib/a.track". Without a document path it stays relative to the
    // working folder.
    if (path.is_relative() && live.path() && live.path()->has_parent_path()) path = live.path()->parent_path() / path;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        status = fmt::format("{} is gone — it defines \"{}\"", origin_text, name);
        return;
    }
    io::load_path(*this, path);
    switch_song(name);
}

// Builds a default song holding just one kind of content and returns its text: 0 sounds, 1 waves,
// 2 motifs, 3 tunings. Another number gives the plain default song. Copied sounds are also entered
// in `own_sounds`, so imported ones count as the pack's own.
std::string App::pack_track(int kind) {
    edit_song::Song pack = edit_song::Song::defaults();
    const auto& s = song();
    switch (kind) {
    case 0:
        pack.sounds = s.sounds;
        for (const auto& [name, sound] : s.sounds) pack.own_sounds.insert(name);
        break;
    case 1: pack.waves = s.waves; break;
    case 2: pack.motifs = s.motifs; break;
    case 3: pack.tunings = s.tunings; break;
    default: break;
    }
    return pack.text();
}

// ---- Imports -----------------------------------------------------------------------------------

void App::import_edit_epilogue() {
    // The changed import list has to be in the document before parse_source() runs, because that
    // call replaces the song with what it reads from the document's text.
    reserialize();
    parse_source();
}

// Duplicates are found by exact text, so "a.track" and "./a.track" count as two imports.
void App::add_import(const std::string& path) {
    if (path.empty()) return;
    for (const auto& i : song().imports)
        if (i.path == path) return;
    edit_song().imports.push_back(edit_song::Import{path, std::nullopt, false});
    import_edit_epilogue();
}

void App::remove_import(std::size_t index) {
    if (index >= song().imports.size()) return;
    auto& list = edit_song().imports;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    import_edit_epilogue();
}

void App::set_import_alias(std::size_t index, std::optional<std::string> alias) {
    // An alias is written after "as" and read back up to the next blank, so one with inner blanks
    // would come back as another alias: trimmed, and refused when blanks remain inside.
    if (alias) {
        // The view points into `*alias`, so the last branch copies it into a new string before
        // assigning. " lead " becomes "lead", "my lead" is refused, and blanks alone remove the
        // alias.
        std::string_view trimmed = trim_blanks(*alias);
        if (trimmed.empty()) alias.reset();
        else if (trimmed.find_first_of(" \t\r\n\v\f") != std::string_view::npos) return;
        else alias = std::string(trimmed);
    }
    if (index >= song().imports.size()) return;
    // An unchanged alias stops here, since the epilogue would parse the song again and stop
    // playback.
    if (song().imports[index].alias == alias) return;
    edit_song().imports[index].alias = std::move(alias);
    import_edit_epilogue();
}

// The usage is kept per document revision. With `AfterDrag` the last result is returned even if
// the revision has moved on, which spares the computation on each step of a drag; with no result
// yet it is computed anyway.
const std::vector<imports::ImportUsage>& App::import_usage(UsageRefresh refresh) {
    if (const auto* last = import_usage_kept.last(); last && refresh == UsageRefresh::AfterDrag) return *last;
    return import_usage_kept.get(live.doc.value().revision, [&] { return io::compute_import_usage(*this); });
}

// Names with a matching origin but no entry in `imported_songs` are skipped.
std::vector<std::string> App::import_songs_with_subtitles(const std::string& import_path) const {
    std::vector<std::string> out;
    for (const auto& [name, origin] : song().imported_song_origins) {
        if (!editing::same_source(origin, import_path)) continue;
        auto it = song().imported_songs.find(name);
        if (it != song().imported_songs.end() && !it->second.subtitles.empty()) out.push_back(name);
    }
    return out;
}

} // namespace melvarn
