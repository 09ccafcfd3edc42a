/*
 * Read-only lookups that reduce a recipe, a loaded scene or a list of names to small display
 * values. Finding nothing is an ordinary result here, given as an empty optional or an empty list
 * and not as an error.
 */
#include "characters/character_tool/viewport_values.h"

#include <fmt/format.h>
#include <variant>

namespace character_editor::editor {

std::optional<std::uint32_t> subdivision_level(const recipe::Recipe& recipe) {
    // front() on an empty vector is undefined, so a recipe without scenes has to leave here.
    if (recipe.document.scenes.empty()) return std::nullopt;
    for (const auto& object : recipe.document.scenes.front().objects)
        for (const auto& staged : object.parts().modifiers)
            if (const auto* s = std::get_if<game_mesh::ModifierSpec::Subdivide>(&staged.modifier.kind))
                return s->levels;
    return std::nullopt;
}

std::vector<ClipInfo> clip_list(const game_mesh::loader::LoadedScene& loaded) {
    std::vector<ClipInfo> clips;
    for (const auto& animation : loaded.animations)
        if (!animation.channels.empty()) clips.push_back({animation.name, animation.duration_seconds()});
    return clips;
}

std::optional<std::string> dropped_imports_status(const std::vector<std::string>& names) {
    if (names.empty()) return std::nullopt;
    return fmt::format("Could not load: {}", fmt::join(names, ", "));
}

} // namespace character_editor::editor
