// A small reusable window host: it creates the windows through a one-shot factory on the first
// resume, keeps each window's surface sized to the window, hands every window event to the app
// adapter, asks it to present after each redraw, and paces redraws to a fixed rate. A window at
// rest gets no redraw: the host waits for the next event, wake or time the app names. It knows
// nothing of the workspace; the app adapter and the per-window state are template parameters.
#pragma once

#include "platform/window/window.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>

namespace hovlan_shell {

using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::nanoseconds;

// Where the host reads time and sleeps; tests give a fake one.
class TimeSource {
  public:
    virtual ~TimeSource() = default;
    [[nodiscard]] virtual Instant now() = 0;
    virtual void sleep(Duration d) = 0;
};

class RealTime final : public TimeSource {
  public:
    Instant now() override { return std::chrono::steady_clock::now(); }
    void sleep(Duration d) override { std::this_thread::sleep_for(d); }
};

template <class WindowData, class State>
using Windows = std::unordered_map<window::WindowId, std::pair<WindowData, State>>;

inline constexpr Duration key_drop_after_focus = std::chrono::milliseconds(50);

[[nodiscard]] inline Duration frame_interval_for(std::uint32_t fps) {
    return Duration(1'000'000'000LL / (fps == 0 ? 1 : fps));
}

// A window that needs no frame until an event comes, or until `until` when it has one.
struct Rest {
    std::optional<Instant> until;
};

// The app adapter provides
//   void input(WindowId, const WindowEvent&, ActiveLoop&, Shared&, Windows<WindowData, State>&);
//   void present(State&, WindowData&);
// and optionally
//   std::optional<Rest> rest(State&, Instant now);  // none: the window wants frames
// (without it every window draws at the fixed rate), and WindowData provides
// void configure_size(std::uint32_t width, std::uint32_t height).
template <class App, class WindowData, class State, class Shared = std::monostate>
class AppState final : public window::ApplicationHandler {
  public:
    using Table = Windows<WindowData, State>;
    using Factory = std::function<Table(window::ActiveLoop&)>;

    AppState(App& app, std::uint32_t fps, Factory create, TimeSource& time)
        : app_(app), frame_interval_(frame_interval_for(fps)), create_(std::move(create)), time_(time) {}

    void resumed(window::ActiveLoop& loop) override {
        if (windows_ || !create_) return;
        Factory f = std::move(create_);
        create_ = nullptr;
        windows_ = f(loop);
        // A host with no window would wait forever for events that never come.
        if (windows_->empty()) loop.exit();
    }

    void window_event(window::ActiveLoop& loop, window::WindowId id, const window::WindowEvent& event) override {
        if (!windows_) return;
        if (event.kind != window::EventKind::RedrawRequested) stirred_ = true;
        if (event.kind == window::EventKind::Focused) {
            if (event.focused) {
                ignore_keys_until_ = time_.now() + key_drop_after_focus;
            } else {
                ignore_keys_until_.reset();
            }
        }
        if (event.kind == window::EventKind::Key && ignore_keys_until_ && time_.now() < *ignore_keys_until_) return;
        if (event.kind == window::EventKind::Resized) {
            auto it = windows_->find(id);
            if (it != windows_->end()) {
                it->second.first.configure_size(std::max<std::uint32_t>(event.width, 1),
                                                std::max<std::uint32_t>(event.height, 1));
            }
        }
        app_.input(id, event, loop, shared_, *windows_);
        if (event.kind == window::EventKind::RedrawRequested) {
            auto it = windows_->find(id);
            if (it != windows_->end()) app_.present(it->second.second, it->second.first);
        }
    }

    void woken(window::ActiveLoop&) override { stirred_ = true; }

    void about_to_wait(window::ActiveLoop& loop) override {
        if (!windows_) return;
        if (!std::exchange(stirred_, false) && rests(loop)) return;
        // The first frame follows the windows at once: there is no frame before it to pace against.
        if (last_frame_) {
            Duration elapsed = std::chrono::duration_cast<Duration>(time_.now() - *last_frame_);
            if (elapsed < frame_interval_) time_.sleep(frame_interval_ - elapsed);
        }
        for (auto& [id, entry] : *windows_) loop.request_redraw(id);
        last_frame_ = time_.now();
    }

    [[nodiscard]] Duration frame_interval() const { return frame_interval_; }
    [[nodiscard]] Table* windows() { return windows_ ? &*windows_ : nullptr; }

  private:
    // Whether every window is at rest; if so the loop is told how long it may wait.
    bool rests(window::ActiveLoop& loop) {
        if constexpr (requires(State& s) { app_.rest(s, Instant{}); }) {
            const Instant now = time_.now();
            std::optional<Instant> until;
            for (auto& [id, entry] : *windows_) {
                std::optional<Rest> r = app_.rest(entry.second, now);
                if (!r) return false;
                if (r->until && (!until || *r->until < *until)) until = r->until;
            }
            if (until && *until <= now) return false;
            std::optional<std::chrono::milliseconds> limit;
            // Rounded up, so the wait does not end just before the time and spin.
            if (until) limit = std::chrono::ceil<std::chrono::milliseconds>(*until - now);
            loop.wait_at_most(limit);
            return true;
        } else {
            (void)loop;
            return false;
        }
    }

    App& app_;
    Duration frame_interval_;
    std::optional<Instant> last_frame_; // when the last redraws were asked for; none before the first
    std::optional<Instant> ignore_keys_until_;
    bool stirred_ = false; // an event or wake came since the last redraws were asked for
    Factory create_;
    std::optional<Table> windows_;
    Shared shared_{};
    TimeSource& time_;
};

// Runs the event loop with the host as its handler until the loop ends.
template <class WindowData, class State, class App>
void run(App& app, window::EventLoop& loop, std::uint32_t fps,
         typename AppState<App, WindowData, State>::Factory create) {
    RealTime time;
    AppState<App, WindowData, State> host(app, fps, std::move(create), time);
    loop.run(host);
}

} // namespace hovlan_shell
