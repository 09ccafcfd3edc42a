// The real workspace in its own window, driven one frame at a time by a benchmark instead of the
// window host: the GPU, the event loop and the main window made as the program makes them, then each
// frame built (the workspace's whole interface) and presented on request.
#pragma once

#include "base/allocator.h"
#include "shell/main_window.h"
#include "shell/window_gui.h"
#include "shell/workspace.h"

#include <SDL.h>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

namespace bench_support {

class HeadlessWorkspace {
  public:
    // None, after printing why, when the GPU, the event loop or the window cannot be made.
    static std::unique_ptr<HeadlessWorkspace> start() {
        base::tune_allocator(); // as the program does
        auto gpu = quorlin::start_gpu();
        if (!gpu) {
            std::fprintf(stderr, "failed to initialise gpu: %s\n", gpu.error().c_str());
            return nullptr;
        }
        auto loop = window::EventLoop::create();
        if (!loop) {
            std::fputs("failed to create event loop\n", stderr);
            return nullptr;
        }
        auto made = quorlin::make_window(*gpu);
        if (!made) return nullptr;
        return std::unique_ptr<HeadlessWorkspace>(
            new HeadlessWorkspace(*gpu, std::move(*loop), std::move(*made)));
    }

    const std::shared_ptr<quorlin::Gpu>& gpu() const { return gpu_; }
    quorlin::Workspace& workspace() { return *table_.at(id_).second; }
    // The window's SDL id, for events pushed as a user's pointer and keys.
    Uint32 sdl_window() const { return sdl_window_; }

    // Takes the window's waiting events; they reach the workspace unless `feed` is false.
    void take_events(bool feed = true) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (!feed) continue;
            window::WindowEvent event;
            event.raw = &e;
            app_.input(id_, event, active_, shared_, table_);
        }
    }
    // The next present draws everything again instead of keeping the last frame's pixels.
    void forget_last() { workspace().gui->forget_last(); }
    // One GUI frame of the workspace, as a redraw runs it (remote commands, the interface, tessellation).
    void build() {
        window::WindowEvent redraw;
        redraw.kind = window::EventKind::RedrawRequested;
        app_.input(id_, redraw, active_, shared_, table_);
    }
    // Renders and presents the last built frame; with `wait`, returns when the GPU has finished it.
    void present(bool wait = true) {
        auto& entry = table_.at(id_);
        app_.present(entry.second, entry.first);
        if (wait) (void)entry.first.device.wait_idle();
    }

    // Whether the window host would let the window rest now: no event waits and the frames repeat.
    bool at_rest() {
        if (SDL_PollEvent(nullptr)) return false;
        auto& entry = table_.at(id_);
        const auto now = std::chrono::steady_clock::now();
        const auto rest = app_.rest(entry.second, now);
        return rest && (!rest->until || *rest->until > now);
    }
    // Waits up to `limit` for an event, as the host's loop waits at rest.
    void wait_for_events(std::chrono::milliseconds limit) { (void)SDL_WaitEventTimeout(nullptr, int(limit.count())); }
    std::uint64_t presented() const { return app_.presented(); }

  private:
    struct NoLoop final : window::ActiveLoop {
        void exit() override {}
        void request_redraw(window::WindowId) override {}
    };

    HeadlessWorkspace(std::shared_ptr<quorlin::Gpu> gpu, std::unique_ptr<window::EventLoop> loop,
                      quorlin::Made made)
        : gpu_(std::move(gpu)), loop_(std::move(loop)), app_(gpu_, std::nullopt), id_(made.data.window->id()),
          sdl_window_(SDL_GetWindowID(made.data.window->sdl())) {
        table_.emplace(id_, std::make_pair(std::move(made.data), std::move(made.workspace)));
    }

    std::shared_ptr<quorlin::Gpu> gpu_;
    std::unique_ptr<window::EventLoop> loop_;
    quorlin::Quorlin app_;
    quorlin::WindowTable table_;
    window::WindowId id_;
    Uint32 sdl_window_;
    NoLoop active_;
    std::monostate shared_;
};

} // namespace bench_support
