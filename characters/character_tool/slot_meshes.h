// The material slots of a loaded character as the renderer draws them: one registered mesh per
// drawable object and slot, tinted with the user's colour (else the slot's default) and textured
// when its material names a texture; and the hair ribbons, one mesh per object with hair.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "characters/character_tool/asset_files.h"
#include "characters/character_tool/recipe.h"
#include "characters/character_tool/view_renderer.h"
#include "mesh/loading/loaded.h"

namespace character_editor::slots {

using editor::Material;
using editor::MeshHandle;
using editor::ViewRenderer;

struct Registration {
    std::vector<std::pair<MeshHandle, Material>> meshes;
    std::vector<std::string> names; // per mesh; empty when the slot names no material
};

// The slot's material texture, loaded and uploaded; none without one or when it cannot be read.
[[nodiscard]] std::optional<gpu::BindGroup> slot_texture(ViewRenderer& renderer,
                                                         const game_mesh::loader::LoadedScene& loaded,
                                                         const std::string& name, Source source = Source::Files);
// `slot_texture` of each name, keeping those that have one: each texture is read once.
[[nodiscard]] std::map<std::string, gpu::BindGroup> slot_textures(ViewRenderer& renderer,
                                                                  const game_mesh::loader::LoadedScene& loaded,
                                                                  const std::vector<std::string>& names,
                                                                  Source source = Source::Files);
[[nodiscard]] Registration register_slots(ViewRenderer& renderer, const game_mesh::loader::LoadedScene& loaded,
                                          const recipe::SlotColors& colors, Source source = Source::Files);
// Hair ribbons facing (0, -4, 1.5), each named by its object's material or "hair".
[[nodiscard]] std::vector<std::pair<MeshHandle, std::string>>
register_hair(ViewRenderer& renderer, const game_mesh::loader::LoadedScene& loaded);

// The strand lists of the objects with hair, in order.
[[nodiscard]] std::vector<const std::vector<game_mesh::evaluator::hair::Strand>*>
hair_strands(const game_mesh::loader::LoadedScene& loaded);

} // namespace character_editor::slots
