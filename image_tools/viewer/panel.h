// The Viewer's one dock panel and its tool bar buttons.
#pragma once

#include "image_tools/viewer/editor.h"
#include "panels/panel.h"
#include "panels/shortcuts.h"

#include <span>

#include <string_view>

namespace viewer::panel {

using Main = editor_panels::DrawnBy<editor::Editor, &editor::Editor::panel_ui>;

enum class Command : std::uint8_t {
    Next,
    Previous,
    First,
    Last,
    Fit,
    ActualSize,
    Rotate,
    Mirror,
    CopyPath,
    Open,
    Undo,
    Redo,
};
// The Viewer's command keys: what its pane answers, its buttons name and the workspace reads.
[[nodiscard]] std::span<const editor_panels::shortcuts::Binding<Command>> command_keys();

// A plain button with the hover text "{tip} ({shortcut})"; true when clicked this frame.
bool tool(gui::Ui& ui, std::string_view label, std::string_view tip, std::string_view shortcut);

} // namespace viewer::panel
