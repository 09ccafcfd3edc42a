#include "scene/scene_editor/animation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "mesh/loading/loader.h"

namespace scene_editor::animation {
namespace {

using game_mesh::Object;
using game_mesh::Vec3;
using game_mesh::loader::LoadedObject;
using game_mesh::loader::LoadedScene;

TEST(Posing, RestingTransformsApplyThePoseRotor) {
    Rotor turn{0.6f, 0.8f, 0, 0};
    std::vector<Transform> transforms(3);
    transforms[0].rotation = Rotor{0, 0, 1, 0};
    std::vector<Rotor> rotors{turn, Rotor{}};
    auto rest = resting_transforms(transforms, rotors);
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0].rotation, (Rotor{0, 0, 1, 0} * turn));
    EXPECT_EQ(rest[1], Transform{});
}

TEST(Posing, SampledChannelsOverrideTheRestPose) {
    std::vector<std::string> names{"Root", "Child", "Still"};
    std::vector<Transform> transforms(3);
    transforms[0].translation = {1, 0, 0};
    transforms[0].scale = {2, 2, 2};
    transforms[1].translation = {0, 1, 0};
    transforms[2].translation = {0, 0, 5};
    Rotor quarter{std::sqrt(0.5f), std::sqrt(0.5f), 0, 0}; // a quarter turn about z
    std::vector<Rotor> rotors{Rotor{}, Rotor{}, quarter};
    std::vector<std::optional<std::size_t>> parents{std::nullopt, 0, std::nullopt};
    Rig rig{names, transforms, rotors, parents};

    Sampled sampled;
    sampled["Root"].rotation = quarter;          // rotation only: translation and scale stay
    sampled["Still"].rotation = Rotor{};         // replaces rest and pose rotation both
    auto world = pose(rig, sampled);
    ASSERT_EQ(world.size(), 3u);
    auto origin_of = [](const matrix4::Matrix4& m) { return Vec3{m.at(3, 0), m.at(3, 1), m.at(3, 2)}; };
    EXPECT_EQ(origin_of(world[0]), (Vec3{1, 0, 0}));
    // The child sits at (0, 1, 0) in a parent turned a quarter about z and scaled by 2.
    Vec3 child = origin_of(world[1]);
    EXPECT_NEAR(child[0], 1 - 2, 1e-5);
    EXPECT_NEAR(child[1], 0, 1e-5);
    EXPECT_NEAR(world[2].at(0, 0), 1, 1e-6); // no rotation left
    EXPECT_EQ(transforms[0].rotation, Rotor{}); // authored values untouched

    auto rest = pose(rig, {});
    EXPECT_NEAR(rest[2].at(0, 0), 0, 1e-6); // the pose rotor alone turns it
}

// Records which objects were re-uploaded and their first vertex at that moment.
class RecordingUpdater final : public MeshUpdater {
  public:
    struct Call {
        std::string object;
        std::vector<std::size_t> entries;
        Vec3 first_vertex;
    };
    void update(const LoadedObject& object, std::span<const std::size_t> entries) override {
        calls.push_back({object.name, {entries.begin(), entries.end()}, object.positions.at(0)});
    }
    std::vector<Call> calls;
};

Object quad(std::string name, float x) {
    Object o;
    o.name = std::move(name);
    o.edit_parts().cage.positions = {{x, 0, 0}, {x + 1, 0, 0}, {x + 1, 1, 0}, {x, 1, 0}};
    o.edit_parts().cage.faces = {{0, 1, 2, 3}};
    return o;
}

