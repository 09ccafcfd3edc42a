// The Song tool's window content: the frame tick, the shortcuts, the toolbar with its menus, the
// document and song tabs, and the score sheet.
#pragma once

#include <string>

#include "panels/panel.h"
#include "song_editor/gui/shortcuts.h"
#include "song_editor/lib.h"

namespace melvarn {

// The per-frame update before anything is drawn: the socket, the undo baseline, playback and
// what follows it, files, and the tool's windows.
void tick(App& app, gui::Ui& ui);
// Whether the open undo step stays open, at the start or at the end of a frame: while a pointer
// button is held (a drag), a recording phrase or humming goes on, or a word is being typed into a
// text field (a blank, Enter or Tab at the start of a frame ends the word).
[[nodiscard]] bool undo_step_held(const App& app, const gui::Ui& ui, bool frame_start);

namespace io {
[[nodiscard]] std::string confirm_question(PendingConfirm::Kind kind);
// The unsaved-changes, outside-change and old-format windows, each while its question waits.
void confirm_dialog(App& app, gui::Ui& ui);
void conflict_dialog(App& app, gui::Ui& ui);
void upgrade_dialog(App& app);
} // namespace io

namespace ui::shortcuts {
// The "Keyboard shortcuts" window while `show_shortcuts` is set.
void shortcuts_window(App& app);
} // namespace ui::shortcuts

namespace panels {

class Main final : public editor_panels::Panel {
  public:
    explicit Main(App& app) : app_(app) {}
    void ui(gui::Ui& ui) override;

  private:
    App& app_;
};

} // namespace panels
} // namespace melvarn
