// A host giving a pane the keys without a press in it (a press on its tab, a file opened into it).
#pragma once

#include "platform/gui/context.h"
#include "platform/gui/ui.h"

namespace editor_panels {

// Makes a region inside `area` the active one (see `is_active`) without a press there: the first
// region inside `area` that asks is active, until the next press.
void hand_active(gui::Context& context, const gui::Rect& area);

// Whether `ui`'s region, asking `is_active` now, would take keys handed without a press: a host of
// several views can then hand them on to the view the user works in.
[[nodiscard]] bool is_handed(gui::Ui& ui);

} // namespace editor_panels
