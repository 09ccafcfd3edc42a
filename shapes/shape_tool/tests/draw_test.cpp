// What the view records on a canvas without a GPU: the grid stays bounded at any zoom, names that
// cannot be drawn are left out while the rest of the frame is drawn, and points out of view are not drawn.
#include "shapes/shape_tool/drawn_paths.h"
#include "shapes/shape_tool/tests/fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

// With `keeps_images` the glyph atlas has its pages, so names are laid out and drawn as quads.
struct NoGpu final : vexel_g::renderer::Renderer {
    bool keeps_images = false;
    std::expected<std::unique_ptr<vexel_g::RendererImage>, vexel_g::ErrorKind>
    alloc_image(const vexel_g::ImageInfo&) override {
        if (keeps_images) return std::make_unique<vexel_g::RendererImage>();
        return std::unexpected(vexel_g::ErrorKind(vexel_g::ErrorKind::Kind::ImageError));
    }
    std::expected<void, vexel_g::ErrorKind> update_image(vexel_g::RendererImage&, const vexel_g::ImageSource&,
                                                         std::size_t, std::size_t) override {
        return {};
    }
    void delete_image(std::unique_ptr<vexel_g::RendererImage>) override {}
    std::optional<gpu::CommandBuffer> render(const gpu::Texture&, vexel_g::ImageStore&,
                                             std::span<const vexel_g::Vertex>,
                                             std::span<const vexel_g::renderer::Command>) override {
        return std::nullopt;
    }
};

// Vertices one frame records at the zoom and centre on a 1280 × 720 canvas.
std::size_t vertices_at(float zoom, ga2::vector::Vector center) {
    auto editor = shape_tool_testing::make_editor();
    editor.zoom = zoom;
    editor.center = center;
    editor.canvas_size = {1280, 720};
    vexel_g::Canvas canvas = *vexel_g::Canvas::create(std::make_unique<NoGpu>());
    canvas.set_size(1280, 720, 1.0f);
    editor.draw(canvas, vexel_g::text::FontId{});
    return canvas.vertices().size();
}

TEST(Draw, TheGridIsBoundedAtAnyZoomAndAbsentWhenNotFinite) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const std::size_t normal = vertices_at(1, {0, 0});
    const std::size_t background_only = vertices_at(nan, {0, 0});
    EXPECT_GT(normal, background_only);
    for (float zoom : {0.0f, 1e-30f, 1e30f, inf, -1.0f})
        EXPECT_LT(vertices_at(zoom, {0, 0}), normal * 4) << zoom;
    // Far from the origin a step is lost to rounding: the lines would not be apart.
    EXPECT_LT(vertices_at(1, {1e30f, 0}), normal * 4);
    EXPECT_EQ(vertices_at(1, {inf, 0}), vertices_at(1, {nan, nan}));
}

TEST(Draw, NamesThatCannotBeDrawnAreLeftOut) {
    auto editor = shape_tool_testing::make_editor();
    shape_tool_testing::fill_points(editor);
    editor.canvas_size = {200, 200};
    vexel_g::Canvas canvas = *vexel_g::Canvas::create(std::make_unique<NoGpu>());
    canvas.set_size(200, 200, 1.0f);
    editor.draw(canvas, vexel_g::text::FontId{}); // no such font
    EXPECT_EQ(canvas.states().size(), 1u);        // every save was restored
    EXPECT_GT(canvas.commands().size(), 4u);      // background, grid, origin and the markers
}

// The canvas after `frames` frames drawn with the given points (each but the last flushed), on a
// 1280 × 720 view at zoom 1 (18 pixels a unit, so ±35.6 units across and ±20 up and down) centred on
// the origin, set up as the viewport sets up its canvas, names in the view's font.
vexel_g::Canvas drawn_with(const std::vector<std::pair<std::string, ga2::vector::Vector>>& points, int frames = 1) {
    auto editor = shape_tool_testing::make_editor();
    for (const auto& [name, at] : points)
        shape_tool_testing::edit_shapes(editor).points.insert_or_assign(name, at);
    editor.refresh_pose();
    editor.canvas_size = {1280, 720};
    auto renderer = std::make_unique<NoGpu>();
    renderer->keeps_images = true;
    vexel_g::Canvas canvas = *vexel_g::Canvas::create(std::move(renderer));
    auto font = canvas.add_font(SHAPE_LABEL_FONT_FILE);
    EXPECT_TRUE(font);
    for (int frame = 0; frame < frames; ++frame) {
        if (frame > 0) (void)canvas.flush_to_output(gpu::Texture{});
        canvas.set_size(1280, 720, 1.0f);
        canvas.reset_transform();
        canvas.translate(640, 360);
        canvas.scale(1, -1);
        editor.draw(canvas, font.value_or(vexel_g::text::FontId{}));
    }
    return canvas;
}

