// Each job draws a small picture of what its tool's pane draws, through the tool's own renderer and
// into a target of the pane's format, so that the driver compiles the same programs for the same
// state as the tool's first frame will ask for.
#include "shell/warm_tools.h"

#include "canvas2d/canvas.h"
#include "particles/editor/app.h"
#include "canvas2d/gpu_renderer.h"
#include "scene/scene_editor/settings.h"
#include "scene/scene_tool/view.h"
#include "shapes/shape_tool/label_font.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <memory>

namespace quorlin {

namespace {

// A pane-sized target (not a power of two, as panes are not) that the tools' own textures match.
constexpr std::uint32_t warm_width = 611, warm_height = 373;

std::optional<gpu::Texture> pane_target(const gpu::Device& device, gpu::TextureFormat format) {
    auto texture = device.create_texture({.label = "warm pane",
                                          .size = {warm_width, warm_height, 1},
                                          .format = format,
                                          .usage = gpu::TextureUsage::TextureBinding |
                                                   gpu::TextureUsage::RenderAttachment |
                                                   gpu::TextureUsage::CopySrc});
    if (!texture) return std::nullopt;
    return std::move(*texture);
}

// Every kind of draw the canvas makes: convex and stencilled fills, strokes, each paint flavour,
// an image, text from the atlas, a clear, a scissor and an image target.
void warm_canvas(const gpu::Device& device, const gpu::Queue& queue, gpu::TextureFormat format) {
    auto target = pane_target(device, format);
    auto made = vexel_g::Canvas::create(std::make_unique<vexel_g::renderer::GpuRenderer>(device, queue));
    if (!target || !made) return;
    vexel_g::Canvas& canvas = *made;
    canvas.set_size(warm_width, warm_height, 1.0f);
    using vexel_g::Color;
    using vexel_g::Paint;
    using vexel_g::Path;
    const Color red{1, 0, 0, 1}, blue{0, 0, 1, 0.5f};
    const auto two = vexel_g::TwoStop{red, blue};
    const auto stops = vexel_g::MultiStopGradient::of({{0, red}, {0.5f, Color{0, 1, 0, 1}}, {1, blue}});
    std::array<std::uint8_t, 8 * 8 * 4> pixels{};
    pixels.fill(200);
    vexel_g::ImageSource source{vexel_g::ImageSource::Kind::Rgba, pixels, 8 * 4, 8, 8};
    const auto image = canvas.create_image(source, 0);
    std::vector<vexel_g::PaintFlavor> flavours{
        red,
        vexel_g::paint::LinearGradient{two, 0, 0, 100, 0},
        vexel_g::paint::LinearGradient{stops, 0, 0, 100, 0},
        vexel_g::paint::RadialGradient{two, 50, 50, 5, 40, vexel_g::Spread::Pad, std::nullopt},
        vexel_g::paint::BoxGradient{two, 10, 10, 80, 40, 6, 8},
        vexel_g::paint::ConicGradient{stops, 50, 50},
    };
    if (image) flavours.push_back(vexel_g::paint::ImagePattern{*image, 0, 0, 16, 16});
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) canvas.scissor(5, 5, 300, 200);
        float x = 10;
        for (const auto& flavour : flavours) {
            const Paint paint = Paint::with_flavor(flavour);
            canvas.fill_path(Path::rect(x, 10, 30, 20), paint);
            canvas.fill_path(Path::circle({x + 15, 60}, 12), paint);
            Path star;
            star.move_to(x, 100);
            star.line_to(x + 30, 100);
            star.line_to(x + 5, 120);
            star.line_to(x + 15, 85);
            star.line_to(x + 25, 120);
            star.close();
            canvas.fill_path(star, paint);
            canvas.fill_path(star, paint, vexel_g::renderer::FillRule::EvenOdd);
            canvas.stroke_path(star, paint, {.width = 3});
            canvas.stroke_path(Path::circle({x + 15, 150}, 10), paint, {.width = 0.5f});
            x += 40;
        }
        canvas.clear_rect({400, 10}, {50, 50}, blue);
    }
    canvas.reset();
    if (auto font = canvas.add_font_mem(shape_editor::label_font::dejavu_sans_mono())) {
        const std::array ids{*font};
        for (float size : {11.0f, 14.0f, 120.0f})
            (void)canvas.fill_text(20, 200 + size, "Warm 0123 abc", Paint::color(red),
                                   vexel_g::text::TextSettings::make(ids, size));
    }
    if (auto commands = canvas.flush_to_output(*target)) (void)queue.submit(std::move(*commands));
    (void)device.wait_idle();
}

