/*
 * Uploads a loaded scene's meshes, textures and hair to a renderer and builds the draw lists,
 * triangle budget and selection mask for showing it. register_scene fills a SceneMeshes from
 * nothing, while carry_scene tries to bring an existing one over to an edited build. Both keep two
 * lists in step: slots[k] is the material name under which parts[k] was registered. draw_commands
 * and hair_commands turn the registered handles into draws, and within_budget trims such a list to
 * a triangle count and the renderer's draw limit. mask_pass writes the selection's silhouette into
 * the texture that the outline shader samples.
 */
#include "scene/scene_tool/view.h"


#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <unordered_set>
#include <fmt/format.h>

#include "base/hash.h"
#include "mesh/evaluator/matrices.h"
#include "scene/render/hair.h"
#include "scene/render/mesh_format.h"

namespace scene_editor::render {

namespace {

// Replaces the first three colour components of a selected draw's material; the rest of the
// material stays as it was.
constexpr float highlight[3] = {1.6f, 1.2f, 0.5f};

// Positions arrive already in world space, because mask_pass transforms them on the CPU, so one
// view-projection matrix serves the whole selection. The fragment stage writes 1.0, which the
// outline shader tests against 0.5.
constexpr const char* mask_shader = R"(layout(std140, binding = 0) uniform MaskUniforms {
    mat4 view_projection;
};
#ifdef QUORLIN_VERTEX
layout(location = 0) in vec3 position;
void vertex() { gl_Position = view_projection * vec4(position, 1.0); }
#endif
#ifdef QUORLIN_FRAGMENT
layout(location = 0) out vec4 out_color;
void fragment() { out_color = vec4(1.0); }
#endif
)";

// The pane's image, and within two texels outside the selection's silhouette the outline colour,
// made once per rendered image into a texture of the same size: the outline search reads 25 mask
// texels per pixel, too much to redo in every GUI frame under a software GL driver.
const char* const outline_fragment = R"(#version 450 core
layout(binding = 0) uniform sampler2D source;
layout(binding = 2) uniform sampler2D mask;
out vec4 out_color;
const vec3 OUTLINE_COLOR = vec3(1.0, 0.6, 0.02);
const int OUTLINE_RADIUS = 2;
void main() {
    ivec2 size = textureSize(mask, 0);
    ivec2 centre = ivec2(gl_FragCoord.xy);
    vec4 scene = texelFetch(source, clamp(centre, ivec2(0), textureSize(source, 0) - 1), 0);
    if (texelFetch(mask, clamp(centre, ivec2(0), size - 1), 0).r > 0.5) { out_color = scene; return; }
    for (int y = -OUTLINE_RADIUS; y <= OUTLINE_RADIUS; ++y) {
        for (int x = -OUTLINE_RADIUS; x <= OUTLINE_RADIUS; ++x) {
            ivec2 at = clamp(centre + ivec2(x, y), ivec2(0), size - 1);
            if (texelFetch(mask, at, 0).r > 0.5) { out_color = vec4(OUTLINE_COLOR, scene.a); return; }
        }
    }
    out_color = scene;
}
)";
} // namespace

// Assignment through operator[] lets the last of several materials with one name set the tint,
// while for textures the first usable entry wins.
std::unordered_map<std::string, Material> scene_materials(std::span<const game_mesh::Material> materials) {
    std::unordered_map<std::string, Material> out;
    for (const auto& m : materials) out[m.name] = Material{render_material(m)};
    return out;
}

namespace {

// Registers object i's slot meshes, tinted from `colours`, textured by material name.
void register_object(Renderer& renderer, const game_mesh::loader::LoadedObject& object, std::size_t i,
                     const std::unordered_map<std::string, Material>& colours,
                     const std::unordered_map<std::string, gpu::BindGroup>& textures, std::vector<Part>& parts,
                     std::vector<game_mesh::Name>* slot_names) {
    auto slots = scene_render::mesh_format::object_meshes(object);
    // Called with a slot's material name. A missing name is looked up as the empty string, and a
    // name found in neither map leaves the default tint and no texture.
    auto registered = renderer.register_slots(slots, [&](const std::optional<std::string>& name) {
        const std::string key = name.value_or("");
        Material tint;
        if (auto it = colours.find(key); it != colours.end()) tint = it->second;
        std::optional<gpu::BindGroup> texture;
        if (auto it = textures.find(key); it != textures.end()) texture = it->second;
        return std::pair{tint, texture};
    });
    // Results are matched to slots by position, so registered[k] must belong to slots[k].
    for (std::size_t k = 0; k < registered.size(); ++k) {
        parts.push_back(Part{i, registered[k].first, registered[k].second});
        // Without slots the mesh takes the object's material name, whose text the objects share.
        if (slot_names) slot_names->push_back(object.parts().slots.empty() ? object.material : game_mesh::Name(slots[k].material));
    }
}

// Registers objects' slot meshes so that objects of one shape (the same render meshes, bit for
// bit) draw one upload: a level that places a rock a thousand times holds its vertices once. The
// objects placing one mesh share its lists and are found by their blocks; others by a hash of the
// positions, then compared whole with the few objects of that hash registered first.
class Uploads {
  public:
    // Holds references only: the renderer, the object list and both maps must outlive this, and
    // the object list must not reallocate or change while objects are being added.
    Uploads(Renderer& renderer, const std::vector<game_mesh::loader::LoadedObject>& objects,
            const std::unordered_map<std::string, Material>& colours,
            const std::unordered_map<std::string, gpu::BindGroup>& textures, std::vector<Part>& parts,
            std::vector<game_mesh::Name>& slots)
        : renderer_(renderer), objects_(objects), colours_(colours), textures_(textures), parts_(parts), slots_(slots) {}

