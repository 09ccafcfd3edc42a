// The Play viewport on the offscreen GPU: opening scenes (textures, failures, counts), the draw list,
// and frames that render into a texture made again only when the pane's pixel size changes.
#include "project_tools/play/viewport.h"

#include "platform/gpu/testing/offscreen.h"
#include "platform/gui/testing.h"
#include "platform/images/images.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using quorlin::play::PlayViewport;

// Face corners count from 0. A has no `@at` and spans -1 to 1 in x and y, B spans 2 to 4 in x, and
// C's triangle reaches from 3 to 4 in y. A and B share both mesh and material, which the texture
// tests rely on.
constexpr const char* scene_text = "# Meshes\n\n## Quad\n\nv -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n\nf 0 1 2 3\n\n"
                                   "## Tri\n\nv 0 0 0\nv 1 0 0\nv 0 1 0\n\nf 0 1 2\n\n"
                                   "# Materials\n\nwood wood.png\nstone missing.png\n\n"
                                   "# Scenes\n\n## Main\n@object A\n@mesh Quad\n@material wood\n\n"
                                   "@object B\n@mesh Quad\n@material wood\n@at 3 0 0\n\n"
                                   "@object C\n@mesh Tri\n@material stone\n@at 0 3 0\n";

class Play : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the folder's real name over the X's, so the pattern must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/quorlin-play-XXXXXX";
        root = ::mkdtemp(pattern);
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // a test opens the scene. No missing.png is written: stone's texture has to fail.
        std::ofstream(root / "scene.mesh") << scene_text;
        std::vector<std::uint8_t> red(4 * 4 * 4, 255);
        // Every byte starts at 255; clearing green and blue in each pixel leaves opaque red.
        for (std::size_t i = 0; i < red.size(); i += 4) red[i + 1] = red[i + 2] = 0;
        ASSERT_TRUE(images::write_rgba8(root / "wood.png", 4, 4, red));
    }
    void TearDown() override { fs::remove_all(root); }
    PlayViewport make() {
        const auto& g = gpu::testing::offscreen();
        return PlayViewport(g.device, g.queue, gpu::TextureFormat::Rgba8Unorm);
    }
    fs::path root;
};

// Stone's missing texture must not fail the open, so `error` stays empty and C is still drawn. The
// box of all three objects runs from -1 to 4 in x and in y, hence the target at 1.5 in both.
TEST_F(Play, opens_a_scene_with_its_textures_counts_and_framing) {
    PlayViewport play = make();
    play.open(root / "scene.mesh");
    ASSERT_FALSE(play.error) << *play.error;
    ASSERT_TRUE(play.renderer);
    EXPECT_EQ(play.scene_path, root / "scene.mesh");
    EXPECT_EQ(play.object_count, 3u);
    EXPECT_EQ(play.face_count, 3u);
    EXPECT_EQ(play.draws.size(), 3u);
    // A and B name the same Quad, yet each object gets a mesh of its own.
    EXPECT_EQ(play.renderer->mesh_count(), 3u);
    for (const auto& draw : play.draws) EXPECT_EQ(draw.material.color, (scene_render::draw::Rgba{1, 1, 1, 1}));
    EXPECT_FLOAT_EQ(play.target[0], 1.5f);
    EXPECT_FLOAT_EQ(play.target[1], 1.5f);
    EXPECT_EQ(play.yaw, -1.0f);
    EXPECT_EQ(play.pitch, 0.3f);
}

TEST_F(Play, a_texture_goes_to_the_first_slot_mesh_of_its_material_only) {
    const auto& g = gpu::testing::offscreen();
    auto renderer = scene_render::renderer::Renderer::create(g.device, g.queue, gpu::TextureFormat::Rgba8Unorm,
                                                             {64, 64});
    ASSERT_TRUE(renderer);
    std::vector<std::uint8_t> pixels(4, 255);
    auto texture = renderer->upload_texture(pixels, 1, 1);
    ASSERT_TRUE(texture);
    quorlin::play::TextureTable table;
    table.emplace("wood", *texture);
    game_mesh::loader::LoadedObject object;
    object.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    object.faces = {{0, 1, 2}};
    object.material = "wood";
    std::vector<scene_render::renderer::DrawCommand> draws;
    quorlin::play::register_object(*renderer, object, table, draws);
    // Registering takes the texture out of the table, so the second object of the same material
    // finds none there. It must still add its draw command.
    EXPECT_TRUE(table.empty());
    quorlin::play::register_object(*renderer, object, table, draws);
    EXPECT_EQ(draws.size(), 2u);
}

