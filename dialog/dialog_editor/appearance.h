// How the game's dialogue box looks in the preview: the novel settings plus two preview-only
// values, the zoom and where the speaker name goes. Every edit writes the default level through
// the settings' own parameter names, as a project file would.
#pragma once

#include "dialog/dialog_editor/settings.h"

#include <string_view>

namespace dialog_editor::appearance {

enum class NamePlacement { Badge, Inside, Hidden };

struct Appearance {
    settings::Settings settings;
    float zoom = 48.0f; // the largest stage unit, in points
    NamePlacement name_placement = NamePlacement::Badge;

    void set_layout(std::string_view field, float value);
    void set_color(std::string_view name, novel_settings::Color color);
    void set_character_color(std::string_view character, std::string_view name, novel_settings::Color color);
    void pill();
    // The name the stage shows for a speaker, kept at the default level (an empty name included).
    void set_display_name(std::string_view character, std::string_view shown);
};

} // namespace dialog_editor::appearance
