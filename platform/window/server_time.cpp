#include "platform/window/server_time.h"

// The X11 part of SDL's window system message; the library is built with it on this platform.
#define SDL_VIDEO_DRIVER_X11 1
#include <SDL.h>
#include <SDL_syswm.h>

namespace window {

void ServerTimes::enable() { SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE); }

bool ServerTimes::take(const SDL_Event& event) {
    if (event.type != SDL_SYSWMEVENT) return false;
    const SDL_SysWMmsg* msg = event.syswm.msg;
    if (msg == nullptr || msg->subsystem != SDL_SYSWM_X11) return true;
    const XEvent& x = msg->msg.x11.event;
    if (x.type != ButtonPress && x.type != ButtonRelease) return true;
    // Buttons 4 to 7 are the wheel: SDL makes no button event of them.
    if (x.xbutton.button >= 4 && x.xbutton.button <= 7)
        pending_.reset();
    else
        pending_ = static_cast<std::uint32_t>(x.xbutton.time);
    return true;
}

SDL_Event ServerTimes::stamp(const SDL_Event& event) {
    SDL_Event out = event;
    if (event.type != SDL_MOUSEBUTTONDOWN && event.type != SDL_MOUSEBUTTONUP) return out;
    if (pending_ && *pending_ != 0) out.button.timestamp = *pending_;
    pending_.reset();
    return out;
}

} // namespace window
