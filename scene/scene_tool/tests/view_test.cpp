#include "scene/scene_tool/view.h"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "base/files.h"
#include "documents/write_atomic.h"
#include "platform/gpu/testing/offscreen.h"
#include "platform/gui/testing.h"
#include "scene/scene_editor/tests/built_scene.h"
#include "scene/scene_editor/tests/temp_folder.h"
#include "scene/scene_editor/scene.h"
#include "scene/scene_tool/editor.h"

namespace scene_editor::render {
namespace {

using gpu::testing::offscreen;

// A red cube at the origin and a white one off to the side, seen from +x.
Loaded scene_with_selection() {
    Loaded l = testing::built_scene("# Materials\n\nred #ff0000\n\n# Scenes\n\n## main\n@object Box\n@mesh Cube\n"
                                    "@material red\n@object Side\n@mesh Cube\n@at 0 4 0\n");
    testing::look_down_x(l, {64, 48}, 8);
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

    // Both boxes selected with room for one box's triangles: the first selected alone is covered.
    l.select(1, true);
    auto held = g.device.create_command_encoder();
    mask_pass(g.device, g.queue, mask, held, *target, l, 12);
    ASSERT_TRUE(gpu::testing::submit(g.queue, held));
    auto one = gpu::testing::read_back(g, target->mask);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->rgba(32, 24)[0], 255);
    EXPECT_EQ(one->rgba(58, 24)[0], 0);

    // Nothing selected: the mask is only cleared.
    l.selection.clear();
    auto again = g.device.create_command_encoder();
    mask_pass(g.device, g.queue, mask, again, *target, l);
    ASSERT_TRUE(gpu::testing::submit(g.queue, again));
    auto cleared = gpu::testing::read_back(g, target->mask);
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->count({0, 0, 0, 255}), 64u * 48u);
}

