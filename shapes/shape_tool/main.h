// The Shape tool's pane as the workspace's dock draws it, and the dialog provider the workspace
// gives it: native file dialogs filtered to shapes files.
#pragma once

#include "panels/panel.h"
#include "panels/shortcuts.h"
#include "shapes/shape_tool/dialog_provider.h"
#include "shapes/shape_tool/editor.h"

#include <span>

namespace shape_editor::editor {

// Runs the editor's frame, then applies the panel's actions in list order.
class Main final : public editor_panels::Panel {
  public:
    explicit Main(Editor& editor) : editor_(editor) {}
    void ui(gui::Ui& ui) override;

  private:
    Editor& editor_;
};

// The tool's command keys: what its pane answers, its buttons name and the workspace lists.
[[nodiscard]] std::span<const editor_panels::shortcuts::Binding<Shortcut>> command_keys();

// Ctrl+wheel zooms by this factor per notch, up or down.
inline constexpr float zoom_per_notch = 1.1f;

} // namespace shape_editor::editor

namespace shape_editor::dialog_provider {

class HostDialogs final : public DialogProvider {
  public:
    std::optional<std::filesystem::path> pick_open(const std::filesystem::path& start_folder) override;
    std::optional<std::filesystem::path> pick_save(const std::filesystem::path& start_folder,
                                                   const std::string& file_name) override;
    void report_failure(const std::filesystem::path& path, bool loading) override;
};

} // namespace shape_editor::dialog_provider
