// The Mirrel tool's one pane: the layer panel on the left, the preview in the rest.
#pragma once

#include "characters/sprite_layers/editor.h"
#include "panels/panel.h"

namespace mirrel_editor {

class Main final : public editor_panels::Panel {
  public:
    explicit Main(EditorApp& app) : app_(app) {}
    void ui(gui::Ui& ui) override { app_.editor_ui(ui); }

  private:
    EditorApp& app_;
};

// The id under which the layer list draws its widgets (a layer's row pushes its index, a variant
// row the variant's index), for a pane region of id `pane`.
[[nodiscard]] ImGuiID layer_list_id(ImGuiID pane);

} // namespace mirrel_editor
