/*
 * Turns a loaded scene into meshes registered with the renderer. register_slots uploads the
 * textures by slot name first, then registers each drawable object's slot meshes and pairs every
 * handle with its tint. Hair takes a separate path: register_hair builds ribbons for a fixed
 * starting eye, and hair_strands lists the strands behind them. Both walk the objects in the same
 * order with the same test, so entry i of one belongs to entry i of the other.
 */
#include "characters/character_tool/slot_meshes.h"

#include "characters/character_tool/slots.h"
#include "characters/character_tool/viewport_values.h"
#include "scene/render/hair.h"
#include "scene/render/mesh_format.h"

namespace character_editor::slots {

using game_mesh::loader::LoadedScene;

std::optional<gpu::BindGroup> slot_texture(ViewRenderer& renderer, const LoadedScene& loaded, const std::string& name,
                                           Source source) {
    const auto path = scene_render::mesh_format::resolve_material_texture(loaded.materials, name);
    // A missing path, an empty path and an unreadable image all end as no texture, so the slot is
    // drawn with its tint alone.
    if (!path || path->empty()) return std::nullopt;
    const auto image = load_texture(*path, source);
    if (!image) return std::nullopt;
    return renderer.upload_texture(image->rgba, image->width, image->height);
}

std::map<std::string, gpu::BindGroup> slot_textures(ViewRenderer& renderer, const LoadedScene& loaded,
                                                    const std::vector<std::string>& names, Source source) {
    std::map<std::string, gpu::BindGroup> out;
    for (const auto& name : names)
        if (auto texture = slot_texture(renderer, loaded, name, source)) out.insert_or_assign(name, *texture);
    return out;
}

Registration register_slots(ViewRenderer& renderer, const LoadedScene& loaded, const recipe::SlotColors& colors,
                            Source source) {
    // The names come without repeats, so objects sharing a material share one upload.
    const auto textures = slot_textures(renderer, loaded, material_slot_names(loaded.objects), source);
    Registration out;
    for (const auto* object : drawable(loaded.objects)) {
        for (const auto& slot : scene_render::mesh_format::object_meshes(*object)) {
            const std::string name = slot.material.value_or("");
            std::optional<gpu::BindGroup> texture;
            // The bind group is copied out of the map, which leaves the entry there for later
            // meshes of the same slot.
            if (const auto found = textures.find(name); found != textures.end()) texture = found->second;
            const MeshHandle handle = renderer.register_mesh(slot.mesh, std::move(texture));
            // Each mesh adds one entry to both lists, keeping names[i] the slot name of meshes[i].
            out.meshes.emplace_back(handle, Material{slot_tint(loaded, colors, name)});
            out.names.push_back(name);
        }
    }
    return out;
}

std::vector<const std::vector<game_mesh::evaluator::hair::Strand>*> hair_strands(const LoadedScene& loaded) {
    // The pointers refer into the loaded scene and are valid only while it lives and its objects
    // are not changed.
    std::vector<const std::vector<game_mesh::evaluator::hair::Strand>*> out;
    for (const auto& object : loaded.objects)
        if (object.parts().hair) out.push_back(&*object.parts().hair);
    return out;
}

std::vector<std::pair<MeshHandle, std::string>> register_hair(ViewRenderer& renderer, const LoadedScene& loaded) {
    // Ribbon width scales with the character: doubling the bounding radius doubles it. A scene
    // without positions has radius 1, so the width does not collapse there.
    const float width = bounds_of(loaded).radius * editor::hair_width_per_radius;
    std::vector<std::pair<MeshHandle, std::string>> out;
    for (const auto& object : loaded.objects) {
        if (!object.parts().hair) continue;
        const auto mesh = scene_render::hair::hair_mesh(*object.parts().hair, editor::initial_hair_eye, width);
        out.emplace_back(renderer.register_mesh(mesh, std::nullopt), object.material.value_or("hair"));
    }
    return out;
}

} // namespace character_editor::slots