    // Object i's parts, appended to the list.
    void add(std::size_t i) {
        const auto& object = objects_[i];
        const auto& positions = object.positions.get();
        // The addresses of the position and face blocks identify the lists without reading their
        // contents.
        const std::pair<const void*, const void*> lists{positions.data(), object.faces.get().data()};
        std::optional<Shape> same;
        // Equal blocks are not enough, since two objects can share lists and still differ in their
        // render meshes, so the shape found is compared before it is reused.
        if (auto it = by_lists_.find(lists); it != by_lists_.end() && same_render_meshes(objects_[it->second.object], object))
            same = it->second;
        std::vector<Shape>* same_hash = nullptr;
        if (!same) {
            // Hashes the raw bytes of the positions and mixes in the face count, so equal
            // positions with different numbers of faces usually land under different keys. A
            // collision costs only a comparison, as same_render_meshes decides.
            const std::uint64_t key =
                base::table_hash({reinterpret_cast<const char*>(positions.data()), positions.size() * sizeof(positions[0])}) ^
                object.faces.size();
            // Creates an empty list for a new key. The pointer stays valid until the push below,
            // because nothing in between touches by_hash_.
            same_hash = &by_hash_[key];
            auto shape = std::find_if(same_hash->begin(), same_hash->end(),
                                      [&](const Shape& s) { return same_render_meshes(objects_[s.object], object); });
            if (shape != same_hash->end()) same = *shape;
        }
        // same_hash is set whenever this branch is reached, since the search by hash ran for the
        // same reason: no match by blocks.
        if (!same) {
            const std::size_t first = parts_.size();
            register_object(renderer_, object, i, colours_, textures_, parts_, &slots_);
            // Records where the new parts lie. If the list held 5 parts and the object added 2,
            // the shape is first_part 5 and parts 2, and later copies read entries 5 and 6.
            const Shape made{i, first, parts_.size() - first};
            // A full list stops growing, so further shapes of that hash can be found by their
            // blocks alone; an identical shape held in other blocks is then uploaded again.
            // emplace keeps an earlier entry for the same blocks.
            if (same_hash->size() < compared) same_hash->push_back(made);
            by_lists_.emplace(lists, made);
            return;
        }
        // Indexes rather than references are used because the pushes below may reallocate both
        // lists. Reading slots_[k] beside parts_[k] relies on the two having grown together.
        for (std::size_t k = same->first_part; k < same->first_part + same->parts; ++k) {
            // Without slots the mesh takes the object's own material name.
            game_mesh::Name name = object.parts().slots.empty() ? object.material : slots_[k];
            // Tint and texture are looked up afresh by this object's name, so objects sharing one
            // upload can still look different.
            Material tint;
            if (auto it = colours_.find(name.value_or("")); it != colours_.end()) tint = it->second;
            std::optional<gpu::BindGroup> texture;
            if (auto it = textures_.find(name.value_or("")); it != textures_.end()) texture = it->second;
            // share_mesh gives a handle of its own for the shared mesh, bound to this object's
            // texture.
            parts_.push_back(Part{i, renderer_.share_mesh(parts_[k].handle, std::move(texture)), tint});
            slots_.push_back(std::move(name));
        }
    }

