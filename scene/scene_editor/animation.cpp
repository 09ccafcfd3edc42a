/*
 * Turns a rig and sampled channels into world matrices, and sends re-posed geometry to registered
 * renderer meshes. `pose` starts from `resting_transforms`, lays the sampled channels over the
 * result and hands it with the parents to the evaluator. `deform` first decides whether anything
 * can change, then re-poses the scene in place, and only then groups the registrations so that the
 * updater runs once per object.
 */
#include "scene/scene_editor/animation.h"

#include <algorithm>

#include "mesh/evaluator/matrices.h"
#include "mesh/loading/loaded.h"

namespace scene_editor::animation {

std::vector<Transform> resting_transforms(std::span<const Transform> transforms, std::span<const Rotor> pose_rotors) {
    // With 5 transforms and 3 rotors only the first 3 objects come back, so `pose` takes its count
    // from the result, not from the rig.
    std::size_t n = std::min(transforms.size(), pose_rotors.size());
    std::vector<Transform> out(transforms.begin(), transforms.begin() + static_cast<std::ptrdiff_t>(n));
    for (std::size_t i = 0; i < n; ++i) out[i].rotation = transforms[i].rotation * pose_rotors[i];
    return out;
}

std::vector<matrix4::Matrix4> pose(const Rig& rig, const Sampled& sampled) {
    std::vector<Transform> posed = resting_transforms(rig.transforms, rig.pose_rotors);
    if (!posed.empty() && !sampled.empty()) {
        for (std::size_t i = 0; i < posed.size() && i < rig.names.size(); ++i) {
            auto it = sampled.find(rig.names[i]);
            if (it == sampled.end()) continue;
            const auto& s = it->second;
            if (s.translation) posed[i].translation = *s.translation;
            // A sampled rotation replaces the resting one whole, pose rotor included; a channel
            // without a sample keeps its resting value.
            if (s.rotation) posed[i].rotation = *s.rotation;
            if (s.scale) posed[i].scale = *s.scale;
        }
    }
    std::vector<std::optional<std::size_t>> parents(rig.parents.begin(), rig.parents.end());
    // The evaluator gets lists of equal length: surplus parents fall away, and an object past the
    // end of the list gets an empty parent.
    parents.resize(posed.size());
    return game_mesh::evaluator::world_matrices(posed, parents);
}

void deform(const DeformTargets& targets, game_mesh::loader::LoadedScene* scene, const std::string& clip,
            const MorphWeights& weights, float time, MeshUpdater& updater) {
    std::vector<bool> affected(targets.names.size());
    bool any = false;
    for (std::size_t i = 0; i < targets.names.size(); ++i) {
        affected[i] = weights.contains(targets.names[i]);
        bool skinned = i < targets.skinned.size() && targets.skinned[i];
        any = any || affected[i] || skinned;
    }
    if (!any) return;
    game_mesh::loader::ObjectWeights flat;
    for (const auto& [object, targets_of] : weights)
        for (const auto& [target, weight] : targets_of) flat.emplace_back(object, target, weight);
    if (scene == nullptr) return;
    if (!scene->pose_with_object_morphs_into(game_mesh::loader::PoseRequest{clip, time}, flat)) return;
    // Objects in the order of their first registration, each with its entries in order.
    std::vector<std::pair<std::size_t, std::vector<std::size_t>>> groups;
    std::unordered_map<std::size_t, std::size_t> group_of;
    for (std::size_t entry = 0; entry < targets.registered_objects.size(); ++entry) {
        std::size_t object = targets.registered_objects[entry];
        bool skinned = object < targets.skinned.size() && targets.skinned[object];
        bool morphed = object < affected.size() && affected[object];
        if (!skinned && !morphed) continue;
        // `groups.size()` is the slot a new object takes; a known object keeps its first one.
        // Registrations 4, 2, 4 give object 4 entries 0 and 2, and object 2 entry 1.
        auto [it, fresh] = group_of.try_emplace(object, groups.size());
        if (fresh) groups.push_back({object, {}});
        groups[it->second].second.push_back(entry);
    }
    for (const auto& [object, entries] : groups) {
        // The loaded lists and the scene come from one build; an index past it is skipped rather
        // than read out of bounds.
        if (object >= scene->objects.size()) continue;
        updater.update(scene->objects[object], entries);
    }
}

} // namespace scene_editor::animation
