// A loaded scene: one evaluated object per object of the selected scene, the worked document it
// came from, and its subdivision operators shared between every copy and pose; and the one error
// type of loading and posing, with its fixed texts.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "mesh/document.h"
#include "mesh/evaluator/hair.h"
#include "mesh/evaluator/subdivision.h"
#include "section_format/matrix4.h"

namespace game_mesh::loader {

namespace morph {
class MorphOverrides;
}

class LoadError {
public:
    enum class Kind {
        RootUnreadable,
        RootNotUtf8,
        GeometryUnreadable,
        GeometryGlb,
        GeometryPly,
        Parse,
        Instance,
        Evaluation,
        UnknownMesh,
        UnknownJoint,
        SkinWithoutJoints,
        JointIndexOutOfRange,
        MorphVertexOutOfRange,
        UnknownParent,
        ParentCycle,
        UnknownAnimation,
        UnknownObject,
        UnknownScene,
        NoScenes,
        UnknownMaskGroup,
        AnchorGroupUnbound,
        AnchorGroupAmbiguous,
        AnchorGroupWeightless,
        HairScalpVertexOutOfRange,
        UnknownMorphTarget,
        AnchorCycle,
        // Hair whose strands would pass the point budget.
        HairTooLarge,
    };

    // Names and paths in the order the text takes them; `wrapped` is a wrapped error's own text.
    static LoadError of(Kind kind, std::string first = {}, std::string second = {}) {
        LoadError e;
        e.kind = kind;
        e.first = std::move(first);
        e.second = std::move(second);
        return e;
    }
    static LoadError evaluation(evaluator::Error error);

    Kind kind = Kind::NoScenes;
    std::string first, second, third;
    std::uint64_t number = 0, count = 0;
    std::string wrapped;
    std::optional<evaluator::Error> evaluator_error;

    [[nodiscard]] std::string to_string() const;
};

// What an evaluated object carries besides its cage, tags and material: skin, groups, UV layers,
// slots, joints, the modifiers left for later, hair and why a modifier was deferred. Most objects of
// a large scene carry none of it.
struct LoadedParts {
    List<VertexGroup> groups;
    List<UvLayer> uv_layers;
    List<std::string> slots;
    List<std::uint32_t> face_slots;
    List<VertexWeights> skin;
    List<std::string> joints;
    List<StagedModifier> modifiers;
    pellock::SharedOptional<std::vector<evaluator::hair::Strand>> hair;
    // Why the first pending modifier was deferred, when a step refused it.
    pellock::SharedOptional<evaluator::Error> deferred;
    friend bool operator==(const LoadedParts&, const LoadedParts&) = default;
};

// Its lists and optional parts are shared as the document's are (mesh/mesh_data.h): with the scene
// object they came from where the evaluation left them as they were, and with the copies of a
// loaded scene.
struct LoadedObject {
    std::string name;
    matrix4::Matrix4 world = matrix4::Matrix4::identity();
    List<Vec3> positions;
    List<Face> faces;
    List<Tag> tags;
    std::optional<float> uv_box;
    Shade shade;
    Name material;
    // Held only by an object that carries any of them (see Sparse).
    Sparse<LoadedParts> held_parts;

    [[nodiscard]] const LoadedParts& parts() const { return held_parts.get(); }
    [[nodiscard]] LoadedParts& edit_parts() { return held_parts.edit(); }
};

// One entry per object, none for an object without leading subdivisions; an operator is shared by
// the loads made again from this one, and most objects of a large scene have none, so an entry is a
// pointer rather than the operator itself, and a scene where no object has one keeps no entries.
using Operators = std::vector<std::shared_ptr<const evaluator::SubdivisionOperator>>;

// Without an animation name: the rest pose.
struct PoseRequest {
    std::optional<std::string> animation;
    float time = 0;
};

using Weights = std::vector<std::pair<std::string, float>>;
using ObjectWeights = std::vector<std::tuple<std::string, std::string, float>>;

struct LoadedScene {
    std::vector<LoadedObject> objects;
    std::vector<Material> materials;
    std::vector<Texture> textures;
    std::vector<Animation> animations;
    // The document worked for the load, where an object whose work was only to take its mesh's
    // geometry is the parsed object still naming the mesh (see `worked_scene`).
    Document document;
    std::shared_ptr<const Operators> operators;
    std::size_t scene_index = 0;
    EvaluationStage stage = EvaluationStage::Build;
    // Imports left out because they could not be read or were not UTF-8.
    std::vector<std::string> unread_imports;
    // What the load read leniently (a geometry file's header line it skipped), one line each.
    std::vector<std::string> notes;

    [[nodiscard]] LoadedScene clone() const { return *this; }
    [[nodiscard]] std::expected<std::vector<LoadedObject>, LoadError>
    posed_objects(const PoseRequest& request, const morph::MorphOverrides& overrides) const;
    [[nodiscard]] LoadedScene with_objects(std::vector<LoadedObject> objects) const;
    [[nodiscard]] std::expected<LoadedScene, LoadError> pose_with(const PoseRequest& request,
                                                                  const Weights& weights) const;
    [[nodiscard]] std::expected<LoadedScene, LoadError> pose_and_morph(const std::string& animation, float time,
                                                                       const Weights& weights) const;
    [[nodiscard]] std::expected<LoadedScene, LoadError> morph(const Weights& weights) const;
    // Replaces the objects only when the pose succeeds.
    [[nodiscard]] std::expected<void, LoadError> pose_with_object_morphs_into(const PoseRequest& request,
                                                                              const ObjectWeights& weights);
};

// Most hair points (guides x children x points per child) one object may grow.
inline constexpr std::uint64_t hair_point_budget = 20'000'000;

} // namespace game_mesh::loader