  private:
    // A registered shape: the object it was made from, kept for comparing, and its run of
    // consecutive entries in the parts list.
    struct Shape {
        std::size_t object, first_part, parts;
    };
    // Bounds how many full mesh comparisons one object can cost when many different shapes fall
    // under one hash.
    static constexpr std::size_t compared = 4;
    Renderer& renderer_;
    const std::vector<game_mesh::loader::LoadedObject>& objects_;
    const std::unordered_map<std::string, Material>& colours_;
    const std::unordered_map<std::string, gpu::BindGroup>& textures_;
    std::vector<Part>& parts_;
    std::vector<game_mesh::Name>& slots_;
    // Up to `compared` shapes per hash, in the order they were registered.
    std::unordered_map<std::uint64_t, std::vector<Shape>> by_hash_;
    // The lists stay held by the scene's objects while this lives, so their blocks name them.
    std::map<std::pair<const void*, const void*>, Shape> by_lists_;
};

// The decoded image of each material's texture: a material names its texture, whose image the
// build decoded. Images larger than the device's biggest texture are left out like undecodable ones.
std::unordered_map<std::string, const DecodedTexture*> material_images(const Loaded& loaded, std::uint32_t max_side) {
    // Maps material name to image. The pointers are not owned: they point into loaded.textures,
    // and carry_scene later compares them to see whether an image changed.
    std::unordered_map<std::string, const DecodedTexture*> out;
    if (!loaded.scene) return out;
    for (const auto& material : loaded.scene->materials) {
        if (material.path.empty()) continue;
        const std::string* texture_name = nullptr;
        // The loop runs to the end, so the last texture with the same path gives the name.
        for (const auto& t : loaded.scene->textures) {
            if (t.path == material.path) texture_name = &t.name;
        }
        // An index within range overrides the match by path; one past the end is ignored and the
        // path's match stands.
        if (material.texture && *material.texture < loaded.scene->textures.size())
            texture_name = &loaded.scene->textures[*material.texture].name;
        if (texture_name == nullptr) continue;
        auto image = loaded.textures.find(*texture_name);
        // A texture with no entry, or with an entry holding no image, leaves the material
        // untextured.
        if (image == loaded.textures.end() || !image->second) continue;
        const auto& decoded = *image->second;
        // A limit of 0 turns the size check off. With a limit of 4096, an image of 4096 by 4096
        // passes and one of 4097 by 16 does not.
        if (max_side != 0 && (decoded.width > max_side || decoded.height > max_side)) continue;
        // emplace keeps the first entry of a repeated name, counting only materials that got this
        // far with a usable image.
        out.emplace(material.name, image->second.get());
    }
    return out;
}

} // namespace

// Reuses `into` when given, in which case queue, format and size go unused, and otherwise creates
// a renderer. Returns nullopt only when that creation fails; a build without a scene gives a
// result with a renderer and no parts.
std::optional<SceneMeshes> register_scene(const gpu::Device& device, const gpu::Queue& queue,
                                          gpu::TextureFormat format, const Loaded& loaded,
                                          scene_render::renderer::Size size, std::optional<Renderer> into) {
    // Handles given out earlier by this renderer must not be used after this point.
    if (into) into->clear_meshes();
    auto renderer = into ? std::expected<Renderer, gpu::Error>(std::move(*into))
                         : Renderer::create(device, queue, format, size);
    if (!renderer) return std::nullopt;
    SceneMeshes out;
    // carry_scene compares this number with the next build's previous_build to know that these
    // meshes are the ones it was made from.
    out.build = loaded.build;
    if (loaded.scene) {
        out.images = material_images(loaded, device.limits().max_texture_dimension_2d);
        // A material named twice uploads its image once, as its first entry did.
        for (const auto& material : loaded.scene->materials) {
            auto image = out.images.find(material.name);
            if (image == out.images.end() || out.textures.contains(material.name)) continue;
            const auto& decoded = *image->second;
            // A failed upload is not fatal: the name stays out of the textures and its parts are
            // registered without one.
            if (auto bound = renderer->upload_texture(decoded.pixels, decoded.width, decoded.height))
                out.textures.emplace(material.name, std::move(*bound));
        }
        // Kept so that carry_scene can tell whether tints may be reused.
        out.materials = loaded.scene->materials;
        auto colours = scene_materials(loaded.scene->materials);
        // An object draws one part per slot: most have none, so the object count is close, and a
        // large scene's lists then hold no room for as many again.
        const std::size_t expected = loaded.scene->objects.size();
        out.parts.reserve(expected);
        out.slots.reserve(expected);
        renderer->reserve_meshes(expected);
        Uploads uploads(*renderer, loaded.scene->objects, colours, out.textures, out.parts, out.slots);
        // Objects without faces get no part, so a position in the parts list is not an object
        // index; Part::object holds that index.
        for (std::size_t i = 0; i < loaded.scene->objects.size(); ++i)
            if (!loaded.scene->objects[i].faces.empty()) uploads.add(i);
        // Set first because the hair is built facing this eye, and face_hair_to_camera measures
        // later movement from it.
        out.hair_eye = loaded.hair_eye;
        out.hairs = register_hair(*renderer, loaded, out.hair_eye);
    }
    // Moved last, since textures, meshes and hair are registered through it above.
    out.renderer = std::move(*renderer);
    return out;
}

