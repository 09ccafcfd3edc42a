#include "scene/scene_editor/loaded.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/files.h"
#include "documents/write_atomic.h"
#include "scene/scene_editor/settings.h"
#include "scene/scene_editor/tests/built_scene.h"

namespace scene_editor {
namespace {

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

std::size_t index_of(const Loaded& l, std::string_view name) {
    auto it = std::find(l.names.begin(), l.names.end(), name);
    EXPECT_NE(it, l.names.end()) << name;
    return static_cast<std::size_t>(it - l.names.begin());
}

TEST(SceneBuild, InstancesImportsAndSelection) {
    testing::TempFolder folder;
    settings::Settings settings;
    TextureCache textures;
    auto built = build(folder.path() / "level.mesh", placed, settings, textures);
    ASSERT_TRUE(built) << built.error();
    Loaded& l = *built;
    EXPECT_EQ(l.missing_imports, (std::vector<std::string>{"rocks"}));

    std::size_t leaf = index_of(l, "Place/tree/Leaf"), place = index_of(l, "Place"), group = index_of(l, "Group");
    EXPECT_TRUE(l.in_instance[leaf]);
    EXPECT_FALSE(l.in_instance[place]);
    EXPECT_EQ(l.root_object_index[leaf], std::nullopt);
    EXPECT_EQ(l.structural(std::vector<std::size_t>{leaf}), "Not editable — part of an instance or import");
    EXPECT_EQ(l.structural(std::vector<std::size_t>{group, place}), std::nullopt);

    // A part of an instance selects the object that places it; additive toggles that object.
    l.select(leaf, false);
    EXPECT_EQ(l.selection, (std::vector<std::size_t>{place}));
    l.select(group, true);
    l.select(leaf, true);
    EXPECT_EQ(l.selection, (std::vector<std::size_t>{group}));
    l.select(std::nullopt, true);
    EXPECT_EQ(l.selection, (std::vector<std::size_t>{group}));
    l.select(std::nullopt, false);
    EXPECT_TRUE(l.selection.empty());

    // The group has no geometry: it is framed through the trunk below it.
    std::size_t trunk = index_of(l, "Place/tree/Trunk");
    EXPECT_EQ(visible_parts(l.bounds, l.parents, std::vector<std::size_t>{group}), (std::vector<std::size_t>{trunk}));
    EXPECT_EQ(l.geometry[trunk].triangles().size(), 12u);
    // Picking reads the evaluated positions and faces themselves, not copies of them; its
    // triangles leave out a face that names a vertex past the positions.
    EXPECT_EQ(std::as_const(l.geometry[trunk].positions).data(),
              std::as_const(l.scene->objects[trunk].positions).data());
    EXPECT_EQ(std::as_const(l.geometry[trunk].faces).data(), std::as_const(l.scene->objects[trunk].faces).data());
    const Geometry stray{std::vector<std::array<float, 3>>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                         std::vector<game_mesh::Face>{{0, 1, 2}, {0, 2, 5}, {2, 1, 0, 9}}};
    EXPECT_EQ(stray.triangles(), (std::vector<std::array<std::uint32_t, 3>>{{0, 1, 2}, {2, 1, 0}}));
    // The collision world holds the cube.
    EXPECT_EQ(l.collision.meshes().size(), 1u);
}

TEST(SceneBuild, LinkedFilesAndFailures) {
    Loaded linked =
        testing::built_scene("# Scenes\n\n## main\n@object Door\n@tag source door.mesh\n@object Knob\n@parent Door\n");
    EXPECT_EQ(linked.structural(std::vector<std::size_t>{1}),
              "Inside a linked file — its own values can be changed, its structure cannot");
    EXPECT_EQ(linked.structural(std::vector<std::size_t>{0}), std::nullopt);

    testing::TempFolder folder;
    settings::Settings settings;
    TextureCache textures;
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
    EXPECT_TRUE(built->textures.empty());
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_EQ(textures.begin()->second, nullptr);
}

TEST(SceneBuild, RenderMaterialsAreLinear) {
    game_mesh::Material plain;
    EXPECT_EQ(render::render_material(plain), (std::array<float, 4>{1, 1, 1, 1}));
    game_mesh::Material red;
    red.colour = simple_color::Color{255, 10, 128, 51};
    auto c = render::render_material(red);
    EXPECT_FLOAT_EQ(c[0], 1.0f);
    EXPECT_NEAR(c[1], 10.0f / 255 / 12.92f, 1e-7);
    EXPECT_NEAR(c[2], std::pow((128.0f / 255 + 0.055f) / 1.055f, 2.4f), 1e-6);
    EXPECT_FLOAT_EQ(c[3], 0.2f);
}

} // namespace
} // namespace scene_editor
