/*
 * Checks the record that scene text is built into and the ways that record is changed afterwards.
 * Text goes through build, or through the built_scene helper, to a Loaded. Tests then alter it in
 * place through its own methods, or edit a copy of its root document and pass that to rebuild
 * along with the old record. The main yardstick is a second build from the edited document's text,
 * compared table by table and bit by bit. Other tests cover selection through instances, geometry
 * used for picking, refused edits, the texture cache and material colours.
 */
#include "scene/scene_editor/loaded.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "base/files.h"
#include "documents/write_atomic.h"
#include "mesh/same_bits.h"
#include "scene/scene_editor/scene.h"
#include "scene/scene_editor/settings.h"
#include "scene/scene_editor/tests/built_scene.h"

namespace scene_editor {
namespace {

// Group holds Place, and Place puts the tree scene below itself, so the record gets objects the
// main scene does not list. The import names a file that the test's temporary folder lacks.
constexpr const char* placed = "@import rocks\n"
                               "\n"
                               "# Scenes\n"
                               "\n"
                               "## main\n"
                               "@object Group\n"
                               "@object Place\n"
                               "@parent Group\n"
                               "@instance tree\n"
                               "\n"
                               "## tree\n"
                               "@object Trunk\n"
                               "@mesh Cube\n"
                               "@object Leaf\n"
                               "@parent Trunk\n";

// The name has to be in the record for the result to be usable. EXPECT_NE notes a failure without
// stopping, and the index returned is then one past the last name. With a name held twice, the
// first one is found.
std::size_t index_of(const Loaded& l, std::string_view name) {
    auto it = std::find(l.names().begin(), l.names().end(), name);
    EXPECT_NE(it, l.names().end()) << name;
    return static_cast<std::size_t>(it - l.names().begin());
}

// A scene whose objects are its root's reads their rest transforms there; one that places an
// instance holds them apart. Either way a move of the selection in place changes the root's
// objects and what the record reads, and an undo's root leaves the record's own as they were.
TEST(SceneBuild, RestTransformsInPlace) {
    // A and B have no parent in either text, so their world translation equals their own. The
    // second text differs only by P, whose instance adds an object that the root's main scene does
    // not contain.
    constexpr const char* plain = "# Scenes\n\n## main\n@object A\n@at 1 0 0\n@object B\n@at 0 2 0\n";
    constexpr const char* instanced = "# Scenes\n\n## main\n@object A\n@at 1 0 0\n@object B\n@at 0 2 0\n"
                                      "@object P\n@instance t\n\n## t\n@object Leaf\n";
    struct Case {
        const char* text;
        bool in_root;
    };
    for (const Case& c : {Case{plain, true}, Case{instanced, false}}) {
        SCOPED_TRACE(c.text);
        Loaded l = testing::built_scene(c.text);
        // Checked first because the two cases are meant to take different storage paths; if both
        // took the same one, the assertions below would cover half of what they should.
        ASSERT_EQ(l.rest_in_root, c.in_root);
        const std::size_t a = index_of(l, "A"), b = index_of(l, "B");
        const game_mesh::Transform before = l.transform_of(a);
        game_mesh::Transform after = before;
        // The lead's change is three along the third axis. It has to reach B as a difference and
        // not as a value: B goes from 0 2 0 to 0 2 3 and keeps its own second coordinate.
        after.translation[2] += 3;
        l.selection = {a, b};
        // The record shows its own root here: the document it is changed in.
        l.set_transform(l.root, a, after);
        // set_transform above has written A itself; this call carries the step from before to
        // after over to the rest of the selection. A must end at 1 0 3, which also shows that the
        // step is not added to it twice.
        l.move_selection_with(l.root, a, before, after);
        const auto& objects = l.root.scenes.front().objects;
        // The record's index and the root's index are separate numberings, so the lookup goes
        // through root_object_index. It is an optional, dereferenced here because A and B are the
        // root's own objects.
        EXPECT_EQ(objects[*l.root_object_index[a]].transform.translation, (game_mesh::Vec3{1, 0, 3}));
        EXPECT_EQ(objects[*l.root_object_index[b]].transform.translation, (game_mesh::Vec3{0, 2, 3}));
        EXPECT_EQ(l.transform_of(b).translation, (game_mesh::Vec3{0, 2, 3}));
        // World matrices are derived from the transforms, so they are recomputed for the moved
        // objects before world_of is read.
        l.recompute_world_of(l.selection);
        EXPECT_EQ(l.world_of(b).at(3, 2), 3.0f);
        // Putting an empty document in as the root removes the objects that the transforms may
        // have been read from. B must still read 0 2 3, and there must still be one rest transform
        // for each name.
        l.stand_over(scene::empty_document());
        EXPECT_EQ(l.transform_of(b).translation, (game_mesh::Vec3{0, 2, 3}));
        EXPECT_EQ(l.rest_count(), l.names().size());
    }
}

TEST(SceneBuild, InstancesImportsAndSelection) {
    testing::TempFolder folder;
    settings::Settings settings;
    TextureCache textures;
    auto built = build(folder.path() / "level.mesh", placed, settings, textures);
    ASSERT_TRUE(built) << built.error();
    Loaded& l = *built;
    // An import that cannot be found does not make the build fail; its name is listed and the rest
    // of the scene is there to be used.
    EXPECT_EQ(l.missing_imports, (std::vector<std::string>{"rocks"}));

    // Objects brought in by an instance are named by path: the placing object, the placed scene,
    // then the object. That keeps them apart from the root's own names.
    std::size_t leaf = index_of(l, "Place/tree/Leaf"), place = index_of(l, "Place"), group = index_of(l, "Group");
    EXPECT_TRUE(l.in_instance[leaf]);
    EXPECT_FALSE(l.in_instance[place]);
    EXPECT_EQ(l.root_object_index[leaf], std::nullopt);
    // structural gives the reason a selection's structure may not be edited, or nothing when it
    // may.
    EXPECT_EQ(l.structural(std::vector<std::size_t>{leaf}), "Not editable — part of an instance or import");
    EXPECT_EQ(l.structural(std::vector<std::size_t>{group, place}), std::nullopt);

    // A part of an instance selects the object that places it; additive toggles that object.
    l.select(leaf, false);
    EXPECT_EQ(l.selection, (std::vector<std::size_t>{place}));
    // The selection grows to Place and Group here. The additive pick of Leaf that follows resolves
    // to Place, which is already selected, so Place drops out and Group is left.
    l.select(group, true);
    l.select(leaf, true);
    EXPECT_EQ(l.selection, (std::vector<std::size_t>{group}));
    // Picking empty space additively keeps the selection; the plain pick of empty space further
    // down clears it.
    l.select(std::nullopt, true);
    EXPECT_EQ(l.selection, (std::vector<std::size_t>{group}));
    l.select(std::nullopt, false);
    EXPECT_TRUE(l.selection.empty());

    // The group has no geometry: it is framed through the trunk below it.
    std::size_t trunk = index_of(l, "Place/tree/Trunk");
    EXPECT_EQ(visible_parts(l.geometry, l.parents, std::vector<std::size_t>{group}), (std::vector<std::size_t>{trunk}));
    // A cube has six sides, and each is split into two triangles.
    EXPECT_EQ(l.geometry[trunk].triangles().size(), 12u);
    // Picking reads the evaluated positions and faces themselves, not copies of them; its
    // triangles leave out a face that names a vertex past the positions.
    EXPECT_EQ(std::as_const(l.geometry[trunk].positions).data(),
              std::as_const(l.scene->objects[trunk].positions).data());
    EXPECT_EQ(std::as_const(l.geometry[trunk].faces).data(), std::as_const(l.scene->objects[trunk].faces).data());
    // Three positions allow indices 0 to 2. The second face names 5 and goes entirely. The last
    // face has four corners and is split: the half 2 1 0 stays, and the half that reaches 9 is
    // dropped.
    const Geometry stray{std::vector<std::array<float, 3>>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                         std::vector<game_mesh::Face>{{0, 1, 2}, {0, 2, 5}, {2, 1, 0, 9}}};
    EXPECT_EQ(stray.triangles(), (std::vector<std::array<std::uint32_t, 3>>{{0, 1, 2}, {2, 1, 0}}));
    // The collision world holds the cube.
    EXPECT_EQ(l.collision.meshes().size(), 1u);
}

// A rebuild patches the record's tables in place where it can; whichever way it goes, every table
// is what a build of the edited text makes, bit for bit.
TEST(SceneRebuild, TablesAreThoseOfABuildOfTheEditedText) {
    // Three trees in one list: A above B above C, D above E, and F above G, at indices 0 to 6 in
    // that order. D carries a linked file's mark, and C has a scale, a pose and a joint flag, so
    // the edits below have something to disturb in each kind of table.
    const std::string text = "# Scenes\n\n## main\n"
                             "@object A\n@at 1 0 0\n@rotate 0 0 0.25\n"
                             "@object B\n@parent A\n@at 0 1 0\n@mesh Cube\n"
                             "@object C\n@parent B\n@at 0 0 1\n@scale 2\n@pose 0.1 0 0\n@joint\n"
                             "@object D\n@tag source door.mesh\n"
                             "@object E\n@parent D\n@at -1 0 0\n"
                             "@object F\n@at 5 5 5\n@mesh Cube\n"
                             "@object G\n@parent F\n@at 0 0 -2\n@mesh Cube\n";
    using Objects = game_mesh::Objects;
    // The search reads through a const reference, and edit is called just for the object that
    // matches, so the others are not opened for writing. A missing name is reported as a failure
    // and the first object is returned, since a reference has to refer to something; the list must
    // therefore not be empty.
    auto named = [](Objects& objects, std::string_view name) -> game_mesh::Object& {
        const Objects& seen = objects;
        for (std::size_t i = 0; i < seen.size(); ++i)
            if (seen[i].name == name) return objects.edit(i);
        ADD_FAILURE() << name;
        return objects.edit(0);
    };
    struct Case {
        const char* what;
        std::function<void(Objects&)> edit;
    };
    // Each edit works on the scene's object list alone. Together they cover removal in the middle
    // and at the end, insertion, reordering, renaming, reparenting, and changes that leave the
    // list's shape as it was.
    const std::vector<Case> cases{
        {"a parent removed with its subtree", [](Objects& o) { scene::delete_in_scene(o, "B"); }},
        {"the last objects removed", [](Objects& o) { scene::delete_in_scene(o, "F"); }},
        {"an object added under a parent",
         [](Objects& o) {
             game_mesh::Object added;
             added.name = "N";
             added.parent = "A";
             added.transform.translation = {0, 3, 0};
             // Inserting at position 1 shifts B and everything after it by one, so old and new
             // indices no longer agree for those objects.
             o.insert(o.begin() + 1, std::move(added));
         }},
        {"a parent moved, its descendants following",
         [&](Objects& o) { named(o, "A").transform.translation = {2, 0, 0}; }},
        {"an object added in front and a parent moved after it",
         [&](Objects& o) {
             game_mesh::Object added;
             added.name = "N";
             added.transform.translation = {0, 0, 9};
             added.mesh = "Cube";
             // With the new object in front, F goes from index 5 to 6 before it is moved. A
             // rebuild has to match objects across the shift and still notice that this one
             // changed.
             o.insert(o.begin(), std::move(added));
             named(o, "F").transform.translation = {6, 5, 5};
         }},
        {"an object moved to the front", [](Objects& o) { o.rotate(0, 5, 6); }},
        {"a parent renamed, its child following", [](Objects& o) { scene::rename_in_scene(o, "D", "Door"); }},
        {"a linked file's mark taken away", [&](Objects& o) { named(o, "D").tags.clear(); }},
        {"an object reparented", [](Objects& o) { scene::reparent_in_scene(o, "C", "F"); }},
        {"a parent dissolved", [](Objects& o) { scene::dissolve_in_scene(o, "B"); }},
        {"a duplicate of a subtree", [](Objects& o) { (void)scene::duplicate_in_scene(o, "A"); }},
        {"a joint flag", [&](Objects& o) { named(o, "E").is_joint = true; }},
        {"a name held twice",
         [](Objects& o) {
             game_mesh::Object twin;
             twin.name = "A";
             // Added last, so the first A keeps index 0 and the list has two objects of that name,
             // which names_unique has to reflect.
             o.push_back(std::move(twin));
         }},
    };
    // Stricter than comparing floats: 0.0 and -0.0 count as different here. The sizes are compared
    // first, so memcmp does not read past the shorter list.
    auto same_bits = [](const auto& a, const auto& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
    };
    // An ASSERT in this lambda returns from the lambda alone, so a size mismatch skips the
    // remaining comparisons while the calling test carries on. The size checks come before the
    // loops that index both records.
    auto expect_same_tables = [&](const Loaded& a, const Loaded& b) {
        EXPECT_EQ(a.names(), b.names());
        EXPECT_EQ(a.parents, b.parents);
        EXPECT_TRUE(same_bits(a.transform_list(), b.transform_list()));
        EXPECT_TRUE(same_bits(a.pose_list(), b.pose_list()));
        EXPECT_TRUE(same_bits(testing::worlds(a), testing::worlds(b)));
        ASSERT_EQ(a.tags.size(), b.tags.size());
        for (std::size_t i = 0; i < a.tags.size(); ++i) EXPECT_TRUE(std::ranges::equal(a.tags[i], b.tags[i])) << i;
        EXPECT_EQ(a.rotate_rebuild, b.rotate_rebuild);
        EXPECT_EQ(a.skinned, b.skinned);
        EXPECT_EQ(a.in_linked_file, b.in_linked_file);
        EXPECT_EQ(a.in_instance, b.in_instance);
        EXPECT_EQ(a.root_object_index, b.root_object_index);
        EXPECT_EQ(a.names_unique, b.names_unique);
        // What picking, framing and walking read: geometry, bounds and placed collision meshes.
        ASSERT_EQ(a.geometry.size(), b.geometry.size());
        for (std::size_t i = 0; i < a.geometry.size(); ++i) {
            EXPECT_EQ(a.geometry[i].positions, b.geometry[i].positions) << i;
            EXPECT_EQ(a.geometry[i].triangles(), b.geometry[i].triangles()) << i;
            const auto box_a = a.bounds_of(i), box_b = b.bounds_of(i);
            // An object may have no bounds. Both sides must agree on that before the boxes are
            // dereferenced and compared.
            ASSERT_EQ(box_a.has_value(), box_b.has_value()) << i;
            if (box_a) {
                EXPECT_EQ(std::memcmp(&*box_a, &*box_b, sizeof(Bounds)), 0) << i;
            }
        }
        ASSERT_EQ(a.collision.meshes().size(), b.collision.meshes().size());
        for (std::size_t k = 0; k < a.collision.meshes().size(); ++k) {
            const auto& ma = a.collision.meshes()[k];
            const auto& mb = b.collision.meshes()[k];
            ASSERT_EQ(ma.triangle_count(), mb.triangle_count()) << k;
            for (std::size_t t = 0; t < ma.triangle_count(); ++t)
                EXPECT_EQ(std::memcmp(ma.triangle(t).data(), mb.triangle(t).data(), sizeof(collision::Triangle)), 0);
        }
    };
    testing::TempFolder folder;
    const auto path = folder.path() / "scene.mesh";
    settings::Settings settings;
    TextureCache textures;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto shown = build(path, text, settings, textures);
        ASSERT_TRUE(shown) << shown.error();
        // The edit goes to a copy of the root, so the shown record still describes the document
        // before the edit when rebuild gets both.
        game_mesh::Document edited = shown->root;
        c.edit(scene::edited_scene_mut(edited).objects);
        const auto same_tree = [](const Loaded& a, const Loaded& b) {
            return a.names() == b.names() && a.parents == b.parents && a.rotate_rebuild == b.rotate_rebuild;
        };
        // A separate copy taken before rebuild is handed the shown record, because the checks
        // below need the tables, objects and matrices as they were.
        Loaded before = *shown;
        auto rebuilt = rebuild(path, edited, settings, textures, *shown);
        ASSERT_TRUE(rebuilt);
        // The reference goes through text and is given no earlier record, so it cannot inherit
        // anything from the shown one.
        auto fresh = build(path, edited.to_text(), settings, textures);
        ASSERT_TRUE(fresh) << fresh.error();
        expect_same_tables(*rebuilt, *fresh);
        // The tree is kept exactly when its tables came out as they were.
        EXPECT_EQ(rebuilt->tables == before.tables, same_tree(*rebuilt, before));
        // The view keeps an object's meshes only from an object whose meshes they are; every
        // object the edit left as it was keeps them.
        ASSERT_EQ(rebuilt->same_meshes_as.size(), fresh->scene->objects.size());
        // This text places no instances, so an index into the record is also an index into the
        // root's objects, and the loop below uses one for both.
        const game_mesh::Objects& now = scene::edited_scene_mut(edited).objects;
        const game_mesh::Objects& then = scene::edited_scene_mut(before.root).objects;
        for (std::size_t i = 0; i < rebuilt->same_meshes_as.size(); ++i) {
            const auto j = rebuilt->same_meshes_as[i];
            if (j) {
                EXPECT_TRUE(same_render_meshes(fresh->scene->objects[i], before.scene->objects[*j])) << i;
            }
            // Objects are matched by name, since edits shift indices. For the name held twice, the
            // added A also finds the old A at index 0, but its transform differs from 1 0 0, so
            // nothing is demanded of it.
            const auto was = std::find(before.names().begin(), before.names().end(), fresh->names()[i]);
            if (was == before.names().end()) continue;
            const auto w = std::size_t(was - before.names().begin());
            // An object's own bits are not enough. When A moves, B's values stay the same but its
            // world matrix changes, so B is not required to keep its meshes.
            if (game_mesh::same_bits(now[i], then[w]) && std::memcmp(&fresh->world_of(i), &before.world_of(w), sizeof(matrix4::Matrix4)) == 0) {
                EXPECT_EQ(j, w) << i;
            }
        }
    }

