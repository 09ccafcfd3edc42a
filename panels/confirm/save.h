// The save control of a tool's toolbar: a "Save" button marked when there are unsaved changes, and a
// small Save As button beside it. The shortcuts its tooltips name are the calling tool's to handle.
#pragma once

#include <cstdint>
#include <optional>

namespace gui {
class Ui;
}

namespace editor_panels::save {

enum class SaveAction : std::uint8_t { Save, SaveAs };

// The click of this frame, if any.
[[nodiscard]] std::optional<SaveAction> save_indicator(gui::Ui& ui, bool modified);

} // namespace editor_panels::save
