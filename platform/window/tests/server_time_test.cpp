#include "platform/window/server_time.h"

#include <gtest/gtest.h>

#define SDL_VIDEO_DRIVER_X11 1
#include <SDL.h>
#include <SDL_syswm.h>

namespace window {
namespace {

struct XButton {
    SDL_SysWMmsg msg{};
    SDL_Event event{};
    XButton(int type, unsigned button, Time time) {
        msg.subsystem = SDL_SYSWM_X11;
        msg.msg.x11.event.xbutton.type = type;
        msg.msg.x11.event.xbutton.button = button;
        msg.msg.x11.event.xbutton.time = time;
        event.type = SDL_SYSWMEVENT;
        event.syswm.msg = &msg;
    }
};

SDL_Event sdl_button(std::uint32_t type, std::uint32_t read_at) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.timestamp = read_at;
    return e;
}

// A double-click whose second press SDL read a slow frame later: the server's times are handed on.
TEST(ServerTimes, ButtonEventsTakeTheServersTimes) {
    ServerTimes times;
    const auto stamped = [&](int x_type, unsigned x_button, Time at, std::uint32_t sdl_type, std::uint32_t read_at) {
        XButton x(x_type, x_button, at);
        EXPECT_TRUE(times.take(x.event));
        return times.stamp(sdl_button(sdl_type, read_at)).button.timestamp;
    };
    EXPECT_EQ(stamped(ButtonRelease, 1, 90'050, SDL_MOUSEBUTTONUP, 500), 90'050u);
    EXPECT_EQ(stamped(ButtonPress, 1, 90'150, SDL_MOUSEBUTTONDOWN, 1'100), 90'150u);
    // The time is used up: a button event without an X event before it keeps SDL's.
    EXPECT_EQ(times.stamp(sdl_button(SDL_MOUSEBUTTONUP, 1'200)).button.timestamp, 1'200u);
    // A wheel notch is an X button press too, but makes no SDL button event.
    XButton wheel(ButtonPress, 4, 95'000);
    EXPECT_TRUE(times.take(wheel.event));
    EXPECT_EQ(times.stamp(sdl_button(SDL_MOUSEBUTTONDOWN, 1'300)).button.timestamp, 1'300u);
    // Other events are handed on as they are, and are not the window system's.
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.timestamp = 7;
    EXPECT_FALSE(times.take(key));
    EXPECT_EQ(times.stamp(key).key.timestamp, 7u);
}

} // namespace
} // namespace window
