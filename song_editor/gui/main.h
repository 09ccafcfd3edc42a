// The Song tool's window content: the frame tick, the shortcuts, the toolbar with its menus, the
// document and song tabs, and the score sheet.
#pragma once

#include "panels/panel.h"
#include "song_editor/lib.h"

namespace melvarn {

// The per-frame update before anything is drawn: the socket, the undo baseline, playback and
// what follows it, files, and the tool's windows.
void tick(App& app, gui::Ui& ui);

namespace io {
// A tab with unsaved edits asks first (the confirm window's answer closes it); others close now.
void request_close_tab(App& app, std::size_t index);
// The tool's keys; text fields keep their own.
void handle_shortcuts(App& app, gui::Ui& ui);
} // namespace io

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
