/*
 * Turns microphone takes into WAV files with a sampler sound and a note. The first toggle fills
 * `app.recorder`; the next one empties it and names the take. If that name exists beside a saved
 * document, the take waits with its target in `app.last_recording` for `answer_recording`;
 * otherwise it is written at once, or to a path chosen in a dialog. Each route that saves ends in
 * `write_recording`, and outcomes go to `app.status`.
 */
#include "song_editor/recording.h"

#include <fmt/format.h>

#include "base/paths.h"
#include "base/unicode.h"
#include "platform/dialogs/dialogs.h"
#include "song_editor/io.h"

namespace melvarn::io {

std::filesystem::path recording_file_name(std::string_view name) {
    std::string trimmed(base::trim(name));
    if (trimmed.empty()) trimmed = "recording";
    std::filesystem::path file(trimmed);
    if (auto ext = base::extension(file); ext && base::equals_ascii_ignore_case(*ext, "wav")) return file;
    // Appended to the text rather than put in place of an extension, so "take.v2" becomes
    // "take.v2.wav" and keeps its ".v2".
    return std::filesystem::path(trimmed + ".wav");
}

std::filesystem::path keep_both_target(const std::filesystem::path& target) {
    std::string stem = target.stem().native();
    if (stem.empty()) stem = "recording";
    std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    for (std::uint64_t n = 1;; ++n) {
        auto candidate = folder / fmt::format("{}_{}.wav", stem, n);
        std::error_code ec;
        // `symlink_status` looks at the link itself, so a dangling link counts as taken. With
        // "take.wav" as target and "take_1.wav" present, n = 2 gives "take_2.wav".
        if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, ec))) return candidate;
    }
}

void toggle_microphone_recording(App& app) {
    if (!app.recorder) {
        auto started = app.input_layer ? sulvane::Recorder::start_with(*app.input_layer) : sulvane::Recorder::start();
        if (!started) {
            app.status = fmt::format("Recording failed: {}", started.error().message());
            return;
        }
        app.recorder.emplace(std::move(*started));
        app.status = "Recording from the microphone…";
        return;
    }
    sulvane::Recording take = std::move(*app.recorder).stop();
    // The moved-from recorder still fills the optional; without the reset the next press would
    // stop it again instead of starting a new one.
    app.recorder.reset();
    if (take.seconds() < 0.05f) {
        app.status = "Recording discarded: too short";
        return;
    }
    auto file = recording_file_name(app.recording_name);
    const auto& path = app.live.path();
    if (path && path->has_parent_path()) {
        auto target = path->parent_path() / file;
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(target, ec)))
            app.last_recording = std::pair{std::move(take), target};
        else
            write_recording(app, take, target);
        return;
    }
    auto chosen = dialogs::save_file({dialog(app), base::to_utf8_lossy(file.native()), dialogs::Filter{"WAV", {"wav"}}});
    if (!chosen) {
        app.status = "Recording discarded";
        return;
    }
    if (chosen->has_parent_path()) app.dialog_folder = chosen->parent_path();
    write_recording(app, take, *chosen);
}

void answer_recording(App& app, RecordingChoice choice) {
    if (!app.last_recording) return;
    // Moved out and cleared before the choice is carried out, so a take is answered once and a
    // second call finds nothing.
    auto [take, target] = std::move(*app.last_recording);
    app.last_recording.reset();
    switch (choice) {
    case RecordingChoice::Overwrite: write_recording(app, take, target); break;
    case RecordingChoice::KeepBoth: write_recording(app, take, keep_both_target(target)); break;
    case RecordingChoice::Discard: app.status = "Recording discarded"; break;
    }
}

// The file is saved first, and a failure returns before the song is touched, so no sound or note
// refers to an unwritten file.
void write_recording(App& app, const sulvane::Recording& recording, const std::filesystem::path& path) {
    if (auto saved = recording.save_wav(path); !saved) {
        app.status = fmt::format("Recording save failed: {}", saved.error().message());
        return;
    }
    float p = app.playhead;
    // Compared after the call: an unchanged count means no sound was added.
    std::size_t before = app.song().sounds.size();
    std::string path_text = add_sample_sound(app, path);
    // A take without its sound keeps the failure in the status line and places no note of
    // another sound; the file stays for a later try.
    if (app.song().sounds.size() == before) return;
    (void)app.sheet_add_note(0, p, app.audio_beats(path_text));
    std::string shown = base::to_utf8_lossy(path.native());
    if (recording.stream_error)
        app.status = fmt::format("Recorded {:.1f}s to {} (the input stopped early: {})", recording.seconds(), shown,
                                 *recording.stream_error);
    else
        app.status = fmt::format("Recorded {:.1f}s to {}", recording.seconds(), shown);
}

} // namespace melvarn::io
