// The keyboard piano's key table: 43 keys by their position on a US layout, each row rising in
// minor thirds and lying a semitone below the row beneath it, so F is A4 at octave 0.
#pragma once

#include <optional>

#include "platform/input/events.h"

namespace melvarn::live_input {

// The key's semitone offset from A4 before the octave shift; none for keys outside the table.
[[nodiscard]] std::optional<int> piano_offset(gui::Key key);
// The key a piano event names: its physical position when the toolkit reports one.
[[nodiscard]] gui::Key piano_key(const gui::KeyEvent& event);

} // namespace melvarn::live_input
