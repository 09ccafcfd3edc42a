/*
 * Translates SDL events into per-frame input for Dear ImGui and for the program's own Input, and
 * carries the mouse cursor and caret position back to SDL. Events are queued as they arrive, and
 * feed() takes from the front as many as one frame can hold without ambiguity, leaving the rest in
 * order for later frames. Held keys, buttons, modifiers and the pointer position persist between
 * frames, and the toolkit's state is written from them on each feed. Keys listed as suppressed
 * look released to both consumers until they are really let go. Dropped files bypass the queue and
 * go out with the next feed.
 */
#include "platform/gui/adapter.h"

#include "platform/gui/context.h"
#include "platform/gui/key_table.h"
#include "platform/gui/text.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstring>
#include <utility>

namespace gui {

namespace detail {

namespace {

// Each row ties a key to its place on the keyboard (scancode) and to what the layout prints there
// (keycode). Lookups scan from the top and the first match wins. Key::Plus carries the keypad's
// scancode because SDL has none for a plus key in the main block, while its keycode serves layouts
// that have one.
constexpr std::array<KeyCodes, 87> key_codes{{
    {Key::A, SDL_SCANCODE_A, SDLK_a}, {Key::B, SDL_SCANCODE_B, SDLK_b}, {Key::C, SDL_SCANCODE_C, SDLK_c},
    {Key::D, SDL_SCANCODE_D, SDLK_d}, {Key::E, SDL_SCANCODE_E, SDLK_e}, {Key::F, SDL_SCANCODE_F, SDLK_f},
    {Key::G, SDL_SCANCODE_G, SDLK_g}, {Key::H, SDL_SCANCODE_H, SDLK_h}, {Key::I, SDL_SCANCODE_I, SDLK_i},
    {Key::J, SDL_SCANCODE_J, SDLK_j}, {Key::K, SDL_SCANCODE_K, SDLK_k}, {Key::L, SDL_SCANCODE_L, SDLK_l},
    {Key::M, SDL_SCANCODE_M, SDLK_m}, {Key::N, SDL_SCANCODE_N, SDLK_n}, {Key::O, SDL_SCANCODE_O, SDLK_o},
    {Key::P, SDL_SCANCODE_P, SDLK_p}, {Key::Q, SDL_SCANCODE_Q, SDLK_q}, {Key::R, SDL_SCANCODE_R, SDLK_r},
    {Key::S, SDL_SCANCODE_S, SDLK_s}, {Key::T, SDL_SCANCODE_T, SDLK_t}, {Key::U, SDL_SCANCODE_U, SDLK_u},
    {Key::V, SDL_SCANCODE_V, SDLK_v}, {Key::W, SDL_SCANCODE_W, SDLK_w}, {Key::X, SDL_SCANCODE_X, SDLK_x},
    {Key::Y, SDL_SCANCODE_Y, SDLK_y}, {Key::Z, SDL_SCANCODE_Z, SDLK_z},
    {Key::Num0, SDL_SCANCODE_0, SDLK_0}, {Key::Num1, SDL_SCANCODE_1, SDLK_1}, {Key::Num2, SDL_SCANCODE_2, SDLK_2},
    {Key::Num3, SDL_SCANCODE_3, SDLK_3}, {Key::Num4, SDL_SCANCODE_4, SDLK_4}, {Key::Num5, SDL_SCANCODE_5, SDLK_5},
    {Key::Num6, SDL_SCANCODE_6, SDLK_6}, {Key::Num7, SDL_SCANCODE_7, SDLK_7}, {Key::Num8, SDL_SCANCODE_8, SDLK_8},
    {Key::Num9, SDL_SCANCODE_9, SDLK_9},
    {Key::F1, SDL_SCANCODE_F1, SDLK_F1}, {Key::F2, SDL_SCANCODE_F2, SDLK_F2}, {Key::F3, SDL_SCANCODE_F3, SDLK_F3},
    {Key::F4, SDL_SCANCODE_F4, SDLK_F4}, {Key::F5, SDL_SCANCODE_F5, SDLK_F5}, {Key::F6, SDL_SCANCODE_F6, SDLK_F6},
    {Key::F7, SDL_SCANCODE_F7, SDLK_F7}, {Key::F8, SDL_SCANCODE_F8, SDLK_F8}, {Key::F9, SDL_SCANCODE_F9, SDLK_F9},
    {Key::F10, SDL_SCANCODE_F10, SDLK_F10}, {Key::F11, SDL_SCANCODE_F11, SDLK_F11},
    {Key::F12, SDL_SCANCODE_F12, SDLK_F12},
    {Key::Enter, SDL_SCANCODE_RETURN, SDLK_RETURN}, {Key::Escape, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE},
    {Key::Backspace, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE}, {Key::Tab, SDL_SCANCODE_TAB, SDLK_TAB},
    {Key::Space, SDL_SCANCODE_SPACE, SDLK_SPACE}, {Key::Insert, SDL_SCANCODE_INSERT, SDLK_INSERT},
    {Key::Delete, SDL_SCANCODE_DELETE, SDLK_DELETE}, {Key::Home, SDL_SCANCODE_HOME, SDLK_HOME},
    {Key::End, SDL_SCANCODE_END, SDLK_END}, {Key::PageUp, SDL_SCANCODE_PAGEUP, SDLK_PAGEUP},
    {Key::PageDown, SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN}, {Key::ArrowLeft, SDL_SCANCODE_LEFT, SDLK_LEFT},
    {Key::ArrowRight, SDL_SCANCODE_RIGHT, SDLK_RIGHT}, {Key::ArrowUp, SDL_SCANCODE_UP, SDLK_UP},
    {Key::ArrowDown, SDL_SCANCODE_DOWN, SDLK_DOWN},
    {Key::Minus, SDL_SCANCODE_MINUS, SDLK_MINUS}, {Key::Plus, SDL_SCANCODE_KP_PLUS, SDLK_PLUS},
    {Key::Equals, SDL_SCANCODE_EQUALS, SDLK_EQUALS}, {Key::Comma, SDL_SCANCODE_COMMA, SDLK_COMMA},
    {Key::Period, SDL_SCANCODE_PERIOD, SDLK_PERIOD}, {Key::Slash, SDL_SCANCODE_SLASH, SDLK_SLASH},
    {Key::Backslash, SDL_SCANCODE_BACKSLASH, SDLK_BACKSLASH}, {Key::Semicolon, SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON},
    {Key::Quote, SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE}, {Key::Backtick, SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE},
    {Key::OpenBracket, SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET},
    {Key::CloseBracket, SDL_SCANCODE_RIGHTBRACKET, SDLK_RIGHTBRACKET},
    {Key::LeftCtrl, SDL_SCANCODE_LCTRL, SDLK_LCTRL}, {Key::RightCtrl, SDL_SCANCODE_RCTRL, SDLK_RCTRL},
    {Key::LeftShift, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT}, {Key::RightShift, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT},
    {Key::LeftAlt, SDL_SCANCODE_LALT, SDLK_LALT}, {Key::RightAlt, SDL_SCANCODE_RALT, SDLK_RALT},
    {Key::LeftSuper, SDL_SCANCODE_LGUI, SDLK_LGUI}, {Key::RightSuper, SDL_SCANCODE_RGUI, SDLK_RGUI},
}};

} // namespace

// Gives the key by position, whatever the layout. Keypad Enter is folded into Enter first, since
// its scancode has no row in the table.
Key key_for_scancode(SDL_Scancode scancode) {
    if (scancode == SDL_SCANCODE_KP_ENTER)
        return Key::Enter;
    for (const KeyCodes& codes : key_codes)
        if (codes.scancode == scancode)
            return codes.key;
    return Key::Unknown;
}

// Gives the key by layout meaning. The keypad codes handled first have no rows of their own, so
// without these cases they would not be found as Enter, Plus and Minus.
Key key_for_keycode(SDL_Keycode keycode) {
    switch (keycode) {
    case SDLK_KP_ENTER:
        return Key::Enter;
    case SDLK_KP_PLUS:
        return Key::Plus;
    case SDLK_KP_MINUS:
        return Key::Minus;
    default:
        break;
    }
    for (const KeyCodes& codes : key_codes)
        if (codes.keycode == keycode)
            return codes.key;
    return Key::Unknown;
}

// The result points into the constant table, so it stays valid for the whole run; it is null for a
// key without a row, and callers must check.
const KeyCodes* codes_for(Key key) {
    for (const KeyCodes& codes : key_codes)
        if (codes.key == key)
            return &codes;
    return nullptr;
}

// Each KMOD mask covers the left and right key together, so the test is for any common bit, not
// for equality with the mask.
Modifiers modifiers_from(Uint16 sdl_mod) {
    return {.ctrl = (sdl_mod & KMOD_CTRL) != 0,
            .shift = (sdl_mod & KMOD_SHIFT) != 0,
            .alt = (sdl_mod & KMOD_ALT) != 0,
            .super = (sdl_mod & KMOD_GUI) != 0};
}

} // namespace detail

namespace {

// The enum's value serves as index into buttons_, as bit number in feed() and as the toolkit's
// button number, so the enumerators must stay within 0 to 4 and in the toolkit's order.
int button_index(PointerButton button) { return static_cast<int>(button); }

// SDL numbers the middle button 2 and the right one 3, the reverse of the toolkit's order, so the
// buttons are mapped by name. Buttons past the fifth give nullopt and on_event() ignores them.
std::optional<PointerButton> button_for(Uint8 sdl_button) {
    switch (sdl_button) {
    case SDL_BUTTON_LEFT:
        return PointerButton::Primary;
    case SDL_BUTTON_RIGHT:
        return PointerButton::Secondary;
    case SDL_BUTTON_MIDDLE:
        return PointerButton::Middle;
    case SDL_BUTTON_X1:
        return PointerButton::Extra1;
    case SDL_BUTTON_X2:
        return PointerButton::Extra2;
    default:
        return std::nullopt;
    }
}

bool contains(const std::vector<int>& values, int value) { return std::ranges::find(values, value) != values.end(); }

} // namespace

InputAdapter::InputAdapter(SDL_Window* window) : window_(window) {}

InputAdapter::~InputAdapter() {
    // The cursors are created on first use in apply_platform_output(), so slots of shapes that
    // were not shown are still null.
    for (SDL_Cursor* cursor : cursors_)
        if (cursor != nullptr)
            SDL_FreeCursor(cursor);
}

// received_ counts what goes in and fed_, in feed(), what comes out, which lets mark() name a
// place in the stream by number.
void InputAdapter::push(Event event) {
    queue_.push_back(std::move(event));
    ++received_;
}

// Sets a boundary after the newest event; feed() does not mix events from both sides of it in one
// frame. With 3 events received the mark is 3, and two more arriving afterwards wait until a frame
// after the one that took the third.
std::uint64_t InputAdapter::mark() {
    mark_ = received_;
    return mark_;
}

// Several files dropped before the next feed() gather in one list, and the position is that of the
// last one, even if that is nullopt.
void InputAdapter::push_drop(std::filesystem::path path, std::optional<PointerMovedEvent> at) {
    drop_.paths.push_back(std::move(path));
    drop_.at = at;
}

bool InputAdapter::about_window(const SDL_Event& event) { return event.type == SDL_WINDOWEVENT; }

std::pair<int, int> InputAdapter::window_points() const {
    int w = 0, h = 0;
    if (window_ != nullptr) SDL_GetWindowSize(window_, &w, &h);
    // At least 1 by 1, also without a window, so callers can divide by either side.
    return {std::max(w, 1), std::max(h, 1)};
}

// Only records; the toolkit is not touched until feed(), so this may run at any point between
// frames. Event types without a case are ignored.
void InputAdapter::on_event(const SDL_Event& event) {
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const SDL_Keysym& sym = event.key.keysym;
        // On a French layout the key at the Q position types A: logical is then Key::A and
        // physical is Key::Q.
        push(KeyEvent{.logical = detail::key_for_keycode(sym.sym),
                      .physical = detail::key_for_scancode(sym.scancode),
                      .scancode = static_cast<int>(sym.scancode),
                      .keycode = sym.sym,
                      .pressed = event.type == SDL_KEYDOWN,
                      .repeat = event.key.repeat != 0,
                      .modifiers = detail::modifiers_from(sym.mod)});
        break;
    }
    case SDL_TEXTINPUT:
        // The text is a fixed-size array, and strnlen keeps the read within it even when no
        // terminator is found.
        push(TextEvent{std::string(event.text.text, strnlen(event.text.text, sizeof event.text.text))});
        break;
    case SDL_MOUSEMOTION:
        push(PointerMovedEvent{static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)});
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (std::optional<PointerButton> button = button_for(event.button.button))
            push(PointerButtonEvent{*button, event.type == SDL_MOUSEBUTTONDOWN,
                                    static_cast<float>(event.button.x), static_cast<float>(event.button.y),
                                    event.button.timestamp});
        break;
    case SDL_MOUSEWHEEL: {
        // A flipped wheel reports its values with the opposite sign, so they are turned back: a
        // preciseY of 1.5 becomes -1.5. The precise values keep the fractions that smooth wheels
        // and touchpads send.
        float sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        push(ScrollEvent{sign * event.wheel.preciseX, sign * event.wheel.preciseY});
        break;
    }
    case SDL_DROPFILE: {
        if (event.drop.file == nullptr || *event.drop.file == '\0')
            break;
        // The window hears no motion while another program drags over it, so the pointer is
        // asked for where it is now.
        std::optional<PointerMovedEvent> at;
        if (window_ != nullptr) {
            int gx = 0, gy = 0, wx = 0, wy = 0;
            SDL_GetGlobalMouseState(&gx, &gy);
            SDL_GetWindowPosition(window_, &wx, &wy);
            // Both positions are in desktop coordinates, so their difference is relative to the
            // window: a pointer at 500, 300 over a window at 400, 250 gives 100, 50.
            at = PointerMovedEvent{static_cast<float>(gx - wx), static_cast<float>(gy - wy)};
        }
        push_drop(std::filesystem::path(event.drop.file), at);
        break;
    }
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            push(FocusEvent{true});
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            push(FocusEvent{false});
            break;
        case SDL_WINDOWEVENT_LEAVE:
            // Sent so that nothing stays hovered at the last position after the pointer has left.
            push(PointerGoneEvent{});
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

