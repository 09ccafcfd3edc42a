/*
 * Feeds made-up gamepad events through a detached layer and checks what the editor's bindings read
 * from them, first after an update and then after the frame has ended.
 */
#include "scene/scene_editor/pad_actions.h"

#include <gtest/gtest.h>

namespace scene_editor {
namespace {

using gamepad::Event;
using Kind = gamepad::Event::Kind;

TEST(PadActions, TheFiveBindingsReadTheFirstPad) {
    auto owned = gamepad::Layer::detached();
    // The raw pointer is taken before ownership moves into the controls, so events can still be
    // pushed afterwards.
    gamepad::Layer* layer = owned.get();
    auto controls = control_scheme::Controls::with_layer(std::move(owned), 0.15f);
    auto bindings = pad_bindings();
    layer->push({Kind::Connected, 5});
    // The button in an axis event merely fills its place. The stick's 1 is read back as -1 in
    // Move.
    layer->push({Kind::AxisChanged, 5, gamepad::Button::South, gamepad::Axis::LeftStickY, 1});
    layer->push({Kind::AxisChanged, 5, gamepad::Button::South, gamepad::Axis::RightStickX, -1});
    layer->push({Kind::ButtonPressed, 5, gamepad::Button::RightShoulder});
    layer->push({Kind::ButtonPressed, 5, gamepad::Button::RightTrigger});
    layer->push({Kind::ButtonPressed, 5, gamepad::Button::South});
    controls.update();
    EXPECT_EQ(controls.stick(bindings, PadAction::Move), (control_scheme::Vec2{0, -1}));
    EXPECT_EQ(controls.stick(bindings, PadAction::Look), (control_scheme::Vec2{-1, 0}));
    EXPECT_EQ(controls.axis(bindings, PadAction::Vertical), 1);
    EXPECT_TRUE(controls.button(bindings, PadAction::Sprint).held);
    EXPECT_TRUE(controls.button(bindings, PadAction::Jump).pressed);
    // Ending the frame clears pressed, while held stays because no release was pushed.
    controls.end_frame();
    EXPECT_FALSE(controls.button(bindings, PadAction::Jump).pressed);
    EXPECT_TRUE(controls.button(bindings, PadAction::Jump).held);
}

} // namespace
} // namespace scene_editor