// Reuses uploads for objects whose meshes are unchanged and registers the others. Each refusal
// comes before the first change to `meshes`, so after false the caller still holds the old state
// and can register the scene anew.
bool carry_scene(SceneMeshes& meshes, const Loaded& loaded) {
    // A previous_build of 0 means there is nothing to carry from. same_meshes_as must have one
    // entry per object of the new scene, since it is indexed by object below.
    if (!meshes.renderer || !loaded.scene || loaded.previous_build == 0 || loaded.previous_build != meshes.build ||
        loaded.same_meshes_as.size() != loaded.scene->objects.size())
        return false;
    auto& renderer = *meshes.renderer;
    // Compares names and image pointers, not pixels, so an image decoded again into another block
    // counts as changed. The bound textures in `meshes` can be reused only because this map is
    // equal.
    if (material_images(loaded, renderer.device().limits().max_texture_dimension_2d) != meshes.images) return false;
    // Meshes no longer drawn stay in the renderer until it goes: bound them by the drawn ones.
    if (renderer.mesh_count() > 2 * (meshes.parts.size() + meshes.hairs.size()) + 64) return false;
    // Each old object's parts, in order: those of object o are order[first[o]] to order[first[o + 1] - 1].
    // One list for all of them, where a map would make a node and a list for every object.
    std::size_t before = 0;
    // One past the highest object index that has a part, or 0 without parts.
    for (const Part& part : meshes.parts) before = std::max(before, std::size_t{part.object} + 1);
    // Counts are stored one place to the right so that the running sum turns them into starts.
    // Parts of objects 0, 0 and 2 give counts 0, 2, 0, 1 and then starts 0, 2, 2, 3: object 1 is
    // empty because its start equals the next one.
    std::vector<std::size_t> first(before + 1, 0);
    for (const Part& part : meshes.parts) ++first[part.object + 1];
    for (std::size_t o = 0; o < before; ++o) first[o + 1] += first[o];
    std::vector<std::size_t> order(meshes.parts.size());
    {
        // A moving copy of the starts, because `first` itself is still needed to find each
        // object's range. The last entry is only an end and is dropped.
        std::vector<std::size_t> next(first.begin(), first.end() - 1);
        // Walking the parts in list order keeps one object's parts in their slot order.
        for (std::size_t k = 0; k < meshes.parts.size(); ++k) order[next[meshes.parts[k].object]++] = k;
    }
    auto colours = scene_materials(loaded.scene->materials);
    // One comparison of the whole list; any difference in it sends each kept part through the
    // colour lookup.
    const bool same_materials = meshes.materials == loaded.scene->materials;
    // Built apart from the old lists, which the loop keeps reading by old part index until it
    // ends.
    std::vector<Part> parts;
    std::vector<game_mesh::Name> slots;
    parts.reserve(loaded.scene->objects.size());
    slots.reserve(loaded.scene->objects.size());
    // Objects made again that place one mesh share one upload, as in a fresh registration.
    Uploads uploads(renderer, loaded.scene->objects, colours, meshes.textures, parts, slots);
    for (std::size_t i = 0; i < loaded.scene->objects.size(); ++i) {
        if (loaded.scene->objects[i].faces.empty()) continue;
        // The index this object's meshes had in the previous build, or nothing if they were made
        // again.
        const std::optional<std::size_t> was = loaded.same_meshes_as[i];
        // Also covers an old object that had no parts, for which there is nothing to keep.
        if (!was || *was >= before || first[*was] == first[*was + 1]) {
            uploads.add(i);
            continue;
        }
        // The old part indexes of this object, in slot order.
        const std::span<const std::size_t> kept(order.data() + first[*was], first[*was + 1] - first[*was]);
        // Without slots the mesh takes the object's material name, which may have changed; its
        // texture must not.
        const auto& object = loaded.scene->objects[i];
        // Returns the image pointer of a material name, or null without one, so two untextured
        // names compare equal.
        auto image = [&](const game_mesh::Name& name) {
            auto it = meshes.images.find(name.value_or(""));
            return it == meshes.images.end() ? nullptr : it->second;
        };
        // An object with slots keeps the old slot name, so only an object without slots can come
        // out as renamed.
        auto name_of = [&](std::size_t k) -> const game_mesh::Name& {
            return object.parts().slots.empty() ? object.material : meshes.slots[k];
        };
        // A part whose material name is as it was keeps its texture, and its tint while the
        // materials are as they were: most parts of an edited scene are looked up nowhere.
        auto renamed = [&](std::size_t k) { return name_of(k) != meshes.slots[k]; };
        // The texture was bound when the handle was registered, so a rename to a material with
        // another image needs a new registration; a rename that changes only the tint does not.
        if (!std::all_of(kept.begin(), kept.end(), [&](std::size_t k) {
                return !renamed(k) || image(meshes.slots[k]) == image(name_of(k));
            })) {
            uploads.add(i);
            continue;
        }
        // The handle is kept while the object index becomes the new one, since objects may have
        // moved within the list.
        for (std::size_t k : kept) {
            Material tint;
            if (same_materials && !renamed(k)) {
                tint = meshes.parts[k].material;
            } else if (auto it = colours.find(name_of(k).value_or("")); it != colours.end()) {
                tint = it->second;
            }
            parts.push_back(Part{i, meshes.parts[k].handle, tint});
            slots.push_back(name_of(k));
        }
    }
    // From here on the new build is taken over. The old lists could not be replaced sooner, as
    // name_of and the kept ranges read them.
    meshes.parts = std::move(parts);
    meshes.slots = std::move(slots);
    meshes.materials = loaded.scene->materials;
    meshes.hair_eye = loaded.hair_eye;
    // Hair is registered again as new meshes on each carry. The former ones still count in the
    // renderer's mesh total, which the limit above checks.
    meshes.hairs = register_hair(renderer, loaded, meshes.hair_eye);
    meshes.build = loaded.build;
    return true;
}

