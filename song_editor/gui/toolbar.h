// The Song tool's top bar, its File and Edit menus, the song toolbar and the link window.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/gui/ui.h"
#include "song_editor/lib.h"

namespace melvarn::ui {

namespace toolbar {
// The top bar's two rows (menus, transport and tools; the status line), drawn where ImGui's cursor is.
void toolbar(App& app, gui::Ui& ui);
void file_menu(App& app);
void quick_import_menu(App& app);
// The markers, time insertion and removal, and the region scaling section.
void time_menu(App& app, gui::Ui& ui);
// Halving, doubling and scaling the region by `scale_factor`; buttons do nothing without a region.
void scale_section(App& app, std::optional<std::pair<float, float>> region);
// The rms bar and the peak line of the last measured block, width × height at ImGui's cursor.
void level_meter(float peak, float rms, float width, float height);
// "Off", one of the six snap steps, or "?".
[[nodiscard]] std::string snap_text(float snap);
// Tempo and its ramp, time signature and length of the active song.
void song_toolbar(App& app);
// The window that opens or imports a pasted address, while `link_mode` is set.
void link_dialog(App& app);
} // namespace toolbar

namespace markers {
// The active song's markers inside the Edit menu: add, seek, move, rename, delete.
// A name is committed on Enter or when its field loses focus; a refused one shows why and is kept
// as typed while the field has focus.
void markers_menu(App& app, gui::Ui& ui);
} // namespace markers

} // namespace melvarn::ui