// The toolkit sees only the state at the start of a frame, so a press and release of one key
// within the same frame would cancel out unseen. Events are therefore taken in order up to the
// first that cannot join the ones before it. A quick tap spans two frames: the press in this one,
// the release in the next.
void InputAdapter::feed(ImGuiIO& io, Input& input) {
    // What changed so far this frame; an event that would change the same thing again, or that
    // would be read ambiguously together with an earlier one, waits for the next frame.
    std::vector<int> keys_changed;
    unsigned buttons_changed = 0;
    bool moved = false, wheeled = false, typed = false;
    std::vector<Event> fed;
    std::string text;
    float wheel_x = 0, wheel_y = 0;

    while (!queue_.empty()) {
        // Stops at the mark only when this frame has already delivered something. Without the
        // second test, a frame starting exactly at the mark would take nothing, and the queue
        // would stay stuck there.
        if (fed_ == mark_ && !fed.empty())
            break;
        Event& event = queue_.front();
        bool dropped = false;
        // Each branch makes its refusal test before it changes any state, so a refused event can
        // stay at the front and be visited afresh next frame.
        bool take = std::visit(
            [&](auto& e) -> bool {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, KeyEvent>) {
                    // Different keys may change in one frame, but not the same key twice. A key
                    // after a click or typed text waits, so that their order is not lost.
                    if (contains(keys_changed, e.scancode) || buttons_changed != 0 || typed)
                        return false;
                    modifiers_ = e.modifiers;
                    auto held = std::ranges::find_if(held_, [&](const KeyEvent& k) { return k.scancode == e.scancode; });
                    if (e.pressed) {
                        // A repeat or second press replaces the entry, so held_ keeps one entry
                        // per scancode and a single release clears it.
                        if (held == held_.end())
                            held_.push_back(e);
                        else
                            *held = e;
                    } else {
                        if (held != held_.end())
                            held_.erase(held);
                        // Letting the key go ends its suppression, so the next press is seen
                        // again.
                        std::erase(suppressed_, e.scancode);
                    }
                    // Remembers which press a following text event belongs to; 0 means none.
                    last_press_ = e.pressed ? e.scancode : 0;
                    // Repeats do not count as a change, so several may pass in one frame, and the
                    // text of a repeat can arrive together with it.
                    if (!e.repeat)
                        keys_changed.push_back(e.scancode);
                } else if constexpr (std::is_same_v<E, TextEvent>) {
                    // Text waits for the frame after its key press. By then the widgets have seen
                    // the press, and one that consumed it has had the chance to suppress it, which
                    // the next test relies on.
                    if (!keys_changed.empty() || buttons_changed != 0 || moved || wheeled)
                        return false;
                    // The character of a press a widget consumed (a question's answer, a shortcut)
                    // is the same keystroke: no field types it.
                    if (last_press_ != 0 && contains(suppressed_, last_press_)) {
                        // Answering true with this flag set removes the event from the queue
                        // without delivering it.
                        dropped = true;
                        return true;
                    }
                    typed = true;
                    text += e.text;
                } else if constexpr (std::is_same_v<E, PointerMovedEvent>) {
                    // Motions in a row merge, and the last position wins. One that follows a
                    // click, wheel turn or key waits, so that those act where the pointer was at
                    // the time.
                    if (buttons_changed != 0 || wheeled || !keys_changed.empty() || typed)
                        return false;
                    moved = true;
                    pointer_x_ = e.x;
                    pointer_y_ = e.y;
                } else if constexpr (std::is_same_v<E, PointerGoneEvent>) {
                    if (buttons_changed != 0 || wheeled || !keys_changed.empty() || typed)
                        return false;
                    moved = true;
                    // The toolkit's own value for having no mouse position, so nothing counts as
                    // hovered.
                    pointer_x_ = -FLT_MAX;
                    pointer_y_ = -FLT_MAX;
                } else if constexpr (std::is_same_v<E, PointerButtonEvent>) {
                    unsigned bit = 1u << button_index(e.button);
                    // Two different buttons may change in one frame, the same one may not: a
                    // double click needs each press and release in a frame of its own. The button
                    // with index 2 has bit 4.
                    if ((buttons_changed & bit) != 0 || wheeled)
                        return false;
                    buttons_changed |= bit;
                    buttons_[button_index(e.button)] = e.pressed;
                    // A press can come without a motion first (the pointer just came back).
                    pointer_x_ = e.x;
                    pointer_y_ = e.y;
                } else if constexpr (std::is_same_v<E, ScrollEvent>) {
                    // Turns in a row add up, but none joins a motion or click before it, as the
                    // scroll belongs to the place where the pointer then is.
                    if (moved || buttons_changed != 0)
                        return false;
                    wheeled = true;
                    wheel_x += e.dx;
                    wheel_y += e.dy;
                } else if constexpr (std::is_same_v<E, FocusEvent>) {
                    // Focus changes do not wait for another frame and go straight to the toolkit
                    // while the queue is still being read.
                    io.AddFocusEvent(e.focused);
                    if (!e.focused) {
                        // The window will not hear the releases of what is held now.
                        held_.clear();
                        suppressed_.clear();
                        last_press_ = 0;
                        std::ranges::fill(buttons_, false);
                    }
                }
                return true;
            },
            event);
        if (!take)
            break;
        if (!dropped)
            fed.push_back(std::move(event));
        queue_.pop_front();
        // Dropped events count too, so that fed_ stays comparable with mark_.
        ++fed_;
    }

    // Rebuilt from held_ on every feed, so released and suppressed keys need no clearing of their
    // own. The array is indexed by scancode, and the bounds test skips 0 and codes beyond its end.
    std::memset(io.KeysDown, 0, sizeof io.KeysDown);
    for (const KeyEvent& held : held_)
        if (held.scancode > 0 && held.scancode < static_cast<int>(IM_ARRAYSIZE(io.KeysDown)) &&
            !contains(suppressed_, held.scancode))
            io.KeysDown[held.scancode] = true;
    io.KeyCtrl = modifiers_.ctrl;
    io.KeyShift = modifiers_.shift;
    io.KeyAlt = modifiers_.alt;
    io.KeySuper = modifiers_.super;
    io.MousePos = ImVec2(pointer_x_, pointer_y_);
    for (int i = 0; i < 5; ++i)
        io.MouseDown[i] = buttons_[i];
    // Added rather than assigned: the toolkit zeroes the wheel at the end of its frame, and a turn
    // recorded elsewhere before this call is kept.
    io.MouseWheel += wheel_y;
    io.MouseWheelH += wheel_x;
    // The toolkit's 16-bit characters hold a typed emoji only in its Private Use Area slot, which the
    // text fields (text_field.h) map back. Typed characters go a character at a time: shaped, a
    // flag's letter would become a glyph that maps back to nothing.
    if (!text.empty())
        io.AddInputCharactersUTF8(character_text(text).c_str());

    // The same filter as for KeysDown, so the program's input and the toolkit agree on which keys
    // are down.
    std::vector<KeyEvent> held_visible;
    for (const KeyEvent& held : held_)
        if (!contains(suppressed_, held.scancode))
            held_visible.push_back(held);
    // The suppressed list is passed by address, so a scancode added through it during the frame
    // takes effect at the next feed(). The adapter must therefore stay in place while the input
    // uses that pointer.
    input.begin(std::move(fed), modifiers_, std::move(held_visible), &io, &suppressed_);
    // The exchange leaves an empty drop behind, so files are handed over for one frame only.
    input.set_drop(std::exchange(drop_, {}));
}

