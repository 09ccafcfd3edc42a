// Outside material in and out of the Song tool: MIDI files as new documents, audio files as
// sampler sounds, dropped files sorted by kind, and the audio, stem, pack and subtitle exports.
#include <fmt/format.h>

#include "audio/track/clips.h"
#include "audio/track/export.h"
#include "audio/track/midi_import.h"
#include "base/files.h"
#include "base/unicode.h"
#include "documents/write_atomic.h"
#include "platform/dialogs/dialogs.h"
#include "song_editor/io.h"

namespace melvarn::io {

namespace {

// A bare file name such as "song.track" has an empty parent path and counts as no folder, just
// like a document without a path. Callers then keep sample paths as given instead of making them
// relative.
std::optional<std::filesystem::path> document_folder(const App& app) {
    const auto& path = app.live.path();
    if (path && path->has_parent_path()) return path->parent_path();
    return std::nullopt;
}

// The live document's file stem when it is valid UTF-8, else `fallback`.
std::string document_stem(const App& app, const char* fallback) {
    // An untitled document, an empty stem and a stem that isn't valid UTF-8 all end at the
    // fallback, so the text can go straight into a dialog's suggested file name.
    if (const auto& path = app.live.path()) {
        std::string stem = path->stem().native();
        if (!stem.empty() && base::is_valid_utf8(stem)) return stem;
    }
    return fallback;
}

// The standard extension keeps its dot, so the first character is dropped: "a.wav" gives "wav",
// and a name without an extension gives an empty string. Case is left alone, so callers that
// accept "MID" as well as "mid" must compare without case.
std::string extension_of(const std::filesystem::path& path) {
    std::string ext = path.extension().native();
    if (!ext.empty()) ext.erase(0, 1);
    return ext;
}

} // namespace

// ---- MIDI --------------------------------------------------------------------------------------

void import_midi_dialog(App& app) {
    auto file = dialogs::open_file(dialog(app), {dialogs::Filter{"MIDI", {"mid", "midi"}}});
    if (!file) return;
    // The folder is remembered before the import starts, so the next dialog opens there even when
    // this file fails to read or parse.
    app.dialog_folder = file->parent_path();
    import_midi_path(app, *file);
}

// The file is read here on the calling thread, while parsing and import resolution run on a
// worker. The result reaches the app only through poll_midi_import or finish_midi_import. An
// import still pending is waited for and opened first, even if the new file then can't be read.
void import_midi_path(App& app, const std::filesystem::path& path) {
    finish_midi_import(app); // one at a time, in the order asked
    auto bytes = base::read_file(path);
    if (!bytes) {
        app.status = fmt::format("MIDI read failed: {}", bytes.error());
        return;
    }
    // Imports named by the converted document are looked up beside the MIDI file. A path without a
    // parent leaves the folder unset.
    std::optional<std::filesystem::path> folder;
    if (path.has_parent_path()) folder = path.parent_path();
    // Only values cross to the worker: the bytes in, the built document and its warnings out.
    auto work = [bytes = std::move(*bytes), folder]() -> std::expected<App::MidiImported, std::string> {
        auto imported = sulvane::song_from_midi(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        if (!imported) return std::unexpected(imported.error().message());
        auto loader = [](const std::filesystem::path& p, bool) { return format::file_loader(p); };
        // Errors are turned into plain text inside the worker, so the waiting side handles one
        // error type whether conversion or import resolution failed.
        if (auto ok = imported->document.resolve_imports_with_strictness(folder, false, false, loader); !ok)
            return std::unexpected(ok.error().message());
        edit_song::Song song = edit_song::Song::from_resolved(imported->document);
        auto warnings = std::move(imported->warnings);
        // Missing sounds don't fail the import: the notes still open, and the warning ends up in
        // the status line next to the file name.
        if (song.sounds.empty())
            warnings.emplace_back("sound bank 'sounds/all.track' not found next to the file — notes have no "
                                  "instruments until you provide it or remap them");
        return App::MidiImported{document::DocumentState::from_song(std::move(song)), std::move(warnings)};
    };
    // The async policy matters: a deferred task would never report ready to the zero-second wait
    // in poll_midi_import, and the import would stay pending until something forced it.
    app.midi_import = App::PendingMidi{path, std::async(std::launch::async, std::move(work))};
    app.status = fmt::format("Importing {}…", display_path(path));
}

namespace {

void open_midi_import(App& app) {
    // The pending import is moved out and cleared before anything else, so the app no longer shows
    // one while the document opens. A future's result can be taken once only, and get() blocks if
    // the worker is still busy.
    App::PendingMidi pending = std::move(*app.midi_import);
    app.midi_import.reset();
    auto imported = pending.result.get();
    if (!imported) {
        app.status = fmt::format("MIDI import failed: {}", imported.error());
        return;
    }
    app.open_document(std::move(imported->state));
    // Nothing of it is on disk yet: it counts as an edit.
    app.live.doc.change([](format::Track&) {});
    // History is cleared after the empty change above, so nothing recorded while opening or
    // marking the document is left to undo.
    app.clear_history();
    app.fit_view = true;
    const auto& warnings = imported->warnings;
    if (warnings.empty())
        app.status = fmt::format("Imported {}", display_path(pending.path));
    else
        app.status = fmt::format("Imported {} — {}", display_path(pending.path), fmt::join(warnings, "; "));
}

} // namespace

// The zero timeout makes this a check that never waits for the worker, so it can be called over
// and over while the editor keeps running.
void poll_midi_import(App& app) {
    if (app.midi_import &&
        app.midi_import->result.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        open_midi_import(app);
}

// Unlike polling, this blocks until the worker is done, then opens its document or reports its
// failure. With nothing pending it does nothing.
void finish_midi_import(App& app) {
    if (app.midi_import) open_midi_import(app);
}

// ---- Sample sounds -----------------------------------------------------------------------------

std::vector<sulvane::Sound> parse_sample_zones(const std::string& path_text) {
    // The grammar has no escape inside quotes: a path with a quote or a control character
    // would read back as another path, or not at all, so it makes no sound.
    for (unsigned char c : path_text)
        if (c == '"' || c < 0x20 || c == 0x7f) return {};
    // The sound is made by parsing a tiny document, so it is built by the same grammar as a sound
    // in a saved file. The result holds one sound on success and is empty on any failure.
    std::string text = fmt::format("# Sounds\n\n## sampler\n@sample \"{}\"\n", path_text);
    auto song = format::parse(text);
    if (!song) return {};
    auto it = song->sounds.find("sampler");
    if (it == song->sounds.end()) return {};
    return {std::move(it->second)};
}

// Returns the path text on failure too, so the return value can't tell a caller whether a sound
// was added; handle_dropped_files compares sound counts instead.
std::string add_sample_sound(App& app, const std::filesystem::path& path) {
    std::filesystem::path chosen = path;
    // With a document folder the sample is stored relative to it where such a path can be formed;
    // otherwise the path stays as it was given.
    if (auto folder = document_folder(app))
        if (auto relative = pathdiff_relative(path, *folder)) chosen = *relative;
    std::string path_text = base::to_utf8_lossy(chosen.native());
    std::string stem = path.stem().native();
    if (stem.empty() || !base::is_valid_utf8(stem)) stem = "sample";
    auto sounds = parse_sample_zones(path_text);
    if (sounds.empty()) {
        app.status = fmt::format("Could not create a sample sound for {}", path_text);
        return path_text;
    }
    // The name is made unique against the sounds already in the song, so the insert_or_assign
    // below adds an entry and doesn't replace one.
    std::string name = unique_name(stem, [&](const std::string& n) { return app.song().sounds.contains(n); });
    auto& s = app.edit_song();
    s.sounds.insert_or_assign(name, std::move(sounds.front()));
    s.own_sounds.insert(name);
    app.live.selected_sound = name;
    app.live.selection = selection::Sound{name};
    // The waveform loader gets the same path text and folder the sound was built with, so a
    // relative path resolves against the document's folder here as well.
    app.load_audio_for_waveform(path_text, document_folder(app));
    app.reserialize();
    return path_text;
}

// Files are taken in the order dropped, and each may overwrite the status line, so after a mixed
// drop the last message is the one that stays.
void handle_dropped_files(App& app, std::span<const std::filesystem::path> dropped) {
    for (const auto& path : dropped) {
        if (path.empty()) continue;
        std::string ext = extension_of(path);
        std::string text = base::to_utf8_lossy(path.native());
        if (ext == "track") {
            if (app.live.is_modified()) app.status = "Save or discard current changes before dropping a track file";
            else load_path(app, path);
        } else if (base::equals_ascii_ignore_case(ext, "mid") || base::equals_ascii_ignore_case(ext, "midi")) {
            import_midi_path(app, path);
        } else if (sulvane::is_audio_filename(text)) {
            // A sound count that hasn't grown means add_sample_sound failed and has already set
            // its own message, which must not be replaced by the success text.
            std::size_t before = app.song().sounds.size();
            std::string path_text = add_sample_sound(app, path);
            if (app.song().sounds.size() > before)
                app.status = fmt::format("Added sample sound from {} — Ctrl+click in the sheet to place it", path_text);
        } else {
            std::string name = path.filename().native();
            app.status = fmt::format("Unsupported drop: {}", base::is_valid_utf8(name) ? name : "?");
        }
    }
}

// ---- Exports -----------------------------------------------------------------------------------

namespace {

// Works on a copy, so the song order filled in and the samples cleared for the export never reach
// the live song. An empty order gets the active song, which the exporters are then asked for by
// name.
std::shared_ptr<const sulvane::TrackSections> export_document(const App& app) {
    edit_song::Song copy = app.song();
    if (copy.song_order.empty()) copy.song_order.push_back(copy.active_song);
    // A URL document names no local sample file to read.
    if (!app.live.path() && app.live.url_base)
        for (auto& [_, sound] : copy.sounds) sound.samples.clear();
    return std::make_shared<const sulvane::TrackSections>(copy.build_document(true).sections);
}

// The export's own text, with the system's reason when it has one (a full disk, a refused folder).
std::string export_error_text(const sulvane::ExportError& e) {
    if (!e.system_error()) return e.message();
    return fmt::format("{} ({})", e.message(), e.system_error().message());
}

// The write is atomic, so a failed export doesn't leave a half-written file under the target name.
// Either outcome replaces the status line.
void write_text(App& app, const std::filesystem::path& target, const std::string& text) {
    if (auto written = pellock::write_atomic(target, text); !written) {
        app.status = fmt::format("Export failed: {}", written.error().message());
        return;
    }
    app.status = fmt::format("Exported {}", display_path(target));
}

} // namespace

// The target is taken by value because a missing extension is filled in: "mix" becomes "mix.wav",
// and the status shows that final name. Only "mp3", in any case, selects the MP3 encoder.
void export_audio_to(App& app, std::filesystem::path target) {
    if (!target.has_extension()) target.replace_extension("wav");
    auto document = export_document(app);
    std::string ext = extension_of(target);
    bool mp3 = base::is_valid_utf8(ext) && base::ascii_lowercase(ext) == "mp3";
    auto done = mp3 ? sulvane::export_mp3(document, app.song().active_song, app.sample_folder(), target)
                    : sulvane::export_wav(document, app.song().active_song, app.sample_folder(), target);
    if (!done) app.status = fmt::format("Export failed: {}", export_error_text(done.error()));
    else app.status = fmt::format("Exported {}", display_path(target));
}

void export_audio_dialog(App& app) {
    dialogs::SaveOptions options{dialog(app), fmt::format("{}.wav", document_stem(app, "untitled")),
                                 dialogs::Filter{"WAV", {"wav"}}};
    auto target = dialogs::save_file(options);
    if (!target) return;
    app.dialog_folder = target->parent_path();
    export_audio_to(app, *target);
}

void export_stems_to(App& app, const std::filesystem::path& folder) {
    auto written = sulvane::export_stems(export_document(app), app.song().active_song, app.sample_folder(), folder);
    if (!written) app.status = fmt::format("Stem export failed: {}", export_error_text(written.error()));
    else app.status = fmt::format("Exported {} stems to {}", written->size(), display_path(folder));
}

void export_stems_dialog(App& app) {
    auto folder = dialogs::pick_folder(dialog(app));
    if (!folder) return;
    app.dialog_folder = *folder;
    export_stems_to(app, *folder);
}

// The caller supplies the finished text; this adds only the dialog and the file. The extension is
// completed after the dialog, so a name typed as "drums" is written as "drums.track".
void export_pack(App& app, const std::string& default_name, const std::string& text) {
    dialogs::SaveOptions options{dialog(app), default_name, dialogs::Filter{"Track", {"track"}}};
    auto target = dialogs::save_file(options);
    if (!target) return;
    app.dialog_folder = target->parent_path();
    if (!target->has_extension()) target->replace_extension("track");
    write_text(app, *target, text);
}

void export_subtitles(App& app, bool webvtt) {
    // WebVTT needs its header line and a dot before the milliseconds, while SubRip has no header
    // and uses a comma. The empty check below also covers WebVTT only as long as subtitle_cues
    // leaves the header out when there are no cues.
    std::string text = webvtt ? app.subtitle_cues("WEBVTT\n\n", ".", false) : app.subtitle_cues("", ",", true);
    if (text.empty()) {
        app.status = "No subtitles to export";
        return;
    }
    const char* ext = webvtt ? "vtt" : "srt";
    dialogs::SaveOptions options{dialog(app), fmt::format("{}.{}", document_stem(app, "subtitles"), ext),
                                 dialogs::Filter{webvtt ? "WebVTT" : "SubRip", {ext}}};
    auto target = dialogs::save_file(options);
    if (!target) return;
    app.dialog_folder = target->parent_path();
    write_text(app, *target, text);
}

} // namespace melvarn::io