// A frame takes the whole list while it fits the budget; past it, the meshes in view nearest the
// eye that fit, in list order, and it counts those it left out. Cubes (12 triangles) seen from
// (8, 0, 0) looking down -x: Near at the origin, Far at -4, Behind at 20 (out of view), Farthest at -8.
TEST(SceneView, AFrameDrawsTheNearestMeshesInViewWithinItsBudget) {
    const auto& g = offscreen();
    Loaded l = testing::built_scene("# Scenes\n\n## main\n@object Near\n@mesh Cube\n@object Far\n@mesh Cube\n"
                                    "@at -4 0 0\n@object Behind\n@mesh Cube\n@at 20 0 0\n@object Farthest\n"
                                    "@mesh Cube\n@at -8 0 0\n");
    testing::look_down_x(l, {64, 48}, 8);
    auto meshes = register_scene(g.device, g.queue, gpu::TextureFormat::Rgba8Unorm, l);
    ASSERT_TRUE(meshes && meshes->renderer);
    const auto draws = draw_commands(l, meshes->parts);
    ASSERT_EQ(draws.size(), 4u);
    auto objects_of = [&](const FrameDraws& frame) {
        std::vector<float> at; // each kept draw's x, which tells the objects apart
        for (const auto& d : frame.draws) at.push_back(d.model.at(3, 0));
        return at;
    };
    const auto vp = l.camera.view_projection();
    const auto all = within_budget(*meshes->renderer, draws, vp, l.camera.eye(), 48);
    EXPECT_EQ(objects_of(all), (std::vector<float>{0, -4, 20, -8}));
    EXPECT_EQ(all.left_out, 0u);
    EXPECT_TRUE(budget_note(all).empty());
    const auto two = within_budget(*meshes->renderer, draws, vp, l.camera.eye(), 24);
    EXPECT_EQ(objects_of(two), (std::vector<float>{0, -4}));
    EXPECT_EQ(two.in_view, 3u);
    EXPECT_EQ(two.left_out, 1u);
    EXPECT_NE(budget_note(two).find("2 of 3"), std::string::npos) << budget_note(two);

    // The renderer's GPU draws bound it too (placements of one mesh are instances of one, and
    // count by their triangles), and a mesh too large for what is left gives way to a smaller one
    // farther off; a mesh larger than the whole budget is drawn alone, held to the budget's first
    // triangles, and the note says so.
    constexpr std::uint32_t whole = scene_render::draw::all_triangles;
    struct Case {
        const char* name;
        std::vector<std::pair<std::size_t, float>> meshes; // triangles, distance along x
        std::size_t budget;
        std::size_t kept, first_kept;
        std::uint32_t first_drawn = whole; // the triangles the first kept draw is held to
        const char* note = "";
        bool one_mesh = false; // every draw places one mesh: instances of one GPU draw
    };
    const std::vector<Case> cases{
        {"more draws than the renderer takes", std::vector<std::pair<std::size_t, float>>(600, {1, 0}), 10'000,
         scene_render::draw::max_draws, 0, whole, "512 of 600"},
        {"600 placements of one mesh", std::vector<std::pair<std::size_t, float>>(600, {1, 0}), 10'000, 600, 0,
         whole, "", true},
        {"placements of one mesh past the budget: the nearest", std::vector<std::pair<std::size_t, float>>(600, {12, 0}),
         1200, 100, 0, whole, "100 of 600", true},
        {"a large mesh near, a small one far", {{30, 1}, {10, 2}}, 20, 1, 1, whole, "1 of 2"},
        {"meshes each larger than the whole budget: the nearest alone", {{30, 2}, {40, 1}}, 20, 1, 1, 20,
         "Drawing 20 of the nearest mesh's 40 triangles, none of the 1 others"},
        {"one mesh larger than the whole budget", {{40, 1}}, 20, 1, 0, 20,
         "Drawing 20 of this mesh's 40 triangles"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<DrawCommand> list(k.meshes.size());
        std::vector<std::optional<Renderer::Extent>> extents;
        for (std::size_t i = 0; i < k.meshes.size(); ++i) {
            const float x = k.meshes[i].second == 0 ? float(i) : k.meshes[i].second;
            list[i].model = matrix4::Matrix4::identity();
            list[i].model.m[12] = x;
            extents.push_back(Renderer::Extent{k.meshes[i].first, {x, 0, 0}, true, k.one_mesh ? 0 : i});
        }
        const auto frame = within_budget(list, extents, {0, 0, 0}, k.budget);
        ASSERT_EQ(frame.draws.size(), k.kept);
        EXPECT_EQ(frame.draws.front().model.at(3, 0), list[k.first_kept].model.at(3, 0));
        EXPECT_EQ(frame.left_out, k.meshes.size() - k.kept);
        EXPECT_EQ(frame.draws.front().triangles, k.first_drawn);
        EXPECT_LE(frame.triangles, k.budget);
        EXPECT_NE(budget_note(frame).find(k.note), std::string::npos) << budget_note(frame);
    }
}

// Objects placing one mesh with one material are instances of one GPU draw; an object of its own
// modifier, material, selection highlight or mirroring is a draw of its own.
TEST(SceneView, ObjectsPlacingOneMeshAreInstancesOfOneDraw) {
    const auto& g = offscreen();
    std::string text = "# Meshes\n\n## Grid\n\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 0 1 2 3\n\n"
                       "# Materials\n\nblue #0000ff\n\n# Scenes\n\n## main\n";
    for (int i = 0; i < 4; ++i) text += fmt::format("@object Rock{}\n@mesh Grid\n@at {} 0 0\n", i, 2 * i);
    text += "@object Smooth\n@mesh Grid\nsubdivide 1\n@object Blue\n@mesh Grid\n@material blue\n"
            "@object Flipped\n@mesh Grid\n@scale -1 1 1\n";
    Loaded l = testing::built_scene(text);
    auto meshes = register_scene(g.device, g.queue, gpu::TextureFormat::Rgba8Unorm, l);
    ASSERT_TRUE(meshes && meshes->renderer);
    l.selection = {3};
    const auto draws = draw_commands(l, meshes->parts);
    ASSERT_EQ(draws.size(), 7u);
    std::vector<std::uint64_t> keys;
    for (const auto& d : draws) {
        const auto key = meshes->renderer->instance_key(d);
        ASSERT_TRUE(key);
        keys.push_back(scene_render::instances::hash(*key));
    }
    EXPECT_EQ(keys[0], keys[1]);
    EXPECT_EQ(keys[0], keys[2]);
    for (std::size_t i = 3; i < keys.size(); ++i)
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(keys[i], keys[j]) << l.names()[i] << " and " << l.names()[j];
}

// Objects placing one mesh draw one upload, whether the scene is registered afresh or carried
// from the scene shown before (a file opened over another in the same view).
TEST(SceneView, ObjectsPlacingOneMeshDrawOneUpload) {
    const auto& g = offscreen();
    const std::string grid = "# Meshes\n\n## Grid\n\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 0 1 2 3\n\n";
    testing::TempFolder folder;
    settings::Settings settings;
    TextureCache textures;
    const auto path = folder.path() / "scene.mesh";
    auto first = build(path, grid + "# Scenes\n\n## main\n@object A\n@mesh Grid\n", settings, textures);
    ASSERT_TRUE(first) << first.error();
    auto meshes = register_scene(g.device, g.queue, gpu::TextureFormat::Rgba8Unorm, *first);
    ASSERT_TRUE(meshes && meshes->renderer);
    std::string placed = grid + "# Scenes\n\n## main\n";
    for (int i = 0; i < 4; ++i) placed += fmt::format("@object Rock{}\n@mesh Grid\n@at {} 0 0\n", i, 2 * i);
    auto carried = build(path, placed, settings, textures, &*first);
    ASSERT_TRUE(carried) << carried.error();
    auto fresh = register_scene(g.device, g.queue, gpu::TextureFormat::Rgba8Unorm, *carried);
    ASSERT_TRUE(fresh && fresh->renderer);
    ASSERT_TRUE(carry_scene(*meshes, *carried));
    for (const SceneMeshes* m : {&*fresh, &*meshes}) {
        ASSERT_EQ(m->parts.size(), 4u);
        for (const Part& part : m->parts) EXPECT_TRUE(m->renderer->same_upload(part.handle, m->parts[0].handle));
    }
}

TEST(SceneView, HairRibbonsFaceTheEyeOnceItMovesFarEnough) {
    const auto& g = offscreen();
    Loaded l = testing::built_scene("# Scenes\n\n## main\n@object Head\n@mesh Cube\n@hair\n@strand 0\np 0 0 0\n"
                                    "p 0 0 2\n@strand 1\np 0 0 0\np 0 0 4\n");
    ASSERT_TRUE(l.scene);
    ASSERT_TRUE(l.scene->objects[0].parts().hair);
    auto meshes = register_scene(g.device, g.queue, gpu::TextureFormat::Rgba8Unorm, l);
    ASSERT_TRUE(meshes && meshes->renderer);
    ASSERT_EQ(meshes->hairs.size(), 1u);
    const Hair& hair = meshes->hairs[0];
    ASSERT_EQ(hair.strands.size(), l.scene->objects[0].parts().hair->size());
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

// The view tests' two boxes, opened in an editor whose settings and cache stay in `folder` (none
// when the open failed), and a harness that draws its view at `size`.
struct TwoBoxes {
    testing::TempFolder folder;
    std::unique_ptr<SceneEditor> editor;
    gui::testing::Harness harness;

    explicit TwoBoxes(ImVec2 size) {
        const auto& g = offscreen();
        ::setenv("XDG_CONFIG_HOME", (folder.path() / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (folder.path() / "cache").c_str(), 1);
        editor = std::make_unique<SceneEditor>(GpuTarget{g.device, g.queue, gpu::TextureFormat::Rgba8Unorm});
        editor->open_text(folder.path() / "level.mesh",
                          "# Scenes\n\n## main\n@object Box\n@mesh Cube\n@object Side\n@mesh Cube\n@at 0 4 0\n");
        if (editor->status) editor.reset();
        harness.set_display_size(size);
    }
};

// The view renders only when what it shows can change, and its paint callback's version tells the
// window's frame skipping so; a change renders a new image under a new version.
TEST(SceneView, RendersAgainUnderANewVersionOnlyWhenTheViewChanges) {
    const auto& g = offscreen();
    TwoBoxes view({160, 120});
    ASSERT_TRUE(view.editor);
    SceneEditor& editor = *view.editor;
    gui::testing::Harness& harness = view.harness;
    auto frame = [&] {
        harness.frame([&](gui::Ui& ui) { editor.viewport_content(ui); });
        return editor.picture.shown_version;
    };
    auto image = [&] {
        auto read = gpu::testing::read_back(g, editor.picture.offscreen->color);
        EXPECT_TRUE(read);
        return read ? read->bytes : std::vector<std::uint8_t>{};
    };

    const std::uint64_t first = frame();
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(editor.picture.offscreen);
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

// A hidden view lets its targets go; shown again it makes them anew and draws the same picture and
// mask, also after the camera moved while it was hidden.
TEST(SceneView, AViewShownAgainAfterHidingDrawsWhatItDrewBefore) {
    const auto& g = offscreen();
    TwoBoxes view({96, 72});
    ASSERT_TRUE(view.editor);
    SceneEditor& editor = *view.editor;
    gui::testing::Harness& harness = view.harness;
    editor.loaded.select(0, false);
    auto pictures = [&] {
        harness.frame([&](gui::Ui& ui) { editor.viewport_content(ui); });
        EXPECT_TRUE(editor.picture.offscreen);
        if (!editor.picture.offscreen) return std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>{};
        auto color = gpu::testing::read_back(g, editor.picture.offscreen->color);
        auto mask = gpu::testing::read_back(g, editor.picture.offscreen->mask);
        EXPECT_TRUE(color && mask);
        return std::pair{color ? color->bytes : std::vector<std::uint8_t>{}, mask ? mask->bytes : std::vector<std::uint8_t>{}};
    };
    const auto before = pictures();
    editor.loaded.camera.yaw += 0.5f;
    const auto turned = pictures();
    editor.loaded.camera.yaw -= 0.5f;
    ASSERT_NE(before.first, turned.first);

    editor.view_hidden();
    EXPECT_FALSE(editor.picture.offscreen);
    EXPECT_EQ(pictures(), before);
    editor.view_hidden();
    editor.loaded.camera.yaw += 0.5f;
    EXPECT_EQ(pictures(), turned);
}

// Another file opened in the view registers its meshes with the renderer it had, in place of the
// old ones (none of which stays), and shows what a view that opened only that file shows.
TEST(SceneView, AnotherFileTakesTheRendererAndShowsWhatAFreshViewShows) {
    const auto& g = offscreen();
    TwoBoxes view({96, 72});
    ASSERT_TRUE(view.editor);
    SceneEditor& editor = *view.editor;
    gui::testing::Harness& harness = view.harness;
    harness.frame([&](gui::Ui& ui) { editor.viewport_content(ui); });
    ASSERT_TRUE(editor.picture.meshes && editor.picture.meshes->renderer);

    // Large enough to open on a worker, which builds it without the shown record: nothing to carry.
    std::string other = "# Materials\n\nred #ff0000\n\n# Scenes\n\n## main\n@object Ball\n@mesh Cube\n"
                        "@material red\n@at 0 1 0\n";
    while (other.size() < worker_open_bytes) other += "@tag note padding\n";
    const auto path = view.folder.path() / "other.mesh";
    ASSERT_TRUE(pellock::write_atomic(path, other));
    editor.open(path);
    ASSERT_TRUE(editor.is_opening());
    while (editor.is_opening()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        editor.poll_open();
    }
    ASSERT_FALSE(editor.status) << *editor.status;
    editor.loaded.select(0, false);
    harness.frame([&](gui::Ui& ui) { editor.viewport_content(ui); });
    ASSERT_TRUE(editor.picture.meshes && editor.picture.meshes->renderer && editor.picture.offscreen);
    EXPECT_EQ(editor.picture.meshes->renderer->mesh_count(), 1u) << "the old meshes stayed";

    SceneEditor fresh(GpuTarget{g.device, g.queue, gpu::TextureFormat::Rgba8Unorm});
    fresh.open_text(path, other);
    ASSERT_FALSE(fresh.status) << *fresh.status;
    fresh.loaded.camera = editor.loaded.camera;
    fresh.loaded.select(0, false);
    harness.frame([&](gui::Ui& ui) { fresh.viewport_content(ui); });
    ASSERT_TRUE(fresh.picture.offscreen);
    for (auto part : {&Offscreen::color, &Offscreen::mask}) {
        auto a = gpu::testing::read_back(g, (*editor.picture.offscreen).*part);
        auto b = gpu::testing::read_back(g, (*fresh.picture.offscreen).*part);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->bytes, b->bytes);
    }
}

// The flat picture a view without a scene paints is the image the renderer makes of nothing, in
// the view's formats: each colour to the byte.
TEST(SceneView, TheBlankPixelIsTheRenderersImageOfNothing) {
    const auto& g = offscreen();
    for (auto format : {gpu::TextureFormat::Rgba8Unorm, gpu::TextureFormat::Bgra8Unorm}) {
        auto renderer = Renderer::create(g.device, g.queue, format, {24, 16});
        ASSERT_TRUE(renderer);
        auto target = Offscreen::create(g.device, format, {24, 16});
        ASSERT_TRUE(target);
        scene_render::draw::FrameSettings frame;
        frame.clear_color = clear_color;
        auto encoder = g.device.create_command_encoder();
        renderer->render(encoder, target->color_view, frame, {});
        ASSERT_TRUE(gpu::testing::submit(g.queue, encoder));
        auto image = gpu::testing::read_back(g, target->color);
        ASSERT_TRUE(image);
        const auto corner = image->rgba(0, 0);
        EXPECT_EQ(image->count(blank_pixel), 24u * 16u)
            << int(corner[0]) << " " << int(corner[1]) << " " << int(corner[2]) << " " << int(corner[3]);
    }
}

// Before its first scene a view paints the flat picture under one version and builds nothing; the
// scene opened then is rendered as on a view that never was blank.
TEST(SceneView, AViewBuildsItsRendererWithItsFirstScene) {
    const auto& g = offscreen();
    testing::TempFolder folder;
    ::setenv("XDG_CONFIG_HOME", (folder.path() / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (folder.path() / "cache").c_str(), 1);
    const std::string text = "# Scenes\n\n## main\n@object Box\n@mesh Cube\n";
    gui::testing::Harness harness;
    harness.set_display_size({160, 120});
    SceneEditor blank(GpuTarget{g.device, g.queue, gpu::TextureFormat::Rgba8Unorm});
    harness.frame([&](gui::Ui& ui) { blank.viewport_content(ui); });
    EXPECT_FALSE(blank.picture.meshes);
    EXPECT_FALSE(blank.picture.offscreen);
    const std::uint64_t version = blank.picture.blank_version;
    EXPECT_NE(version, 0u);
    harness.frame([&](gui::Ui& ui) { blank.viewport_content(ui); });
    EXPECT_EQ(blank.picture.blank_version, version) << "the same picture under the same version";

    blank.open_text(folder.path() / "level.mesh", text);
    ASSERT_FALSE(blank.status) << *blank.status;
    harness.frame([&](gui::Ui& ui) { blank.viewport_content(ui); });
    ASSERT_TRUE(blank.picture.meshes && blank.picture.meshes->renderer && blank.picture.offscreen);
    EXPECT_NE(blank.picture.shown_version, 0u);

    SceneEditor fresh(GpuTarget{g.device, g.queue, gpu::TextureFormat::Rgba8Unorm});
    fresh.open_text(folder.path() / "level.mesh", text);
    ASSERT_FALSE(fresh.status) << *fresh.status;
    fresh.loaded.camera = blank.loaded.camera;
    harness.frame([&](gui::Ui& ui) { fresh.viewport_content(ui); });
    ASSERT_TRUE(fresh.picture.offscreen);
    auto a = gpu::testing::read_back(g, blank.picture.offscreen->color);
    auto b = gpu::testing::read_back(g, fresh.picture.offscreen->color);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->bytes, b->bytes);
    EXPECT_LT(a->count(blank_pixel), 160u * 120u) << "the box was drawn";
}

game_mesh::Objects& objects(game_mesh::Document& d) { return scene::edited_scene_mut(d).objects; }

// A rebuild after an edit keeps the meshes of the objects it left unchanged, and shows exactly what
// building the edited text afresh shows: the same tables, collision triangles, parts and pixels.
TEST(SceneView, AnEditRegistersOnlyTheChangedObjectsAndShowsWhatAFreshBuildShows) {
    const auto& g = offscreen();
    testing::TempFolder folder;
    ::setenv("XDG_CONFIG_HOME", (folder.path() / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (folder.path() / "cache").c_str(), 1);
    const std::string text =
        "# Meshes\n\n## Ramp\n\nv -2 -2 0\nv 2 -2 0\nv 2 2 1\nv -2 2 1\nv 0 0 2\n\nf 0 1 4\nf 1 2 4\nf 2 3 4\n"
        "f 3 0 4\n\n# Materials\n\nred #ff0000\nblue #2040ff\ngrey #808080\n\n# Scenes\n\n## main\n"
        "@object Ground\n@mesh Ramp\n@material grey\n@object Box\n@mesh Cube\n@material red\n@at 0 0 2\n"
        "@object Side\n@mesh Cube\n@at 0 3 1\n";
    // A committed edit is made on a copy of the root; an edit in place changes the tool's root as
    // the inspector does and rebuilds without printing the text.
    enum class Way { Commit, InPlace };
    struct Case {
        const char* what;
        Way way;
        std::function<void(game_mesh::Document&)> edit;
        std::vector<bool> kept; // per object of the result: its meshes kept from before the edit
    };
    const std::vector<Case> cases{
        {"a material",
         Way::Commit,
         [](game_mesh::Document& d) { objects(d).edit(1).material = "blue"; },
         {true, true, true}},
        {"a material's colour",
         Way::Commit,
         [](game_mesh::Document& d) { d.materials[0].colour = game_mesh::Color{0, 255, 0, 255}; },
         {true, true, true}},
        {"a vertex of the ground's mesh",
         Way::Commit,
         [](game_mesh::Document& d) { d.meshes.edit(0).data.cage.positions.edit(4)[2] = 3; },
         {false, true, true}},
        {"an object's mesh",
         Way::Commit,
         [](game_mesh::Document& d) { objects(d).edit(2).mesh = "Ramp"; },
         {true, true, false}},
        {"a deletion",
         Way::Commit,
         [](game_mesh::Document& d) { objects(d).erase(objects(d).begin()); },
         {true, true}},
        {"an insertion",
         Way::Commit,
         [](game_mesh::Document& d) {
             auto copy = objects(d)[1];
             copy.name = "Box.001";
             copy.transform.translation = {2, 0, 2};
             objects(d).insert(objects(d).begin() + 1, copy);
         },
         {true, false, true, true}},
        {"a rename, the child following",
         Way::Commit,
         [](game_mesh::Document& d) {
             objects(d).edit(2).parent = "Crate";
             objects(d).edit(1).name = "Crate";
         },
         {true, false, true}},
        {"a move to the end",
         Way::Commit,
         [](game_mesh::Document& d) { objects(d).rotate(0, 1, objects(d).size()); },
         {true, true, true}},
        {"a material in place",
         Way::InPlace,
         [](game_mesh::Document& d) { objects(d).edit(1).material = "blue"; },
         {true, true, true}},
        {"an object's mesh in place",
         Way::InPlace,
         [](game_mesh::Document& d) { objects(d).edit(2).mesh = "Ramp"; },
         {true, true, false}},
        {"a modifier in place",
         Way::InPlace,
         [](game_mesh::Document& d) {
             objects(d).edit(1).edit_parts().modifiers.push_back(
                 {game_mesh::ModifierSpec{game_mesh::ModifierSpec::Subdivide{1}}});
         },
         {true, false, true}},
        {"a parent in place",
         Way::InPlace,
         [](game_mesh::Document& d) { objects(d).edit(2).parent = "Box"; },
         {true, true, true}},
        {"a tag and a pose in place",
         Way::InPlace,
         [](game_mesh::Document& d) {
             objects(d).edit(0).tags.push_back({"note", "a  value"});
             objects(d).edit(1).pose = game_mesh::make_rotor(0.96f, 0.28f, 0, 0);
         },
         {true, true, true}},
        // -0 is printed as such, and read back it must not pass for 0.
        {"a translation to -0 in place",
         Way::InPlace,
         [](game_mesh::Document& d) { objects(d).edit(1).transform.translation[0] = -0.0f; },
         {true, true, true}},
    };
    gui::testing::Harness harness;
    harness.set_display_size({96, 72});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SceneEditor edited(GpuTarget{g.device, g.queue, gpu::TextureFormat::Rgba8Unorm});
        SceneEditor fresh(GpuTarget{g.device, g.queue, gpu::TextureFormat::Rgba8Unorm});
        auto frame = [&](SceneEditor& e) {
            e.loaded.camera.yaw = 0.7f;
            e.loaded.camera.pitch = 0.5f;
            e.loaded.camera.target = {0, 0, 1};
            e.loaded.camera.distance = 9;
            e.loaded.selection = {1};
            harness.frame([&](gui::Ui& ui) { e.viewport_content(ui); });
        };
        const auto path = folder.path() / "level.mesh";
        // The file holds the text, as for every open (the save checks that it still does).
        ASSERT_TRUE(pellock::write_atomic(path, text));
        edited.open_text(path, text);
        ASSERT_FALSE(edited.status);
        frame(edited);
        ASSERT_TRUE(edited.picture.meshes);
        // The renderer's mesh list never shrinks: a kept renderer holds the meshes before the edit.
        const std::size_t before = edited.picture.meshes->renderer->mesh_count();

        const std::string before_text = edited.loaded.root.to_text();
        game_mesh::Document root = edited.loaded.root;
        c.edit(root);
        // Edits of the first scene's objects, added, removed, moved and renamed ones too, are built
        // from the record; others from the printed text.
        {
            Loaded shown = edited.loaded;
            TextureCache cache;
            const bool objects_only = std::string_view(c.what) != "a vertex of the ground's mesh" &&
                                      std::string_view(c.what) != "a material's colour";
            EXPECT_EQ(scene_editor::rebuild(path, root, edited.settings, cache, shown).has_value(),
                      objects_only);
        }
        if (c.way == Way::Commit) {
            edited.commit_root_scene(root, {});
        } else {
            (void)edited.edit_in_place([&](game_mesh::Document& document) {
                c.edit(document);
                return true;
            });
            edited.rebuild_from_root_scene();
        }
        ASSERT_FALSE(edited.status) << *edited.status;
        frame(edited);
        fresh.open_text(path, root.to_text());
        ASSERT_FALSE(fresh.status);
        frame(fresh);

        const Loaded& a = edited.loaded;
        const Loaded& b = fresh.loaded;
        EXPECT_EQ(a.names(), b.names());
        EXPECT_EQ(testing::worlds(a), testing::worlds(b));
        EXPECT_EQ(a.root, b.root);
        ASSERT_EQ(a.geometry.size(), b.geometry.size());
        for (std::size_t i = 0; i < a.geometry.size(); ++i) {
            EXPECT_EQ(a.geometry[i].positions, b.geometry[i].positions);
            EXPECT_EQ(a.geometry[i].triangles(), b.geometry[i].triangles());
            EXPECT_EQ(a.bounds_of(i).has_value(), b.bounds_of(i).has_value());
        }
        ASSERT_EQ(a.collision.meshes().size(), b.collision.meshes().size());
        for (std::size_t i = 0; i < a.collision.meshes().size(); ++i)
            EXPECT_EQ(a.collision.meshes()[i].triangle_count(), b.collision.meshes()[i].triangle_count());

        ASSERT_TRUE(edited.picture.meshes && fresh.picture.meshes);
        ASSERT_EQ(edited.picture.meshes->parts.size(), fresh.picture.meshes->parts.size());
        const auto registered = static_cast<std::size_t>(std::count(c.kept.begin(), c.kept.end(), false));
        EXPECT_EQ(edited.picture.meshes->renderer->mesh_count(), before + registered);
        for (std::size_t k = 0; k < fresh.picture.meshes->parts.size(); ++k) {
            const auto& pa = edited.picture.meshes->parts[k];
            const auto& pb = fresh.picture.meshes->parts[k];
            EXPECT_EQ(pa.object, pb.object);
            EXPECT_EQ(pa.material, pb.material);
            EXPECT_EQ(pa.handle < before, c.kept[pa.object]) << "object " << pa.object;
        }
        auto image_a = gpu::testing::read_back(g, edited.picture.offscreen->color);
        auto image_b = gpu::testing::read_back(g, fresh.picture.offscreen->color);
        auto mask_a = gpu::testing::read_back(g, edited.picture.offscreen->mask);
        auto mask_b = gpu::testing::read_back(g, fresh.picture.offscreen->mask);
        ASSERT_TRUE(image_a && image_b && mask_a && mask_b);
        EXPECT_EQ(image_a->bytes, image_b->bytes);
        EXPECT_EQ(mask_a->bytes, mask_b->bytes);
        EXPECT_GT(mask_a->count({255, 255, 255, 255}) + mask_a->count({255, 0, 0, 255}), 0u) << "the box is outlined";

        // The edit is one undo step, its stored text is the printed one, and the saved bytes read
        // back as it (the lines it did not touch keep the file's own words).
        EXPECT_EQ(edited.session.document().history.size(), 2u);
        EXPECT_EQ(edited.session.value().store(), fresh.loaded.root.to_text());
        ASSERT_TRUE(edited.save(path)) << edited.status.value_or("");
        auto saved = scene_document::SceneDocument::load(base::read_file(path).value_or(""), path);
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(saved->store(), fresh.loaded.root.to_text());
        // Its undo shows what the text before it shows.
        edited.undo();
        EXPECT_EQ(edited.loaded.root.to_text(), before_text);
        SceneEditor again(GpuTarget{g.device, g.queue, gpu::TextureFormat::Rgba8Unorm});
        again.open_text(path, before_text);
        EXPECT_EQ(edited.loaded.names(), again.loaded.names());
        EXPECT_EQ(testing::worlds(edited.loaded), testing::worlds(again.loaded));
        EXPECT_EQ(edited.loaded.parents, again.loaded.parents);
        ASSERT_EQ(edited.loaded.geometry.size(), again.loaded.geometry.size());
        for (std::size_t i = 0; i < again.loaded.geometry.size(); ++i)
            EXPECT_EQ(edited.loaded.geometry[i].positions, again.loaded.geometry[i].positions);
    }
}

} // namespace
} // namespace scene_editor::render
