// Small pieces the library tabs and the wave and tuning inspectors share: id scopes, hover texts
// (also over disabled items), labels, a link, and the inspectors' rename row.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/gui/toolkit.h"

#include "platform/gui/ui.h"

namespace melvarn::ui::kit {

// Pushes an id for the lifetime of the scope.
class IdScope {
  public:
    explicit IdScope(std::string_view text) { ImGui::PushID(text.data(), text.data() + text.size()); }
    explicit IdScope(int n) { ImGui::PushID(n); }
    ~IdScope() { ImGui::PopID(); }
    IdScope(const IdScope&) = delete;
    IdScope& operator=(const IdScope&) = delete;
};

// A label shown as `text` whose id is `salt` (so renaming keeps the widget's state).
[[nodiscard]] std::string shown(std::string_view text, std::string_view salt);
// Hover text of the last item, also while it is disabled.
void hover_text(std::string_view text);
void small_label(gui::Ui& ui, std::string_view text, std::optional<ImU32> colour = std::nullopt);
// Link-styled text; answers whether it was clicked.
bool link(std::string_view text);
// Whether a pointer button is held (a drag or a press in progress).
[[nodiscard]] bool pointer_held();

// The rename row of an inspector: "Name" and a field as wide as the row over the buffer kept
// under (`salt`, `name`); the text committed with Enter (the inspector's rename field).
[[nodiscard]] std::optional<std::string> name_row(gui::Ui& ui, std::string_view salt, const std::string& name);

} // namespace melvarn::ui::kit