// Gives one draw per part in the same order, so a draw's position is also its part's position.
std::vector<DrawCommand> draw_commands(const Loaded& loaded, std::span<const Part> parts) {
    auto highlighted = visible_parts(loaded.geometry, loaded.parents, loaded.selection);
    // A flag per object index makes the test in the loop constant time however large the selection
    // is.
    std::vector<bool> lit(loaded.names().size(), false);
    for (std::size_t i : highlighted) {
        if (i < lit.size()) lit[i] = true;
    }
    std::vector<DrawCommand> draws;
    draws.reserve(parts.size());
    for (const Part& part : parts) {
        DrawCommand d;
        d.mesh = scene_render::draw::DrawMesh::registered(part.handle);
        // Skinned objects keep the default model matrix instead of their world matrix;
        // masked_parts leaves them unplaced in the same way, so image and outline agree.
        bool skinned = part.object < loaded.skinned.size() && loaded.skinned[part.object];
        if (!skinned && part.object < loaded.world_count()) d.model = loaded.world_of(part.object);
        d.material = part.material;
        // Objects past the end of the flags are drawn without the highlight.
        if (part.object < lit.size() && lit[part.object]) {
            for (int c = 0; c < 3; ++c) d.material.color[c] = highlight[c];
        }
        draws.push_back(d);
    }
    return draws;
}

// extents[i] describes draws[i]; a draw without an extent adds nothing to the totals. The full
// list is returned if it fits, otherwise the nearest draws in view that fit, with left_out and
// cut_from telling what was dropped.
FrameDraws within_budget(std::vector<DrawCommand> draws, std::span<const std::optional<Renderer::Extent>> extents,
                         const std::array<float, 3>& eye, std::size_t triangles) {
    FrameDraws out;
    std::size_t total = 0;
    // The renderer's GPU draws: draws of one group are instances of one.
    std::unordered_set<std::uint64_t> groups;
    for (std::size_t i = 0; i < draws.size(); ++i) {
        // The triangles of draws out of view count here too, so the list can fail this test
        // although its visible part would fit.
        if (i < extents.size() && extents[i]) {
            total += extents[i]->triangles;
            out.in_view += extents[i]->in_view;
            groups.insert(extents[i]->group);
        }
    }
    if (groups.size() <= scene_render::draw::max_draws && total <= triangles) {
        out.draws = std::move(draws);
        out.triangles = total;
        return out;
    }
    // Pairs of squared distance and draw index, so equal distances are ordered by index and the
    // choice is the same from frame to frame.
    std::vector<std::pair<float, std::size_t>> near;
    // Once over budget, draws out of view or without an extent are dropped and do not count as
    // left out.
    for (std::size_t i = 0; i < draws.size() && i < extents.size(); ++i) {
        if (!extents[i] || !extents[i]->in_view) continue;
        float d = 0;
        // Squared distance gives the same order as distance and needs no root.
        for (int k = 0; k < 3; ++k) d += (extents[i]->centre[k] - eye[k]) * (extents[i]->centre[k] - eye[k]);
        // A NaN distance sorts last.
        near.emplace_back(std::isnan(d) ? std::numeric_limits<float>::infinity() : d, i);
    }
    std::sort(near.begin(), near.end());
    std::vector<std::size_t> kept;
    std::size_t used = 0;
    groups.clear();
    for (const auto& [distance, i] : near) {
        // Skips rather than stops, so a smaller mesh farther away can use the room. With a budget
        // of 100 and meshes of 60, 50 and 30 from near to far, 60 and 30 are kept. The subtraction
        // cannot wrap, as `used` never passes the budget.
        if (extents[i]->triangles > triangles - used) continue;
        // Past the renderer's GPU draws, only instances of the draws kept still fit.
        if (groups.size() == scene_render::draw::max_draws && !groups.contains(extents[i]->group)) continue;
        groups.insert(extents[i]->group);
        used += extents[i]->triangles;
        kept.push_back(i);
    }
    // A view never shows nothing of what is in it: of meshes each larger than the whole budget,
    // the nearest is drawn alone, as many of its triangles as the budget holds (its first ones).
    if (kept.empty() && !near.empty()) {
        const std::size_t i = near.front().second;
        kept.push_back(i);
        used = extents[i]->triangles;
        if (used > triangles) {
            // Holds the full count for the note: a mesh of 5000 triangles under a budget of 1000
            // gives cut_from 5000 and 1000 triangles drawn.
            out.cut_from = used;
            // At least one triangle is drawn even with a budget of 0. The minimum keeps a tighter
            // limit the draw already had.
            used = std::max<std::size_t>(triangles, 1);
            draws[i].triangles = static_cast<std::uint32_t>(std::min<std::size_t>(used, draws[i].triangles));
        }
    }
    // Back to the order of the incoming list, which the sort by distance had changed.
    std::sort(kept.begin(), kept.end());
    out.draws.reserve(kept.size());
    for (const std::size_t i : kept) out.draws.push_back(draws[i]);
    out.left_out = near.size() - kept.size();
    out.triangles = used;
    return out;
}

