/*
 * Checks the edits made to a scene's object list and the lookups between a loaded record and its
 * document. Objects refer to their parents and joints by name, so most tests build a small list,
 * apply one edit and read back the names, parents and joints. The later tests cover spreading one
 * object's change over a selection and the index lists that tie loaded objects to the document's.
 */
#include "scene/scene_editor/scene.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace scene_editor::scene {
namespace {

// Joints are set through edit_parts, while name and parent are plain members.
Object obj(std::string name, std::optional<std::string> parent = std::nullopt, std::vector<std::string> joints = {}) {
    Object o;
    o.name = std::move(name);
    o.parent = std::move(parent);
    o.edit_parts().joints = std::move(joints);
    return o;
}

std::vector<std::string> names(const Objects& objects) {
    std::vector<std::string> out;
    for (const Object& o : objects) out.push_back(o.name);
    return out;
}

TEST(SceneEdits, UniqueNames) {
    Objects objects{obj("Cube"), obj("Cube.001")};
    // The first free number is taken: Cube and Cube.001 are in use, so the result is Cube.002.
    EXPECT_EQ(unique_name(objects, "Cube"), "Cube.002");
    EXPECT_EQ(unique_name(objects, "Sphere"), "Sphere");
    // A name that only begins like the base takes none of its forms.
    EXPECT_EQ(unique_name(Objects{obj("Cubes"), obj("Cube.001")}, "Cube"), "Cube");
    // Cube001 has no dot and Cube.0010 has four digits where the number 1 is written with three,
    // so neither takes the place of Cube.001.
    EXPECT_EQ(unique_name(Objects{obj("Cube"), obj("Cube001"), obj("Cube.0010")}, "Cube"), "Cube.001");
    Objects many{obj("A")};
    // Numbers are padded to three digits, and A.001 to A.999 fill them all. The next name simply
    // grows a digit.
    for (int i = 1; i <= 999; ++i) many.push_back(obj(fmt::format("A.{:03}", i)));
    EXPECT_EQ(unique_name(many, "A"), "A.1000");
}

TEST(SceneEdits, EmptyDocumentAndEditedScene) {
    Document d = empty_document();
    ASSERT_EQ(d.scenes.size(), 1u);
    EXPECT_EQ(d.scenes[0].name, "main");
    Document none;
    // A document without scenes gets one named main on first use. The second call must return that
    // same scene and not add another.
    game_mesh::Scene& first = edited_scene_mut(none);
    EXPECT_EQ(first.name, "main");
    EXPECT_EQ(&edited_scene_mut(none), &first);
    EXPECT_EQ(none.scenes.size(), 1u);
}

TEST(SceneEdits, DeleteTakesEveryGenerationBelow) {
    // Great comes before its parent Grand, and Grand after Child, so a single pass down the list
    // would miss a generation.
    Objects objects{obj("Root"), obj("Other"), obj("Great", "Grand"), obj("Child", "Root"),
                                obj("Grand", "Child")};
    delete_in_scene(objects, "Root");
    EXPECT_EQ(names(objects), (std::vector<std::string>{"Other"}));
    // The name deleted need not belong to an object: A names a parent that does not exist, and it
    // is still removed as that parent's child.
    Objects orphans{obj("A", "Missing"), obj("B")};
    delete_in_scene(orphans, "Missing");
    EXPECT_EQ(names(orphans), (std::vector<std::string>{"B"}));
}

TEST(SceneEdits, RenameReachesParentsAndJointsOnly) {
    Objects objects{obj("A"), obj("Child", "A"), obj("Skin", std::nullopt, {"A", "X"})};
    // Material and mesh hold the same text as the object's name but refer to other things, so the
    // rename must leave them alone.
    objects.edit(2).material = "A";
    objects.edit(2).mesh = "A";
    rename_in_scene(objects, "A", "B");
    EXPECT_EQ(objects[0].name, "B");
    EXPECT_EQ(objects[1].parent, "B");
    EXPECT_EQ(objects[2].parts().joints, (std::vector<std::string>{"B", "X"}));
    EXPECT_EQ(objects[2].material, "A");
    EXPECT_EQ(objects[2].mesh, "A");
}

TEST(SceneEdits, DissolveHandsChildrenToTheParent) {
    Objects objects{obj("Top"), obj("Mid", "Top"), obj("Leaf", "Mid")};
    // The child's own transform is kept as it is when its parent goes; it is not recalculated for
    // the new parent.
    objects.edit(2).transform.translation = {1, 2, 3};
    dissolve_in_scene(objects, "Mid");
    EXPECT_EQ(names(objects), (std::vector<std::string>{"Top", "Leaf"}));
    EXPECT_EQ(objects[1].parent, "Top");
    EXPECT_EQ(objects[1].transform.translation, (game_mesh::Vec3{1, 2, 3}));
    dissolve_in_scene(objects, "Top");
    EXPECT_FALSE(objects[0].parent.has_value());
}

TEST(SceneEdits, ReparentAndSwapParents) {
    Objects objects{obj("P"), obj("Q"), obj("A", "P"), obj("B", "Q")};
    swap_parents_in_scene(objects, "A", "B");
    EXPECT_EQ(objects[2].parent, "Q");
    EXPECT_EQ(objects[3].parent, "P");
    reparent_in_scene(objects, "A", std::nullopt);
    EXPECT_FALSE(objects[2].parent.has_value());
    // An object name that is not in the list changes nothing.
    reparent_in_scene(objects, "Nobody", "P");
    EXPECT_EQ(names(objects), (std::vector<std::string>{"P", "Q", "A", "B"}));
}

TEST(SceneEdits, DuplicateCopiesTheSubtreeWithFreshNames) {
    // Hand.001 already exists, so the copy of Hand becomes Hand.002. The copy of Hand.001 counts
    // from the same base and becomes Hand.003, and its joint follows the copied Hand to Hand.002.
    Objects objects{obj("Base"), obj("Arm", "Base"), obj("Hand", "Arm"), obj("Other"),
                                obj("Hand.001", "Arm", {"Hand"})};
    auto top = duplicate_in_scene(objects, "Arm");
    EXPECT_EQ(top, "Arm.001");
    EXPECT_EQ(names(objects), (std::vector<std::string>{"Base", "Arm", "Hand", "Other", "Hand.001", "Arm.001",
                                                         "Hand.002", "Hand.003"}));
    EXPECT_EQ(objects[5].parent, "Base");
    EXPECT_EQ(objects[6].parent, "Arm.001");
    EXPECT_EQ(objects[7].parent, "Arm.001");
    EXPECT_EQ(objects[7].parts().joints, (std::vector<std::string>{"Hand.002"}));

    // The numeric ending is dropped before a free name is sought, and Cube itself is free here.
    Objects single{obj("Cube.001")};
    EXPECT_EQ(duplicate_in_scene(single, "Cube.001"), "Cube");
    // An ending of one digit is not a number in this form, so Cube.1 is kept whole as the base.
    Objects odd{obj("Cube.1"), obj("Cube.a12")};
    EXPECT_EQ(duplicate_in_scene(odd, "Cube.1"), "Cube.1.001");
    EXPECT_EQ(duplicate_in_scene(odd, "Missing"), std::nullopt);
}

TEST(SceneEdits, ApplyToSelectionSpreadsTheLeadsChange) {
    Document doc = empty_document();
    doc.scenes[0].objects = {obj("Lead"), obj("Other"), obj("Imported")};
    std::vector<Transform> loaded(3);
    loaded[1].translation = {5, 0, 0};
    loaded[1].scale = {2, 2, 2};
    loaded[1].rotation = game_mesh::Rotor{0.8f, 0.6f, 0, 0};
    Transform before;
    before.scale = {0, 1, 1};
    Transform& lead = loaded[0];
    lead.translation = {1, 2, 3};
    lead.scale = {4, 3, 1};
    game_mesh::Rotor r{0.6f, 0, 0.8f, 0};
    lead.rotation = r;
    Places authors;
    for (const std::optional<std::size_t> author : {std::optional<std::size_t>(0), std::optional<std::size_t>(1),
                                                    std::optional<std::size_t>()})
        authors.push_back(author);
    // The lead, index 0, is in the selection as well, and last. Its values must come out as they
    // were set, without its own change applied again.
    std::vector<std::size_t> selection{1, 2, 0};
    apply_to_selection(loaded, selection, authors, doc, 0, before);
    // x scale ratio is 1 where the lead's old scale was 0; rotation turns by R ∘ reverse(identity).
    EXPECT_EQ(loaded[1].translation, (game_mesh::Vec3{6, 2, 3}));
    // The ratios of the lead's scale are 1, 3 and 1: the first because the old value is 0, the
    // second from 3 over 1. Applied to 2 2 2 they give 2 6 2.
    EXPECT_EQ(loaded[1].scale, (game_mesh::Vec3{2, 6, 2}));
    EXPECT_EQ(loaded[1].rotation, (r * game_mesh::Rotor{0.8f, 0.6f, 0, 0}));
    EXPECT_EQ(doc.scenes[0].objects[1].transform, loaded[1]);
    // The lead's transform is written to the document too, although it was set in the loaded list
    // alone.
    EXPECT_EQ(doc.scenes[0].objects[0].transform, loaded[0]);
    EXPECT_EQ(loaded[2], Transform{}); // no author: skipped
}

TEST(SceneLookups, PlacesReadBackAsPushed) {
    // Objects at their own places first, then one elsewhere, one without a place, and one at its
    // own place again after them.
    const std::vector<std::optional<std::size_t>> pushed{0, 1, 2, 7, std::nullopt, 5};
    Places places;
    for (const auto& place : pushed) places.push_back(place);
    ASSERT_EQ(places.size(), pushed.size());
    for (std::size_t i = 0; i < pushed.size(); ++i) EXPECT_EQ(places[i], pushed[i]) << i;

    Places own, listed;
    own.assign_own(3);
    for (const std::size_t i : {0u, 1u, 2u}) listed.push_back(i);
    // Equality depends on the places held, not on whether they came from assign_own or one push at
    // a time.
    EXPECT_EQ(own, listed);
    listed.push_back(std::nullopt);
    EXPECT_FALSE(own == listed);
    EXPECT_EQ(listed[3], std::nullopt);
}

TEST(SceneLookups, AuthorshipAndParentOutline) {
    Objects edited{obj("A"), obj("B", "A"), obj("C", "Missing")};
    std::vector<std::string> loaded{"B", "FromImport", "A"};
    // The result follows the loaded order: B is at index 1 of the edited objects, FromImport is
    // not among them, and A is at 0.
    EXPECT_EQ(authorship(loaded, edited), (std::vector<std::optional<std::size_t>>{1, std::nullopt, 0}));
    // A parent that names no object gives no index, just as having no parent does.
    EXPECT_EQ(parent_outline(edited), (std::vector<std::optional<std::size_t>>{std::nullopt, 0, std::nullopt}));
}

} // namespace
} // namespace scene_editor::scene
