/*
 * Turns load errors into messages and evaluates an already loaded scene again for another pose or
 * other morph weights. The posing methods meet in `posed_objects`, which reads the kept document,
 * animations and operators but not the current `objects`, so one pose does not build on the one
 * before. `pose_and_morph` and `morph` go through `pose_with`, which returns a new scene put
 * together by `with_objects`, while `pose_with_object_morphs_into` changes the scene it is called
 * on. Errors from the evaluation are passed up unchanged.
 */
#include "mesh/loading/loaded.h"

#include <fmt/format.h>

#include "mesh/loading/loader.h"

namespace game_mesh::loader {

// The text is taken into `wrapped` before `error` is moved from; `to_string` reads only that text,
// and the error itself stays available in `evaluator_error`.
LoadError LoadError::evaluation(evaluator::Error error) {
    LoadError e;
    e.kind = Kind::Evaluation;
    e.wrapped = error.text();
    e.evaluator_error = std::move(error);
    return e;
}

// Each kind reads only the fields its text names, so whoever makes the error must fill those in;
// `of` sets the names, while `number`, `count` and `wrapped` are assigned afterwards. The switch
// has no default, which lets a compiler warn when a new kind is given no text.
std::string LoadError::to_string() const {
    switch (kind) {
    case Kind::RootUnreadable: return fmt::format("root file `{}` could not be loaded", first);
    case Kind::RootNotUtf8: return fmt::format("root file `{}` is not valid UTF-8 text", first);
    case Kind::GeometryUnreadable: return fmt::format("object geometry file `{}` could not be loaded", first);
    case Kind::GeometryGlb:
    case Kind::GeometryPly: return fmt::format("object geometry file `{}` could not be read: {}", first, wrapped);
    case Kind::Parse:
    case Kind::Instance: return wrapped;
    case Kind::Evaluation: return fmt::format("modifier evaluation failed: {}", wrapped);
    case Kind::UnknownMesh: return fmt::format("object references unknown mesh `{}`", first);
    case Kind::UnknownJoint: return fmt::format("skin references unknown joint `{}`", first);
    case Kind::SkinWithoutJoints: return fmt::format("object `{}` has skin weights but no `@joints` list", first);
    case Kind::JointIndexOutOfRange:
        return fmt::format("skin weight references joint index {} out of range", number);
    case Kind::MorphVertexOutOfRange:
        return fmt::format("morph target `{}` delta references vertex index {} out of range", first, number);
    case Kind::UnknownParent: return fmt::format("object `{}` parents onto unknown object `{}`", first, second);
    case Kind::ParentCycle: return fmt::format("object `{}` is part of a `@parent` cycle", first);
    case Kind::UnknownAnimation: return fmt::format("scene has no animation named `{}`", first);
    case Kind::UnknownObject: return fmt::format("scene has no object named `{}`", first);
    case Kind::UnknownScene: return fmt::format("document has no scene named `{}`", first);
    case Kind::NoScenes: return "document contains no scenes";
    case Kind::UnknownMaskGroup:
        return fmt::format("object `{}` has a mask modifier for unknown vertex group `{}`", first, second);
    case Kind::AnchorGroupUnbound:
        return fmt::format("joint `{}` anchors to vertex group `{}`, carried by no skinned object bound to it", first,
                           second);
    case Kind::AnchorGroupAmbiguous:
        return fmt::format("joint `{}` anchor group `{}` is carried by more than one bound skinned object", first,
                           second);
    case Kind::AnchorGroupWeightless:
        return fmt::format("joint `{}` anchor group `{}` has zero total weight", first, second);
    // Takes four fields, and not in declaration order: `first` is the hair object, `number` the
    // vertex, `count` the scalp's vertex count and `second` the scalp. With 120 and 100 it reads
    // "scalp vertex 120, past the 100 vertices of" the scalp.
    case Kind::HairScalpVertexOutOfRange:
        return fmt::format("hair object `{}` has a strand anchored to scalp vertex {}, past the {} vertices of `{}`",
                           first, number, count, second);
    case Kind::UnknownMorphTarget: return fmt::format("object `{}` weights unknown morph target `{}`", first, second);
    case Kind::AnchorCycle:
        return fmt::format("joint `{}` anchor mesh is parented onto anchored joint `{}`, forming an anchor cycle",
                           first, second);
    case Kind::HairTooLarge:
        return fmt::format("hair object `{}` would grow {} strand points, more than the {} allowed", first, number,
                           hair_point_budget);
    }
    // Reached only by a value outside the enumerators, as each of them returns above.
    return {};
}

// `scene_index` must be a valid index into `document.scenes`; it is not checked here.
std::expected<std::vector<LoadedObject>, LoadError>
LoadedScene::posed_objects(const PoseRequest& request, const morph::MorphOverrides& overrides) const {
    // Without an animation name this stays the rest pose and `request.time` is ignored.
    scene::PoseBase pose = scene::Rest{};
    if (request.animation) {
        const Animation* found = nullptr;
        // With duplicate names the first animation wins.
        for (const auto& a : animations)
            if (a.name == *request.animation) {
                found = &a;
                break;
            }
        if (!found) return std::unexpected(LoadError::of(LoadError::Kind::UnknownAnimation, *request.animation));
        // The clip points into this scene's own `animations`, which outlives the evaluation below.
        // The time is passed on as given, without clamping.
        pose = scene::Clip{found, request.time};
    }
    // Stands in when the scene holds no operator list, since the evaluation takes a reference and
    // not a pointer.
    static const Operators no_operators;
    return scene::evaluate_objects(worked_scene(document.scenes[scene_index], document.meshes), stage, pose,
                                   overrides, operators ? *operators : no_operators);
}

// Copies field by field instead of copying the whole scene, which would also copy the old objects
// just to drop them. A field added to `LoadedScene` must be added here too, or posed scenes get
// its default value.
LoadedScene LoadedScene::with_objects(std::vector<LoadedObject> new_objects) const {
    LoadedScene out;
    out.objects = std::move(new_objects);
    out.materials = materials;
    out.textures = textures;
    out.animations = animations;
    out.document = document;
    out.operators = operators;
    out.scene_index = scene_index;
    out.stage = stage;
    out.unread_imports = unread_imports;
    out.notes = notes;
    return out;
}

std::expected<LoadedScene, LoadError> LoadedScene::pose_with(const PoseRequest& request, const Weights& weights) const {
    auto posed = posed_objects(request, morph::MorphOverrides::global(weights));
    if (!posed) return std::unexpected(posed.error());
    return with_objects(std::move(*posed));
}

std::expected<LoadedScene, LoadError> LoadedScene::pose_and_morph(const std::string& animation, float time,
                                                                  const Weights& weights) const {
    return pose_with(PoseRequest{animation, time}, weights);
}

// An empty request means the rest pose; targets not named in `weights` keep the object's own
// weight.
std::expected<LoadedScene, LoadError> LoadedScene::morph(const Weights& weights) const {
    return pose_with(PoseRequest{}, weights);
}

// Entries are object, target, weight, so two objects sharing a target name can be given different
// weights. The rest of the scene is not copied, but references into the old `objects` become
// invalid on success.
std::expected<void, LoadError> LoadedScene::pose_with_object_morphs_into(const PoseRequest& request,
                                                                         const ObjectWeights& weights) {
    auto posed = posed_objects(request, morph::MorphOverrides::per_object(weights));
    if (!posed) return std::unexpected(posed.error());
    objects = std::move(*posed);
    return {};
}

} // namespace game_mesh::loader
