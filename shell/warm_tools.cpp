// Each job draws a small picture of what its tool's pane draws, through the tool's own renderer and
// into a target of the pane's format, so that the driver compiles the same programs for the same
// state as the tool's first frame will ask for.
#include "shell/warm_tools.h"

#include "base/allocator.h"
#include "base/worker.h"
#include "shell/gpu_record.h"

#include "canvas2d/canvas.h"
#include "particles/editor/app.h"
#include "canvas2d/gpu_renderer.h"
#include "scene/scene_editor/settings.h"
#include "scene/scene_tool/view.h"
#include "platform/gui/renderer.h"
#include "shapes/shape_tool/editor.h"
#include "shapes/shape_tool/label_font.h"
#include "shapes/shape_tool/viewport.h"
#include "story_graph/braidline_editor/renderer.h"
#include "story_graph/braidline_editor_core/editor.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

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

// A concave outline, filled through the stencil.
vexel_g::Path star_at(float x) {
    vexel_g::Path star;
    star.move_to(x, 10);
    star.line_to(x + 30, 10);
    star.line_to(x + 5, 30);
    star.line_to(x + 15, -5);
    star.line_to(x + 25, 30);
    star.close();
    return star;
}

// A canvas of a pane's size, drawn by `draw` and flushed into a target of `format`.
void warm_canvas(const gpu::Device& device, const gpu::Queue& queue, gpu::TextureFormat format,
                 const std::function<void(vexel_g::Canvas&)>& draw) {
    auto target = pane_target(device, format);
    auto made = vexel_g::Canvas::create(std::make_unique<vexel_g::renderer::GpuRenderer>(device, queue));
    if (!target || !made) return;
    made->set_size(warm_width, warm_height, 1.0f);
    draw(*made);
    if (auto commands = made->flush_to_output(*target)) (void)queue.submit(std::move(*commands));
    (void)device.wait_idle();
}

// The draws the canvas tools make (and only those: each further pipeline delays the rest), in two
// halves that warm side by side: fills and strokes in a colour and a gradient fill into the pane;
// glyphs, and into an image as the glyph atlas (additive, without anti-aliasing) and the Draw
// tool's layer are drawn.
const vexel_g::Color warm_red{1, 0, 0, 1};

void pane_draws(vexel_g::Canvas& canvas) {
    using vexel_g::Paint;
    using vexel_g::Path;
    const Paint paint = Paint::color(warm_red);
    // Also with y up about the centre, as the Shape view draws.
    for (const bool flipped : {false, true}) {
        canvas.save();
        if (flipped) {
            canvas.translate(warm_width / 2.0f, warm_height / 2.0f);
            canvas.scale(1, -1);
        }
        canvas.fill_path(Path::rounded_rect({10, 40}, {60, 30}, 6), paint);
        canvas.fill_path(star_at(250), paint);
        Path curve;
        curve.move_to(10, 100);
        curve.cubic_to({60, 40}, {120, 160}, {200, 100});
        canvas.stroke_path(curve, paint, {.width = 2});
        canvas.restore();
    }
    canvas.fill_path(Path::rect(10, 10, 30, 20), paint);
    canvas.fill_path(Path::circle({60, 60}, 12), paint);
    canvas.stroke_path(star_at(100), paint, {.width = 3});
    canvas.stroke_path(Path::circle({150, 50}, 10), paint, {.width = 0.5f});
    const vexel_g::Color blue{0, 0, 1, 0.5f};
    canvas.fill_path(Path::rect(200, 10, 30, 20), Paint::with_flavor(vexel_g::paint::LinearGradient{
                                                      vexel_g::TwoStop{warm_red, blue}, 200, 0, 230, 0}));
}

void glyph_and_image_draws(vexel_g::Canvas& canvas) {
    using vexel_g::Paint;
    using vexel_g::Path;
    const Paint paint = Paint::color(warm_red);
    std::vector<std::uint8_t> pixels(64 * 64 * 4, 0);
    if (auto image = canvas.create_image({vexel_g::ImageSource::Kind::Rgba, pixels, 64, 64, 64}, 0)) {
        canvas.save();
        canvas.set_render_target(vexel_g::RenderTarget::of_image(*image));
        canvas.fill_path(star_at(30), paint);
        canvas.stroke_path(star_at(30), paint, {.width = 3});
        canvas.set_composite({vexel_g::BlendFactor::SrcAlpha, vexel_g::BlendFactor::SrcAlpha,
                              vexel_g::BlendFactor::One, vexel_g::BlendFactor::One});
        canvas.fill_path(Path::rect(2, 2, 20, 10), Paint{warm_red, false});
        canvas.fill_path(star_at(30), Paint{warm_red, false});
        canvas.restore();
        canvas.set_render_target(vexel_g::RenderTarget::screen());
    }
    if (auto font = canvas.add_font_mem(shape_editor::label_font::dejavu_sans_mono())) {
        const std::array ids{*font};
        for (float size : {11.0f, 14.0f})
            (void)canvas.fill_text(20, 200 + 2 * size, "Warm 0123 abc", paint, vexel_g::text::TextSettings::make(ids, size));
    }
}

