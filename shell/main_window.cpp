#include "shell/main_window.h"
#include "shell/warm_tools.h"

#include "shell/control.h"
#include "shell/screenshot.h"
#include "shell/workspace.h"
#include "documents/store.h"
#include "documents/write_atomic.h"
#include "shell/window_gui.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gui/context.h"
#include "platform/window/window.h"

#include <algorithm>
#include <cstdio>
#include <thread>
#include <fmt/format.h>

namespace quorlin {

void WindowData::configure_size(std::uint32_t width, std::uint32_t height) {
    config.width = width;
    config.height = height;
    (void)surface.configure(device, config);
}

std::optional<Made> make_window(const std::shared_ptr<Gpu>& gpu) {
    auto window = window::Window::create("quorlin", 1000, 700);
    if (!window) {
        std::fputs(fmt::format("failed to create window: {}\n", window.error()).c_str(), stderr);
        return std::nullopt;
    }
    auto surface = gpu::Surface::create(gpu->adapter, (*window)->sdl());
    if (!surface) {
        std::fputs(fmt::format("failed to create surface: {}\n", surface.error().message).c_str(), stderr);
        return std::nullopt;
    }
    std::uint32_t w = 0, h = 0;
    (*window)->inner_size(w, h);
    w = std::max<std::uint32_t>(w, 1);
    h = std::max<std::uint32_t>(h, 1);
    auto config = surface->default_config(gpu->adapter, w, h);
    if (!config) return std::nullopt;
    auto caps = surface->capabilities(gpu->adapter);
    if (!caps.formats.empty()) {
        config->format = caps.formats.front();
        for (auto f : caps.formats) {
            if (!gpu::is_srgb(f)) {
                config->format = f;
                break;
            }
        }
    }
    if (gpu::contains(caps.usages, gpu::TextureUsage::CopySrc)) {
        config->usage = config->usage | gpu::TextureUsage::CopySrc;
    }
    config->desired_maximum_frame_latency = 2;
    if (auto r = surface->configure(gpu->device, *config); !r) {
        std::fputs(fmt::format("failed to create surface: {}\n", r.error().message).c_str(), stderr);
        return std::nullopt;
    }
    WindowData data{gpu->device, gpu->queue, *config, std::move(*surface), *window};
    auto gui = WindowGui::create((*window)->sdl());
    if (!gui) {
        std::fputs(fmt::format("failed to create window: {}\n", gui.error()).c_str(), stderr);
        return std::nullopt;
    }
    auto workspace = std::make_unique<Workspace>(gpu, config->format, default_layout());
    workspace->gui = std::move(*gui);
    ToolWarmers::expect(gpu->device);
    return Made{std::move(data), std::move(workspace)};
}

namespace {

// The tabs and pane bodies of the frame just drawn, each pane once, in the order first drawn.
void write_panes(const Workspace& ws, const std::filesystem::path& path) {
    std::vector<control::DrawnPane> panes;
    auto entry = [&](const Pane& pane) -> control::DrawnPane& {
        for (auto& p : panes)
            if (p.tool == pane.tool && p.panel == pane.panel) return p;
        control::DrawnPane& p = panes.emplace_back();
        p.tool = pane.tool;
        p.panel = pane.panel;
        if (pane.tool < ws.tools.size()) {
            p.kind = ws.tools[pane.tool].kind_name();
            p.title = tool::marked_title(ws.tools[pane.tool].panel_title(pane.panel), ws.tools, pane.tool);
        }
        return p;
    };
    for (const auto& s : ws.keys.tabs_drawn())
        entry(s.pane).tab = control::Box{s.min_x, s.min_y, s.max_x, s.max_y};
    for (const auto& s : ws.keys.bodies_drawn())
        entry(s.pane).body = control::Box{s.min_x, s.min_y, s.max_x, s.max_y};
    if (auto r = pellock::write_atomic(path, control::panes_text(panes)); !r)
        std::fputs(fmt::format("writing {} failed: {}\n", path.string(), r.error().message()).c_str(),
                   stderr);
}

} // namespace

Quorlin::Quorlin(std::shared_ptr<Gpu> gpu, std::optional<gui_control::Control> control)
    : gpu_(std::move(gpu)), control_(std::move(control)) {}

void Quorlin::run_commands(Workspace& ws) {
    if (!control_) return;
    auto lines = std::exchange(deferred_, {});
    for (auto& line : control_->poll_lines())
        lines.push_back(std::move(line));
    for (const auto& line : lines) {
        auto command = control::parse(line);
        if (!command) continue;
        std::visit(
            [&](const auto& c) {
                using C = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<C, control::Screenshot>) {
                    ws.pending_screenshot = std::filesystem::path(c.path);
                } else if constexpr (std::is_same_v<C, control::Open>) {
                    ws.route(files::Open{c.path, std::nullopt, false}, gpu_);
                } else if constexpr (std::is_same_v<C, control::Add>) {
                    std::optional<std::filesystem::path> folder;
                    if (ws.project) folder = ws.project->folder;
                    if (auto t = tool::Tool::spawn(c.kind, gpu_, ws.target_format, folder, *ws.store)) {
                        ws.add_tool_to(std::move(*t), std::nullopt);
                    }
                } else if constexpr (std::is_same_v<C, control::Project>) {
                    ws.open_project(c.path);
                } else if constexpr (std::is_same_v<C, control::Layout>) {
                    ws.reset_layout(gpu_);
                } else if constexpr (std::is_same_v<C, control::Play>) {
                    ws.play_command(gpu_);
                } else if constexpr (std::is_same_v<C, control::Panes>) {
                    ws.pending_panes = std::filesystem::path(c.path);
                } else if constexpr (std::is_same_v<C, control::Frames>) {
                    if (auto r = pellock::write_atomic(c.path, fmt::format("{}\n", presented_)); !r)
                        std::fputs(fmt::format("writing {} failed: {}\n", c.path, r.error().message()).c_str(),
                                   stderr);
                }
            },
            *command);
    }
}

