// The material slots of a loaded character, as far as they need no GPU: a slot's default colour
// (the file's material colour, else a keyword table over its name), the sorted slot names the
// colour controls show, the first colour list, which objects have geometry to draw, and the
// bounding sphere that frames the camera.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "characters/character_tool/recipe.h"
#include "mesh/loading/loaded.h"

namespace character_editor::slots {

using Rgb = std::array<float, 3>;

struct Bounds {
    std::array<float, 3> centre{0, 0, 0};
    float radius = 1;
};

// The colour (0 to 1) of the first material of that name that has one; else by keyword.
[[nodiscard]] Rgb slot_color(const game_mesh::loader::LoadedScene& loaded, std::string_view name);

// The slot's colour from the colour list (bytes), else `slot_color`, as the renderer's tint: the
// colours are sRGB as shown in the controls and written in files, the tint is linear.
[[nodiscard]] std::array<float, 4> slot_tint(const game_mesh::loader::LoadedScene& loaded,
                                             const recipe::SlotColors& colors, const std::string& name);

// The objects whose evaluated cage has faces, in order.
[[nodiscard]] std::vector<const game_mesh::loader::LoadedObject*>
drawable(const std::vector<game_mesh::loader::LoadedObject>& objects);

// The slot names of the drawable objects and of the objects with hair, sorted by bytes, no repeats.
[[nodiscard]] std::vector<std::string>
material_slot_names(const std::vector<game_mesh::loader::LoadedObject>& objects);

// `slot_color` of each name as bytes (rounded half away from zero, clamped).
[[nodiscard]] recipe::SlotColors initial_material_colors(const game_mesh::loader::LoadedScene& loaded,
                                                         const std::vector<std::string>& names);

// The box of every cage position (NaN coordinates ignored) as a sphere: its centre and half its
// diagonal; centre 0 and radius 1 without any position.
[[nodiscard]] Bounds bounds_of(const game_mesh::loader::LoadedScene& loaded);

} // namespace character_editor::slots
