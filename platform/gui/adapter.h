// SDL events into the GUI: one window's input adapter.
//
// `on_event` queues the window's SDL events. At each frame start the context takes one frame's worth:
// events are fed in order until one would change a key or button a second time in this frame (or
// would otherwise blur what the frame shows, as typed text right after a key change), and the rest
// wait for the next frame, so a tap shorter than a frame is still seen going down and then up. The
// fed events go to ImGui's io (keys by SDL scancode, modifiers, pointer, wheel, text, focus) and to the
// frame's `gui::Input` list. After the frame, `apply_platform_output` sets the cursor shape and the
// text-input rectangle on the window. Files dropped on the window (SDL_DROPFILE) go to the next
// frame's `Input::dropped_files`, with where the pointer was at the drop.
#pragma once

#include "platform/gui/input.h"

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

union SDL_Event;
struct SDL_Window;
struct SDL_Cursor;
struct ImGuiIO;

namespace gui {

class Context;

class InputAdapter {
public:
    // `window` may be null (tests): no cursor and no text-input rectangle then.
    explicit InputAdapter(SDL_Window* window);
    ~InputAdapter();
    InputAdapter(const InputAdapter&) = delete;
    InputAdapter& operator=(const InputAdapter&) = delete;

    void on_event(const SDL_Event& event);
    // Whether the event is about the window itself (shown, exposed, resized, moved across screens),
    // after which it may no longer hold the last frame.
    [[nodiscard]] static bool about_window(const SDL_Event& event);
    // The window's size in points; 1 x 1 without a window.
    [[nodiscard]] std::pair<int, int> window_points() const;
    // Queues an already translated event (tests).
    void push(Event event);
    // Adds a dropped file to the next frame's drop; `at` is where the pointer was, when known.
    void push_drop(std::filesystem::path path, std::optional<PointerMovedEvent> at);
    [[nodiscard]] bool has_pending() const { return !queue_.empty() || !drop_.paths.empty(); }
    // Events queued so far, and of those the ones frames have taken: the input received before a
    // moment has been handed out once `fed()` reaches what `received()` said then.
    [[nodiscard]] std::uint64_t received() const { return received_; }
    [[nodiscard]] std::uint64_t fed() const { return fed_; }
    // Marks the present: no frame takes events from both before and after it, so the frames
    // that begin with `fed()` at the answer (`received()`) see only what came after.
    std::uint64_t mark();

    // Feeds one frame's events to `io` and fills `input`. Called by Context::begin_frame.
    void feed(ImGuiIO& io, Input& input);
    // Cursor shape and text-input rectangle for the frame just ended.
    void apply_platform_output(Context& context);

private:
    SDL_Window* window_;
    std::deque<Event> queue_;
    std::uint64_t received_ = 0, fed_ = 0, mark_ = 0;
    // Dropped files wait for the next frame whole: a drop of several files reaches one frame.
    DroppedFiles drop_;
    std::vector<KeyEvent> held_;    // keys down, in press order
    std::vector<int> suppressed_;   // scancodes consumed while held: hidden from ImGui until released
    int last_press_ = 0;            // the key whose press came last, none after a release: its text follows it
    bool buttons_[5] = {};
    float pointer_x_ = -1e30f, pointer_y_ = -1e30f;
    Modifiers modifiers_;
    SDL_Cursor* cursors_[9] = {};
    int last_cursor_ = -2;
    bool text_input_on_ = false;
};

} // namespace gui
