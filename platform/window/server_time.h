// The X server's own time of a pointer button event. SDL stamps its events when it reads them,
// once a frame, so on slow frames a quick double-click reads as two clicks far apart; the server
// stamped each press and release as it happened. The loop asks SDL for the window system's events
// and hands each button event on with the time of the X button event that came just before it.
#pragma once

#include <cstdint>
#include <optional>

union SDL_Event;

namespace window {

class ServerTimes {
  public:
    // Asks SDL to pass the window system's events on (none reach the handler).
    static void enable();
    // A window system event: remembers the time of an X button event and answers true (the
    // event is for no one else); false for every other event.
    bool take(const SDL_Event& event);
    // `event` with the remembered time when it is a button event (the time is then used up).
    [[nodiscard]] SDL_Event stamp(const SDL_Event& event);

  private:
    std::optional<std::uint32_t> pending_;
};

} // namespace window
