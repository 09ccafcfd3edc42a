/*
 * Replaces objects that place a scene with renamed copies of that scene's expanded objects, and
 * words the errors this can give. Resolving a document maps scene names to scenes, then expands
 * each scene depth first: the scenes it places are expanded before its own list is built. Finished
 * expansions go into a memo shared by the whole document, so a scene placed many times is expanded
 * once and then copied under new names. The set of scenes still being expanded is what reveals a
 * cycle. The first error ends the whole resolve.
 */
#include "mesh/instances.h"

#include <fmt/format.h>

namespace game_mesh::instances {

// The last case is read with std::get and no test, so a further alternative in Kind needs its own
// branch here or this throws std::bad_variant_access.
std::string InstanceError::to_string() const {
    if (auto* unknown = std::get_if<UnknownScene>(&kind_)) {
        return fmt::format("`@instance {}` references an unknown scene", unknown->scene);
    }
    if (auto* cycle = std::get_if<Cycle>(&kind_)) {
        return fmt::format("instance cycle detected through `{}`", cycle->scene);
    }
    const auto& large = std::get<TooLarge>(kind_);
    return fmt::format("instances of `{}` expand to more than {} objects", large.scene, large.limit);
}

namespace {

using Renames = std::unordered_map<std::string, std::string>;

// Appends one renamed copy of each object in the expansion. The object called root is hung under
// the instance and takes over its material and tags; a parent found in the renames follows its
// object to the new name, and other parents stay as written.
void clone_objects(const Objects& expansion, const Object& instance, const Renames& renames,
                   const std::optional<std::string>& root, Objects& out) {
    for (const auto& source : expansion) {
        Object c = source;
        if (root && c.name == *root) {
            c.parent = instance.name;
            if (instance.material) c.material = instance.material;
            for (const auto& tag : instance.tags) {
                // Older tags with the same key go first, so the instance's value replaces the
                // root's instead of standing beside it.
                erase_if(c.tags, [&](const Tag& t) { return t.key == tag.key; });
                c.tags.push_back(tag);
            }
        } else if (c.parent) {
            if (auto it = renames.find(*c.parent); it != renames.end()) c.parent = it->second;
        }
        // The name changes last because the root test above compares the name from before
        // renaming.
        if (auto it = renames.find(c.name); it != renames.end()) c.name = it->second;
        out.push_back(std::move(c));
    }
}

} // namespace

namespace {

// The expansion as stored in the memo; nodes of the map stay where they are.
std::expected<const Objects*, InstanceError>
expand_into_memo(const std::string& scene, const SceneLookup& lookup, Memo& memo,
                 std::unordered_set<std::string>& visiting) {
    if (auto it = memo.find(scene); it != memo.end()) return &it->second;
    // The name is still in the set only while its expansion is under way further up the recursion,
    // so meeting it again means the scene contains itself.
    if (visiting.contains(scene)) return std::unexpected(InstanceError(InstanceError::Cycle{scene}));
    auto found = lookup.find(scene);
    if (found == lookup.end()) return std::unexpected(InstanceError(InstanceError::UnknownScene{scene}));
    visiting.insert(scene);
    // First every instanced scene is expanded and the size of the result is known, so that an
    // expansion past the limit fails before it is copied.
    std::vector<const Objects*> inners;
    std::size_t total = 0;
    for (const auto& object : found->second->objects) {
        if (!object.parts().instance) {
            ++total;
            continue;
        }
        auto expanded = expand_into_memo(*object.parts().instance, lookup, memo, visiting);
        if (!expanded) return std::unexpected(std::move(expanded.error()));
        inners.push_back(*expanded);
        // The extra one is the instance object, which follows its copies. Two plain objects and
        // one instance of a three-object scene give 2 + 3 + 1 = 6.
        total += (*expanded)->size() + 1;
        if (total > max_expanded_objects) {
            return std::unexpected(InstanceError(InstanceError::TooLarge{scene, max_expanded_objects}));
        }
    }
    // The objects that place nothing are the scene's own, shared rather than copied.
    const Objects& own = found->second->objects;
    Objects result;
    result.reserve(total);
    std::size_t next_inner = 0;
    for (std::size_t i = 0; i < own.size(); ++i) {
        const Object& object = own[i];
        if (!object.parts().instance) {
            result.push_back_shared(own, i);
            continue;
        }
        // The expansions were gathered in object order, one for each instance object, so this loop
        // must skip exactly the objects the first loop skipped.
        const Objects& inner = *inners[next_inner++];
        // Instance `lamp` of scene `light` turns `bulb` into `lamp/light/bulb`. Names inside an
        // already expanded scene simply gain another prefix.
        const std::string prefix = fmt::format("{}/{}", object.name, *object.parts().instance);
        Renames renames;
        for (const auto& c : inner)
            renames.try_emplace(c.name, fmt::format("{}/{}", prefix, c.name));
        std::optional<std::string> root;
        if (!inner.empty()) root = inner.front().name;
        clone_objects(inner, object, renames, root, result);
        Object placed = object;
        ObjectParts parts = placed.parts();
        parts.instance.reset();
        placed.held_parts.set(std::move(parts));
        result.push_back(std::move(placed));
    }
    // Taken out only on success; after an error the set still holds the name, so it should not be
    // used for another expansion.
    visiting.erase(scene);
    return &memo.emplace(scene, std::move(result)).first->second;
}

} // namespace

std::expected<Objects, InstanceError> expand(const std::string& scene, const SceneLookup& lookup,
                                                         Memo& memo,
                                                         std::unordered_set<std::string>& visiting) {
    auto expanded = expand_into_memo(scene, lookup, memo, visiting);
    if (!expanded) return std::unexpected(std::move(expanded.error()));
    return **expanded;
}

// The lookup holds pointers into the given document, which must stay unchanged during the call.
// When two scenes share a name, the later one is found.
std::expected<Document, InstanceError> resolve_instances(const Document& document) {
    SceneLookup lookup;
    for (const auto& scene : document.scenes)
        lookup[scene.name] = &scene;
    Memo memo;
    std::vector<Scene> scenes;
    for (const auto& scene : document.scenes) {
        std::unordered_set<std::string> visiting;
        auto objects = expand(scene.name, lookup, memo, visiting);
        if (!objects) return std::unexpected(std::move(objects.error()));
        scenes.push_back(Scene{scene.name, std::move(*objects)});
    }
    Document out;
    out.imports = document.imports;
    out.unread_imports = document.unread_imports;
    out.meta = document.meta;
    out.meshes = document.meshes;
    out.textures = document.textures;
    out.materials = document.materials;
    out.animations = document.animations;
    out.scenes = std::move(scenes);
    return out;
}

} // namespace game_mesh::instances
