// The Mirrel tool's one pane: the layer panel on the left, the preview in the rest.
#pragma once

#include "characters/sprite_layers/editor.h"
#include "panels/panel.h"

namespace mirrel_editor {

using Main = editor_panels::DrawnBy<EditorApp, &EditorApp::editor_ui>;

// The id under which the layer list draws its widgets (a layer's row pushes its index, a variant
// row the variant's index), for a pane region of id `pane`.
[[nodiscard]] ImGuiID layer_list_id(ImGuiID pane);

} // namespace mirrel_editor
