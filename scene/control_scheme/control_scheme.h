// Named actions over gamepad and keyboard input. An application binds each of its actions to input
// sources in a `Bindings<A>` table, calls `Controls::update` once per frame, reads each action as an
// axis, a stick or a button, and closes the frame with `Controls::end_frame`. Pads are numbered in
// the order the controls first saw them; a source names a pad by that position. Everything reads
// as idle when the gamepad layer cannot be opened.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "platform/gamepad/gamepad.h"

namespace control_scheme {

enum class GamepadButton : std::uint8_t {
    South, East, West, North,
    LeftShoulder, RightShoulder,
    LeftTrigger, RightTrigger,
    DPadUp, DPadDown, DPadLeft, DPadRight,
    Start, Select,
};
inline constexpr std::size_t gamepad_button_count = 14;

enum class GamepadAxis : std::uint8_t { LeftStickX, LeftStickY, RightStickX, RightStickY, LeftTrigger, RightTrigger };
enum class GamepadStick : std::uint8_t { Left = 0, Right = 1 };

// A keyboard key, compared by equality only; the application gives its values meaning.
enum class Key : std::uint8_t {};

// Two-dimensional values grow rightwards in x and downwards in y.
using Vec2 = std::array<float, 2>;

struct AxisSource {
    struct Keys {
        Key negative, positive;
    };
    struct Buttons {
        GamepadButton negative, positive;
        std::uint64_t pad = 0;
    };
    struct Axis {
        GamepadAxis axis;
        std::uint64_t pad = 0;
    };
    std::variant<Keys, Buttons, Axis> kind;
};

struct StickSource {
    struct Keys {
        Key up, down, left, right;
    };
    struct Buttons {
        GamepadButton up, down, left, right;
        std::uint64_t pad = 0;
    };
    struct Stick {
        GamepadStick stick;
        std::uint64_t pad = 0;
    };
    std::variant<Keys, Buttons, Stick> kind;
};

struct ButtonSource {
    struct Key {
        control_scheme::Key key;
    };
    struct Button {
        GamepadButton button;
        std::uint64_t pad = 0;
    };
    std::variant<Key, Button> kind;
};

struct ButtonState {
    bool held = false;
    bool pressed = false;  // went down this frame
    bool released = false; // went up this frame
    friend bool operator==(const ButtonState&, const ButtonState&) = default;
};

template <class A> struct Bindings {
    std::unordered_map<A, std::vector<ButtonSource>> buttons;
    std::unordered_map<A, std::vector<AxisSource>> axes;
    std::unordered_map<A, std::vector<StickSource>> sticks;

    void bind_button(const A& action, ButtonSource source) { buttons[action].push_back(source); }
    void bind_axis(const A& action, AxisSource source) { axes[action].push_back(source); }
    void bind_stick(const A& action, StickSource source) { sticks[action].push_back(source); }
};

using ButtonSet = std::bitset<gamepad_button_count>;

struct GamepadState {
    ButtonSet pressed;
    ButtonSet released;
    ButtonSet held; // D-pad directions held through D-pad axes; other buttons are read from the layer
    gamepad::PadId id = 0;
};

// Divided by its length when longer than 1.
[[nodiscard]] Vec2 clamp_magnitude(Vec2 v);

class Controls {
  public:
    // Dead zone 0.15.
    Controls();
    [[nodiscard]] static Controls with_deadzone(float deadzone);
    // Controls over a layer the caller opened, or none.
    [[nodiscard]] static Controls with_layer(std::unique_ptr<gamepad::Layer> layer, float deadzone);

    // Drains the layer's events into the pads' edges and learns connected pads.
    void update();
    // Clears this frame's edges; held sets stay.
    void end_frame();

    template <class A> [[nodiscard]] float axis(const Bindings<A>& bindings, const A& action) const {
        auto it = bindings.axes.find(action);
        if (it == bindings.axes.end()) return 0;
        float sum = 0;
        for (const AxisSource& s : it->second) sum += resolve_axis(s);
        return clamp_axis(sum);
    }
    template <class A> [[nodiscard]] Vec2 stick(const Bindings<A>& bindings, const A& action) const {
        auto it = bindings.sticks.find(action);
        if (it == bindings.sticks.end()) return {0, 0};
        Vec2 sum{0, 0};
        for (const StickSource& s : it->second) {
            Vec2 v = resolve_stick(s);
            sum = {sum[0] + v[0], sum[1] + v[1]};
        }
        return clamp_magnitude(sum);
    }
    template <class A> [[nodiscard]] ButtonState button(const Bindings<A>& bindings, const A& action) const {
        ButtonState out;
        auto it = bindings.buttons.find(action);
        if (it == bindings.buttons.end()) return out;
        for (const ButtonSource& s : it->second) {
            ButtonState b = resolve_button(s);
            out.held = out.held || b.held;
            out.pressed = out.pressed || b.pressed;
            out.released = out.released || b.released;
        }
        return out;
    }

    [[nodiscard]] float resolve_axis(const AxisSource& source) const;
    [[nodiscard]] Vec2 resolve_stick(const StickSource& source) const;
    [[nodiscard]] ButtonState resolve_button(const ButtonSource& source) const;
    // held(positive) - held(negative) as the layer reports them for that pad.
    [[nodiscard]] float gamepad_button_axis(std::uint64_t pad, GamepadButton negative, GamepadButton positive) const;

    // Keyboard input for key sources (the Scene tool feeds none).
    void key_down(Key key);
    void key_up(Key key);

    [[nodiscard]] const std::vector<GamepadState>& gamepads() const { return gamepads_; }
    [[nodiscard]] float deadzone() const { return deadzone_; }
    [[nodiscard]] bool has_layer() const { return layer_ != nullptr; }

  private:
    Controls(std::unique_ptr<gamepad::Layer> layer, float deadzone);
    [[nodiscard]] static float clamp_axis(float v);
    [[nodiscard]] const GamepadState* pad(std::uint64_t index) const;
    [[nodiscard]] bool held(std::uint64_t index, GamepadButton button) const;
    [[nodiscard]] bool key_held(Key key) const { return keys_held_.contains(key); }

    std::unique_ptr<gamepad::Layer> layer_;
    std::vector<GamepadState> gamepads_;
    std::unordered_set<Key> keys_held_, keys_pressed_, keys_released_;
    float deadzone_ = 0.15f;
};

} // namespace control_scheme