std::size_t vertices_with(const std::vector<std::pair<std::string, ga2::vector::Vector>>& points) {
    return drawn_with(points).vertices().size();
}

TEST(Draw, PointsWhoseMarkerAndNameLieOutsideTheViewAreNotDrawn) {
    const std::size_t none = vertices_with({});
    const std::size_t a = vertices_with({{"a", {0, 0}}});
    ASSERT_GT(a, none);
    EXPECT_EQ(
        vertices_with({{"a", {0, 0}}, {"far", {1000, 0}}, {"below", {0, -30}}, {"nan", {std::nanf(""), 0}}}),
        a);
    // A marker just outside whose name reaches into the view, and one in a corner, are drawn.
    EXPECT_GT(vertices_with({{std::string(20, 'n'), {-36, 0}}}), none);
    EXPECT_GT(vertices_with({{"edge", {35, 19}}}), none);
}

// A name that would lie over one drawn before it is left out; its marker is still drawn.
TEST(Draw, ANameOverAnEarlierNameIsLeftOut) {
    const std::size_t none = vertices_with({});
    const std::size_t apart = vertices_with({{"first", {0, 0}}, {"second", {0, 5}}});
    const std::size_t over = vertices_with({{"first", {0, 0}}, {"second", {0.2f, 0.1f}}});
    const std::size_t one = vertices_with({{"first", {0, 0}}});
    const std::size_t marker = vertices_with({{"", {0, 0}}}) - none;
    EXPECT_LT(over, apart);
    EXPECT_EQ(over, one + marker);
}

// What the view keeps of the paths between frames is made again after an edit of what they draw
// (a path, a point they pass through, an undo) and after nothing else the user does to the view.
TEST(Draw, KeptPathsGoStaleAtAnEditAndAtNothingElse) {
    using namespace shape_editor::gui_panel::action;
    using Editor = shape_editor::editor::Editor;
    auto editor = shape_tool_testing::make_editor();
    shape_tool_testing::fill_points(editor);
    game_shapes::ShapePath path;
    path.name = "body";
    path.commands = {{game_shapes::Command::Move{0}}, {game_shapes::Command::Line{1}}, {game_shapes::Command::Line{2}}};
    path.fill = game_shapes::Color{32, 128, 255, 255};
    shape_tool_testing::edit_shapes(editor).paths.push_back(path);
    editor.document.commit();
    editor.refresh_pose();
    editor.canvas_size = {400, 300};
    vexel_g::Canvas canvas = *vexel_g::Canvas::create(std::make_unique<NoGpu>());
    canvas.set_size(400, 300, 1.0f);
    shape_editor::drawn_paths::DrawnPaths kept;
    editor.draw(canvas, vexel_g::text::FontId{}, kept);
    ASSERT_EQ(kept.builds(), 1u);
    struct Case {
        const char* what;
        void (*act)(Editor&);
        bool stale;
    };
    const Case cases[] = {
        {"a frame with nothing new", [](Editor&) {}, false},
        {"a pan", [](Editor& e) { e.center = {3, 2}; }, false},
        {"a zoom", [](Editor& e) { e.zoom = 2.5f; }, false},
        {"a selection", [](Editor& e) { e.selection.selected.insert(1); }, false},
        {"a larger view", [](Editor& e) { e.canvas_size = {800, 600}; }, false},
        {"a box being dragged", [](Editor& e) {
             e.gesture = shape_editor::editor::Gesture{shape_editor::editor::Gesture::Kind::Box, {0, 0}, {0, 0}};
             e.pointer = {90, 90};
         }, false},
        {"animating, with the pose at the points", [](Editor& e) { e.apply_action(SwitchMode{}); }, false},
        {"leaving animating", [](Editor& e) { e.apply_action(SwitchMode{}); }, false},
        {"a new fill", [](Editor& e) { e.apply_action(SetFill{0, game_shapes::Color{255, 0, 0, 255}}); }, true},
        {"a mirror, which moves the points", [](Editor& e) { e.apply_action(Mirror{}); }, true},
        {"an undo", [](Editor& e) { e.apply_action(Undo{}); }, true},
        {"a new step", [](Editor& e) { e.apply_action(AddStep{0}); }, true},
    };
    for (const Case& c : cases) {
        const std::uint64_t before = kept.builds();
        c.act(editor);
        editor.document.commit();
        editor.draw(canvas, vexel_g::text::FontId{}, kept);
        EXPECT_EQ(kept.builds() - before, c.stale ? 1u : 0u) << c.what;
    }
}

} // namespace
