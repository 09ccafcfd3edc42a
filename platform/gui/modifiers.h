// The modifier sets key bindings name, as values: `take(ui, Key::Enter, gui::mods::ctrl_shift)`
// reads as the keys held. Bindings and tests share these instead of spelling each set again.
#pragma once

#include "platform/gui/input.h"

namespace gui::mods {

inline constexpr Modifiers none{};
inline constexpr Modifiers ctrl{.ctrl = true};
inline constexpr Modifiers shift{.shift = true};
inline constexpr Modifiers alt{.alt = true};
inline constexpr Modifiers ctrl_shift{.ctrl = true, .shift = true};
inline constexpr Modifiers alt_shift{.shift = true, .alt = true};
inline constexpr Modifiers ctrl_alt{.ctrl = true, .alt = true};

} // namespace gui::mods
