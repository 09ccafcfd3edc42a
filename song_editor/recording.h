// Microphone takes: one button starts and stops the recorder; a finished take is written as a
// 32-bit float WAV file beside the document and becomes a sampler sound with a note at the
// playhead as long as the take. A take whose file exists waits for the user's choice.
#pragma once

#include <filesystem>
#include <string_view>

#include "song_editor/lib.h"

namespace melvarn::io {

void toggle_microphone_recording(App& app);
// The name field's text as a file name: trimmed, "recording" when blank, ".wav" unless it
// already ends so in any letter case.
[[nodiscard]] std::filesystem::path recording_file_name(std::string_view name);
// "<stem>_<n>.wav" beside the target for the first n from 1 that names no file.
[[nodiscard]] std::filesystem::path keep_both_target(const std::filesystem::path& target);

enum class RecordingChoice { Overwrite, KeepBoth, Discard };
// Carries out the choice for the waiting take (none: nothing happens).
void answer_recording(App& app, RecordingChoice choice);

void write_recording(App& app, const sulvane::Recording& recording, const std::filesystem::path& path);

} // namespace melvarn::io
