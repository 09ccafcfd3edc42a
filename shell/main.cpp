// The program's entry: brings up the GPU once, creates the event loop, opens the control socket,
// reads the optional project folder and hands everything to the window host at 60 frames per second.
// Every path ends with exit status 0, failures included.

#include "base/allocator.h"
#include "base/paths.h"
#include "base/worker.h"
#include "platform/gui/context.h"
#include "shell/main_window.h"
#include "shell/signals.h"
#include "shell/warm_tools.h"
#include "shell/workspace.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <sys/stat.h>

namespace quorlin {

namespace {

void print_err(const std::string& text) { std::fputs(text.c_str(), stderr); }

std::optional<std::filesystem::path> project_argument(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    const char* arg = argv[1];
    struct stat st {};
    if (::stat(arg, &st) != 0 || !S_ISDIR(st.st_mode)) {
        print_err(fmt::format("not a project directory: {}\n", arg));
        return std::nullopt;
    }
    std::error_code ec;
    auto canonical = std::filesystem::canonical(arg, ec);
    if (ec) {
        print_err(fmt::format("cannot open {}: {}\n", arg, ec.message()));
        return std::nullopt;
    }
    return canonical;
}

} // namespace

void main(int argc, char** argv) {
    base::tune_allocator();
    ignore_write_signals();
    // The fonts bake while the GPU and the window come up.
    gui::bake_fonts_ahead();
    auto gpu = start_gpu();
    if (!gpu) {
        print_err("failed to initialise gpu\n");
        return;
    }
    auto loop = window::EventLoop::create();
    if (!loop) {
        print_err("failed to create event loop\n");
        return;
    }
    auto control = gui_control::Control::create("quorlin");
    if (control) {
        std::fputs(fmt::format("listening on {}\n", control->path().string()).c_str(), stdout);
        std::fflush(stdout);
    } else {
        print_err("control socket unavailable; remote commands are disabled\n");
    }
    auto project = project_argument(argc, argv);

    Quorlin app(*gpu, std::move(control));
    std::shared_ptr<Gpu> factory_gpu = *gpu;
    hovlan_shell::run<WindowData, std::unique_ptr<Workspace>>(
        app, **loop, 60, [project, factory_gpu](window::ActiveLoop&) mutable {
            WindowTable table;
            auto made = make_window(factory_gpu);
            factory_gpu.reset();
            if (!made) return table;
            if (project) made->workspace->open_project(*project);
            window::WindowId id = made->data.window->id();
            table.emplace(id, std::make_pair(std::move(made->data), std::move(made->workspace)));
            return table;
        });
    app.release_control();
    // An open still running on a worker for a tab closed at the end is let finish.
    base::wait_for_workers();
}

} // namespace quorlin

int main(int argc, char** argv) {
    if (auto warmed = quorlin::run_warm_process(argc, argv)) return *warmed;
    quorlin::main(argc, argv);
    return 0;
}
