// Private to platform/gui: SDL scancodes and keycodes for gui::Key.
#pragma once

#include "platform/gui/input.h"

#include <SDL.h>

namespace gui::detail {

struct KeyCodes {
    Key key;
    SDL_Scancode scancode; // the key's position on a US layout
    SDL_Keycode keycode;   // what a US layout gives there
};

[[nodiscard]] Key key_for_scancode(SDL_Scancode scancode);
[[nodiscard]] Key key_for_keycode(SDL_Keycode keycode);
[[nodiscard]] const KeyCodes* codes_for(Key key);
[[nodiscard]] Modifiers modifiers_from(Uint16 sdl_mod);

} // namespace gui::detail
