// The panes through the GUI harness (no window, no GPU): fitting, pointer to pixels, pans, zoom,
// the layers list, the frame strip and the colour field.
#include "image_tools/dotwright/color_field.h"
#include "image_tools/dotwright/ui.h"

#include "platform/gui/pixel_texture.h"
#include "platform/gui/testing.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include "platform/gui/toolkit_internal.h"

namespace {

using namespace dotwright;
using gui::Key;
using gui::PointerButton;
using gui::Rect;
using gui::testing::Harness;
using tools::PaintTool;
using tools::Point;

// The fixture draws the pane in this rectangle and also computes the picture from it, so both must
// use the same one for pointer positions to fit.
const Rect canvas_area{{0, 0}, {640, 480}};

// The canvas pane in a 640 x 480 region at the display's top-left corner.
struct CanvasFixture {
    Harness h;
    app::App tool;
    std::vector<std::pair<tools::PointerPhase, Point>> events;

    CanvasFixture() {
        // Set before the first frame, so a save that fails during a test does nothing more.
        tool.save_failed = [](const std::filesystem::path&) {};
        frame();
    }
    void frame() {
        // A new Canvas is made for each frame, so whatever must last from one frame to the next,
        // such as a running stroke, lives in the tool or in the GUI's own state.
        h.frame([&](gui::Ui& root) {
            root.child("canvas", canvas_area, [&](gui::Ui& ui) { panels::Canvas(tool).ui(ui); });
        });
    }
    // Dear ImGui can spread queued pointer and button events over several frames, so a move and a
    // release sent together need more than one frame to take effect.
    void settle() {
        for (int i = 0; i < 6; ++i) frame();
    }
    // Computed from the tool's zoom and pan at the time of the call. Take it again after changing
    // either.
    Rect picture() const { return ui::picture_rect(canvas_area, tool); }
};

TEST(Canvas, a_new_tool_is_fitted_and_centred) {
    CanvasFixture f;
    // The height is the tighter side: 480 / 32 = 15, while 640 / 32 would be 20. The picture is
    // then 480 wide, which leaves 80 on its left.
    EXPECT_FLOAT_EQ(f.tool.zoom, 15.0f);
    const Rect p = f.picture();
    EXPECT_FLOAT_EQ(p.min.x, 320 - 240);
    EXPECT_FLOAT_EQ(p.min.y, 0);
    EXPECT_FLOAT_EQ(p.width(), 480);
}

TEST(Canvas, pointer_to_pixels) {
    const Rect picture{{100, 50}, {420, 370}}; // 32 x 32 at zoom 10
    struct Case {
        ImVec2 p;
        Point want;
    };
    // The offset from the corner is divided by the zoom and rounded down: 9.9 / 10 gives 0 and 10
    // / 10 gives 1. Points outside still give a cell, so (50 - 100) / 10 is -5, and far ones stop
    // at the limits of a 16-bit integer.
    for (const Case& c : {Case{{100, 50}, {0, 0}}, Case{{109.9f, 59.9f}, {0, 0}}, Case{{110, 60}, {1, 1}},
                          Case{{50, 50}, {-5, 0}}, Case{{1e9f, -1e9f}, {32767, -32768}}}) {
        auto cell = ui::cell_at(picture, 32, 32, c.p);
        ASSERT_TRUE(cell.has_value());
        EXPECT_EQ(*cell, c.want) << c.p.x << "," << c.p.y;
    }
    // With a side of 0 there is no zoom to divide by, so there is no cell.
    EXPECT_FALSE(ui::cell_at(Rect{{100, 50}, {100, 370}}, 0, 32, {1, 1}).has_value());
    EXPECT_FALSE(ui::cell_at(Rect{{0, 0}, {0, 0}}, 32, 32, {1, 1}).has_value());
}

TEST(Canvas, a_held_press_paints_and_releases_at_the_last_cell) {
    CanvasFixture f;
    f.tool.zoom = 10;
    f.tool.color = {255, 0, 0, 255};
    // Taken after the zoom is set, since the picture's corner moves with it.
    const Rect p = f.picture();
    f.h.pointer_move({p.min.x + 2, p.min.y + 2});
    f.h.button_down();
    f.frame();
    EXPECT_TRUE(f.tool.stroke_active);
    EXPECT_EQ(f.tool.last_cell, (Point{0, 0}));
    // The press alone paints its pixel, before any drag.
    EXPECT_EQ(f.tool.sprite().frames[0].layers[0].pixels[0], (sprite::Color{255, 0, 0, 255}));
    f.frame();
    f.frame();
    EXPECT_TRUE(f.tool.document.document().pending_edit); // drags at (0, 0) every frame
    // Dragged on, then released far away: the release goes to the last cell reached.
    f.h.pointer_move({p.min.x + 35, p.min.y + 2});
    f.frame();
    EXPECT_EQ(f.tool.last_cell, (Point{3, 0}));
    f.h.pointer_move({p.min.x + 95, p.min.y + 2});
    // Sent together with the move to cell 9 and with no frame between, so the stroke must end at
    // (3, 0), the last cell it handled.
    f.h.button_up();
    f.settle();
    EXPECT_FALSE(f.tool.stroke_active);
    EXPECT_FALSE(f.tool.document.document().pending_edit);
    // The stroke lasted several frames, and still the history has just two entries at its end.
    EXPECT_EQ(f.tool.document.document().history.size(), 2u);
    const auto& px = f.tool.sprite().frames[0].layers[0].pixels;
    std::size_t painted = 0;
    // The sprite starts transparent, so each pixel with alpha counts as painted.
    for (std::size_t i = 0; i < px.size(); ++i) painted += px[i].a != 0;
    EXPECT_EQ(painted, 4u); // (0, 0) to (3, 0); nothing at the pointer's last place
}

TEST(Canvas, a_press_beside_the_picture_starts_a_stroke_that_enters_at_the_border) {
    CanvasFixture f;
    f.tool.zoom = 10;
    const Rect p = f.picture();
    // 45 points left of the picture at zoom 10 is -4.5, which rounds down to column -5. The press
    // counts although it lies outside, and paints nothing yet.
    f.h.pointer_move({p.min.x - 45, p.min.y + 5});
    f.h.button_down();
    f.frame();
    EXPECT_EQ(f.tool.last_cell, (Point{-5, 0}));
    EXPECT_TRUE(f.tool.sprite().frames[0].layers[0].pixels.get() == sprite::transparent_pixels(32, 32));
    // Column 2. The stroke runs from (-5, 0) to (2, 0), and the part inside the picture, columns 0
    // to 2, is painted.
    f.h.pointer_move({p.min.x + 25, p.min.y + 5});
    f.frame();
    f.h.button_up();
    f.settle();
    const auto& px = f.tool.sprite().frames[0].layers[0].pixels;
    EXPECT_NE(px[0].a, 0);
    EXPECT_NE(px[2].a, 0);
    EXPECT_EQ(px[3].a, 0);
}

TEST(Canvas, middle_or_ctrl_drags_pan_and_paint_nothing) {
    for (bool middle : {true, false}) {
        CanvasFixture f;
        const std::array<float, 2> pan = f.tool.pan;
        f.h.pointer_move({300, 200});
        f.frame();
        // Ctrl goes down before the button, so that the press is already a pan when it arrives and
        // does not start a stroke.
        if (!middle) f.h.key_down(Key::LeftCtrl, {.ctrl = true});
        f.h.button_down(middle ? PointerButton::Middle : PointerButton::Primary);
        f.frame();
        // Five steps of 10 by 5 move the pointer by 50 and 25 in all.
        for (int i = 1; i <= 5; ++i) {
            f.h.pointer_move({300.0f + 10 * i, 200.0f + 5 * i});
            f.frame();
        }
        f.h.button_up(middle ? PointerButton::Middle : PointerButton::Primary);
        if (!middle) f.h.key_up(Key::LeftCtrl);
        f.settle();
        // The bounds ask for less than half of that way, so the test doesn't depend on the exact
        // frame in which the pan begins.
        EXPECT_GT(f.tool.pan[0], pan[0] + 20) << middle;
        EXPECT_GT(f.tool.pan[1], pan[1] + 10) << middle;
        // The view is not part of the document, so moving it must not mark the sprite as modified.
        EXPECT_FALSE(f.tool.is_modified()) << middle;
    }
}

TEST(Canvas, wheel_pans_and_ctrl_wheel_zooms_about_the_pointer) {
    CanvasFixture f;
    f.h.pointer_move({500, 100});
    f.frame();
    f.h.scroll(1, -2);
    f.frame();
    // The wheel moves the view by a fixed number of points for each step, with the sign of the
    // scroll, and leaves the zoom alone.
    EXPECT_FLOAT_EQ(f.tool.pan[0], ui::points_per_wheel_step);
    EXPECT_FLOAT_EQ(f.tool.pan[1], -2 * ui::points_per_wheel_step);
    EXPECT_FLOAT_EQ(f.tool.zoom, 15);

    // The sprite point under the pointer stays there.
    const ImVec2 h{500, 100};
    // Turns the fixed pointer place into sprite coordinates with the zoom and picture of the
    // moment. If zooming changed the zoom without correcting the pan, the two results would
    // differ.
    auto sprite_point = [&] {
        const Rect p = f.picture();
        return ImVec2{(h.x - p.min.x) / f.tool.zoom, (h.y - p.min.y) / f.tool.zoom};
    };
    const ImVec2 before = sprite_point();
    f.h.key_down(Key::LeftCtrl, {.ctrl = true});
    f.h.scroll(0, 1);
    f.frame();
    EXPECT_GT(f.tool.zoom, 15);
    const ImVec2 after = sprite_point();
    EXPECT_NEAR(after.x, before.x, 1e-3);
    EXPECT_NEAR(after.y, before.y, 1e-3);
    // 120 more steps are far more than the range needs, so the zoom has to stop exactly at its
    // limit.
    for (int i = 0; i < 40; ++i) {
        f.h.scroll(0, 3);
        f.frame();
    }
    EXPECT_FLOAT_EQ(f.tool.zoom, ui::max_zoom);
    f.h.key_up(Key::LeftCtrl);
    f.settle();
    EXPECT_FALSE(f.tool.is_modified());
}

TEST(Canvas, undo_keys_work_in_the_active_pane) {
    CanvasFixture f;
    f.tool.add_layer();
    // The pointer rests on the pane for a frame before the keys are sent, so that the pane is the
    // one that takes them.
    f.h.pointer_move({300, 200});
    f.frame();
    f.h.key_down(Key::LeftCtrl, {.ctrl = true});
    f.h.key_tap(Key::Z, {.ctrl = true});
    f.settle();
    // Undo takes back the added layer and leaves the first one; redo below brings it back.
    EXPECT_EQ(f.tool.sprite().frames[0].layers.size(), 1u);
    f.h.key_tap(Key::Y, {.ctrl = true});
    f.settle();
    EXPECT_EQ(f.tool.sprite().frames[0].layers.size(), 2u);
    f.h.key_up(Key::LeftCtrl);
    f.settle();
}

// Every pane side by side, for clicking on its widgets by label.
struct PanesFixture {
    Harness h;
    app::App tool;
    PanesFixture() {
        // The frames pane reaches to x = 1200, so the display is made that large before the first
        // frame.
        h.set_display_size({1200, 700});
        tool.save_failed = [](const std::filesystem::path&) {};
        frame();
    }
    void frame() {
        h.frame([&](gui::Ui& root) {
            // The three panes share borders but don't overlap, so a point inside one belongs to
            // that pane.
            root.child("tools", Rect{{0, 0}, {300, 700}}, [&](gui::Ui& ui) { panels::Tools(tool).ui(ui); });
            root.child("layers", Rect{{300, 0}, {700, 700}}, [&](gui::Ui& ui) { panels::Layers(tool).ui(ui); });
            root.child("frames", Rect{{700, 0}, {1200, 700}}, [&](gui::Ui& ui) { panels::Filmstrip(tool).ui(ui); });
        });
    }
};

// Painting brings only the box it wrote up to date, and the canvas texture still holds exactly the
// flattened frame after every stroke step, an undo, an effect and painting on another layer.
// The pixels of the tool's canvas texture, read back from the GPU.
std::vector<sprite::Color> canvas_pixels(app::App& tool) {
    // The GPU tests run no GUI frame between a change and this call, so canvas_texture() itself
    // must bring the texture up to date.
    const GLuint id = tool.canvas_texture();
    const std::size_t n = std::size_t{tool.sprite().width} * tool.sprite().height;
    std::vector<sprite::Color> out(n);
    // Reads the texture by its id without binding it. The size is given in bytes, 4 for each
    // colour, so the driver can refuse a read that would overrun the vector.
    glGetTextureImage(id, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(n * 4), out.data());
    return out;
}

TEST(Canvas, the_canvas_texture_follows_painting_in_boxes_and_whole_changes) {
    auto gl = gui::testing::GlContext::open("canvas", 64, 64);
    // Skips on a machine without video. Any other failure to open a context fails the test at the
    // next line.
    if (!gl && gl.error().no_video) GTEST_SKIP() << "no video: " << gl.error().message;
    ASSERT_TRUE(gl) << gl.error().message;
    // Declared after gl, so it is destroyed first, while the context still exists.
    app::App tool;
    // Two layers and an enabled adjustment mean that no single layer's stored pixels are the
    // picture, so it has to be flattened.
    tool.add_layer();
    tool.apply_effect(app::Effect::Brightness); // a brightness of 0 at first: then set on the entry
    tool.edit_adjustment(0, {sprite::Adjustment::brightness(-60), true}, true);
    tool.color = {200, 40, 90, 150};
    auto shown = [&] { return canvas_pixels(tool); };
    EXPECT_EQ(shown(), tool.color_image(0));
    const tools::Size size = tool.canvas_size();
    tool.brush_size = 2;
    // A brush reaching 2 pixels around (3, 3) touches 1 to 5 on both axes, which fixes the box's
    // top left corner at (1, 1) for the rest of the stroke.
    tool.apply_tool(size, tools::PointerPhase::Press, {3, 3});
    EXPECT_EQ(shown(), tool.color_image(0));
    // The box grows with the stroke (the brush reaches 2 pixels around each point).
    std::int64_t right = 3, bottom = 3;
    for (Point p : {Point{12, 5}, Point{20, 20}, Point{25, 9}}) {
        tool.apply_tool(size, tools::PointerPhase::Drag, p);
        right = std::max<std::int64_t>(right, p.x), bottom = std::max<std::int64_t>(bottom, p.y);
        ASSERT_TRUE(tool.painted);
        const tools::Touched& box = tool.painted->box;
        // The box has inclusive ends and covers the stroke since its press. It goes to (14, 7),
        // then (22, 22), then (27, 22): the last point lies higher, and the bottom stays. Reading
        // the texture in between does not start it anew.
        EXPECT_EQ(std::make_tuple(box.whole, box.x0, box.y0, box.x1, box.y1), std::make_tuple(false, 1, 1, right + 2, bottom + 2));
        EXPECT_EQ(shown(), tool.color_image(0));
    }
    tool.apply_tool(size, tools::PointerPhase::Release, {25, 9});
    EXPECT_EQ(shown(), tool.color_image(0));
    tool.undo();
    EXPECT_EQ(shown(), tool.color_image(0));
    // This changes pixels far outside the stroke's box, so updating a box would leave old colours
    // on the texture.
    tool.apply_effect(app::Effect::Invert);
    EXPECT_EQ(shown(), tool.color_image(0));
    tool.edit_layer(0, {true, 255, true}, true);
    tool.tool = PaintTool::RectangleFill;
    tool.apply_tool(size, tools::PointerPhase::Press, {30, 30});
    tool.apply_tool(size, tools::PointerPhase::Drag, {2, 2});
    EXPECT_EQ(shown(), tool.color_image(0));
    // The rectangle shrinks from the corner (2, 2) to (10, 6). The pixels it covered a moment ago
    // must go back to what was under them on the texture too.
    tool.apply_tool(size, tools::PointerPhase::Release, {10, 6});
    EXPECT_EQ(shown(), tool.color_image(0));
}

// A picture of one plain layer is shown from the layer's own pixels, except where a pixel of alpha
// 0 keeps a colour: flattening makes that transparent black, and so must the texture, whether the
// colour was there before or is painted in.
TEST(Canvas, the_texture_of_a_plain_layer_shows_kept_colours_under_alpha_0_as_transparent) {
    auto gl = gui::testing::GlContext::open("canvas", 64, 64);
    if (!gl && gl.error().no_video) GTEST_SKIP() << "no video: " << gl.error().message;
    ASSERT_TRUE(gl) << gl.error().message;
    app::App tool;
    auto shown = [&] { return canvas_pixels(tool); };
    const tools::Size size = tool.canvas_size();
    // Compares texture and flattened frame after each phase. The first point is sent as a press
    // and again as a drag, so points must not be empty.
    auto stroke = [&](sprite::Color color, std::vector<Point> points) {
        tool.color = color;
        tool.apply_tool(size, tools::PointerPhase::Press, points.front());
        EXPECT_EQ(shown(), tool.color_image(0));
        for (Point p : points) {
            tool.apply_tool(size, tools::PointerPhase::Drag, p);
            EXPECT_EQ(shown(), tool.color_image(0));
        }
        tool.apply_tool(size, tools::PointerPhase::Release, points.back());
        EXPECT_EQ(shown(), tool.color_image(0));
    };
    EXPECT_EQ(shown(), tool.color_image(0));
    stroke({10, 20, 30, 255}, {{2, 2}, {9, 2}});
    stroke({50, 60, 70, 0}, {{4, 4}, {4, 9}});
    // Pixel (4, 4) of a picture 32 wide, index 132. It was painted with 50, 60, 70 at alpha 0, and
    // the texture must show none of that colour.
    EXPECT_EQ(shown()[4 * 32 + 4], (sprite::Color{0, 0, 0, 0}));
    stroke({1, 2, 3, 128}, {{20, 20}, {25, 26}});
    tool.undo();
    EXPECT_EQ(shown(), tool.color_image(0));
    // The second undo takes back the stroke at alpha 0, so the colour kept under it goes away
    // again.
    tool.undo();
    EXPECT_EQ(shown(), tool.color_image(0));
    stroke({0, 255, 0, 255}, {{30, 0}, {0, 30}});
    // An enabled adjustment ends the showing of the layer's own pixels, so the texture must change
    // over to the flattened picture.
    tool.apply_effect(app::Effect::Invert);
    EXPECT_EQ(shown(), tool.color_image(0));
}

// A reduced thumbnail holds exactly what the GPU shows of the whole picture on as many pixels.
TEST(Filmstrip, a_reduced_thumbnail_shows_what_the_whole_picture_shows) {
    auto gl = gui::testing::GlContext::open("strip", 64, 64);
    if (!gl && gl.error().no_video) GTEST_SKIP() << "no video: " << gl.error().message;
    ASSERT_TRUE(gl) << gl.error().message;
    // Neither 200 / 48 nor 90 / 48 is a whole number, so a difference in how sample positions are
    // rounded shows in the result.
    const std::uint32_t w = 200, h = 90, side = 48;
    std::vector<sprite::Color> px;
    // Red holds the column and green the row. Both fit in a byte, so each pixel is unique and a
    // wrong sample tells where it came from.
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) px.push_back({static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7, 255});
    GLuint whole = 0;
    gui::upload_pixel_texture(whole, 0, 0, w, h, px.data());
    GLuint target = 0, read = 0, drawn = 0;
    glGenRenderbuffers(1, &target);
    glBindRenderbuffer(GL_RENDERBUFFER, target);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, side, side);
    glGenFramebuffers(1, &read);
    glGenFramebuffers(1, &drawn);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, whole, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawn);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target);
    // Nearest filtering takes the source pixel under the centre of each target pixel. Target
    // column 0 has its centre at 0.5 x 200 / 48 = 2.08, so it shows source column 2, not 0.
    glBlitFramebuffer(0, 0, w, h, 0, 0, side, side, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    std::vector<sprite::Color> on_screen(std::size_t{side} * side);
    // glReadPixels reads from the read framebuffer, which is still the source picture until this
    // line.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, drawn);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, on_screen.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &read);
    glDeleteFramebuffers(1, &drawn);
    glDeleteRenderbuffers(1, &target);
    glDeleteTextures(1, &whole);
    EXPECT_EQ(ui::shown_reduced(px, w, h, side, side), on_screen);
}