TEST_F(Play, a_failed_open_keeps_the_scene_shown_before_and_says_why) {
    PlayViewport play = make();
    play.open(root / "missing.mesh");
    ASSERT_TRUE(play.error);
    // rfind from position 0 finds the text only at the very start, so this checks the prefix and
    // leaves the reason after the colon open.
    EXPECT_EQ(play.error->rfind("Failed to load " + (root / "missing.mesh").string() + ": ", 0), 0u) << *play.error;
    EXPECT_FALSE(play.renderer);
    EXPECT_FALSE(play.scene_path);

    play.open(root / "scene.mesh");
    ASSERT_FALSE(play.error);
    // A yaw that open does not set: a successful open leaves -1.0, so 2.0 surviving the next call
    // shows that a failed one does not touch the camera.
    play.yaw = 2.0f;
    play.open(root / "missing.mesh");
    EXPECT_TRUE(play.error);
    EXPECT_TRUE(play.renderer);
    // The failed open empties the draw list, while the renderer, the object count and the camera
    // stay as they were.
    EXPECT_TRUE(play.draws.empty());
    EXPECT_EQ(play.object_count, 3u);
    EXPECT_EQ(play.yaw, 2.0f);

    // The pane shows the message, not an empty render, until an open succeeds.
    gui::testing::Harness h;
    h.frame([&](gui::Ui& ui) { play.viewport_content(ui); });
    EXPECT_FALSE(play.offscreen);
    play.open(root / "scene.mesh");
    h.frame([&](gui::Ui& ui) { play.viewport_content(ui); });
    EXPECT_TRUE(play.offscreen);
}

TEST_F(Play, frames_render_the_scene_and_make_the_texture_again_only_on_a_new_size) {
    PlayViewport play = make();
    play.open(root / "scene.mesh");
    ASSERT_TRUE(play.renderer);
    gui::testing::Harness h;
    h.set_display_size({320, 258});
    h.frame([&](gui::Ui& ui) { play.viewport_content(ui); });
    ASSERT_TRUE(play.offscreen);
    // The texture is as wide as the display but 18 pixels less high (258 - 240), so the display's
    // height cannot be used as the render's.
    EXPECT_EQ(play.offscreen->size, (std::array<std::uint32_t, 2>{320, 240}));
    h.frame([&](gui::Ui& ui) { play.viewport_content(ui); });
    EXPECT_EQ(play.offscreen_builds, 1u);
    // A still scene is not rendered again; a turned camera and a new size are.
    EXPECT_EQ(play.renders, 1u);
    play.yaw += 0.1f;
    h.frame([&](gui::Ui& ui) { play.viewport_content(ui); });
    EXPECT_EQ(play.renders, 2u);
    // One more pixel of width is enough for a new texture. The count of 2 builds also shows that
    // the turned camera before it rendered into the old one.
    h.set_display_size({321, 258});
    h.frame([&](gui::Ui& ui) { play.viewport_content(ui); });
    EXPECT_EQ(play.offscreen_builds, 2u);
    EXPECT_EQ(play.renders, 3u);
    h.frame([&](gui::Ui& ui) { play.viewport_content(ui); });
    EXPECT_EQ(play.renders, 3u);

    const auto& g = gpu::testing::offscreen();
    auto pixels = gpu::testing::read_back(g, play.offscreen->texture);
    ASSERT_TRUE(pixels);
    // The first quad of the textured material shows the red texture; the second quad of that
    // material and the untextured triangle are lit white; the rest is the clear colour.
    std::size_t red = 0, white = 0, clear = 0;
    // The bounds are the texture's size after the last resize, 321 x 240, and must follow any
    // change to the display sizes above.
    for (std::uint32_t y = 0; y < 240; ++y) {
        for (std::uint32_t x = 0; x < 321; ++x) {
            const auto p = pixels->rgba(x, y);
            // The three tests cannot overlap: red needs green below 60 where white needs it above
            // 180, and clear needs red below 50. The wide margins leave room for lighting and
            // blended edges.
            if (p[0] > 150 && p[1] < 60 && p[2] < 60) ++red;
            if (p[0] > 180 && p[1] > 180 && p[2] > 180) ++white;
            if (p[0] < 50 && p[2] < 70) ++clear;
        }
    }
    EXPECT_GT(red, 300u);
    EXPECT_GT(white, 600u);
    // Three quarters of the 77,040 pixels is 57,780; multiplying before dividing keeps the integer
    // arithmetic exact.
    EXPECT_GT(clear, 321u * 240u * 3 / 4);
}

// With a pane of 0 x 0 no texture is made, and the renderer keeps the 640 x 360 it has after open
// instead of being resized to nothing.
TEST_F(Play, an_empty_pane_draws_nothing) {
    PlayViewport play = make();
    play.open(root / "scene.mesh");
    gui::testing::Harness h;
    h.frame([&](gui::Ui& ui) {
        ui.scope("empty", gui::Rect::from_min_size({10, 10}, {0, 0}), [&](gui::Ui& inner) { play.viewport_content(inner); });
    });
    EXPECT_FALSE(play.offscreen);
    EXPECT_EQ(play.renderer->size(), (scene_render::renderer::Size{640, 360}));
}

} // namespace