void Quorlin::wait_for_dialog(WindowData& data) {
    if (window::drop_queued_input() || !std::exchange(shown_for_dialog_, true)) (void)data.surface.present_again();
    if (!control_) return;
    for (auto& line : control_->poll_lines()) {
        auto command = control::parse(line);
        const auto* shot = command ? std::get_if<control::Screenshot>(&*command) : nullptr;
        auto image = shot ? data.surface.presented_image() : std::nullopt;
        if (!image) {
            deferred_.push_back(std::move(line));
            continue;
        }
        auto pixels = gui_control::screenshot::read_back(data.device, data.queue, *image);
        std::optional<std::string> err =
            pixels ? gui_control::screenshot::write(*pixels, shot->path) : pixels.error();
        if (err) std::fputs(fmt::format("{}\n", *err).c_str(), stderr);
    }
}

void Quorlin::input(window::WindowId id, const window::WindowEvent& event, window::ActiveLoop& loop, std::monostate&,
                    WindowTable& windows) {
    auto close = [&] {
        windows.erase(id);
        if (windows.empty()) loop.exit();
    };
    // Unsaved work is asked about first; the frame that gets the answer closes the window. The
    // window manager's request is asked after the keys received before it.
    auto close_or_ask = [&](Workspace* ws, bool from_outside) {
        if (ws && ws->is_modified())
            ws->ask_after_input(Workspace::Pending::Close, from_outside && ws->gui ? ws->gui->mark_input() : 0);
        else close();
    };
    auto it = windows.find(id);
    if (event.kind == window::EventKind::CloseRequested) {
        close_or_ask(it != windows.end() ? it->second.second.get() : nullptr, true);
        return;
    }
    if (it == windows.end()) return;
    Workspace& ws = *it->second.second;
    if (event.raw) ws.gui->on_event(*event.raw);
    if (event.kind != window::EventKind::RedrawRequested) return;
    // Once a frame is out, the slow editors the first frames did not draw are made, one per frame.
    made_tool_ = ws.gui->has_frame() && ws.make_one_waiting_tool();
    run_commands(ws);
    ws.dress();
    shown_for_dialog_ = false;
    dialogs::set_waiting([this, &data = it->second.first] { wait_for_dialog(data); });
    // A frame that met characters the atlas lacked showed them as the fallback: with their glyphs
    // added at its end it runs again, and only that one is shown.
    for (int run = 0; run < 3; ++run) {
        gui::Ui& root = ws.gui->begin_frame();
        ws.ui(root, gpu_);
        ws.gui->end_frame();
        const bool again = ws.gui->context().take_frame_again();
        if (!ws.take_layout_reset() && !again) break;
    }
    dialogs::set_waiting({});
    if (auto path = std::exchange(ws.pending_panes, std::nullopt)) write_panes(ws, *path);
    ws.pixels_per_point = 1.0f;
    if (ws.close_approved) close();
    else if (ws.gui->context().take_close_request()) close_or_ask(&ws, false);
}

