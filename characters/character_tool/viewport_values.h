// What the Character tool's viewport derives from a recipe and a loaded scene without the GPU:
// the subdivision level, the clip list, the status after loading, and the fixed starting values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "characters/character_tool/recipe.h"
#include "mesh/loading/loaded.h"

namespace character_editor::editor {

// The face set shown when the recipe names none.
inline constexpr std::string_view default_face_set = "brows";
// The point hair ribbons face until the camera is first seen.
inline constexpr std::array<float, 3> initial_hair_eye{0.0f, -4.0f, 1.5f};
// Hair ribbon width per unit of the character's bounding radius.
inline constexpr float hair_width_per_radius = 0.004f;

struct ClipInfo {
    std::string name;
    float duration = 0; // seconds
    friend bool operator==(const ClipInfo&, const ClipInfo&) = default;
};

// The level of the first `subdivide` modifier of the first scene's objects, in order.
[[nodiscard]] std::optional<std::uint32_t> subdivision_level(const recipe::Recipe& recipe);

// The scene's animations that have channels, in order.
[[nodiscard]] std::vector<ClipInfo> clip_list(const game_mesh::loader::LoadedScene& loaded);

// "Could not load: a, b" for the imports left out; none when nothing was left out.
[[nodiscard]] std::optional<std::string> dropped_imports_status(const std::vector<std::string>& names);

} // namespace character_editor::editor