// A joint, a quad skinned to it, a quad with a morph target and a plain quad, with a clip that
// moves the joint.
LoadedScene skinned_morphed_scene() {
    game_mesh::Document d;
    Object bone;
    bone.name = "Bone";
    bone.is_joint = true;
    Object skin = quad("Skin", 0);
    skin.edit_parts().joints = {"Bone"};
    skin.edit_parts().skin.resize(4);
    for (auto& w : skin.edit_parts().skin.edit()) w.influences[0] = game_mesh::Influence{0, 1};
    Object face = quad("Face", 5);
    face.edit_parts().morph_targets.push_back({"smile", {{0, {0, 0, 1}}}});
    d.scenes.push_back({"main", {bone, skin, face, quad("Plain", 10)}});
    game_mesh::Animation clip;
    clip.name = "Lift";
    clip.fps = 1;
    game_mesh::Channel channel;
    channel.target = "Bone";
    channel.curve.kind = game_mesh::Curve::Translation{{{0, {0, 0, 0}}, {1, {0, 0, 2}}}};
    channel.interpolation = game_mesh::Interpolation::Linear;
    clip.channels.push_back(channel);
    d.animations.push_back(clip);
    std::string text = d.to_text();
    auto loaded = game_mesh::loader::load_selected("/s/root.mesh", std::nullopt, game_mesh::EvaluationStage::Build,
                                                   [&](const std::filesystem::path& p) -> std::optional<std::string> {
                                                       if (p == "/s/root.mesh") return text;
                                                       return std::nullopt;
                                                   });
    EXPECT_TRUE(loaded.has_value()) << (loaded ? "" : loaded.error().to_string());
    return loaded ? std::move(*loaded) : LoadedScene{};
}

TEST(Deforming, ReuploadsOnlySkinnedAndMorphedObjects) {
    LoadedScene scene = skinned_morphed_scene();
    ASSERT_EQ(scene.objects.size(), 4u);
    std::vector<std::string> names{"Bone", "Skin", "Face", "Plain"};
    bool skinned[] = {false, true, false, false};
    // The face has three slot meshes; the plain quad one; the skin one.
    std::vector<std::size_t> registered{1, 2, 3, 2, 2};
    DeformTargets targets{names, skinned, registered};

    RecordingUpdater updater;
    MorphWeights weights{{"Face", {{"smile", 1.0f}}}};
    deform(targets, &scene, "Lift", weights, 0.5f, updater);
    ASSERT_EQ(updater.calls.size(), 2u);
    EXPECT_EQ(updater.calls[0].object, "Skin");
    EXPECT_EQ(updater.calls[0].entries, (std::vector<std::size_t>{0}));
    EXPECT_NEAR(updater.calls[0].first_vertex[2], 1.0f, 1e-5); // lifted by half the clip
    EXPECT_EQ(updater.calls[1].object, "Face");
    EXPECT_EQ(updater.calls[1].entries, (std::vector<std::size_t>{1, 3, 4}));
    EXPECT_NEAR(updater.calls[1].first_vertex[2], 1.0f, 1e-5); // the morph's full delta

    // An unknown clip fails the pose: nothing is touched and the scene keeps its shapes.
    auto before = scene.objects[1].positions;
    RecordingUpdater failing;
    deform(targets, &scene, "Missing", weights, 0.5f, failing);
    EXPECT_TRUE(failing.calls.empty());
    EXPECT_EQ(scene.objects[1].positions, before);
}

TEST(Deforming, NothingSkinnedOrMorphedTouchesNothing) {
    LoadedScene scene = skinned_morphed_scene();
    std::vector<std::string> names{"Bone", "Skin", "Face", "Plain"};
    bool none[] = {false, false, false, false};
    std::vector<std::size_t> registered{1, 2, 3};
    RecordingUpdater updater;
    auto before = scene.objects;
    deform({names, none, registered}, &scene, "Lift", {}, 0.5f, updater);
    EXPECT_TRUE(updater.calls.empty());
    EXPECT_EQ(scene.objects[1].positions, before[1].positions);
    deform({names, none, registered}, nullptr, "Lift", {{"Face", {{"smile", 1}}}}, 0.5f, updater);
    EXPECT_TRUE(updater.calls.empty());
}

} // namespace
} // namespace scene_editor::animation
