#include "platform/window/window.h"

#include "base/worker.h"
#include "platform/gamepad/gamepad.h"

#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

namespace window {
namespace {
std::atomic<bool> loop_exists{false};
// The event type another thread pushes to wake a waiting loop; 0 before the loop exists.
std::atomic<std::uint32_t> wake_event{0};

void push_wake() {
    SDL_Event e{};
    e.type = wake_event.load();
    if (e.type != 0) (void)SDL_PushEvent(&e);
}
} // namespace

Window::Window(SDL_Window* w) : window_(w), id_(SDL_GetWindowID(w)) {}
Window::~Window() {
    if (window_) SDL_DestroyWindow(window_);
}

std::expected<std::shared_ptr<Window>, std::string> Window::create(const std::string& title, int width,
                                                                   int height) {
    SDL_Window* w = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                     SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
    if (!w) return std::unexpected(std::string(SDL_GetError()));
    return std::shared_ptr<Window>(new Window(w));
}

void Window::inner_size(std::uint32_t& width, std::uint32_t& height) const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    if (w <= 0 || h <= 0) SDL_GetWindowSize(window_, &w, &h);
    width = static_cast<std::uint32_t>(w < 0 ? 0 : w);
    height = static_cast<std::uint32_t>(h < 0 ? 0 : h);
}

EventLoop::~EventLoop() {
    base::set_frame_waker(nullptr);
    wake_event = 0;
    loop_exists = false;
}

std::expected<std::unique_ptr<EventLoop>, std::string> EventLoop::create() {
    if (loop_exists.exchange(true)) return std::unexpected(std::string("an event loop already exists"));
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        loop_exists = false;
        return std::unexpected(std::string(SDL_GetError()));
    }
    // Typed text arrives as text events; keys stay key events.
    SDL_StartTextInput();
    ServerTimes::enable();
    if (wake_event == 0) {
        const std::uint32_t type = SDL_RegisterEvents(1);
        if (type != std::uint32_t(-1)) wake_event = type;
    }
    base::set_frame_waker(&push_wake);
    return std::unique_ptr<EventLoop>(new EventLoop());
}

void EventLoop::dispatch(ApplicationHandler& handler, const SDL_Event& raw) {
    if (server_times_.take(raw)) return;
    if (raw.type != 0 && raw.type == wake_event.load()) {
        // Many wakes may be queued by the time one is read: the frame that follows takes them all.
        SDL_FlushEvent(raw.type);
        handler.woken(*this);
        return;
    }
    const SDL_Event e = server_times_.stamp(raw);
    WindowEvent ev;
    ev.raw = &e;
    WindowId id = 0;
    switch (e.type) {
    case SDL_WINDOWEVENT:
        id = e.window.windowID;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            ev.kind = EventKind::CloseRequested;
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            ev.kind = EventKind::Resized;
            SDL_Window* w = SDL_GetWindowFromID(id);
            int pw = e.window.data1, ph = e.window.data2;
            if (w) SDL_GL_GetDrawableSize(w, &pw, &ph);
            ev.width = static_cast<std::uint32_t>(pw < 0 ? 0 : pw);
            ev.height = static_cast<std::uint32_t>(ph < 0 ? 0 : ph);
            break;
        }
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            ev.kind = EventKind::Focused;
            ev.focused = true;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            ev.kind = EventKind::Focused;
            ev.focused = false;
            break;
        case SDL_WINDOWEVENT_ENTER:
        case SDL_WINDOWEVENT_LEAVE:
            ev.kind = EventKind::Pointer;
            break;
        default:
            ev.kind = EventKind::Other;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        id = e.key.windowID;
        ev.kind = EventKind::Key;
        break;
    case SDL_TEXTINPUT:
        id = e.text.windowID;
        ev.kind = EventKind::Text;
        break;
    case SDL_TEXTEDITING:
        id = e.edit.windowID;
        ev.kind = EventKind::Text;
        break;
    case SDL_MOUSEMOTION:
        id = e.motion.windowID;
        ev.kind = EventKind::Pointer;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        id = e.button.windowID;
        ev.kind = EventKind::Pointer;
        break;
    case SDL_MOUSEWHEEL:
        id = e.wheel.windowID;
        ev.kind = EventKind::Pointer;
        break;
    case SDL_DROPFILE:
    case SDL_DROPTEXT: {
        // SDL hands the string over: it is freed here once the handler has seen the event.
        char* file = e.drop.file;
        if (e.type == SDL_DROPFILE && file != nullptr && *file != '\0') {
            ev.kind = EventKind::FileDropped;
            handler.window_event(*this, e.drop.windowID, ev);
        }
        SDL_free(file);
        return;
    }
    case SDL_QUIT:
        // SIGTERM or SIGINT: end the loop as if the last window had closed, so everything is
        // released in order (the control socket's file included).
        exit_ = true;
        return;
    default:
        // Controller events go to the gamepad layers; other device, user and application
        // events are not window events, but a frame may show what they changed.
        gamepad::handle_sdl_event(e);
        handler.woken(*this);
        return;
    }
    handler.window_event(*this, id, ev);
}

void EventLoop::run(ApplicationHandler& handler) {
    handler.resumed(*this);
    SDL_Event e;
    while (!exit_) {
        if (redraws_.empty()) {
            const auto limit = std::exchange(wait_limit_, std::nullopt);
            const int got = limit ? SDL_WaitEventTimeout(&e, static_cast<int>(std::max<long long>(limit->count(), 0)))
                                  : SDL_WaitEvent(&e);
            if (got) dispatch(handler, e);
        }
        while (!exit_ && SDL_PollEvent(&e)) dispatch(handler, e);
        if (exit_) break;
        std::vector<WindowId> ids(redraws_.begin(), redraws_.end());
        redraws_.clear();
        for (WindowId id : ids) {
            WindowEvent ev;
            ev.kind = EventKind::RedrawRequested;
            handler.window_event(*this, id, ev);
            if (exit_) break;
        }
        if (exit_) break;
        handler.about_to_wait(*this);
    }
}

bool drop_queued_input() {
    SDL_PumpEvents();
    std::vector<SDL_Event> releases;
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_KEYDOWN, SDL_MOUSEWHEEL) > 0)
        if (e.type == SDL_KEYUP || e.type == SDL_MOUSEBUTTONUP) releases.push_back(e);
    if (!releases.empty())
        (void)SDL_PeepEvents(releases.data(), static_cast<int>(releases.size()), SDL_ADDEVENT, 0, 0);
    std::vector<SDL_Event> kept;
    bool exposed = false;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT) > 0) {
        const auto kind = e.window.event;
        // The other window events stay for the loop; an uncovered window (a resize sends one too)
        // is shown again here, once.
        if (kind == SDL_WINDOWEVENT_EXPOSED) exposed = true;
        else kept.push_back(e);
    }
    if (!kept.empty()) (void)SDL_PeepEvents(kept.data(), static_cast<int>(kept.size()), SDL_ADDEVENT, 0, 0);
    return exposed;
}

} // namespace window
