// The pane bodies that do not need the whole tool: the preview, the Dialog style pane and the
// Cast list.
#pragma once

#include "dialog/dialog_editor/appearance.h"
#include "dialog/dialog_editor/player.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gui {
class Ui;
}

namespace dialog_editor::player_ui {
// Controls and stage; an in-place edit of a line or the speaker, when one was made.
std::optional<player::PlayerEdit> player_ui(gui::Ui& ui, player::Player& player, appearance::Appearance& appearance);
void controls_ui(gui::Ui& ui, player::Player& player);
std::optional<player::PlayerEdit> stage_ui(gui::Ui& ui, player::Player& player, appearance::Appearance& appearance);
} // namespace dialog_editor::player_ui

namespace dialog_editor::appearance_ui {
void appearance_ui(gui::Ui& ui, appearance::Appearance& appearance, std::optional<std::string>& load_error);
void character_ui(gui::Ui& ui, appearance::Appearance& appearance,
                  const std::vector<std::pair<std::string, std::size_t>>& cast);
void colors_ui(gui::Ui& ui, appearance::Appearance& appearance, const std::string& character);
// "1 line" or "{} lines": how much a speaker says, beside the name in the Cast list.
[[nodiscard]] std::string lines_text(std::size_t count);
} // namespace dialog_editor::appearance_ui
