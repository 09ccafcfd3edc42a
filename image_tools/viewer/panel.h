// The Viewer's one dock panel and its tool bar buttons.
#pragma once

#include "image_tools/viewer/editor.h"
#include "panels/panel.h"

#include <string_view>

namespace viewer::panel {

class Main final : public editor_panels::Panel {
  public:
    explicit Main(editor::Editor& editor) : editor_(editor) {}
    void ui(gui::Ui& ui) override { editor_.panel_ui(ui); }

  private:
    editor::Editor& editor_;
};

// A plain button with the hover text "{tip} ({shortcut})"; true when clicked this frame.
bool tool(gui::Ui& ui, std::string_view label, std::string_view tip, std::string_view shortcut);

} // namespace viewer::panel
