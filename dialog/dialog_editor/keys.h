// The Dialogue pane's keyboard commands. They run before any row is drawn and take the presses
// they answer, so a row editor never sees them: caret moves between rows and boxes, line splits and
// joins, box breaks and merges, event lines and their depth, and moves of lines and boxes.
#pragma once

#include "dialog/dialog_editor/rows_ui.h"

namespace dialog_editor::keys {

using rows_ui::Items;

// Looks where the keyboard is (a speaker field, the draft's editor or a row's) and answers the
// first press that matches.
void navigate(gui::Ui& ui, const document::SectionPath& path, std::span<const document::Block> boxes, Items& items);

void focus_row(std::optional<Focus>& focus, const document::SectionPath& path, std::size_t box, std::size_t row,
               Caret caret);

} // namespace dialog_editor::keys
