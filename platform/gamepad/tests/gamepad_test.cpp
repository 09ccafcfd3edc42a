/*
 * Drives layers through an SDL virtual joystick and checks what their queues and state report.
 * Tests set raw axes and buttons, call `pump` to carry SDL's events to `handle_sdl_event`, then
 * `drain` to apply what a layer received. Skipping `pump` leaves the layer's queue unchanged, and
 * skipping `drain` leaves its state unchanged. The last test needs no SDL device and feeds a
 * detached layer by hand.
 */
#include "platform/gamepad/gamepad.h"

#include <gtest/gtest.h>

#include <SDL.h>

namespace gamepad {
namespace {

// SDL's controller support with one virtual pad in the standard layout, its triggers at rest.
class VirtualPad : public ::testing::Test {
  protected:
    void SetUp() override {
        // SDL counts subsystem starts, so this one keeps the virtual pad alive while layers open
        // and close within a test.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "virtual pad";
        index_ = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(index_, 0) << SDL_GetError();
        joystick_ = SDL_JoystickOpen(index_);
        ASSERT_NE(joystick_, nullptr);
        // The lowest raw value is a released trigger and ends up as 0 in the layer.
        set_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        set_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
        // Uses up the events of attaching the pad while no layer is open, so they do not show up
        // in a test's queue.
        pump();
    }
    void TearDown() override {
        // Both guards allow for a setup that stopped halfway and for a test that has already
        // detached the pad itself.
        if (joystick_ != nullptr) SDL_JoystickClose(joystick_);
        if (index_ >= 0) SDL_JoystickDetachVirtual(index_);
        pump();
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    void set_axis(int axis, Sint16 value) { SDL_JoystickSetVirtualAxis(joystick_, axis, value); }
    void set_button(int button, bool down) { SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0); }
    // What the window's loop does: every controller event of the SDL queue to the layers.
    static void pump() {
        SDL_JoystickUpdate();
        SDL_PumpEvents();
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle_sdl_event(e);
    }
    static std::vector<Event> drain(Layer& layer) {
        std::vector<Event> out;
        while (auto e = layer.next_event()) {
            layer.apply(*e);
            out.push_back(*e);
        }
        return out;
    }

    int index_ = -1;
    SDL_Joystick* joystick_ = nullptr;
};

TEST_F(VirtualPad, StateFollowsAppliedEventsInTheStandardLayout) {
    auto layer = Layer::open();
    ASSERT_TRUE(layer.has_value()) << layer.error();
    Layer& l = **layer;
    // The pad was attached before the layer, so it is known from the opening snapshot without any
    // event being applied.
    ASSERT_EQ(l.connected().size(), 1u);
    PadId pad = l.connected()[0];
    drain(l);
    EXPECT_FALSE(l.is_pressed(pad, Button::RightTrigger));

    set_button(SDL_CONTROLLER_BUTTON_A, true);
    set_button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    set_axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);         // pushed up
    set_axis(SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    set_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    pump();
    // Nothing changes before the owner applies the events.
    EXPECT_FALSE(l.is_pressed(pad, Button::South));
    auto events = drain(l);
    EXPECT_FALSE(events.empty());
    EXPECT_TRUE(l.is_pressed(pad, Button::South));
    EXPECT_TRUE(l.is_pressed(pad, Button::DPadUp));
    EXPECT_TRUE(l.is_pressed(pad, Button::RightTrigger));
    // Raw -32768 is clamped to -1 and then negated, which is why an exact comparison with 1 holds.
    EXPECT_EQ(l.axis(pad, Axis::LeftStickY), 1.0f);
    EXPECT_EQ(l.axis(pad, Axis::RightStickX), 1.0f);
    EXPECT_EQ(l.trigger_value(pad, Button::RightTrigger), 1.0f);
    EXPECT_EQ(l.trigger_value(pad, Button::South), std::nullopt);

    set_button(SDL_CONTROLLER_BUTTON_A, false);
    set_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    pump();
    drain(l);
    EXPECT_FALSE(l.is_pressed(pad, Button::South));
    EXPECT_FALSE(l.is_pressed(pad, Button::RightTrigger));
    EXPECT_EQ(l.trigger_value(pad, Button::RightTrigger), 0.0f);

    SDL_JoystickClose(joystick_);
    // Clearing the pointer and the index keeps `TearDown` from closing and detaching a second
    // time.
    joystick_ = nullptr;
    SDL_JoystickDetachVirtual(index_);
    index_ = -1;
    pump();
    events = drain(l);
    ASSERT_FALSE(events.empty());
    // Only the last event is checked, so events SDL may send ahead of the removal do not matter.
    EXPECT_EQ(events.back().kind, Event::Kind::Disconnected);
    EXPECT_EQ(events.back().pad, pad);
    EXPECT_TRUE(l.connected().empty());
    EXPECT_FALSE(l.knows(pad));
    EXPECT_EQ(l.axis(pad, Axis::LeftStickX), std::nullopt);
}

TEST_F(VirtualPad, EveryOpenLayerGetsItsOwnQueue) {
    auto a = Layer::open();
    auto b = Layer::open();
    ASSERT_TRUE(a && b);
    set_button(SDL_CONTROLLER_BUTTON_B, true);
    pump();
    auto from_a = drain(**a);
    // Exactly one: the opening snapshot went straight into the state, so the queue held nothing
    // before the press.
    ASSERT_EQ(from_a.size(), 1u);
    EXPECT_EQ(from_a[0].button, Button::East);
    EXPECT_EQ(drain(**b).size(), 1u);
    // Destroys the first layer only. The user count drops from 2 to 1, so the pad stays open and
    // the second layer still receives the release.
    a->reset();
    set_button(SDL_CONTROLLER_BUTTON_B, false);
    pump();
    EXPECT_EQ(drain(**b).size(), 1u);
}

TEST(DetachedLayer, KnowsOnlyWhatItIsGiven) {
    auto layer = Layer::detached();
    layer->push({Event::Kind::ButtonPressed, 7, Button::North});
    layer->apply(*layer->next_event()); // unknown pad: ignored
    EXPECT_FALSE(layer->is_pressed(7, Button::North));
    layer->apply({Event::Kind::Connected, 7});
    layer->apply({Event::Kind::ButtonPressed, 7, Button::North});
    // No SDL axis maps to `DPadX`, so it can only be set by an event made by hand like this one.
    layer->apply({Event::Kind::AxisChanged, 7, Button::South, Axis::DPadX, -1});
    EXPECT_TRUE(layer->is_pressed(7, Button::North));
    EXPECT_EQ(layer->axis(7, Axis::DPadX), -1.0f);
    EXPECT_EQ(layer->connected(), (std::vector<PadId>{7}));
    // The direct `apply` calls above did not go through the queue, and its one pushed event has
    // been taken.
    EXPECT_EQ(layer->next_event(), std::nullopt);
}

} // namespace
} // namespace gamepad
