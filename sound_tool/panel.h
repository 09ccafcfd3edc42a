// The Sound tab: toolbar with file dialogs and the title, the playlist, the transport panel
// (status, progress and seek bar, transport buttons, volume and speed) and the subtitle line.
#pragma once

#include "panels/panel.h"
#include "sound_tool/sondrel.h"

namespace sondrel {

void sondrel_ui(App& app, gui::Ui& ui);

using Main = editor_panels::DrawnBy<App, &sondrel_ui>;

} // namespace sondrel