namespace {

// Frames in a row that must repeat the window's pixels before it rests: an input's effect may take a
// frame or two to show (a key fed over two frames, an open routed at a frame's end).
constexpr int repeats_before_rest = 3;
// How often a resting window looks at the control sockets, which cannot wake the event loop.
constexpr std::chrono::milliseconds control_look{20};

} // namespace

std::optional<hovlan_shell::Rest> Quorlin::rest(std::unique_ptr<Workspace>& workspace, hovlan_shell::Instant now) {
    Workspace& ws = *workspace;
    if (!ws.gui->has_frame() || repeated_ < repeats_before_rest || made_tool_) return std::nullopt;
    gui::Context& context = ws.gui->context();
    if (!deferred_.empty() || ws.pending_screenshot || ws.pending_panes || context.screenshot_requested())
        return std::nullopt;
    if (gui_control::Control::any_waiting()) return std::nullopt;
    std::optional<hovlan_shell::Instant> until = context.wake_at();
    auto sooner = [&](hovlan_shell::Instant t) {
        if (!until || t < *until) until = t;
    };
    if (auto look = heap_trim_.owed_look()) {
        if (*look <= now) heap_trim_.check(now);
        else sooner(*look);
    }
    sooner(now + control_look);
    return hovlan_shell::Rest{until};
}

void Quorlin::present(std::unique_ptr<Workspace>& workspace, WindowData& data) {
    Workspace& ws = *workspace;
    heap_trim_.check(HeapTrim::Clock::now());
    if (!ws.gui->has_frame()) return;
    // A frame that would draw the same pixels again is not drawn: the window keeps showing them.
    // A screenshot (the workspace's own, or one a tool asked for) waits for pixels, so it always draws.
    gui::Context& context = ws.gui->context();
    const bool shot = ws.pending_screenshot || context.screenshot_requested();
    if (!shot && ws.gui->repeats_last(static_cast<int>(data.config.width), static_cast<int>(data.config.height))) {
        ++repeated_;
        return;
    }
    repeated_ = 0;
    heap_trim_.drew(HeapTrim::Clock::now());
    auto image = data.surface.get_current_texture();
    if (image.status == gpu::SurfaceStatus::Outdated) {
        (void)data.surface.configure(data.device, data.config);
        ws.gui->forget_last();
        return;
    }
    if (image.status != gpu::SurfaceStatus::Success && image.status != gpu::SurfaceStatus::Suboptimal) return;
    auto view = image.texture.create_view();
    auto encoder = data.device.create_command_encoder();
    gpu::RenderPassDescriptor pass_desc;
    const ImVec4 background = ws.gui->background();
    pass_desc.color_attachments.push_back(
        {view, gpu::LoadClear{gpu::Color{background.x, background.y, background.z, background.w}}, gpu::StoreOp::Store});
    auto pass = encoder.begin_render_pass(pass_desc);
    const int w = static_cast<int>(image.texture.width()), h = static_cast<int>(image.texture.height());
    pass.external_draw([&ws, w, h] { ws.gui->render(w, h); });
    pass.end();
    if (auto commands = encoder.finish()) (void)data.queue.submit(std::move(*commands));
    if (shot) {
        // One read-back serves both: the tool's request is taken even when it fails, or every
        // later frame would try again.
        const bool for_tool = context.take_screenshot_request();
        auto path = std::exchange(ws.pending_screenshot, std::nullopt);
        auto pixels = gui_control::screenshot::read_back(data.device, data.queue, image.texture);
        std::optional<std::string> err;
        if (!pixels) {
            err = pixels.error();
        } else {
            auto picture = std::make_shared<const gui::WindowImage>(std::move(*pixels));
            if (path) err = gui_control::screenshot::write(*picture, *path);
            if (for_tool) context.deliver_screenshot(std::move(picture));
        }
        if (err) std::fputs(fmt::format("{}\n", *err).c_str(), stderr);
        // The read-back and the encoded picture are freed by now: several megabytes at once.
        heap_trim_.check_now();
    }
    data.surface.present();
    ++presented_;
    // Once the window shows its first frame (whose own compiles they would slow), the GPU tools'
    // pipelines are warmed (warm_tools.h). Where they cannot be, the tools compile them in their
    // first frames, as before.
    if (!ws.warming_started) {
        ws.warming_started = true;
        ws.warmers = ToolWarmers::start(gpu_->device, ws.target_format);
    }
    // Warmers done let their process, or their contexts and the driver's threads for them, go.
    if (ws.warmers && ws.warmers->done()) ws.warmers.reset();
}

} // namespace quorlin