TEST(Panes, tool_bar_layers_and_strip_draw_without_a_gpu) {
    PanesFixture f;
    f.tool.add_layer();
    f.tool.apply_effect(app::Effect::Outline);
    f.tool.add_frame();
    // No GL context is opened in this test, so the panes must draw without making textures, with
    // two frames in the strip and an effect in the list.
    for (int i = 0; i < 3; ++i) f.frame();
    EXPECT_EQ(f.tool.current_frame, 1u);
}

TEST(ColorField, hex_text_parses_as_typed) {
    struct Case {
        const char* text;
        std::optional<sprite::Color> want;
    };
    // Spaces around the text and repeated # signs are dropped. Six digits give alpha 255, eight
    // carry their own (80 is 128), and text that is no hex number gives no colour.
    for (const Case& c : {Case{"#00ff00", sprite::Color{0, 255, 0, 255}}, Case{"  ##ff000080 ", sprite::Color{255, 0, 0, 128}},
                          Case{"zz", std::nullopt}}) {
        EXPECT_EQ(color_field::parse_hex_field(c.text), c.want) << c.text;
    }
}

TEST(ColorField, typing_into_the_field_sets_the_colour_and_focus_loss_shows_hex) {
    Harness h;
    sprite::Color color{0, 0, 0, 255};
    ImGuiID hex_id = 0;
    Rect hex_rect;
    auto frame = [&] {
        h.frame([&](gui::Ui& root) {
            root.child("field", Rect{{0, 0}, {300, 100}}, [&](gui::Ui& ui) {
                color_field::color_field(ui, color);
                // Reads the id and place of the last item drawn, so it must stand right after
                // color_field, whose last item is the hex field.
                hex_id = ImGui::GetItemID();
                hex_rect = {GImGui->LastItemData.Rect.Min, GImGui->LastItemData.Rect.Max};
            });
        });
    };
    // The field's place is known after it has been drawn once, so this frame has to come before
    // the click.
    frame();
    h.click(hex_rect.center());
    frame();
    frame();
    // Without the focus the typed text would go nowhere, and the checks below would fail for the
    // wrong reason.
    ASSERT_EQ(GImGui->ActiveId, hex_id);
    // Select all, then type.
    h.key_down(Key::LeftCtrl, {.ctrl = true});
    h.key_tap(Key::A, {.ctrl = true});
    h.key_up(Key::LeftCtrl);
    for (int i = 0; i < 3; ++i) frame();
    h.text("#00ff00");
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(color, (sprite::Color{0, 255, 0, 255}));
    // Added to the text already there, this gives "#00ff00zz", which doesn't parse. The colour
    // keeps its last good value.
    h.text("zz");
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(color, (sprite::Color{0, 255, 0, 255}));
    // A point inside the child but away from the field, which takes the focus from it.
    h.click({250, 90});
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_NE(GImGui->ActiveId, hex_id);
}