// Tries the cheap test first and computes extents only when the list does not fit.
FrameDraws within_budget(const Renderer& renderer, std::vector<DrawCommand> draws,
                         const matrix4::Matrix4& view_projection, const std::array<float, 3>& eye,
                         std::size_t triangles) {
    // A list that fits is taken whole without placing a box for each draw (the renderer leaves out
    // the instances out of view).
    {
        // Breaking off early leaves `groups` incomplete, which does no harm because the total
        // alone then fails the test below.
        std::size_t total = 0;
        std::unordered_set<std::uint64_t> groups;
        for (const auto& d : draws) {
            total += renderer.triangles(d);
            if (total > triangles) break;
            // Draws with equal instance keys count as one GPU draw; a draw without a key is not
            // counted here.
            if (const auto key = renderer.instance_key(d)) groups.insert(scene_render::instances::hash(*key));
        }
        if (total <= triangles && groups.size() <= scene_render::draw::max_draws)
            return FrameDraws{std::move(draws), 0, 0, total};
    }
    std::vector<std::optional<Renderer::Extent>> extents;
    extents.reserve(draws.size());
    for (const auto& d : draws) extents.push_back(renderer.extent(d, view_projection));
    return within_budget(std::move(draws), extents, eye, triangles);
}

// The cut cases come first: a single mesh in view that was cut has left_out 0 and would otherwise
// give no note. An empty string means nothing in view was dropped.
std::string budget_note(const FrameDraws& frame) {
    if (frame.cut_from != 0 && frame.in_view <= 1)
        return fmt::format("Drawing {} of this mesh's {} triangles: all would slow the view down", frame.triangles,
                           frame.cut_from);
    if (frame.cut_from != 0)
        return fmt::format("Drawing {} of the nearest mesh's {} triangles, none of the {} others in view",
                           frame.triangles, frame.cut_from, frame.in_view - 1);
    if (frame.left_out == 0) return {};
    // With 10 meshes in view and 3 left out this reads "nearest 7 of 10".
    return fmt::format("Drawing the nearest {} of {} meshes in view: the others would slow the view down",
                       frame.in_view - frame.left_out, frame.in_view);
}

// Builds one ribbon mesh per object with hair, facing `eye`, and keeps the thinned strands so
// face_hair_to_camera can rebuild it. The list is empty without a scene.
std::vector<Hair> register_hair(Renderer& renderer, const Loaded& loaded, const std::array<float, 3>& eye) {
    std::vector<Hair> out;
    if (!loaded.scene) return out;
    auto colours = scene_materials(loaded.scene->materials);
    // The second bound is needed because world_of(i) is read for each strand point.
    for (std::size_t i = 0; i < loaded.scene->objects.size() && i < loaded.world_count(); ++i) {
        const auto& object = loaded.scene->objects[i];
        if (!object.parts().hair || object.parts().hair->empty()) continue;
        const auto& strands = *object.parts().hair;
        // Rounds up so that at most 8000 strands are taken: 20000 strands give (20000 + 7999) /
        // 8000 = 3, and each third one makes 6667. Up to 8000 strands the step is 1.
        std::size_t k = std::max<std::size_t>(1, (strands.size() + 7999) / 8000);
        Hair h;
        h.object = i;
        double total = 0;
        std::size_t measured = 0;
        for (std::size_t s = 0; s < strands.size(); s += k) {
            game_mesh::evaluator::hair::Strand w;
            // Points are moved to world space here, which is why hair_commands sets no model
            // matrix.
            for (const auto& p : strands[s].points) w.points.push_back(game_mesh::evaluator::transform_point(loaded.world_of(i), p));
            if (!w.points.empty()) {
                const auto& a = w.points.front();
                const auto& b = w.points.back();
                // Adds the straight distance from first to last point, not the length along the
                // curve. Strands without points are kept but left out of the mean.
                total += std::sqrt(double(a[0] - b[0]) * (a[0] - b[0]) + double(a[1] - b[1]) * (a[1] - b[1]) +
                                   double(a[2] - b[2]) * (a[2] - b[2]));
                ++measured;
            }
            h.strands.push_back(std::move(w));
        }
        // Width is a twentieth of the mean strand length: a mean of 2.0 gives 0.1. The fixed value
        // avoids dividing by zero when no strand had points.
        h.width = measured > 0 ? static_cast<float>(0.05 * total / static_cast<double>(measured)) : 0.05f;
        // Only the object's own material is consulted, not its slots; without a match the default
        // colour stays.
        if (object.material) {
            if (auto it = colours.find(*object.material); it != colours.end()) h.color = it->second;
        }
        h.mesh = renderer.register_mesh(scene_render::hair::hair_mesh(h.strands, eye, h.width), std::nullopt);
        out.push_back(std::move(h));
    }
    return out;
}