// `draw` (given the window's height) inside a pass over an image of the window's size and format,
// as the window's frame draws the GUI.
void draw_in_window(const gpu::Device& device, const gpu::Queue& queue, gpu::TextureFormat format,
                    const std::function<void(int window_height)>& draw) {
    constexpr std::uint32_t width = warm_width + 389, height = warm_height + 327;
    auto window = device.create_texture({.label = "warm window",
                                         .size = {width, height, 1},
                                         .format = format,
                                         .usage = gpu::TextureUsage::RenderAttachment});
    if (!window) return;
    auto encoder = device.create_command_encoder();
    auto pass = encoder.begin_render_pass(
        {.color_attachments = {{window->create_view(), gpu::LoadClear{{0, 0, 0, 1}}, gpu::StoreOp::Store}}});
    pass.external_draw([&] {
        // The window's frame keeps GL's own conventions, as the surface's image does.
        glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
        draw(int(height));
    });
    pass.end();
    if (auto commands = encoder.finish()) (void)queue.submit(std::move(*commands));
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
        if (selected && !loaded->names().empty()) loaded->selection = {0};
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
    const std::uint32_t color = offscreen->color.gl_name(), mask = offscreen->mask.gl_name();
    draw_in_window(device, queue, format, [&](int window_height) {
        gui::PaintInfo info;
        const int w = int(warm_width), h = int(warm_height);
        std::ranges::copy(std::array{20, 30, w, h}, info.viewport);
        std::ranges::copy(std::array{20, 30, w, h}, info.clip);
        info.framebuffer_height = window_height;
        blit.paint(info, color, mask, gui::new_paint_version());
    });
}

// A tool's pane texture as the window's frame shows it through the GUI, for the tools whose panes
// are images of the GUI's (Shape, Draw, Braidline, Particles, Image, Viewer).
void warm_pane_image(const gpu::Device& device, const gpu::Queue& queue, gpu::TextureFormat format) {
    auto pane = pane_target(device, format);
    if (!pane) return;
    draw_in_window(device, queue, format, [&](int window_height) {
        gui::warm_image_draw(pane->gl_name(), int(warm_width) + 389, window_height);
    });
}

// The Shape tool's view of a small document (a filled path, its points and their names), through
// the tool's own editor and viewport.
void warm_shape_view(const gpu::Device& device, const gpu::Queue& queue, gpu::TextureFormat format) {
    auto viewport = shape_editor::viewport::Viewport::create(device, queue, format);
    auto loaded = shape_editor::document::ShapesDocument::load(
        "# Points\n\na0 -4 -4\nb0 4 -4\nc0 0 4\n\n# Paths\n\n## body0\n\nfill 2080FF\nstroke 000000 2\n"
        "draw M a0 L b0 L c0 Z\n",
        std::nullopt);
    if (!viewport || !loaded) return;
    shape_editor::editor::Editor editor(shape_editor::command::channel().second);
    editor.document = shape_editor::editor::Session(pellock::Document<shape_editor::document::ShapesDocument>(std::move(*loaded)));
    editor.pose = editor.document.value().shapes.base_points();
    (void)viewport->render(editor, warm_width, warm_height);
    (void)device.wait_idle();
}

struct NoStoryDialogs final : braidline_editor_core::dialog_provider::DialogProvider {
    std::optional<std::filesystem::path> pick_open() override { return std::nullopt; }
    std::optional<std::filesystem::path> pick_save() override { return std::nullopt; }
    bool confirm_discard() override { return false; }
};

