// The Header Editor's one panel, drawn in a dock tab.
#pragma once

#include "text_tools/header/editor.h"

#include "panels/panel.h"

namespace header_editor::panel {

class Main final : public editor_panels::Panel {
  public:
    explicit Main(editor::EditorApp& app) : app_(&app) {}
    void ui(gui::Ui& ui) override { app_->editor_ui(ui); }

  private:
    editor::EditorApp* app_;
};

} // namespace header_editor::panel
