// Small pieces the library tabs and the wave and tuning inspectors share: id scopes, hover texts,
// labels, a link, and the rename field that keeps its text in the GUI's memory until committed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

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

// A single-line field over the rename buffer kept under `key`, starting from `name` when there is
// none. Answers the buffer when the field lost focus in a frame in which Enter was pressed, and
// forgets it; losing focus otherwise keeps what was typed for the next time.
[[nodiscard]] std::optional<std::string> rename_field(gui::Ui& ui, ImGuiID key, const std::string& name,
                                                      const char* hint, float width);

// The rename row of an inspector: "Name" and a field as wide as the row over the buffer kept
// under (`salt`, `name`); the committed text, as rename_field gives it.
[[nodiscard]] std::optional<std::string> name_row(gui::Ui& ui, std::string_view salt, const std::string& name);

} // namespace melvarn::ui::kit
