// The glue between the window host and the workspace: `make_window` creates the main window with
// its GPU surface, the GUI context, input adapter and renderer, and a fresh workspace; the app
// adapter `Quorlin` feeds window events to the GUI, runs remote commands and one GUI frame per
// redraw, and presents the frame (writing a pending screenshot first).
#pragma once

#include "platform/gpu/surface.h"
#include "platform/window/window.h"
#include "platform/control/control.h"
#include "shell/gpu_record.h"
#include "shell/heap_trim.h"
#include "shell/host.h"

#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorlin {

class Workspace;

// One window's GPU side; the surface is released before the window it draws on.
struct WindowData {
    gpu::Device device;
    gpu::Queue queue;
    gpu::SurfaceConfiguration config;
    gpu::Surface surface;
    std::shared_ptr<window::Window> window;

    void configure_size(std::uint32_t width, std::uint32_t height);
};

using WindowTable = hovlan_shell::Windows<WindowData, std::unique_ptr<Workspace>>;

struct Made {
    WindowData data;
    std::unique_ptr<Workspace> workspace;
};

// Nothing when the window or its surface cannot be made (after printing why).
[[nodiscard]] std::optional<Made> make_window(const std::shared_ptr<Gpu>& gpu);

class Quorlin {
  public:
    Quorlin(std::shared_ptr<Gpu> gpu, std::optional<gui_control::Control> control);
    void input(window::WindowId id, const window::WindowEvent& event, window::ActiveLoop& loop, std::monostate& shared,
               WindowTable& windows);
    void present(std::unique_ptr<Workspace>& workspace, WindowData& data);
    // At rest once the last frames repeated what the window shows and nothing waits for a frame;
    // then until the earliest time something asked for one.
    std::optional<hovlan_shell::Rest> rest(std::unique_ptr<Workspace>& workspace, hovlan_shell::Instant now);
    // Frames presented so far (the `frames` command's count).
    [[nodiscard]] std::uint64_t presented() const { return presented_; }
    // Releases the control socket, which removes its file.
    void release_control() { control_.reset(); }

  private:
    void run_commands(Workspace& workspace);
    // While a native dialog is open over a frame of this window: the last picture is shown again
    // when the dialog opens and when the window is uncovered (not on every look, which with a
    // software driver costs a good part of a core), what is typed or clicked is dropped (the dialog is modal; releases still arrive, so no key
    // or button stays held), screenshots are taken of what shows, and other commands wait.
    void wait_for_dialog(WindowData& data);
    std::shared_ptr<Gpu> gpu_;
    std::optional<gui_control::Control> control_;
    // Command lines that came while a dialog was open, run before the next ones.
    std::vector<std::string> deferred_;
    // The last picture was shown again since the dialog opened.
    bool shown_for_dialog_ = false;
    HeapTrim heap_trim_;
    std::uint64_t presented_ = 0; // frames presented, for the `frames` command
    // Frames in a row that repeated the window's pixels: once a few have, what the last input or
    // wake set off has shown, and the window can rest.
    int repeated_ = 0;
    // The last frame made a tool that waited for its editor: others may still wait.
    bool made_tool_ = false;
};

} // namespace quorlin
