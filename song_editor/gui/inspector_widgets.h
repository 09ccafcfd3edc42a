// The inspector's own widget helpers: ImGui widgets under display-safe labels that also note where
// they were drawn (`note_control`), toggles, hover texts and row layout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <optional>

#include "platform/gui/ui.h"
#include "song_editor/lib.h"

namespace melvarn::ui::inspector {

bool button(gui::Ui& ui, std::string_view label);
bool small_button(gui::Ui& ui, std::string_view label);
bool selectable(gui::Ui& ui, std::string_view label, bool selected);
// A small button drawn pressed while `on`; a click flips it.
bool toggle(gui::Ui& ui, std::string_view label, bool& on);
bool toggle_flag(gui::Ui& ui, std::string_view label, std::uint8_t& flag);
// ImGui::BeginCombo under the id label `id` ("##..."), end with ImGui::EndCombo.
bool begin_combo(gui::Ui& ui, std::string_view id, std::string_view shown, ImGuiComboFlags flags = 0);
// A drag value clamped into [min, max] when min < max, unbounded otherwise.
bool drag(gui::Ui& ui, std::string_view id, float& value, float speed, float min, float max, const char* format);
bool text_field(gui::Ui& ui, std::string_view id, std::string& text, float width);
// The hover text of the last item.
void hover(std::string_view text);
// Continues the row when `width` still fits, else starts a new line.
void same_line_if_room(float width);
// The width left in the row.
[[nodiscard]] float fill_width();

// Widgets bound to the live song's fields for one frame: `draw` answers whether one of them changed
// the song, and only then does the song count as changed (a new revision, the document modified),
// so an idle frame costs nothing. The caller publishes a change with `App::reserialize`.
template <class F> bool edit_fields(App& app, F&& draw) {
    return app.live.doc.change_if([&](format::Track& track) {
        const bool changed = std::forward<F>(draw)(track.value());
        if (changed) track.touch();
        return changed;
    });
}

enum class Commit : std::uint8_t { Enter, EnterOrFocusLoss };
// A single-line field over a text kept in GUI memory under (key, name), starting from `name`; the
// text is handed back (and forgotten) when the field loses focus in a frame in which Enter is
// pressed, or on any focus loss with `EnterOrFocusLoss`.
[[nodiscard]] std::optional<std::string> rename_field(gui::Ui& ui, std::string_view key, const std::string& name,
                                                      float width, Commit commit);

} // namespace melvarn::ui::inspector
