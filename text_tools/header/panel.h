// The Header Editor's one panel, drawn in a dock tab.
#pragma once

#include "text_tools/header/editor.h"

#include "panels/panel.h"

namespace header_editor::panel {

using Main = editor_panels::DrawnBy<editor::EditorApp, &editor::EditorApp::editor_ui>;

} // namespace header_editor::panel