void InputAdapter::apply_platform_output(Context& context) {
    if (window_ == nullptr)
        return;
    // ImGui::GetIO() and the calls after it read the current context, so this one has to be
    // selected first.
    context.make_current();
    ImGuiIO& io = ImGui::GetIO();
    ImGuiMouseCursor cursor = ImGui::GetMouseCursor();
    // SDL is called only when the shape changes, not on every frame.
    if (cursor != last_cursor_) {
        last_cursor_ = cursor;
        if (io.MouseDrawCursor || cursor == ImGuiMouseCursor_None) {
            SDL_ShowCursor(SDL_DISABLE);
        } else {
            // The table below follows the order of ImGuiMouseCursor. Should a new toolkit version
            // add a shape, this stops the build instead of leaving a slot with SDL's value 0, the
            // arrow.
            static_assert(ImGuiMouseCursor_COUNT <= 9);
            constexpr SDL_SystemCursor system[ImGuiMouseCursor_COUNT] = {
                SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_IBEAM,    SDL_SYSTEM_CURSOR_SIZEALL,
                SDL_SYSTEM_CURSOR_SIZENS,   SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_SIZENESW,
                SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_HAND,     SDL_SYSTEM_CURSOR_NO};
            int index = cursor >= 0 && cursor < ImGuiMouseCursor_COUNT ? cursor : ImGuiMouseCursor_Arrow;
            // Created at first use and kept until the destructor. If creation fails the slot stays
            // null, the previous shape remains on screen, and the next change to this shape tries
            // again.
            if (cursors_[index] == nullptr)
                cursors_[index] = SDL_CreateSystemCursor(system[index]);
            if (cursors_[index] != nullptr)
                SDL_SetCursor(cursors_[index]);
            SDL_ShowCursor(SDL_ENABLE);
        }
    }

    // The context's own caret comes first. The toolkit's position is used only when there is none
    // and a toolkit field wants text.
    std::optional<Rect> caret = context.text_cursor();
    if (!caret && io.WantTextInput) {
        ImVec2 pos = GImGui->PlatformImePos;
        // FLT_MAX means the toolkit has not set a position yet. Otherwise a strip one unit wide
        // and one font size high stands for the caret.
        if (pos.x != FLT_MAX)
            caret = Rect::from_min_size(pos, {1.0f, ImGui::GetFontSize()});
    }
    if (caret) {
        // Conversion to int drops fractions, so a caret 0.5 wide would become 0; the lower bound
        // keeps the rectangle at least 1 by 1.
        SDL_Rect rect{static_cast<int>(caret->min.x), static_cast<int>(caret->min.y),
                      std::max(1, static_cast<int>(caret->width())), std::max(1, static_cast<int>(caret->height()))};
        // Tells the system's input method where typing happens, so that its candidate list opens
        // beside the caret.
        SDL_SetTextInputRect(&rect);
    }
}

} // namespace gui
