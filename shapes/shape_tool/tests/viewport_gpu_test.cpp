// The canvas view on the offscreen GPU: grid lines, a filled path and the markers land on the pixels
// the view mapping gives, with y pointing up; a pane with no width still gets a one-pixel target.
#include "shapes/shape_tool/viewport.h"

#include "canvas2d/gpu_renderer.h"
#include "platform/gpu/testing/offscreen.h"
#include "shapes/shape_tool/tests/fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

using gpu::testing::near;
using gpu::testing::offscreen;
using gpu::testing::Rgba;

TEST(ViewportGpu, GridPathAndMarkersAtTheirPixels) {
    auto editor = shape_tool_testing::make_editor();
    ASSERT_TRUE(editor.attach_canvas(offscreen().device, offscreen().queue, gpu::TextureFormat::Rgba8Unorm));
    auto& shapes = shape_tool_testing::edit_shapes(editor);
    shapes.points.insert_or_assign("a", {-2, -1});
    shapes.points.insert_or_assign("b", {2, 1});
    shapes.points.insert_or_assign("c", {-2, 1});
    game_shapes::ShapePath box;
    box.name = "box";
    box.fill = game_shapes::Color{0, 0, 255, 255};
    box.commands = {{game_shapes::Command::Move{0}}, {game_shapes::Command::Line{2}}, {game_shapes::Command::Line{1}},
                    {game_shapes::Command::Close{}}};
    shapes.paths.push_back(box);
    editor.selection.selected = {1};
    editor.center = {0, 0};
    editor.canvas_size = {100, 100};
    ASSERT_TRUE(editor.viewport->render(editor, 100, 100));
    auto pixels = gpu::testing::read_back(offscreen(), editor.viewport->offscreen()->texture);
    ASSERT_TRUE(pixels);

    // 18 pixels a unit about the centre (50, 50): the axes 2 pixels wide, other lines 1 pixel.
    EXPECT_TRUE(near(pixels->rgba(49, 5), {88, 88, 88, 255}, 12));
    EXPECT_TRUE(near(pixels->rgba(50, 5), {88, 88, 88, 255}, 12));
    EXPECT_TRUE(near(pixels->rgba(5, 50), {88, 88, 88, 255}, 12));
    EXPECT_TRUE(near(pixels->rgba(59, 5), {30, 30, 30, 255}, 2));
    const int minor = std::max(pixels->rgba(67, 5)[0], pixels->rgba(68, 5)[0]);
    EXPECT_GT(minor, 36);
    EXPECT_LT(minor, 60);
    // The triangle a, c, b lies above the line from a to b: filled left of the centre above it.
    EXPECT_TRUE(near(pixels->rgba(35, 35), {0, 0, 255, 255}, 4));
    EXPECT_TRUE(near(pixels->rgba(65, 65), {30, 30, 30, 255}, 2));
    // b is selected (yellow), a and c are not (light red); (2, 1) is 36 right of and 18 above the centre.
    EXPECT_TRUE(near(pixels->rgba(86, 32), {255, 255, 0, 255}, 8));
    EXPECT_TRUE(near(pixels->rgba(14, 68), {255, 80, 80, 255}, 8));
    EXPECT_TRUE(near(pixels->rgba(14, 32), {255, 80, 80, 255}, 8));
    // Labels in grey above and right of each point.
    EXPECT_GT(pixels->count({136, 136, 136, 255}, 40), 10u);
}

TEST(ViewportGpu, TheTextureFollowsThePaneSizeAndIsAtLeastOnePixel) {
    auto editor = shape_tool_testing::make_editor();
    ASSERT_TRUE(editor.attach_canvas(offscreen().device, offscreen().queue, gpu::TextureFormat::Rgba8Unorm));
    ASSERT_TRUE(editor.viewport->render(editor, 0, 10));
    EXPECT_EQ(editor.viewport->offscreen()->size, (std::array<std::uint32_t, 2>{1, 10}));
    const std::uint32_t name = editor.viewport->offscreen()->texture.gl_name();
    ASSERT_TRUE(editor.viewport->render(editor, 1, 10));
    EXPECT_EQ(editor.viewport->offscreen()->texture.gl_name(), name); // same size: the same texture
    ASSERT_TRUE(editor.viewport->render(editor, 20, 10));
    EXPECT_EQ(editor.viewport->offscreen()->size, (std::array<std::uint32_t, 2>{20, 10}));
    EXPECT_EQ(shape_editor::viewport::pixels(0.4f, 1.0f), 1u);
    EXPECT_EQ(shape_editor::viewport::pixels(10.4f, 2.0f), 21u);
}