// Braidline's graph of a story of two events, through the tool's own controller and renderer. The
// controller reads stories from files only: the story is written into a folder of the warmer's own
// (made private by mkdtemp) and removed after.
void warm_story_view(const gpu::Device& device, const gpu::Queue& queue, gpu::TextureFormat format) {
    auto renderer = braidline_editor::renderer::create_graph_renderer(device, queue, {warm_width, warm_height});
    auto target = pane_target(device, format);
    std::string pattern = (std::filesystem::temp_directory_path() / "quorlin-warm-XXXXXX").string();
    if (!renderer || !target || mkdtemp(pattern.data()) == nullptr) return;
    const std::filesystem::path folder = pattern, story = folder / "warm.brdx";
    std::ofstream(story) << "door0: closed\nlamp0: off\n\n# Intro\n\ndoor0: closed > open\n\n# Light the lamp\n\n"
                            "door0: open\nlamp0: off > on\n";
    auto editor = braidline_editor_core::editor::Editor::create(std::make_unique<NoStoryDialogs>(), warm_width, warm_height);
    const bool opened = editor.open_path(story);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (!opened) return;
    editor.render(*renderer);
    renderer->draw_help(editor);
    if (auto commands = renderer->flush_to_output(*target)) (void)queue.submit(std::move(*commands));
    (void)device.wait_idle();
}

// The preview of a new effect (blended additively), then with an effect blended over what is
// behind it beside it, as effects in files often are.
void warm_particle_preview(const gpu::Device& device, const gpu::Queue& queue, gpu::TextureFormat format) {
    simple_particles_editor::EditorApp app(device, queue, format);
    app.render_preview_once(warm_width, warm_height);
    constexpr std::string_view over = "warm over";
    const auto effect =
        simple_particles_editor::ParticleEffect::parse("texture grid\nsheet 4 4\nblend alpha\n\n# emit\nrate 40\n");
    app.system.register_effect(over, effect);
    (void)app.system.spawn(over, {0, 0, 0});
    app.render_preview_once(warm_width, warm_height);
}

} // namespace

// The names of tool_warm_jobs's jobs, in their order, each waited for by the views that need it
// (warm.h); the last two run first, by themselves.
constexpr std::array<std::string_view, 7> warm_names{
    scene_editor::render::view_warm,          vexel_g::renderer::fills_warm,
    vexel_g::renderer::glyphs_warm,           simple_particles_editor::preview_warm,
    shape_editor::viewport::view_warm,        braidline_editor::renderer::graph_warm,
    gui::image_draw_warm};
constexpr std::size_t first_warms = 2;

std::vector<gpu::WarmJob> tool_warm_jobs(gpu::TextureFormat format) {
    const std::array<gpu::WarmJob, warm_names.size()> jobs{
        [format](const gpu::Device& d, const gpu::Queue& q) { warm_scene_view(d, q, format); },
        [format](const gpu::Device& d, const gpu::Queue& q) { warm_canvas(d, q, format, pane_draws); },
        [format](const gpu::Device& d, const gpu::Queue& q) { warm_canvas(d, q, format, glyph_and_image_draws); },
        [format](const gpu::Device& d, const gpu::Queue& q) { warm_particle_preview(d, q, format); },
        [format](const gpu::Device& d, const gpu::Queue& q) { warm_shape_view(d, q, format); },
        [format](const gpu::Device& d, const gpu::Queue& q) { warm_story_view(d, q, format); },
        [format](const gpu::Device& d, const gpu::Queue& q) { warm_pane_image(d, q, format); }};
    std::vector<gpu::WarmJob> named;
    for (std::size_t i = 0; i < jobs.size(); ++i) named.push_back(gpu::named_warm_job(std::string(warm_names[i]), jobs[i]));
    return named;
}

namespace {

constexpr std::string_view warm_flag = "--warm-gpu";
// Given to the copy a warming copy starts once it compiled into the driver's cache.
constexpr std::string_view again_flag = "--again";
std::atomic<bool> can_warm_in_process = false;

// The jobs split over half the machine's cores, a warmer each.
std::vector<gpu::Warmer> start_threads(const gpu::Device& device, std::vector<gpu::WarmJob> jobs) {
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, jobs.size());
    std::vector<std::vector<gpu::WarmJob>> shares(threads);
    for (std::size_t i = 0; i < jobs.size(); ++i)
        shares[i % threads].push_back(std::move(jobs[i]));
    std::vector<gpu::Warmer> warmers;
    for (auto& share : shares)
        if (auto warmer = gpu::Warmer::start(device, std::move(share))) warmers.push_back(std::move(*warmer));
    return warmers;
}