    // The inspector moves and turns an object of the shown record in place; its undo rebuilds from
    // the objects the record was built from, and they are where they were.
    auto shown = build(path, text, settings, textures);
    ASSERT_TRUE(shown);
    // Copied before the changes below, which write into the shown record's root; this is the
    // document the undo goes back to.
    const game_mesh::Document original = shown->root;
    const std::size_t a = index_of(*shown, "A");
    const game_mesh::Transform was = shown->transform_of(a);
    game_mesh::Transform moved = was;
    moved.translation[1] += 4;
    shown->selection = {a};
    shown->set_transform(shown->root, a, moved);
    shown->move_selection_with(shown->root, a, was, moved);
    // The rotor has unit length: 0.96 squared plus 0.28 squared is 0.9216 plus 0.0784, which is 1.
    shown->set_pose(shown->root, a, game_mesh::make_rotor(0.96f, 0.28f, 0, 0));
    // Only the moved object's matrices and its descendants' are made again, to the same bits.
    const std::vector<matrix4::Matrix4> world_before = testing::worlds(*shown);
    shown->recompute_world_of(std::vector<std::size_t>{a});
    // A full recomputation on a copy is the reference for the partial one.
    Loaded whole = *shown;
    whole.recompute_world();
    EXPECT_TRUE(same_bits(testing::worlds(*shown), testing::worlds(whole)));
    // C is two generations below A. Its matrix must differ from the earlier one; without this
    // check, a recomputation that stopped too early could be missed if the full one stopped there
    // too.
    EXPECT_NE(std::memcmp(&shown->world_of(index_of(*shown, "C")), &world_before[index_of(*shown, "C")],
                          sizeof(matrix4::Matrix4)),
              0);
    // The record passed in still holds the moved and posed A, so the rebuild has to return to the
    // original values and not carry over what it finds. The result is compared with a fresh build
    // at the end of the test.
    auto undone = rebuild(path, original, settings, textures, *shown);
    ASSERT_TRUE(undone);