std::vector<DrawCommand> hair_commands(const Loaded& loaded, std::span<const Hair> hairs) {
    std::vector<DrawCommand> draws;
    for (const Hair& h : hairs) {
        DrawCommand d;
        d.mesh = scene_render::draw::DrawMesh::registered(h.mesh);
        d.material = h.color;
        // Looks for the object index itself in the selection, whereas draw_commands expands the
        // selection through visible_parts first.
        if (std::find(loaded.selection.begin(), loaded.selection.end(), h.object) != loaded.selection.end()) {
            for (int c = 0; c < 3; ++c) d.material.color[c] = highlight[c];
        }
        draws.push_back(d);
    }
    return draws;
}

// Rebuilds the hair ribbons once the eye has moved far enough from where they were last built.
void face_hair_to_camera(SceneMeshes& meshes, const camera::Camera& camera) {
    if (meshes.hairs.empty() || !meshes.renderer) return;
    auto eye = camera.eye();
    float dx = eye[0] - meshes.hair_eye[0], dy = eye[1] - meshes.hair_eye[1], dz = eye[2] - meshes.hair_eye[2];
    // The threshold grows with the camera's distance: at distance 10 a move below 0.5 changes
    // nothing. Movement is measured from the last rebuild rather than the last frame, so small
    // steps add up until they pass it.
    if (std::sqrt(dx * dx + dy * dy + dz * dz) < 0.05f * camera.distance) return;
    meshes.hair_eye = eye;
    // Updates in place, so the handles held by the hair list stay in use.
    for (const Hair& h : meshes.hairs)
        meshes.renderer->update_mesh(h.mesh, scene_render::hair::hair_mesh(h.strands, eye, h.width));
}

// entries[k] is the position in parts_ of the object's k-th slot mesh, so entries must be in slot
// order. Surplus entries, surplus slots and positions out of range are skipped; tint and texture
// are not touched.
void RendererUpdater::update(const game_mesh::loader::LoadedObject& object, std::span<const std::size_t> entries) {
    auto slots = scene_render::mesh_format::object_meshes(object);
    for (std::size_t k = 0; k < entries.size() && k < slots.size(); ++k) {
        if (entries[k] < parts_.size()) renderer_.update_mesh(parts_[entries[k]].handle, slots[k].mesh);
    }
}

std::optional<Offscreen> Offscreen::create(const gpu::Device& device, gpu::TextureFormat format,
                                           std::array<std::uint32_t, 2> size) {
    // CopySrc lets the image be read back (tests, screenshots of the pane).
    const auto usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopySrc;
    auto color = device.create_texture(
        {.label = "scene_editor_viewport", .size = {size[0], size[1], 1}, .format = format, .usage = usage});
    // Same size as the image, because the outline pass reads both textures at the same pixel
    // coordinates.
    auto mask = device.create_texture({.label = "scene_editor_mask",
                                       .size = {size[0], size[1], 1},
                                       .format = gpu::TextureFormat::R8Unorm,
                                       .usage = usage});
    if (!color || !mask) return std::nullopt;
    Offscreen o;
    o.size = size;
    // The views are made before the textures are moved into the result, as color and mask must not
    // be used after that.
    o.color_view = color->create_view();
    o.mask_view = mask->create_view();
    o.color = std::move(*color);
    o.mask = std::move(*mask);
    return o;
}

