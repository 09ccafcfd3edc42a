// The Particles tool's side panel: file controls, every effect parameter (saved) and the preview
// settings (editor only). Texts come from the tool's string tables.
#pragma once

#include "particles/editor/app.h"
#include "platform/gui/ui.h"

#include <string_view>

namespace simple_particles_editor::ui {

// Draws the side panel (when open) and sets `preview` to the
// part of the pane left for the preview. True when an effect parameter changed this frame.
[[nodiscard]] bool build_ui(gui::Ui& ui, Editor& editor, gui::Rect& preview);
[[nodiscard]] bool parameter_section(Editor& editor);
// With the side panel closed: the button over the preview's top-left corner that opens it again.
// Drawn after the preview, so it lies above it.
void reopen_button(gui::Ui& ui, Editor& editor);

[[nodiscard]] std::string_view shape_label(std::string_view keyword);
[[nodiscard]] simple_particles::effect::EmitterShape default_shape(std::string_view keyword);

} // namespace simple_particles_editor::ui
