// The 3D view drawn on the offscreen device: the face strokes land over the rendered character, and
// the toon frame differs from the lit one.
#include "characters/character_tool/slots.h"
#include "characters/character_tool/tests/fixture.h"
#include "characters/character_tool/viewport.h"

#include "platform/gpu/testing/offscreen.h"

#include <gtest/gtest.h>

namespace character_editor::editor {
namespace {

// The renderer, the face layer, the viewport and the target all take this one size, so the pixels
// of two frames can be compared one to one.
constexpr std::uint32_t width = 160, height = 120;

// A box body with a head, and the "Head", "Eye.L" and "Eye.R" empties the face hangs on: in front
// of it (at -Y), upright (their local y up, their local z towards the front).
const std::string hero = "# Meshes\n"
    "\n"
    "## Box\n"
    "\n"
    "v -0.4 -0.3 0\n"
    "v 0.4 -0.3 0\n"
    "v 0.4 0.3 0\n"
    "v -0.4 0.3 0\n"
    "v -0.4 -0.3 1.4\n"
    "v 0.4 -0.3 1.4\n"
    "v 0.4 0.3 1.4\n"
    "v -0.4 0.3 1.4\n"
    "\n"
    "f 0 3 2 1\n"
    "f 4 5 6 7\n"
    "f 0 1 5 4\n"
    "f 1 2 6 5\n"
    "f 2 3 7 6\n"
    "f 3 0 4 7\n"
    "\n"
    "@target wide\n"
    "d 1 0.4 0 0\n"
    "d 2 0.4 0 0\n"
    "d 5 0.4 0 0\n"
    "d 6 0.4 0 0\n"
    "\n"
    "## Ball\n"
    "\n"
    "v -0.3 -0.3 1.4\n"
    "v 0.3 -0.3 1.4\n"
    "v 0.3 0.3 1.4\n"
    "v -0.3 0.3 1.4\n"
    "v -0.3 -0.3 2\n"
    "v 0.3 -0.3 2\n"
    "v 0.3 0.3 2\n"
    "v -0.3 0.3 2\n"
    "\n"
    "f 0 3 2 1\n"
    "f 4 5 6 7\n"
    "f 0 1 5 4\n"
    "f 1 2 6 5\n"
    "f 2 3 7 6\n"
    "f 3 0 4 7\n"
    "\n"
    "# Scenes\n"
    "\n"
    "## main\n"
    "@object body\n"
    "\n"
    "@material skin\n"
    "@mesh Box\n"
    "\n"
    "@object head\n"
    "\n"
    "@material skin\n"
    "@mesh Ball\n"
    "\n"
    "@object Head\n"
    "\n"
    "@at 0 -0.3 1.7\n"
    "@rotate 0.25 0 0\n"
    "\n"
    "@object Eye.L\n"
    "\n"
    "@at 0.12 -0.31 1.75\n"
    "\n"
    "@object Eye.R\n"
    "\n"
    "@at -0.12 -0.31 1.75\n"
    "";
// A single level line in pure red between two points placed by the Head empty. The test finds no
// such red in the frame without the face, so red pixels can be counted as the stroke.
const std::string face = "# Points\nHead.l -1.5 0\nHead.r 1.5 0\n# Paths\n## line\ndraw M Head.l L Head.r\n"
                         "stroke ff0000 1\n";

// Loads the character and builds the renderer and the target anew for each frame, so that two
// pictures differ by nothing but the render mode and the face asked for.
class CharacterView : public character_test::InWorkingFolder {
  protected:
    gpu::testing::Pixels frame(RenderMode mode, bool with_face) {
        const auto& g = gpu::testing::offscreen();
        put("hero.mesh", hero);
        put("assets/faces/brows.shape", face);
        auto character = load_character("hero.mesh");
        EXPECT_TRUE(character) << character.error();
        auto renderer = scene_render::renderer::Renderer::create(g.device, g.queue, gpu::TextureFormat::Rgba8Unorm,
                                                                 {width, height});
        EXPECT_TRUE(renderer);
        std::optional<face_layer::FaceLayer> layer;
        if (with_face) layer = face_layer::FaceLayer::create(g.device, g.queue, width, height);
        // The bounds are taken before the next statement moves the scene into the viewport; after
        // that the character's own scene can't be relied on.
        const auto bounds = slots::bounds_of(character->scene);
        Viewport view(gpu_view_renderer(std::move(*renderer)), std::move(character->scene),
                      std::move(character->weights), std::move(layer), std::move(character->recipe));
        view.render_mode = mode;
        Editor editor = Editor::framing(bounds.centre, bounds.radius);
        editor.view_size = {static_cast<float>(width), static_cast<float>(height)};
        view.resize({width, height});
        auto target = gpu::testing::make_target(g.device, width, height);
        EXPECT_TRUE(target);
        // The face layer adds a command buffer of its own, hence two with a face and one without.
        // They go to the queue in the order returned, and the picture is read back after the
        // submit, when the drawing has been handed to the device.
        auto buffers = view.render(editor, g.device, target->create_view(), *target);
        EXPECT_EQ(buffers.size(), with_face ? 2u : 1u);
        EXPECT_TRUE(g.queue.submit(buffers));
        auto pixels = gpu::testing::read_back(g, *target);
        EXPECT_TRUE(pixels);
        return pixels ? *pixels : gpu::testing::Pixels{};
    }
};

// Counts the pixels that differ by more than a tolerance of 8, so slight rounding differences
// between frames are not counted. The loop runs over the size of a and reads b at the same places,
// so b must be at least as large.
std::size_t differing(const gpu::testing::Pixels& a, const gpu::testing::Pixels& b) {
    std::size_t n = 0;
    for (std::uint32_t y = 0; y < a.height; ++y)
        for (std::uint32_t x = 0; x < a.width; ++x) n += !gpu::testing::near(a.rgba(x, y), b.rgba(x, y), 8);
    return n;
}

// The plain lit frame is the reference for both comparisons. Red is counted with a tolerance of 40
// to prove that the stroke is there, and with the wider 120 to take in pixels where it is mixed
// with what lies under it. The changed pixels may outnumber those by 40 at most, which a cleared
// background would exceed.
TEST_F(CharacterView, the_face_strokes_over_the_scene_and_toon_differs_from_lit) {
    const auto lit = frame(RenderMode::Realistic, false);
    const auto lit_face = frame(RenderMode::Realistic, true);
    const auto toon = frame(RenderMode::Toon, false);
    const gpu::testing::Rgba red{255, 0, 0, 255};
    EXPECT_EQ(lit.count(red, 40), 0u);
    EXPECT_GT(lit_face.count(red, 40), 20u);
    // Only the stroke's pixels changed: the scene under it was kept, not cleared.
    EXPECT_LE(differing(lit, lit_face), lit_face.count(red, 120) + 40);
    // More than 100 of the 160 * 120 = 19200 pixels must change, so a toon mode that fell back to
    // the lit drawing would fail here.
    EXPECT_GT(differing(lit, toon), 100u);
}

} // namespace
} // namespace character_editor::editor