    // A clip's pose shown in the view is no rest: an edit's record has the rest again.
    auto posed = build(path, text, settings, textures);
    ASSERT_TRUE(posed);
    // Every matrix is changed, including those of objects the edit below leaves alone. If rebuild
    // reused one of them, the comparison with the fresh build would fail.
    for (auto& world : posed->world) world = world * matrix4::Matrix4::look_at({0, 0, 1}, {0, 1, 1}, {0, 0, 1});
    posed->posed = true;
    game_mesh::Document turned = posed->root;
    named(scene::edited_scene_mut(turned).objects, "F").transform.translation = {6, 5, 5};
    auto after_pose = rebuild(path, turned, settings, textures, *posed);
    ASSERT_TRUE(after_pose);
    auto turned_fresh = build(path, turned.to_text(), settings, textures);
    ASSERT_TRUE(turned_fresh);
    expect_same_tables(*after_pose, *turned_fresh);
    auto fresh = build(path, text, settings, textures);
    ASSERT_TRUE(fresh);
    expect_same_tables(*undone, *fresh);
}

TEST(SceneBuild, LinkedFilesAndFailures) {
    Loaded linked =
        testing::built_scene("# Scenes\n\n## main\n@object Door\n@tag source door.mesh\n@object Knob\n@parent Door\n");
    // Index 1 is Knob, which lies under the linked Door. Door itself, index 0, belongs to the
    // scene and may be restructured.
    EXPECT_EQ(linked.structural(std::vector<std::size_t>{1}),
              "Inside a linked file — its own values can be changed, its structure cannot");
    EXPECT_EQ(linked.structural(std::vector<std::size_t>{0}), std::nullopt);

    testing::TempFolder folder;
    settings::Settings settings;
    TextureCache textures;
    // The parent Z does not exist. Unlike a missing import, this makes the whole build fail.
    auto broken = build(folder.path() / "b.mesh", "# Scenes\n\n## main\n@object A\n@parent Z\n", settings, textures);
    EXPECT_FALSE(broken);
}

TEST(SceneBuild, TexturesAreDecodedOncePerPath) {
    testing::TempFolder folder;
    // Not an image: it is skipped without a message, and remembered as such.
    ASSERT_TRUE(pellock::write_atomic(folder.path() / "wood.png", "not a png"));
    settings::Settings settings;
    TextureCache textures;
    auto built = build(folder.path() / "t.mesh",
                       "# Textures\n\nwood wood.png\n\n# Materials\n\noak wood\n\n# Scenes\n\n## main\n@object A\n"
                       "@mesh Cube\n@material oak\n",
                       settings, textures);
    ASSERT_TRUE(built) << built.error();
    // The undecodable file gives the scene no texture, yet the cache holds an entry for it with a
    // null value. That entry is what marks the path as already tried.
    EXPECT_TRUE(built->textures.empty());
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_EQ(textures.begin()->second, nullptr);
}

TEST(SceneBuild, RenderMaterialsAreLinear) {
    game_mesh::Material plain;
    EXPECT_EQ(render::render_material(plain), (std::array<float, 4>{1, 1, 1, 1}));
    game_mesh::Material red;
    // One channel for each branch of the sRGB curve: 10/255 is about 0.039, below the 0.04045
    // limit, so it is divided by 12.92; 128/255 is about 0.502 and takes the power branch. Alpha
    // is not converted: 51/255 stays 0.2.
    red.colour = simple_color::Color{255, 10, 128, 51};
    auto c = render::render_material(red);
    EXPECT_FLOAT_EQ(c[0], 1.0f);
    EXPECT_NEAR(c[1], 10.0f / 255 / 12.92f, 1e-7);
    EXPECT_NEAR(c[2], std::pow((128.0f / 255 + 0.055f) / 1.055f, 2.4f), 1e-6);
    EXPECT_FLOAT_EQ(c[3], 0.2f);
}

} // namespace
} // namespace scene_editor
