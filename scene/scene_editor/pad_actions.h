// The Scene viewport's gamepad actions and their fixed bindings, all on the first pad: the left
// stick moves, the right stick looks, the shoulders lower and raise, the right trigger sprints and
// the South button jumps. No keyboard source is bound.
#pragma once

#include <cstdint>

#include "scene/control_scheme/control_scheme.h"

namespace scene_editor {

enum class PadAction : std::uint8_t { Move, Look, Vertical, Sprint, Jump };

[[nodiscard]] control_scheme::Bindings<PadAction> pad_bindings();

} // namespace scene_editor
