// The Build tool's only panel: the project bar, features, target, commands and the output view.
#pragma once

#include "panels/panel.h"
#include "project_tools/tollard/app.h"

namespace tollard::panel {

using Main = editor_panels::DrawnBy<app::RustGui, &app::RustGui::tollard_ui>;

// The output view: a scroll area that stays at the bottom while it is scrolled to the bottom,
// laying out only the lines in sight.
[[nodiscard]] bool has_manifest(const std::filesystem::path& folder);
void wrapping_checkboxes(gui::Ui& ui, std::map<std::string, bool>& features);
void output_view(gui::Ui& ui, const app::OutputText& output, const gui::Rect& area);

} // namespace tollard::panel