// The Scene view's frame of a small scene: shadow, lit, transparent and post passes and the mask.
constexpr std::string_view warm_scene = R"(# Meshes

## Box

v -0.5 -0.5 0
v 0.5 -0.5 0
v 0.5 0.5 0
v -0.5 0.5 0
v -0.5 -0.5 1
v 0.5 -0.5 1
v 0.5 0.5 1
v -0.5 0.5 1

f 0 3 2 1
f 4 5 6 7
f 0 1 5 4
f 1 2 6 5
f 2 3 7 6
f 3 0 4 7

# Materials

stone #8a8a90
glass #8080ff80

# Scenes

## Main
@object Box

@at 0 0 0
@material stone
@mesh Box

@object Pane

@at 1.5 1 0
@material glass
@mesh Box
)";

void warm_scene_view(const gpu::Device& device, const gpu::Queue& queue, gpu::TextureFormat format) {
    namespace render = scene_editor::render;
    scene_editor::settings::Settings settings;
    scene_editor::TextureCache textures;
    auto loaded = scene_editor::build("warm.mesh", warm_scene, settings, textures);
    if (!loaded) return;
    const std::array<std::uint32_t, 2> size{warm_width, warm_height};
    auto offscreen = render::Offscreen::create(device, format, size);
    if (!offscreen) return;
    auto meshes = render::register_scene(device, queue, format, *loaded, {size[0], size[1]});
    if (!meshes || !meshes->renderer) return;
    auto& renderer = *meshes->renderer;
    // One frame with the first object selected, as after a click in the view.
    for (const bool selected : {false, true}) {
        if (selected && !loaded->names.empty()) loaded->selection = {0};
        const auto draws = render::draw_commands(*loaded, meshes->parts);
        scene_render::draw::FrameSettings frame;
        frame.view_projection = loaded->camera.view_projection();
        frame.clear_color = render::clear_color;
        frame.camera_position = loaded->camera.eye();
        frame.light_direction = scene_render::draw::front_light_direction;
        std::optional<render::Mask> mask;
        auto encoder = device.create_command_encoder();
        renderer.prepare(frame, draws);
        renderer.shadow_pass(encoder, draws);
        renderer.scene_pass(encoder, frame, draws);
        renderer.transparent_pass(encoder, draws);
        renderer.post_pass(encoder, offscreen->color_view);
        render::mask_pass(device, queue, mask, encoder, *offscreen, *loaded);
        if (auto commands = encoder.finish()) (void)queue.submit(std::move(*commands));
    }
    // The pane's image as the window's frame shows it: composed with the mask into the blit's own
    // texture, then copied into an image of the window's format.
    render::Blit blit;
    auto window = device.create_texture({.label = "warm window",
                                         .size = {warm_width + 389, warm_height + 327, 1},
                                         .format = format,
                                         .usage = gpu::TextureUsage::RenderAttachment});
    if (!window) return;
    auto encoder = device.create_command_encoder();
    auto pass = encoder.begin_render_pass(
        {.color_attachments = {{window->create_view(), gpu::LoadClear{{0, 0, 0, 1}}, gpu::StoreOp::Store}}});
    const std::uint32_t color = offscreen->color.gl_name(), mask = offscreen->mask.gl_name();
    pass.external_draw([&] {
        // The window's frame keeps GL's own conventions, as the surface's image does.
        glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
        gui::PaintInfo info;
        const int w = int(warm_width), h = int(warm_height);
        std::ranges::copy(std::array{20, 30, w, h}, info.viewport);
        std::ranges::copy(std::array{20, 30, w, h}, info.clip);
        info.framebuffer_height = int(warm_height) + 327;
        blit.paint(info, color, mask, gui::new_paint_version());
    });
    pass.end();
    if (auto commands = encoder.finish()) (void)queue.submit(std::move(*commands));
    (void)device.wait_idle();
}

void warm_particle_preview(const gpu::Device& device, const gpu::Queue& queue, gpu::TextureFormat format) {
    simple_particles_editor::EditorApp app(device, queue, format);
    app.render_preview_once(warm_width, warm_height);
}

} // namespace

std::vector<gpu::WarmJob> tool_warm_jobs(gpu::TextureFormat format) {
    return {[format](const gpu::Device& d, const gpu::Queue& q) { warm_scene_view(d, q, format); },
            [format](const gpu::Device& d, const gpu::Queue& q) { warm_canvas(d, q, format); },
            [format](const gpu::Device& d, const gpu::Queue& q) { warm_particle_preview(d, q, format); }};
}

} // namespace quorlin