// The hex edit belongs to the colour it was typed into: another document's colour under the field
// ends the edit and stays as it is.
TEST(ColorField, an_edit_in_progress_ends_when_the_colour_under_it_is_another) {
    Harness h;
    sprite::Color old_color{0, 0, 0, 255}, new_color{0, 0, 255, 255};
    // Going through a pointer lets the colour change while the field keeps its id and place, just
    // what happens when another document comes under the same pane.
    sprite::Color* bound = &old_color;
    ImGuiID hex_id = 0;
    Rect hex_rect;
    auto frame = [&](int n) {
        for (int i = 0; i < n; ++i)
            h.frame([&](gui::Ui& root) {
                root.child("field", Rect{{0, 0}, {300, 100}}, [&](gui::Ui& ui) {
                    color_field::color_field(ui, *bound);
                    hex_id = ImGui::GetItemID();
                    hex_rect = {GImGui->LastItemData.Rect.Min, GImGui->LastItemData.Rect.Max};
                });
            });
    };
    frame(1);
    h.click(hex_rect.center());
    frame(2);
    h.key_down(Key::LeftCtrl, {.ctrl = true});
    h.key_tap(Key::A, {.ctrl = true});
    h.key_up(Key::LeftCtrl);
    frame(3);
    h.text("#00ff00");
    frame(3);
    // Makes sure that an edit was really in progress before the colour is switched.
    ASSERT_EQ(old_color, (sprite::Color{0, 255, 0, 255}));

    bound = &new_color; // another file opened into the tool
    frame(2);
    EXPECT_NE(GImGui->ActiveId, hex_id) << "the edit did not end";
    // The keys are sent although the edit should be over. If it lived on, the typed text or the
    // Enter would write into new_color.
    h.text("80");
    h.key_tap(Key::Enter);
    frame(3);
    EXPECT_EQ(new_color, (sprite::Color{0, 0, 255, 255})) << "the old document's edit went into the new one";
    EXPECT_EQ(old_color, (sprite::Color{0, 255, 0, 255}));
}

} // namespace
