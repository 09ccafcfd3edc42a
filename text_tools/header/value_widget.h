// The widget that edits one header value according to its schema type: a text field, a four-row
// text area, a draggable number, a slider, a colour button with its text, or a path field with a
// small preview of the image it names. Reused by every tool that shows header values; callers give
// each row its own ImGui id (PushID) so that fields keep their state.
#pragma once

#include "text_tools/header/schema.h"

#include <filesystem>
#include <optional>
#include <string>

namespace gui {
class Ui;
}

namespace header_editor::value {

// Draws the widget at the GUI cursor, edits `value` in place and says whether it changed this
// frame. `base` is the folder a Path value is resolved against; without it no preview is shown.
bool value_widget(gui::Ui& ui, std::string& value, const schema::ValueType& type,
                  const std::optional<std::filesystem::path>& base);

} // namespace header_editor::value
