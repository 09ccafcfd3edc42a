// The window and event-loop shell over SDL2: one event loop per process, windows with an id,
// and an application handler that gets a first resume, window events, an about-to-wait call
// after each batch of events, and redraw events for the windows it asked to redraw. The loop
// waits for events unless a redraw is pending (for at most the time the handler gives), and ends
// when the handler asks it to exit. Other threads wake a waiting loop through base::wake_frames.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/window/server_time.h"

union SDL_Event;
struct SDL_Window;

namespace window {

using WindowId = std::uint32_t;

enum class EventKind {
    CloseRequested,
    Resized,     // width, height: the new inner size in physical pixels
    Focused,     // focused: gained (true) or lost (false)
    Key,         // a keyboard key went down or up
    Text,        // text input
    Pointer,     // pointer motion, buttons, wheel, enter and leave
    FileDropped, // a file was dropped on the window: the raw event's `drop.file` holds its path
    RedrawRequested,
    Other,
};

struct WindowEvent {
    EventKind kind = EventKind::Other;
    std::uint32_t width = 0, height = 0;
    bool focused = false;
    // The SDL event behind it, for the GUI's input adapter; null for redraw events.
    const SDL_Event* raw = nullptr;
};

// What the handler may ask of the running loop.
class ActiveLoop {
  public:
    virtual ~ActiveLoop() = default;
    virtual void exit() = 0;
    virtual void request_redraw(WindowId id) = 0;
    // With no redraw asked for, the loop's next wait for events ends after `limit` at the latest
    // (none: it waits for as long as no event comes). Holds for that one wait.
    virtual void wait_at_most(std::optional<std::chrono::milliseconds> limit) { (void)limit; }
};

class ApplicationHandler {
  public:
    virtual ~ApplicationHandler() = default;
    virtual void resumed(ActiveLoop& loop) = 0;
    virtual void window_event(ActiveLoop& loop, WindowId id, const WindowEvent& event) = 0;
    virtual void about_to_wait(ActiveLoop& loop) = 0;
    // Something came that is not a window's event: another thread woke the loop (base::wake_frames),
    // or a device's event arrived. What a frame shows may have changed.
    virtual void woken(ActiveLoop& loop) { (void)loop; }
};

class Window {
  public:
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // A resizable, decorated, visible window with a GL-capable surface, `width` x `height`
    // physical pixels.
    [[nodiscard]] static std::expected<std::shared_ptr<Window>, std::string> create(const std::string& title,
                                                                                    int width, int height);
    [[nodiscard]] WindowId id() const { return id_; }
    [[nodiscard]] SDL_Window* sdl() const { return window_; }
    // The drawable size in physical pixels.
    void inner_size(std::uint32_t& width, std::uint32_t& height) const;

  private:
    explicit Window(SDL_Window* w);
    SDL_Window* window_;
    WindowId id_;
};

// Drops the queued keyboard, text and pointer events but their releases, so that what was typed
// while a modal dialog had the user is not taken as input and no key or button stays held. Takes
// the queued notes that a window was uncovered (also after a resize): whether there was one, when
// the window's pixels must be shown again.
bool drop_queued_input();

class EventLoop final : public ActiveLoop {
  public:
    ~EventLoop() override;
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Fails when the video subsystem cannot start or a loop already exists in the process.
    [[nodiscard]] static std::expected<std::unique_ptr<EventLoop>, std::string> create();
    void run(ApplicationHandler& handler);

    void exit() override { exit_ = true; }
    void request_redraw(WindowId id) override { redraws_.insert(id); }
    void wait_at_most(std::optional<std::chrono::milliseconds> limit) override { wait_limit_ = limit; }

  private:
    EventLoop() = default;
    void dispatch(ApplicationHandler& handler, const SDL_Event& raw);
    ServerTimes server_times_;
    bool exit_ = false;
    std::set<WindowId> redraws_;
    std::optional<std::chrono::milliseconds> wait_limit_;
};

} // namespace window