// Builds the pipeline that fills the silhouette. Returns nullopt if the layout, buffer, bind group
// or pipeline cannot be made.
std::optional<Mask> Mask::create(const gpu::Device& device) {
    auto module = device.create_shader_module({"scene_editor_mask", mask_shader});
    auto layout = device.create_bind_group_layout(
        {.label = "scene_editor_mask",
         .entries = {{.binding = 0, .visibility = gpu::ShaderStage::Vertex, .type = gpu::UniformBufferBinding{}}}});
    if (!layout) return std::nullopt;
    // 64 bytes hold the one 4 by 4 float matrix of MaskUniforms, 16 times 4; the binding below
    // covers the same range.
    auto uniforms = device.create_buffer(
        {.label = "scene_editor_mask", .size = 64, .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    if (!uniforms) return std::nullopt;
    auto group = device.create_bind_group(
        {.label = "scene_editor_mask", .layout = *layout, .entries = {{0, gpu::BufferBinding{*uniforms, 0, 64}}}});
    auto pipeline_layout = device.create_pipeline_layout({.label = "scene_editor_mask", .bind_group_layouts = {*layout}});
    if (!group || !pipeline_layout) return std::nullopt;
    gpu::RenderPipelineDescriptor d;
    d.label = "scene_editor_mask";
    d.layout = *pipeline_layout;
    // Three packed 4-byte floats, matching the std::array<float, 3> vertices that mask_pass
    // uploads.
    gpu::VertexBufferLayout positions{.array_stride = 12};
    positions.attributes.push_back({gpu::VertexFormat::Float32x3, 0, 0});
    d.vertex = {module, "vertex", {positions}};
    // Without culling, open surfaces and mirrored objects fill the silhouette from either side.
    d.primitive = {.cull_mode = gpu::CullMode::None};
    // Must be the format Offscreen::create gives the mask texture, since the pipeline draws into
    // it.
    d.fragment = gpu::FragmentState{module, "fragment", {{.format = gpu::TextureFormat::R8Unorm}}};
    auto pipeline = device.create_render_pipeline(d);
    if (!pipeline) return std::nullopt;
    return Mask{std::move(*pipeline), std::move(*uniforms), std::move(*group)};
}

// Pairs each visible selected part with the matrix that places it, leaving out indexes without
// geometry. Skinned parts and parts without a world matrix get the identity.
std::vector<std::pair<std::size_t, matrix4::Matrix4>> masked_parts(const Loaded& loaded) {
    std::vector<std::pair<std::size_t, matrix4::Matrix4>> out;
    for (std::size_t part : visible_parts(loaded.geometry, loaded.parents, loaded.selection)) {
        if (part >= loaded.geometry.size()) continue;
        const bool placed = part < loaded.world_count() && !(part < loaded.skinned.size() && loaded.skinned[part]);
        out.emplace_back(part, placed ? loaded.world_of(part) : matrix4::Matrix4::identity());
    }
    return out;
}

// Clears the mask and draws the selection's triangles into it, up to the given number. No depth
// buffer is attached and only the selection is drawn, so the silhouette also covers what other
// objects hide in the image.
void mask_pass(const gpu::Device& device, const gpu::Queue& queue, std::optional<Mask>& mask,
               gpu::CommandEncoder& encoder, const Offscreen& offscreen, const Loaded& loaded,
               std::size_t triangles) {
    std::vector<std::array<float, 3>> vertices;
    std::vector<std::uint32_t> indices;
    // The limit in indices, three per triangle, so it is only ever reached on a whole triangle.
    const std::size_t most = triangles * 3;
    for (const auto& [part, m] : masked_parts(loaded)) {
        if (indices.size() >= most) break;
        const auto& g = loaded.geometry[part];
        // Triangles index their own part's positions, so they are shifted by the vertices already
        // gathered: with 8 of them, index 2 becomes 10.
        auto base = static_cast<std::uint32_t>(vertices.size());
        for (const auto& p : g.positions) vertices.push_back(game_mesh::evaluator::transform_point(m, p));
        g.for_each_triangle([&](const std::array<std::uint32_t, 3>& t) {
            // This leaves the callback for one triangle only; the walk goes on, adding nothing
            // more.
            if (indices.size() >= most) return;
            for (std::uint32_t v : t) indices.push_back(base + v);
        });
    }
    // Begun even with nothing selected, because its clear is what removes the previous selection's
    // silhouette.
    auto pass = encoder.begin_render_pass(
        {.label = "scene_editor_mask",
         .color_attachments = {{offscreen.mask_view, gpu::LoadClear{{0, 0, 0, 1}}, gpu::StoreOp::Store}}});
    // Made on the first selection that has triangles and then kept by the caller. After a failure
    // it stays empty and is tried again at the next call with triangles.
    if (!indices.empty() && !mask) mask = Mask::create(device);
    if (!indices.empty() && mask) {
        auto columns = loaded.camera.view_projection().columns();
        auto vb = device.create_buffer({.label = "scene_editor_mask_vertices",
                                        .size = vertices.size() * 12,
                                        .usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
        auto ib = device.create_buffer({.label = "scene_editor_mask_indices",
                                        .size = indices.size() * 4,
                                        .usage = gpu::BufferUsage::Index | gpu::BufferUsage::CopyDst});
        // Draws only if both buffers exist and the three writes succeeded; otherwise the mask
        // stays cleared and no outline shows.
        if (vb && ib && queue.write_buffer(mask->uniforms, 0, gpu::bytes_of(std::array{columns})) &&
            queue.write_buffer(*vb, 0, gpu::bytes_of(std::span<const std::array<float, 3>>(vertices))) &&
            queue.write_buffer(*ib, 0, gpu::bytes_of(std::span<const std::uint32_t>(indices)))) {
            pass.set_pipeline(mask->pipeline);
            pass.set_bind_group(0, mask->bind_group);
            pass.set_vertex_buffer(0, *vb);
            pass.set_index_buffer(*ib, gpu::IndexFormat::Uint32);
            pass.draw_indexed(static_cast<std::uint32_t>(indices.size()));
        }
    }
    // Reached on each path, since the pass has been begun whether or not anything was drawn.
    pass.end();
}

void paint_blank(const gui::PaintInfo& info) {
    // The blit's full-screen triangle covers exactly the viewport's pixels inside the clip box.
    gui::paint_solid(info, blank_pixel);
}

// Supplies the outline shader to the composed blit, which runs it over the image and the mask.
Blit::Blit() : gui::ComposedBlit(outline_fragment) {}

} // namespace scene_editor::render
