#include "platform/gui/typing.h"

#include <imgui_internal.h>

namespace gui {

bool text_field_typing() {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    if (g == nullptr || g->ActiveId == 0) return false;
    if (g->InputTextState.ID == g->ActiveId) return true;
    // Our text widgets claim every key and ask for text input while they hold the active id;
    // buttons, sliders and drag areas hold it too, but ask for neither (the key claim alone may be
    // left over from an earlier holder).
    const bool asks_for_text = g->IO.WantTextInput || g->WantTextInputNextFrame == 1;
    return g->ActiveIdUsingKeyInputMask == ~ImU64{0} && asks_for_text;
}

} // namespace gui