// A warming process's report to its parent: one line a named job's start or end, written whole.
// While `holding_ends`, the ends are kept back in `held_ends` instead.
std::mutex report_mutex;
bool holding_ends = false;
std::vector<std::string> held_ends;

void write_to_parent(std::string_view line) {
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, line.data(), line.size());
}

void report_to_parent(std::string_view name, bool running) {
    const std::string line = std::string(running ? "start " : "end ") + std::string(name) + "\n";
    std::lock_guard lock(report_mutex);
    if (!running && holding_ends) held_ends.push_back(line);
    else write_to_parent(line);
}

// Sends the ends kept back, and from now each as it comes.
void release_ends() {
    std::lock_guard lock(report_mutex);
    for (const std::string& line : held_ends) write_to_parent(line);
    held_ends.clear();
    holding_ends = false;
}

// What the software driver's shader cache on disk holds, as a number of files and their bytes
// (the folder the driver picks: its variable's, else the user's cache folder), to tell whether
// jobs compiled into it; none where the cache is off.
using CacheSize = std::pair<std::uintmax_t, std::uintmax_t>;
std::optional<CacheSize> shader_cache_size() {
    const auto set = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') return std::nullopt;
        return std::string(value);
    };
    if (auto off = set("MESA_SHADER_CACHE_DISABLE"); off && *off != "false" && *off != "0") return std::nullopt;
    std::filesystem::path base;
    if (auto dir = set("MESA_SHADER_CACHE_DIR")) base = *dir;
    else if (auto xdg = set("XDG_CACHE_HOME")) base = *xdg;
    else if (auto home = set("HOME")) base = std::filesystem::path(*home) / ".cache";
    else return std::nullopt;
    CacheSize size{0, 0};
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(base / "mesa_shader_cache", ec);
         !ec && it != std::filesystem::end(it); it.increment(ec)) {
        std::error_code unread;
        if (!it->is_regular_file(unread)) continue;
        size.first += 1;
        size.second += it->file_size(unread);
    }
    return size;
}

// The cache's size once the driver's writes into it, made on a thread of its own after each
// compile, have stopped for 150 ms (or after three seconds). On a crowded machine that thread can
// sit idle for one short look and write after it, and what it has not written when this process
// ends is lost to the window.
std::optional<CacheSize> settled_shader_cache_size() {
    std::optional<CacheSize> last = shader_cache_size();
    for (int round = 0, still = 0; round < 60 && still < 3; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::optional<CacheSize> now = shader_cache_size();
        still = now == last ? still + 1 : 0;
        last = std::move(now);
    }
    return last;
}

} // namespace

