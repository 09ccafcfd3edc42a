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

// The click of this frame, if any. While the document's file is `removed` a plain save has no
// place to write: the one button is "Save As…".
[[nodiscard]] std::optional<SaveAction> save_indicator(gui::Ui& ui, bool modified, bool removed = false);

} // namespace editor_panels::save