TEST(ViewportGpu, AFrameOfTheSameDrawingKeepsItsPixelsAndVersionAndAChangeDrawsAnew) {
    auto editor = shape_tool_testing::make_editor();
    ASSERT_TRUE(editor.attach_canvas(offscreen().device, offscreen().queue, gpu::TextureFormat::Rgba8Unorm));
    auto& shapes = shape_tool_testing::edit_shapes(editor);
    shapes.points.insert_or_assign("a", {-2, -1});
    shapes.points.insert_or_assign("b", {2, 1});
    game_shapes::ShapePath line;
    line.stroke = game_shapes::Stroke{};
    line.commands = {{game_shapes::Command::Move{0}}, {game_shapes::Command::Line{1}}};
    shapes.paths.push_back(line);
    editor.canvas_size = {100, 100};
    auto& view = *editor.viewport;
    ASSERT_TRUE(view.render(editor, 100, 100));
    const std::uint64_t first = view.version();
    const auto drawn = gpu::testing::read_back(offscreen(), view.offscreen()->texture);
    ASSERT_TRUE(view.render(editor, 100, 100));
    EXPECT_EQ(view.version(), first);
    EXPECT_TRUE(view.canvas().commands().empty());
    EXPECT_EQ(gpu::testing::read_back(offscreen(), view.offscreen()->texture)->bytes, drawn->bytes);

    const std::vector<std::pair<const char*, std::function<void()>>> changes{
        {"moved point",
         [&] {
             shapes.points.insert_or_assign("b", {2, 2});
         }},
        {"renamed point",
         [&] {
             shapes.points = {};
             shapes.points.insert_or_assign("a", {-2, -1});
             shapes.points.insert_or_assign("c", {2, 2});
         }},
        {"selection", [&] { editor.selection.selected = {0}; }},
        {"zoom", [&] { editor.zoom = 2; }},
        {"pan",
         [&] {
             editor.center = {1, 0};
         }},
        {"path colour",
         [&] {
             shapes.paths.edit(0).stroke->color = {255, 0, 0, 255};
         }},
        {"pose",
         [&] {
             editor.pose = {{0, 0}, {1, 1}};
             editor.animating = true;
         }},
    };
    std::uint64_t last = first;
    for (const auto& [what, change] : changes) {
        change();
        ASSERT_TRUE(view.render(editor, 100, 100));
        EXPECT_NE(view.version(), last) << what;
        last = view.version();
    }
}

// The view draws only when what it shows changes: between frames it holds none of a frame's lists
// or buffers, however large the frame, and drawing again after it let go gives the same picture.
TEST(ViewportGpu, ALargeFrameLeavesNothingHeldForTheNext) {
    auto editor = shape_tool_testing::make_editor();
    ASSERT_TRUE(editor.attach_canvas(offscreen().device, offscreen().queue, gpu::TextureFormat::Rgba8Unorm));
    auto& shapes = shape_tool_testing::edit_shapes(editor);
    for (int i = 0; i < 3000; ++i)
        shapes.points.insert_or_assign("n" + std::to_string(i), {float(i % 60) * 0.5f - 15, float(i / 60) * 0.5f - 12});
    editor.refresh_pose();
    editor.canvas_size = {600, 500};
    auto& view = *editor.viewport;
    ASSERT_TRUE(view.render(editor, 600, 500));
    const auto first = gpu::testing::read_back(offscreen(), view.offscreen()->texture);
    ASSERT_TRUE(first);
    auto& renderer = static_cast<vexel_g::renderer::GpuRenderer&>(view.canvas().renderer());
    EXPECT_LE(renderer.vertex_buffer_size(), 1024u);
    EXPECT_EQ(view.canvas().vertices().capacity(), 0u);
    EXPECT_EQ(view.canvas().commands().capacity(), 0u);
    editor.zoom = 2;
    ASSERT_TRUE(view.render(editor, 600, 500));
    editor.zoom = 1;
    ASSERT_TRUE(view.render(editor, 600, 500));
    EXPECT_EQ(gpu::testing::read_back(offscreen(), view.offscreen()->texture)->bytes, first->bytes);
}

} // namespace