std::optional<int> run_warm_process(int argc, char** argv) {
    can_warm_in_process = true;
    if ((argc != 3 && argc != 4) || argv[1] != warm_flag || (argc == 4 && argv[3] != again_flag))
        return std::nullopt;
    const bool again = argc == 4;
    // It warms for its parent alone: when the parent goes, so does it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1) return 0;
    char* end = nullptr;
    const long code = std::strtol(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0' || code < 0 || code > 255) return 1;
    base::tune_allocator();
    auto gpu = start_gpu();
    if (!gpu) return 1;
    gpu::report_warm_jobs(report_to_parent);
    const auto format = static_cast<gpu::TextureFormat>(code);
    // A job's end is told once what it compiled is written into the driver's cache, where the
    // window finds it. The software driver keys a program's later draw states by how its first
    // state came, compiled or found in the cache, and within one process its programs keep the
    // first way: where these jobs compiled into the cache, the window, whose programs are then all
    // found there, would ask for states compiled the other way. This process then starts a fresh
    // copy of itself that draws the jobs again as the window will (finding what it drew, on a warm
    // cache, as the window does), and holds back the ends of the jobs that compiled, so that no
    // view draws between the two.
    bool compiled = false;
    const auto run = [&](std::vector<gpu::WarmJob> jobs) {
        const std::optional<CacheSize> before = shader_cache_size();
        {
            std::lock_guard lock(report_mutex);
            holding_ends = before.has_value();
        }
        for (gpu::Warmer& warmer : start_threads((*gpu)->device, std::move(jobs))) warmer.wait();
        if (before && settled_shader_cache_size() != before && !again) compiled = true;
        if (!compiled) release_ends();
    };
    // The jobs a view waits for run first, by themselves: beside the others they took three times
    // as long, past the second a story opened at the start waits for them.
    std::vector<gpu::WarmJob> jobs = tool_warm_jobs(format);
    std::vector<gpu::WarmJob> waited(std::make_move_iterator(jobs.end() - first_warms),
                                     std::make_move_iterator(jobs.end()));
    jobs.resize(jobs.size() - first_warms);
    run(std::move(waited));
    run(std::move(jobs));
    if (compiled) {
        // Waited for here, so that this process counts as warming until the copy is done too; the
        // copy reports on this one's output.
        const std::vector<std::string> copy{"/proc/self/exe", std::string(warm_flag), std::to_string(code),
                                            std::string(again_flag)};
        auto child = process::spawn(copy, {.in = process::Stream::Null, .out = process::Stream::Inherit,
                                           .err = process::Stream::Null});
        if (child) (void)child->wait();
        // What the copy did not see to its end (it failed) is not waited for.
        release_ends();
    }
    // What it drew is in the driver's cache by now; nothing else of it is wanted.
    std::_Exit(0);
}

namespace {

// Whether expect() marked the jobs running on a device whose warmers have not started yet.
std::atomic<bool> marked_ahead = false;

} // namespace

void ToolWarmers::expect(const gpu::Device& device) {
    if (!can_warm_in_process || marked_ahead.exchange(true)) return;
    const gpu::WarmBoard board(device);
    for (std::string_view name : warm_names) board.mark(name, true);
}

std::unique_ptr<ToolWarmers> ToolWarmers::start(const gpu::Device& device, gpu::TextureFormat format) {
    std::unique_ptr<ToolWarmers> warmers(new ToolWarmers);
    const bool ahead = marked_ahead.exchange(false);
    if (can_warm_in_process) {
        const std::vector<std::string> argv{"/proc/self/exe", std::string(warm_flag),
                                            std::to_string(static_cast<unsigned>(format))};
        auto child = process::spawn(argv, {.in = process::Stream::Null, .out = process::Stream::Pipe,
                                           .err = process::Stream::Null});
        if (child) {
            process::Fd out = child->take_stdout();
            warmers->child_ = std::move(*child);
            ToolWarmers* const w = warmers.get();
            // The jobs count as running from now (or from the window's making, expect()): the copy
            // reports its first start only once it has a GL context of its own, and a view that
            // drew meanwhile would compile beside it.
            const gpu::WarmBoard board(device);
            std::vector<std::string> running(warm_names.begin(), warm_names.end());
            if (!ahead)
                for (const std::string& name : running) board.mark(name, true);
            warmers->reader_ = std::thread([w, board, running = std::move(running), fd = std::move(out)]() mutable {
                std::string pending;
                char buffer[512];
                for (;;) {
                    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) break;
                    pending.append(buffer, static_cast<std::size_t>(n));
                    for (std::size_t eol; (eol = pending.find('\n')) != std::string::npos; pending.erase(0, eol + 1)) {
                        const std::string_view line(pending.data(), eol);
                        const bool starts = line.starts_with("start ");
                        if (!starts && !line.starts_with("end ")) continue;
                        const std::string name(line.substr(starts ? 6 : 4));
                        const bool marked = std::ranges::find(running, name) != running.end();
                        if (starts == marked) continue;
                        board.mark(name, starts);
                        if (starts) running.push_back(name);
                        else std::erase(running, name);
                    }
                }
                // A job the process did not see to its end (it crashed or was stopped) is not waited for.
                for (const std::string& name : running) board.mark(name, false);
                {
                    // Reaped here, so that no ended copy waits for a frame that a window at rest
                    // never draws; under the lock, so that the owner never stops a reaped one.
                    std::lock_guard lock(w->child_mutex_);
                    (void)w->child_->wait();
                    w->child_done_ = true;
                }
                base::wake_frames();
            });
            return warmers;
        }
    }
    // The warmers here mark each job as it runs.
    if (ahead) {
        const gpu::WarmBoard board(device);
        for (std::string_view name : warm_names) board.mark(name, false);
    }
    warmers->threads_ = start_threads(device, tool_warm_jobs(format));
    return warmers;
}

ToolWarmers::~ToolWarmers() {
    if (!child_) return;
    {
        std::lock_guard lock(child_mutex_);
        if (!child_done_) (void)child_->kill();
    }
    if (reader_.joinable()) reader_.join();
}

bool ToolWarmers::done() const {
    if (child_) return child_done_;
    return std::ranges::all_of(threads_, [](const gpu::Warmer& warmer) { return warmer.done(); });
}

} // namespace quorlin
