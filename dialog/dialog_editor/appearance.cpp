/*
 * Turns each edit of the look into a parameter name and a text value and hands both to the player
 * settings, so numbers, colours and names all take the same route.
 */
#include "dialog/dialog_editor/appearance.h"

#include "base/numbers.h"

#include <fmt/format.h>

namespace dialog_editor::appearance {

namespace {
std::string hex8(novel_settings::Color c) { return fmt::format("{:02X}{:02X}{:02X}{:02X}", c.r, c.g, c.b, c.a); }
} // namespace

void Appearance::set_layout(std::string_view field, float value) {
    settings.player.apply_setting(settings.context, fmt::format("Layout:Main:{}", field), base::format_f32(value));
}

void Appearance::set_color(std::string_view name, novel_settings::Color color) {
    settings.player.apply_setting(settings.context, fmt::format("Color:{}", name), hex8(color));
}

// An empty character stands for everyone, so the edit goes to the plain colour name.
void Appearance::set_character_color(std::string_view character, std::string_view name, novel_settings::Color color) {
    if (character.empty()) {
        set_color(name, color);
        return;
    }
    settings.player.apply_setting(settings.context, fmt::format("Character:{}:Color:{}", character, name), hex8(color));
}

void Appearance::set_display_name(std::string_view character, std::string_view shown) {
    settings.player.apply_setting(settings.context, fmt::format("Character:{}:name", character), shown);
}

// Half the height is the radius that makes the box's ends half circles: a height of 2 gives a
// corner of 1.
void Appearance::pill() { set_layout("corner", settings.player.layout.main.height.get_ref("") / 2); }

} // namespace dialog_editor::appearance
