/*
 * Builds a new binding table on each call, with a single source per action: Vertical makes one
 * axis of two buttons, so an action added to the enum also needs its own bind call here.
 */
#include "scene/scene_editor/pad_actions.h"

namespace scene_editor {

control_scheme::Bindings<PadAction> pad_bindings() {
    using namespace control_scheme;
    Bindings<PadAction> b;
    b.bind_stick(PadAction::Move, {StickSource::Stick{GamepadStick::Left, 0}});
    b.bind_stick(PadAction::Look, {StickSource::Stick{GamepadStick::Right, 0}});
    b.bind_axis(PadAction::Vertical, {AxisSource::Buttons{GamepadButton::LeftShoulder, GamepadButton::RightShoulder, 0}});
    b.bind_button(PadAction::Sprint, {ButtonSource::Button{GamepadButton::RightTrigger, 0}});
    b.bind_button(PadAction::Jump, {ButtonSource::Button{GamepadButton::South, 0}});
    return b;
}

} // namespace scene_editor
