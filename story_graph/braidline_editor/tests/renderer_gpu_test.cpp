// The story graph drawn on the offscreen GPU and read back: node colours of the simulation
// states, the plain default value, an arrow, the background; the built-in and CJK fonts; and the
// tab's frame making its texture at the panel's size.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/gpu/testing/held_job.h"
#include "platform/gpu/testing/offscreen.h"
#include "platform/gui/renderer.h"
#include "platform/gui/testing.h"
#include "platform/gui/versioned_image.h"
#include "story_graph/braidline_editor/editor.h"
#include "story_graph/braidline_editor/renderer.h"

namespace {

using namespace braidline_editor;
using braidline_editor_core::renderer::EdgeStyle;
using braidline_editor_core::renderer::Endpoint;
using braidline_editor_core::renderer::EventDrawInfo;
using braidline_editor_core::renderer::ValueDrawInfo;
using gpu::testing::offscreen;
using gpu::testing::Rgba;

constexpr std::uint32_t W = 320, H = 200;

renderer::GraphRenderer make() {
    auto r = renderer::create_graph_renderer(offscreen().device, offscreen().queue, {W, H});
    EXPECT_TRUE(r);
    return std::move(*r);
}

gpu::testing::Pixels flush(renderer::GraphRenderer& r) {
    auto target = *gpu::testing::make_target(offscreen().device, W, H);
    auto commands = r.flush_to_output(target);
    EXPECT_TRUE(commands);
    if (commands) {
        EXPECT_TRUE(offscreen().queue.submit(std::move(*commands)));
    }
    return *gpu::testing::read_back(offscreen(), target);
}

// Canvas coordinates (origin at the centre) to pixels.
Rgba at(const gpu::testing::Pixels& p, float x, float y) {
    return p.rgba(static_cast<std::uint32_t>(x + W / 2.0f), static_cast<std::uint32_t>(y + H / 2.0f));
}

TEST(StoryCanvas, nodes_states_and_arrow) {
    auto r = make();
    const line_editing::TextLine empty;
    r.clear();
    // An arrow from a bare point to the left event's border, drawn first as the graph does.
    r.draw_edge(Endpoint::point({-140, 60}), Endpoint::rectangle(96, 32, {-100, 0}),
                EdgeStyle{true, 16, {0, 0, 0, 255}, 4, 0});
    for (std::uint8_t status : {std::uint8_t{0}, std::uint8_t{3}}) {
        EventDrawInfo info{255, 0, &empty, &empty, &empty};
        r.draw_event({status == 0 ? -100.0f : 20.0f, 0}, info, status == 3, status, 1);
    }
    ValueDrawInfo plain{std::nullopt, &empty, &empty, false, 1};
    ValueDrawInfo current{std::nullopt, &empty, &empty, true, 1};
    ValueDrawInfo other{std::nullopt, &empty, &empty, true, 2};
    r.draw_value({100, -50}, plain, false, 1);
    r.draw_value({100, 0}, current, false, 1);
    r.draw_value({100, 50}, other, false, 1);
    auto px = flush(r);

    EXPECT_TRUE(gpu::testing::near(at(px, -155, -95), {64, 64, 64, 255}, 1));     // background
    EXPECT_TRUE(gpu::testing::near(at(px, -100, 0), {192, 224, 224, 255}, 12));   // off: inner colour
    EXPECT_TRUE(gpu::testing::near(at(px, 20, 0), {64, 192, 64, 255}, 12));       // callable and revertable
    EXPECT_TRUE(gpu::testing::near(at(px, 20 - 47, 0), {192, 192, 0, 255}, 40));  // selected outline
    EXPECT_TRUE(gpu::testing::near(at(px, -100 - 48, 0), {0, 0, 0, 255}, 40));    // plain outline
    EXPECT_TRUE(gpu::testing::near(at(px, 100, -50), {48, 48, 48, 255}, 2));      // the default value
    EXPECT_TRUE(gpu::testing::near(at(px, 100, 0), {0, 64, 192, 255}, 12));       // current value
    EXPECT_TRUE(gpu::testing::near(at(px, 100, 50), {96, 96, 96, 255}, 12));      // another value
    EXPECT_TRUE(gpu::testing::near(at(px, -132, 44), {0, 0, 0, 255}, 30));        // on the arrow's shaft
    EXPECT_TRUE(gpu::testing::near(at(px, -132, 30), {64, 64, 64, 255}, 1));      // beside it
}

// Zoomed out until names vanish, nodes and lines are gathered into a path per colour: each node
// still shows its colour at its place (selected ones in the outline's yellow), the lines lie under
// the nodes, and the frame's flush draws them.
TEST(StoryCanvas, zoomed_out_nodes_and_lines_keep_their_colours_and_order) {
    auto r = make();
    const line_editing::TextLine empty;
    const float z = 1.0f / 13;
    r.clear();
    // Pixel centres, so a node of a few pixels covers the one read back.
    const renderer::Point off{-39.5f, 0.5f}, picked{0.5f, 0.5f}, value{40.5f, 0.5f};
    r.draw_edge(Endpoint::point(off), Endpoint::point(value), EdgeStyle{false, 0, {0, 0, 0, 255}, 4 * z, 0});
    EventDrawInfo info{255, 0, &empty, &empty, &empty};
    r.draw_event(off, info, false, 0, z);
    r.draw_event(picked, info, true, 0, z);
    ValueDrawInfo current{std::nullopt, &empty, &empty, true, 1};
    r.draw_value(value, current, false, z);
    auto px = flush(r);

    EXPECT_TRUE(gpu::testing::near(at(px, off[0], off[1]), {192, 224, 224, 255}, 12));
    EXPECT_TRUE(gpu::testing::near(at(px, picked[0], picked[1]), {192, 192, 0, 255}, 12));
    EXPECT_TRUE(gpu::testing::near(at(px, value[0], value[1]), {0, 64, 192, 255}, 12));
    // A third of a pixel wide: a faint line.
    EXPECT_LT(int{at(px, -19.5f, 0.5f)[0]}, 62) << "the line between the nodes";
    EXPECT_TRUE(gpu::testing::near(at(px, -19.5f, 8.5f), {64, 64, 64, 255}, 1)) << "beside it";
}

TEST(StoryCanvas, fonts_and_help_text) {
    auto r = make();
    ASSERT_FALSE(r.fonts.empty());
    // Debian's CJK collection is among the fallbacks; its glyphs serve the Japanese table.
    if (std::filesystem::exists("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc")) {
        ASSERT_EQ(r.fonts.size(), 2u);
        auto settings = vexel_g::text::TextSettings::make(r.fonts, 13);
        auto metrics = r.canvas.measure_text(0, 0, "保存", settings);
        ASSERT_TRUE(metrics);
        ASSERT_FALSE(metrics->glyphs.empty());
        EXPECT_EQ(metrics->glyphs[0].font_id, r.fonts[1]);
        EXPECT_NE(metrics->glyphs[0].glyph_id, 0);
    }
    for (auto path : renderer::cjk_font_candidates()) EXPECT_EQ(path.front(), '/') << path;

    // The shown panel is 29 rows, drawn at the top left: a column of 236 × 732 in a view that has room
    // for it, else columns side by side as tall as the view allows (18 rows in a 500-pixel view).
    braidline_editor_core::editor::Editor editor =
        braidline_editor_core::editor::Editor::create(std::make_unique<HostDialogs>(), W, H);
    r.help_visible = true;
    for (auto [height, rect] : std::vector<std::pair<float, std::array<float, 4>>>{
             {800, {-(W / 2.0f) + 12, -400 + 12, 236, 732}}, {500, {-(W / 2.0f) + 12, -250 + 12, 472, 468}}}) {
        editor.viewport = {static_cast<float>(W), height};
        r.draw_help(editor);
        EXPECT_EQ(r.help_rect, rect) << height;
        ASSERT_EQ(r.help_buttons.size(), 29u);
        EXPECT_LE(r.help_rect[1] + r.help_rect[3], height / 2) << "the panel ends inside the view";
    }
    // Each column's rows hit where they are drawn.
    const auto& last = r.help_buttons.back();
    EXPECT_EQ(last.x, -(W / 2.0f) + 12 + 236);
    auto hit = r.help_hit({last.x + W / 2.0f + 100, last.y + H / 2.0f + 12});
    EXPECT_EQ(hit.kind, renderer::HelpHit::Kind::Row);
    EXPECT_EQ(hit.action, last.action);
    EXPECT_EQ(r.help_hit({last.x + W / 2.0f - 100, last.y + H / 2.0f + 12}).action, r.help_buttons[28 - 18].action);
    editor.viewport = {static_cast<float>(W), static_cast<float>(H)};
    r.clear();
    r.draw_help(editor);
    auto px = flush(r);
    // The label column carries white text over the dark panel.
    std::size_t light = 0;
    for (std::uint32_t y = 36; y < 60; ++y)
        for (std::uint32_t x = 72; x < 120; ++x) light += px.rgba(x, y)[0] > 160 ? 1 : 0;
    EXPECT_GT(light, 20u);
}

// What one renderer keeps from frame to frame (laid-out labels, glyph cells, its command list) must
// never show: a view it draws again, after another zoom, reads back byte for byte as a fresh
// renderer draws it. The zooms cover labels in the glyph atlas and above its size, drawn as
// outlines of several contours.
TEST(StoryCanvas, a_view_drawn_again_reads_back_as_a_fresh_renderer_draws_it) {
    braidline_editor_core::editor::Editor editor =
        braidline_editor_core::editor::Editor::create(std::make_unique<HostDialogs>(), W, H);
    editor.change([](braidline_editor_core::graph::Graph& g) {
        g.create_aspect("mood");
        g.create_value(0, "glad");
        for (std::uint64_t e = 0; e < 6; ++e) {
            g.add_event_at({static_cast<float>(e % 3) * 140 - 140, static_cast<float>(e / 3) * 90 - 45});
            g.events[e].name = line_editing::TextLine::from_string("Door " + std::to_string(e));
            g.event_wiring_mut(e).owner.line = line_editing::TextLine::from_string("keeper");
            g.alternatives[e][0] = {{0, {e % 2, 1 - e % 2}}};
        }
    });
    auto draw = [&](renderer::GraphRenderer& r) {
        editor.render(r);
        return flush(r).bytes;
    };
    auto kept = make();
    for (float zoom : {1.0f, 0.4f, 8.0f}) {
        editor.zoom = zoom;
        editor.pan = {0, 0};
        const auto first = draw(kept);
        editor.zoom = zoom * 1.5f;
        (void)draw(kept);
        editor.zoom = zoom;
        auto fresh = make();
        EXPECT_EQ(draw(kept), draw(fresh)) << zoom;
        EXPECT_EQ(first, draw(kept)) << zoom;
    }
}

TEST(StoryCanvas, tab_frame_makes_its_texture_at_the_panel_size) {
    gui::testing::Harness h;
    BraidlineEditor tab(offscreen().device, offscreen().queue, gpu::TextureFormat::Rgba8Unorm);
    ASSERT_TRUE(tab.renderer);
    h.set_display_size({400, 300});
    h.frame([&](gui::Ui& ui) { tab.braidline_editor_ui(ui); });
    ASSERT_TRUE(tab.viewport_texture);
    EXPECT_EQ(tab.viewport_texture->size, (std::array<std::uint32_t, 2>{400, 300}));
    EXPECT_EQ(tab.app.editor.viewport, (std::array<float, 2>{400, 300}));
    auto first = tab.viewport_texture->texture;
    auto read = gpu::testing::read_back(offscreen(), first);
    ASSERT_TRUE(read);
    auto& px = *read;
    EXPECT_TRUE(gpu::testing::near(px.rgba(399, 299), {64, 64, 64, 255}, 1));
    EXPECT_FALSE(gpu::testing::near(px.rgba(30, 48), {64, 64, 64, 255}, 1)); // the help panel

    // One pixel wider: a new texture, the canvas recentred, the controller resized.
    h.set_display_size({401, 300});
    h.frame([&](gui::Ui& ui) { tab.braidline_editor_ui(ui); });
    EXPECT_EQ(tab.viewport_texture->size, (std::array<std::uint32_t, 2>{401, 300}));
    EXPECT_EQ(tab.app.editor.viewport[0], 401);
    EXPECT_EQ(tab.renderer->canvas.width(), 401u);
    h.frame([&](gui::Ui& ui) { tab.braidline_editor_ui(ui); });
    EXPECT_EQ(tab.viewport_texture->size[0], 401u);
}

TEST(StoryCanvas, a_frame_that_draws_what_is_shown_keeps_the_texture_and_its_version) {
    gui::testing::Harness h;
    BraidlineEditor tab(offscreen().device, offscreen().queue, gpu::TextureFormat::Rgba8Unorm);
    ASSERT_TRUE(tab.renderer);
    h.set_display_size({400, 300});
    auto& editor = tab.app.editor;
    editor.change([](braidline_editor_core::graph::Graph& g) { g.add_event_at({0, 0}); });
    auto frame = [&] {
        h.frame([&](gui::Ui& ui) { tab.braidline_editor_ui(ui); });
        auto id = reinterpret_cast<ImTextureID>(
            static_cast<std::uintptr_t>(tab.viewport_texture->texture.gl_name()));
        auto shown = gui::shown_image_version(h.context(), id);
        EXPECT_EQ(shown, tab.shown_version);
        return std::pair{tab.shown_version,
                         *gpu::testing::read_back(offscreen(), tab.viewport_texture->texture)};
    };
    // New glyphs are placed a few a frame, and until they all are each frame draws again.
    auto settled = [&] {
        auto shown = frame();
        for (int i = 0; i < 30; ++i) {
            auto next = frame();
            if (next.first == shown.first) break;
            shown = std::move(next);
        }
        return shown;
    };
    const auto [first, drawn] = settled();
    const auto [again, kept] = frame();
    EXPECT_EQ(again, first);
    EXPECT_EQ(kept.bytes, drawn.bytes);

    // Each of these changes what the view shows, so the frame draws anew.
    const std::vector<std::pair<const char*, std::function<void()>>> changes{
        {"pan",
         [&] {
             editor.pan_by({30, 0});
         }},
        {"rename",
         [&] {
             editor.change([](braidline_editor_core::graph::Graph& g) {
                 g.events[0].name = line_editing::TextLine::from_string("Door");
             });
         }},
        {"select",
         [&] {
             editor.selection.insert({braidline_editor_core::graph::SelectionKind::Event, 0, 0});
         }},
        {"help hover",
         [&] {
             editor.cursor = {-160, -102};
         }},
        {"help shown", [&] { tab.renderer->help_visible = true; }},
    };
    std::uint64_t last = first;
    for (const auto& [what, change] : changes) {
        change();
        const auto [now, pixels] = frame();
        EXPECT_NE(now, last) << what;
        last = now;
    }
    last = settled().first;
    EXPECT_EQ(frame().first, last);
}

// While a warmer compiles what the graph draws, the tab draws nothing into its texture (which would
// compile it all again) and keeps the frames coming; the first frame after the job draws the graph,
// and so does the first after the longest wait.
TEST(StoryCanvas, a_tab_waits_for_the_warmer_compiling_its_graph) {
    gui::testing::Harness h;
    BraidlineEditor tab(offscreen().device, offscreen().queue, gpu::TextureFormat::Rgba8Unorm);
    ASSERT_TRUE(tab.renderer);
    h.set_display_size({400, 300});
    for (const std::string_view job : {renderer::graph_warm, gui::image_draw_warm}) {
        gpu::testing::HeldJob held;
        auto warmer = gpu::Warmer::start(offscreen().device, {held.job(std::string(job))});
        ASSERT_TRUE(warmer) << warmer.error().message;
        held.wait_started();
        tab.renderer->help_visible = !tab.renderer->help_visible; // something new to draw
        const std::uint64_t before = tab.shown_version;
        for (int i = 0; i < 3; ++i) {
            h.frame([&](gui::Ui& ui) { tab.braidline_editor_ui(ui); });
            EXPECT_EQ(tab.shown_version, before) << job;
            EXPECT_TRUE(h.context().wake_at()) << job;
        }
        held.release();
        warmer->wait();
        h.frame([&](gui::Ui& ui) { tab.braidline_editor_ui(ui); });
        EXPECT_NE(tab.shown_version, before) << job;
    }
    // A warmer that runs on past the longest wait: the view draws all the same.
    gpu::testing::HeldJob held;
    auto warmer = gpu::Warmer::start(offscreen().device, {held.job(std::string(renderer::graph_warm))});
    ASSERT_TRUE(warmer) << warmer.error().message;
    held.wait_started();
    std::this_thread::sleep_until(*tab.warm_wait_began + BraidlineEditor::longest_warm_wait);
    tab.renderer->help_visible = !tab.renderer->help_visible;
    const std::uint64_t before = tab.shown_version;
    h.frame([&](gui::Ui& ui) { tab.braidline_editor_ui(ui); });
    EXPECT_NE(tab.shown_version, before);
    held.release();
}

// The first frame of a tab makes the pipelines of its shapes and places no glyph; the story's
// glyphs come a few a frame after it, and once all are placed the frames stop drawing.
TEST(StoryCanvas, a_tab_spreads_its_first_glyphs_over_frames) {
    gui::testing::Harness h;
    BraidlineEditor tab(offscreen().device, offscreen().queue, gpu::TextureFormat::Rgba8Unorm);
    ASSERT_TRUE(tab.renderer);
    h.set_display_size({400, 300});
    tab.app.editor.change([](braidline_editor_core::graph::Graph& g) {
        for (std::uint64_t e = 0; e < 6; ++e) {
            g.add_event_at({static_cast<float>(e % 2) * 110, static_cast<float>(e / 2) * 70 - 70});
            g.events[e].name = line_editing::TextLine::from_string("Quill the brewer " + std::to_string(e * 37));
        }
    });
    tab.renderer->help_visible = true; // 29 rows of text
    auto label_lit = [&] {
        const auto px = *gpu::testing::read_back(offscreen(), tab.viewport_texture->texture);
        // The first row's label, white on the dark panel.
        for (std::uint32_t y = 38; y < 58; ++y)
            for (std::uint32_t x = 72; x < 140; ++x)
                if (px.rgba(x, y)[0] > 150) return true;
        return false;
    };
    h.frame([&](gui::Ui& ui) { tab.braidline_editor_ui(ui); });
    EXPECT_EQ(tab.renderer->canvas.glyph_atlas().glyph_count(), 0u);
    EXPECT_FALSE(label_lit());
    int frames = 1;
    for (std::uint64_t shown = 0; shown != tab.shown_version && frames < 100; ++frames) {
        shown = tab.shown_version;
        h.frame([&](gui::Ui& ui) { tab.braidline_editor_ui(ui); });
    }
    EXPECT_GT(frames, 3);
    EXPECT_LT(frames, 100);
    EXPECT_TRUE(label_lit());
}

// A story's glyphs come a few a frame, but the help panel's do not wait behind them: from the
// frame after the first, the panel, folded or shown, already has every text it shows once the
// story's glyphs are all placed. The nodes lie right of the panel, so that its pixels are its own.
TEST(StoryCanvas, the_help_panel_has_its_texts_while_a_story_places_its_glyphs) {
    constexpr std::uint32_t w = 800, h = 800;
    for (bool shown : {false, true}) {
        gui::testing::Harness harness;
        BraidlineEditor tab(offscreen().device, offscreen().queue, gpu::TextureFormat::Rgba8Unorm);
        ASSERT_TRUE(tab.renderer);
        harness.set_display_size({static_cast<float>(w), static_cast<float>(h)});
        auto& editor = tab.app.editor;
        editor.change([](braidline_editor_core::graph::Graph& g) {
            for (std::uint64_t e = 0; e < 40; ++e) {
                g.add_event_at({static_cast<float>(e % 4) * 110, static_cast<float>(e / 4) * 70 - 330});
                g.events[e].name = line_editing::TextLine::from_string("Innkeeper " + std::to_string(e * 37));
                g.event_wiring_mut(e).owner.line = line_editing::TextLine::from_string("Quill " + std::to_string(e));
            }
        });
        editor.cursor = {1000, 1000}; // no row hovered
        tab.renderer->help_visible = shown;
        auto frame = [&] {
            harness.frame([&](gui::Ui& ui) { tab.braidline_editor_ui(ui); });
            return *gpu::testing::read_back(offscreen(), tab.viewport_texture->texture);
        };
        // The panel's columns of pixels, from the "Ctrl" badge down to its last row.
        auto panel = [&](const gpu::testing::Pixels& px) {
            std::vector<std::uint8_t> out;
            for (std::uint32_t y = 0; y < (shown ? 780u : 80u); ++y)
                for (std::uint32_t x = 0; x < 260; ++x)
                    out.push_back(px.rgba(x, y)[0]);
            return out;
        };
        (void)frame();
        const auto second = panel(frame());
        int frames = 2;
        for (std::uint64_t drawn = 0; drawn != tab.shown_version && frames < 200; ++frames) {
            drawn = tab.shown_version;
            (void)frame();
        }
        ASSERT_GT(frames, 4) << "the story's glyphs take several frames";
        EXPECT_TRUE(second == panel(frame())) << (shown ? "shown" : "folded");
    }
}

} // namespace
