/*
 * Checks `Controls` from the outside by feeding input, calling `update` and reading sources or
 * bound actions back. Simulated pads go through a `Fixture`, whose events wait in a detached layer
 * until `update` drains them, so a reading changes only after that call. Key and no-layer cases
 * pass a null layer, and the last test drives the real path through SDL. Edges gather until
 * `end_frame`, so tests that follow a button over several frames close each one before sending the
 * next change. Expected values rest on a dead zone of 0.15 and on y growing downwards in results
 * while the layer's y grows upwards.
 */
#include "scene/control_scheme/control_scheme.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>

namespace control_scheme {
namespace {

using gamepad::Event;
using Kind = gamepad::Event::Kind;

enum class Act { A, B };

// Controls over a detached layer the test feeds by hand.
struct Fixture {
    // The raw pointer is taken before ownership moves into the controls. Moving the `unique_ptr`
    // does not move the layer itself, so `layer` stays valid for as long as `controls` lives.
    Fixture() {
        auto owned = gamepad::Layer::detached();
        layer = owned.get();
        controls = std::make_unique<Controls>(Controls::with_layer(std::move(owned), 0.15f));
    }
    void send(Event e) { layer->push(e); }
    // The event's fields are filled by position, so a button has to be given to reach the axis and
    // value behind it; South is only a filler here.
    void axis(gamepad::PadId pad, gamepad::Axis a, float v) { send({Kind::AxisChanged, pad, gamepad::Button::South, a, v}); }
    gamepad::Layer* layer;
    std::unique_ptr<Controls> controls;
};

Vec2 length_and_angle(Vec2 v) { return {std::hypot(v[0], v[1]), std::atan2(v[1], v[0])}; }

TEST(Controls, AxisDeadZone) {
    struct Case {
        gamepad::Axis layer_axis;
        GamepadAxis axis;
        float reading, expected;
    };
    // Readings beyond the dead zone are rescaled so that the rest of the range still covers 0 to
    // 1: 0.575 gives (0.575 - 0.15) / 0.85 = 0.5, with the sign kept for negative readings. A
    // reading of exactly 0.15 is still idle.
    const Case cases[] = {
        {gamepad::Axis::LeftStickX, GamepadAxis::LeftStickX, 0.15f, 0},
        {gamepad::Axis::LeftStickX, GamepadAxis::LeftStickX, 1, 1},
        {gamepad::Axis::LeftStickX, GamepadAxis::LeftStickX, -0.575f, -0.5f},
        {gamepad::Axis::RightStickY, GamepadAxis::RightStickY, 0.1f, 0},
        {gamepad::Axis::RightTrigger, GamepadAxis::RightTrigger, 0.575f, 0.5f},
    };
    for (const Case& c : cases) {
        // A new fixture per case keeps one case's axis reading out of the next.
        Fixture f;
        // The layer's id 3 is unrelated to the pad's position: as the first pad seen, it is read
        // as index 0 below.
        f.send({Kind::Connected, 3});
        f.axis(3, c.layer_axis, c.reading);
        f.controls->update();
        EXPECT_NEAR(f.controls->resolve_axis({AxisSource::Axis{c.axis, 0}}), c.expected, 1e-6) << c.reading;
        // A pad index nobody has reads as idle.
        EXPECT_EQ(f.controls->resolve_axis({AxisSource::Axis{c.axis, 1}}), 0);
    }
}

TEST(Controls, SticksHaveARadialDeadZoneAndGrowDownwards) {
    Fixture f;
    f.send({Kind::Connected, 1});
    // The length of (0.1, 0.1) is about 0.141, under the dead zone, so the left stick reads
    // exactly zero.
    f.axis(1, gamepad::Axis::LeftStickX, 0.1f);
    f.axis(1, gamepad::Axis::LeftStickY, 0.1f);
    // A full corner push has length 1.414, which must come back as length 1 with its direction
    // unchanged.
    f.axis(1, gamepad::Axis::RightStickX, 1);
    f.axis(1, gamepad::Axis::RightStickY, 1);
    f.controls->update();
    EXPECT_EQ(f.controls->resolve_stick({StickSource::Stick{GamepadStick::Left, 0}}), (Vec2{0, 0}));
    Vec2 diagonal = length_and_angle(f.controls->resolve_stick({StickSource::Stick{GamepadStick::Right, 0}}));
    EXPECT_NEAR(diagonal[0], 1, 1e-6);
    EXPECT_NEAR(diagonal[1], -0.25f * 3.14159265f, 1e-5); // pushed up and right: y negative
    // Only x is sent again. The layer keeps the last y of 1, so the stick now points straight up,
    // which reads as (0, -1).
    f.axis(1, gamepad::Axis::RightStickX, 0);
    f.controls->update();
    Vec2 up = f.controls->resolve_stick({StickSource::Stick{GamepadStick::Right, 0}});
    EXPECT_NEAR(up[0], 0, 1e-6);
    EXPECT_NEAR(up[1], -1, 1e-6);
}

TEST(Controls, SourcesOfOneActionCombine) {
    Fixture f;
    f.send({Kind::Connected, 1});
    // Past the dead zone 0.83 becomes 0.68 / 0.85 = 0.8, so the two sources add up to 1.6 and the
    // action is clamped to 1.
    f.axis(1, gamepad::Axis::LeftStickX, 0.83f);
    f.axis(1, gamepad::Axis::RightStickX, 0.83f);
    f.controls->update();
    Bindings<Act> b;
    b.bind_axis(Act::A, {AxisSource::Axis{GamepadAxis::LeftStickX, 0}});
    b.bind_axis(Act::A, {AxisSource::Axis{GamepadAxis::RightStickX, 0}});
    EXPECT_EQ(f.controls->axis(b, Act::A), 1.0f);
    f.axis(1, gamepad::Axis::LeftStickY, 0);
    f.axis(1, gamepad::Axis::RightStickY, 0);
    f.axis(1, gamepad::Axis::LeftStickX, 1);
    f.axis(1, gamepad::Axis::RightStickX, 1);
    f.controls->update();
    b.bind_stick(Act::A, {StickSource::Stick{GamepadStick::Left, 0}});
    b.bind_stick(Act::A, {StickSource::Stick{GamepadStick::Right, 0}});
    // Two sticks at (1, 0) sum to (2, 0), which is divided by its length of 2.
    EXPECT_EQ(f.controls->stick(b, Act::A), (Vec2{1, 0}));
    // Nothing is bound to `Act::B`, so each lookup misses its table and returns the idle value.
    EXPECT_EQ(f.controls->axis(b, Act::B), 0);
    EXPECT_EQ(f.controls->stick(b, Act::B), (Vec2{0, 0}));
    EXPECT_EQ(f.controls->button(b, Act::B), ButtonState{});
}

TEST(Controls, DPadAxesGiveButtonEdges) {
    Fixture f;
    f.send({Kind::Connected, 1});
    f.controls->update();
    ButtonSource up{ButtonSource::Button{GamepadButton::DPadUp, 0}};
    // A pad may report its D-pad as axes rather than buttons. `update` then has to derive the held
    // state and both edges from the axis value, with positive y meaning up.
    f.axis(1, gamepad::Axis::DPadY, 1);
    f.controls->update();
    EXPECT_EQ(f.controls->resolve_button(up), (ButtonState{true, true, false}));
    // Without this the press edge would still be set when the release is checked below.
    f.controls->end_frame();
    f.axis(1, gamepad::Axis::DPadY, 0);
    f.controls->update();
    EXPECT_EQ(f.controls->resolve_button(up), (ButtonState{false, false, true}));
    f.controls->end_frame();
    f.axis(1, gamepad::Axis::DPadY, 0.5f); // exactly half counts as held
    f.axis(1, gamepad::Axis::DPadX, -0.5f);
    f.controls->update();
    EXPECT_TRUE(f.controls->resolve_button(up).held);
    EXPECT_TRUE(f.controls->resolve_button({ButtonSource::Button{GamepadButton::DPadLeft, 0}}).pressed);
    // Up and left together give (-1, -1), scaled to unit length: about -0.707 in each direction.
    Vec2 dpad = f.controls->resolve_stick(
        {StickSource::Buttons{GamepadButton::DPadUp, GamepadButton::DPadDown, GamepadButton::DPadLeft,
                              GamepadButton::DPadRight, 0}});
    EXPECT_NEAR(dpad[0], -std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(dpad[1], -std::sqrt(0.5f), 1e-6);
}

TEST(Controls, PressAndReleaseInOneFrameKeepBothEdgesUntilEndFrame) {
    Fixture f;
    f.send({Kind::Connected, 1});
    f.send({Kind::ButtonPressed, 1, gamepad::Button::South});
    f.send({Kind::ButtonReleased, 1, gamepad::Button::South});
    f.send({Kind::ButtonPressed, 1, gamepad::Button::Mode}); // not a listed button: ignored
    f.controls->update();
    ButtonSource south{ButtonSource::Button{GamepadButton::South, 0}};
    // Held follows the state after the last event, while both edges survive, so a tap shorter than
    // a frame is not lost.
    EXPECT_EQ(f.controls->resolve_button(south), (ButtonState{false, true, true}));
    // A second `update` with nothing queued must leave the edges alone; only `end_frame` clears
    // them.
    f.controls->update();
    EXPECT_EQ(f.controls->resolve_button(south), (ButtonState{false, true, true}));
    f.controls->end_frame();
    EXPECT_EQ(f.controls->resolve_button(south), ButtonState{});
}

TEST(Controls, PadsAreNumberedInTheOrderFirstSeen) {
    Fixture f;
    // A pad the layer knew before the first update, found by the scan after the events.
    f.layer->apply({Kind::Connected, 40});
    // Pad 20 takes index 0 because its event is handled before the scan finds pad 40. The repeated
    // connect must not add a second entry.
    f.send({Kind::Connected, 20});
    f.send({Kind::Connected, 20});
    // Pad 40 is not yet listed when this press is handled, so no edge is recorded for it. Held is
    // read from the layer, which does know the button is down, hence the differing expectations
    // below.
    f.send({Kind::ButtonPressed, 40, gamepad::Button::East});
    f.controls->update();
    ASSERT_EQ(f.controls->gamepads().size(), 2u);
    EXPECT_EQ(f.controls->gamepads()[0].id, 20);
    EXPECT_EQ(f.controls->gamepads()[1].id, 40);
    EXPECT_FALSE(f.controls->resolve_button({ButtonSource::Button{GamepadButton::East, 1}}).pressed); // unknown then
    EXPECT_TRUE(f.controls->resolve_button({ButtonSource::Button{GamepadButton::East, 1}}).held);
    EXPECT_EQ(f.controls->gamepad_button_axis(1, GamepadButton::West, GamepadButton::East), 1);
    // Removing a pad closes the gap: pad 40 moves from index 1 to 0, and index 1 then reads as
    // idle.
    f.send({Kind::Disconnected, 20});
    f.controls->update();
    ASSERT_EQ(f.controls->gamepads().size(), 1u);
    EXPECT_TRUE(f.controls->resolve_button({ButtonSource::Button{GamepadButton::East, 0}}).held);
    EXPECT_EQ(f.controls->gamepad_button_axis(1, GamepadButton::West, GamepadButton::East), 0);
}

TEST(Controls, WithoutALayerEverythingIsIdle) {
    // A null layer is a valid state, so `update` and the resolvers have to cope without one.
    Controls c = Controls::with_layer(nullptr, 0.15f);
    c.update();
    EXPECT_TRUE(c.gamepads().empty());
    EXPECT_EQ(c.resolve_axis({AxisSource::Buttons{GamepadButton::LeftShoulder, GamepadButton::RightShoulder, 0}}), 0);
    EXPECT_EQ(c.resolve_stick({StickSource::Stick{GamepadStick::Left, 0}}), (Vec2{0, 0}));
    EXPECT_EQ(c.resolve_button({ButtonSource::Button{GamepadButton::South, 0}}), ButtonState{});
}

TEST(Controls, KeySources) {
    Controls c = Controls::with_layer(nullptr, 0.15f);
    Key up{1}, down{2}, left{3}, right{4};
    c.key_down(up);
    c.key_down(right);
    // Up gives (0, -1) and right gives (1, 0); their sum has length 1.414 and is scaled back to 1.
    Vec2 v = c.resolve_stick({StickSource::Keys{up, down, left, right}});
    EXPECT_NEAR(v[0], std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(v[1], -std::sqrt(0.5f), 1e-6);
    EXPECT_EQ(c.resolve_axis({AxisSource::Keys{left, right}}), 1);
    EXPECT_EQ(c.resolve_button({ButtonSource::Key{up}}), (ButtonState{true, true, false}));
    // Clears the press edge while the key stays held, so the following `key_up` shows a release
    // alone.
    c.end_frame();
    c.key_up(up);
    EXPECT_EQ(c.resolve_button({ButtonSource::Key{up}}), (ButtonState{false, false, true}));
    // (3, 4) has length 5 and is divided by it; (0.3, 0.4) has length 0.5 and must pass through
    // untouched.
    EXPECT_EQ(clamp_magnitude({3, 4}), (Vec2{0.6f, 0.8f}));
    EXPECT_EQ(clamp_magnitude({0.3f, 0.4f}), (Vec2{0.3f, 0.4f}));
}

// Through SDL: a virtual pad attached after the controls opened their layer.
TEST(Controls, VirtualPadThroughSdl) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    Controls controls = Controls::with_deadzone(0.15f);
    ASSERT_TRUE(controls.has_layer());
    // Updates the joysticks so that virtual changes become SDL events, then hands each event to
    // the gamepad layer. It has to run before `controls.update()` for a change to be seen.
    auto pump = [] {
        SDL_JoystickUpdate();
        SDL_PumpEvents();
        SDL_Event e;
        while (SDL_PollEvent(&e)) gamepad::handle_sdl_event(e);
    };
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    // Returns a device index, or a negative number on failure.
    int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0);
    SDL_Joystick* j = SDL_JoystickOpen(index);
    // A trigger's raw axis spans the whole signed range, so rest is -32768; left at 0 it would
    // count as half pulled.
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    pump();
    controls.update();
    // Drops any edges left from attaching the pad, so the checks below see only the presses that
    // follow.
    controls.end_frame();
    ASSERT_EQ(controls.gamepads().size(), 1u);

    // SDL's y axis grows downwards, so the minimum is a full push up, which the controls report as
    // -1.
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, -32768); // pushed up
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    pump();
    controls.update();
    Vec2 move = controls.resolve_stick({StickSource::Stick{GamepadStick::Left, 0}});
    EXPECT_NEAR(move[1], -1, 1e-4);
    EXPECT_EQ(controls.resolve_button({ButtonSource::Button{GamepadButton::South, 0}}), (ButtonState{true, true, false}));
    // The same pull is readable both as a button and as an axis.
    EXPECT_TRUE(controls.resolve_button({ButtonSource::Button{GamepadButton::RightTrigger, 0}}).held);
    EXPECT_NEAR(controls.resolve_axis({AxisSource::Axis{GamepadAxis::RightTrigger, 0}}), 1, 1e-4);
    controls.end_frame();

    SDL_JoystickClose(j);
    SDL_JoystickDetachVirtual(index);
    // The removal also arrives as an event, so it needs a pump before `update` can drop the pad.
    pump();
    controls.update();
    EXPECT_TRUE(controls.gamepads().empty());
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

} // namespace
} // namespace control_scheme
