// The Sound tab: toolbar with file dialogs and the title, the playlist, the transport panel
// (status, progress and seek bar, transport buttons, volume and speed) and the subtitle line.
#pragma once

#include "panels/panel.h"
#include "sound_tool/sondrel.h"

namespace sondrel {

void sondrel_ui(App& app, gui::Ui& ui);

class Main final : public editor_panels::Panel {
  public:
    explicit Main(App& app) : app_(app) {}
    void ui(gui::Ui& ui) override { sondrel_ui(app_, ui); }

  private:
    App& app_;
};

} // namespace sondrel
