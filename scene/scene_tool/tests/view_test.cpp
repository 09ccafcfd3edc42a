#include "scene/scene_tool/view.h"

#include <gtest/gtest.h>

#include "platform/gpu/testing/offscreen.h"
#include "platform/gui/testing.h"
#include "scene/scene_editor/tests/built_scene.h"
#include "scene/scene_editor/tests/temp_folder.h"
#include "scene/scene_tool/editor.h"

namespace scene_editor::render {
namespace {

using gpu::testing::offscreen;

// A red cube at the origin and a white one off to the side, seen from +x.
Loaded scene_with_selection() {
    Loaded l = testing::built_scene("# Materials\n\nred #ff0000\n\n# Scenes\n\n## main\n@object Box\n@mesh Cube\n"
                                    "@material red\n@object Side\n@mesh Cube\n@at 0 4 0\n");
    l.camera.size = {64, 48};
    l.camera.yaw = 0;
    l.camera.pitch = 0;
    l.camera.target = {0, 0, 0};
    l.camera.distance = 8;
    l.select(0, false);
    return l;
}

TEST(SceneView, SelectionIsTintedAndMasked) {
    const auto& g = offscreen();
    Loaded l = scene_with_selection();
    auto meshes = register_scene(g.device, g.queue, gpu::TextureFormat::Rgba8Unorm, l);
    ASSERT_TRUE(meshes && meshes->renderer);
    ASSERT_EQ(meshes->parts.size(), 2u);
    EXPECT_EQ(meshes->parts[0].material.color[0], 1.0f); // red, linear
    EXPECT_EQ(meshes->parts[0].material.color[1], 0.0f);

    auto draws = draw_commands(l, meshes->parts);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].material.color, (scene_render::draw::Rgba{1.6f, 1.2f, 0.5f, 1.0f}));
    EXPECT_EQ(draws[1].material.color, (scene_render::draw::Rgba{1, 1, 1, 1}));
    EXPECT_EQ(draws[1].model.at(3, 1), 4.0f);

    auto target = Offscreen::create(g.device, gpu::TextureFormat::Rgba8Unorm, {64, 48});
    ASSERT_TRUE(target);
    // With nothing selected the pass only clears: the mask's pipeline waits for a selection.
    std::optional<Mask> mask;
    const auto selection = l.selection;
    l.selection.clear();
    auto first = g.device.create_command_encoder();
    mask_pass(g.device, g.queue, mask, first, *target, l);
    ASSERT_TRUE(gpu::testing::submit(g.queue, first));
    EXPECT_FALSE(mask);
    l.selection = selection;
    auto& renderer = *meshes->renderer;
    renderer.resize({64, 48});
    scene_render::draw::FrameSettings frame;
    frame.view_projection = l.camera.view_projection();
    frame.camera_position = l.camera.eye();
    frame.light_direction = {-0.4f, -0.3f, -1.0f};
    auto encoder = g.device.create_command_encoder();
    renderer.render(encoder, target->color_view, frame, draws);
    mask_pass(g.device, g.queue, mask, encoder, *target, l);
    ASSERT_TRUE(gpu::testing::submit(g.queue, encoder));
    EXPECT_TRUE(mask);

    auto covered = gpu::testing::read_back(g, target->mask);
    ASSERT_TRUE(covered);
    EXPECT_EQ(covered->rgba(32, 24)[0], 255);  // the selected box, in the middle
    EXPECT_EQ(covered->rgba(2, 2)[0], 0);      // a corner
    // The side box is not selected: the middle of the right half stays clear.
    EXPECT_EQ(covered->rgba(58, 24)[0], 0);

    auto image = gpu::testing::read_back(g, target->color);
    ASSERT_TRUE(image);
    auto middle = image->rgba(32, 24);
    EXPECT_GT(middle[0], middle[2] + 40) << int(middle[0]) << " " << int(middle[1]) << " " << int(middle[2]);

