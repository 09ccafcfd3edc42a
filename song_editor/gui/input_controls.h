// The Song window's side of live input: the toolbar's input controls (keyboard recording with its
// octave, the microphone with its file name, humming with its settings menu), the humming
// settings menu, the "Recording exists" window, and the frame's piano keys.
#pragma once

#include "platform/gui/ui.h"
#include "song_editor/lib.h"

namespace melvarn {

namespace ui::toolbar {
// Left to right on the current row: "Rec", octave, "⏺ Mic", the name field, "🎤 Hum", "⚙".
void input_controls(App& app);
// The "⚙" menu's content: edits the hum settings in place and writes the settings file at the
// end of a frame that changed any of them.
void hum_tuning_menu(App& app);
} // namespace ui::toolbar

namespace io {
// While a take waits for its existing file's answer: the window and the choice.
void recording_dialog(App& app);
} // namespace io

namespace live_input {
// The frame's key events to the keyboard piano; presses play only while no text field has or is
// taking the keyboard.
void piano_keys(App& app, gui::Ui& ui, bool text_focus);
// Held recording keys and humming keep the undo step open, so a phrase is one step.
[[nodiscard]] inline bool busy(const App& app) { return app.hum.has_value() || !app.recording_keys.empty(); }
} // namespace live_input

} // namespace melvarn
