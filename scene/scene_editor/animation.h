// Previewing an animation clip in the Scene viewport: `pose` moves the objects by the clip's
// sampled channels (world matrices only; the authored transforms stay), `deform` re-evaluates
// the skinned and morphed objects for the clip's time and hands their new geometry to the
// renderer through a narrow updater, touching nothing when the scene has neither.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "mesh/document.h"
#include "scene/scene_editor/name_list.h"
#include "section_format/matrix4.h"

namespace game_mesh::loader {
struct LoadedScene;
struct LoadedObject;
} // namespace game_mesh::loader

namespace scene_editor::animation {

using game_mesh::Rotor;
using game_mesh::Transform;
using Sampled = std::unordered_map<std::string, game_mesh::animation::SampledTransform>;
using MorphWeights = std::unordered_map<std::string, std::unordered_map<std::string, float>>;

// The per-object lists of the loaded scene that posing reads, all in object order.
struct Rig {
    NameList names;
    std::span<const Transform> transforms;  // as authored
    std::span<const Rotor> pose_rotors;     // identity when the object has none
    std::span<const std::optional<std::size_t>> parents;
};

// Each transform with its rotation replaced by rotation ∘ pose rotor; as many as the shorter list.
[[nodiscard]] std::vector<Transform> resting_transforms(std::span<const Transform> transforms,
                                                        std::span<const Rotor> pose_rotors);

// The world matrices of the rest pose overridden channel by channel by `sampled`.
[[nodiscard]] std::vector<matrix4::Matrix4> pose(const Rig& rig, const Sampled& sampled);

// What `deform` needs of the renderer: rebuild the material-slot meshes of one re-evaluated
// object and write them, pairwise in order, into its registered meshes (`entries` are positions
// in the registration list, in registration order).
class MeshUpdater {
  public:
    virtual ~MeshUpdater() = default;
    virtual void update(const game_mesh::loader::LoadedObject& object, std::span<const std::size_t> entries) = 0;
};

struct DeformTargets {
    NameList names;
    std::span<const bool> skinned;
    // The object index of every registered renderer mesh, in registration order.
    std::span<const std::size_t> registered_objects;
};

// Re-poses `scene` in place for `clip` at `time` with the given morph weights and re-uploads the
// skinned and morphed objects; a failing pose leaves everything as it was.
void deform(const DeformTargets& targets, game_mesh::loader::LoadedScene* scene, const std::string& clip,
            const MorphWeights& weights, float time, MeshUpdater& updater);

} // namespace scene_editor::animation