    // Nothing selected: the mask is only cleared.
    l.selection.clear();
    auto again = g.device.create_command_encoder();
    mask_pass(g.device, g.queue, mask, again, *target, l);
    ASSERT_TRUE(gpu::testing::submit(g.queue, again));
    auto cleared = gpu::testing::read_back(g, target->mask);
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->count({0, 0, 0, 255}), 64u * 48u);
}

TEST(SceneView, HairRibbonsFaceTheEyeOnceItMovesFarEnough) {
    const auto& g = offscreen();
    Loaded l = testing::built_scene("# Scenes\n\n## main\n@object Head\n@mesh Cube\n@hair\n@strand 0\np 0 0 0\n"
                                    "p 0 0 2\n@strand 1\np 0 0 0\np 0 0 4\n");
    ASSERT_TRUE(l.scene);
    ASSERT_TRUE(l.scene->objects[0].hair);
    auto meshes = register_scene(g.device, g.queue, gpu::TextureFormat::Rgba8Unorm, l);
    ASSERT_TRUE(meshes && meshes->renderer);
    ASSERT_EQ(meshes->hairs.size(), 1u);
    const Hair& hair = meshes->hairs[0];
    ASSERT_EQ(hair.strands.size(), l.scene->objects[0].hair->size());
    EXPECT_GT(hair.width, 0.0f);
    EXPECT_EQ(hair_commands(l, meshes->hairs)[0].material.color[0], 1.0f);
    l.select(0, false);
    EXPECT_EQ(hair_commands(l, meshes->hairs)[0].material.color[0], 1.6f);

    // A move under 5 % of the distance keeps the ribbons; a larger one re-faces them.
    auto cam = l.camera;
    auto before = meshes->hair_eye;
    cam.yaw += 0.01f;
    face_hair_to_camera(*meshes, cam);
    EXPECT_EQ(meshes->hair_eye, before);
    cam.yaw += 0.5f;
    face_hair_to_camera(*meshes, cam);
    EXPECT_EQ(meshes->hair_eye, cam.eye());
}

// The view renders only when what it shows can change, and its paint callback's version tells the
// window's frame skipping so; a change renders a new image under a new version.
TEST(SceneView, RendersAgainUnderANewVersionOnlyWhenTheViewChanges) {
    const auto& g = offscreen();
    testing::TempFolder folder;
    ::setenv("XDG_CONFIG_HOME", (folder.path() / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (folder.path() / "cache").c_str(), 1);
    SceneEditor editor(GpuTarget{g.device, g.queue, gpu::TextureFormat::Rgba8Unorm});
    editor.open_text(folder.path() / "level.mesh",
                     "# Scenes\n\n## main\n@object Box\n@mesh Cube\n@object Side\n@mesh Cube\n@at 0 4 0\n");
    ASSERT_FALSE(editor.status) << *editor.status;
    gui::testing::Harness harness;
    harness.set_display_size({160, 120});
    auto frame = [&] {
        harness.frame([&](gui::Ui& ui) { editor.viewport_content(ui); });
        return editor.shown_version;
    };
    auto image = [&] {
        auto read = gpu::testing::read_back(g, editor.offscreen->color);
        EXPECT_TRUE(read);
        return read ? read->bytes : std::vector<std::uint8_t>{};
    };

    const std::uint64_t first = frame();
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(editor.offscreen);
    EXPECT_EQ(frame(), first) << "nothing changed";
    EXPECT_EQ(frame(), first);

    const auto before = image();
    editor.loaded.camera.yaw += 1.0f;
    const std::uint64_t turned = frame();
    EXPECT_NE(turned, first) << "the camera turned";
    EXPECT_EQ(frame(), turned);

    editor.loaded.select(0, false);
    const std::uint64_t selected = frame();
    EXPECT_NE(selected, turned) << "the selection changed";
    EXPECT_NE(image(), before) << "the new views were rendered";

    harness.set_display_size({200, 120});
    EXPECT_NE(frame(), selected) << "the view was resized";
}

} // namespace
} // namespace scene_editor::render
