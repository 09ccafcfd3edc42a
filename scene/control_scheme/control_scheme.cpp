/*
 * Turns key events and gamepad input into the axis, stick and button values that a control binding
 * asks for. Keys arrive through key_down and key_up, while update drains the gamepad layer's event
 * queue and folds it into one record per connected pad. The resolve functions then visit the
 * variant inside a source and read those key sets and pad records, or ask the layer for its
 * current values. Presses and releases pile up until end_frame clears them, so a frame runs
 * update, then the resolve calls, then end_frame.
 */
#include "scene/control_scheme/control_scheme.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

namespace control_scheme {

namespace {

// An empty result makes update drop the press or release, so such buttons never reach a pad's
// record.
std::optional<GamepadButton> from_layer(gamepad::Button b) {
    using gamepad::Button;
    switch (b) {
    case Button::South: return GamepadButton::South;
    case Button::East: return GamepadButton::East;
    case Button::West: return GamepadButton::West;
    case Button::North: return GamepadButton::North;
    case Button::LeftShoulder: return GamepadButton::LeftShoulder;
    case Button::RightShoulder: return GamepadButton::RightShoulder;
    case Button::LeftTrigger: return GamepadButton::LeftTrigger;
    case Button::RightTrigger: return GamepadButton::RightTrigger;
    case Button::DPadUp: return GamepadButton::DPadUp;
    case Button::DPadDown: return GamepadButton::DPadDown;
    case Button::DPadLeft: return GamepadButton::DPadLeft;
    case Button::DPadRight: return GamepadButton::DPadRight;
    case Button::Start: return GamepadButton::Start;
    case Button::Select: return GamepadButton::Select;
    default: return std::nullopt; // the mode button, stick presses and extra buttons
    }
}

gamepad::Button to_layer(GamepadButton b) {
    using gamepad::Button;
    // Indexed by the enumerator's value, so the entries must stay in the order in which
    // GamepadButton declares them.
    constexpr Button table[] = {Button::South,        Button::East,         Button::West,       Button::North,
                                Button::LeftShoulder, Button::RightShoulder, Button::LeftTrigger, Button::RightTrigger,
                                Button::DPadUp,       Button::DPadDown,     Button::DPadLeft,   Button::DPadRight,
                                Button::Start,        Button::Select};
    return table[std::size_t(b)];
}

std::size_t bit(GamepadButton b) { return std::size_t(b); }

// Rescales what lies beyond the deadzone so the output starts from 0 at its edge instead of
// jumping. With d = 0.15, an input of -0.575 gives (0.575 - 0.15) / 0.85 = 0.5, and the sign is
// put back to make -0.5.
float apply_deadzone(float v, float d) {
    // Written as a negated comparison so that NaN also ends up as 0.
    if (!(std::fabs(v) > d)) return 0;
    return std::copysign((std::fabs(v) - d) / (1 - d), v);
}

// Any failure, returned or thrown, is reported on stderr and becomes a null layer, so that
// keyboard input keeps working without gamepads.
std::unique_ptr<gamepad::Layer> open_layer() {
    try {
        auto layer = gamepad::Layer::open();
        if (!layer) {
            std::fprintf(stderr, "failed to initialise the gamepad layer: %s\n", layer.error().c_str());
            return nullptr;
        }
        return std::move(*layer);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gamepad support is unavailable: the gamepad layer crashed during start-up (%s)\n",
                     e.what());
    } catch (...) {
        std::fprintf(stderr, "gamepad support is unavailable: the gamepad layer crashed during start-up\n");
    }
    return nullptr;
}

} // namespace

// Shortens only vectors longer than 1 and keeps their direction: {3, 4} becomes {0.6, 0.8}, while
// {0.3, 0.4} is returned unchanged.
Vec2 clamp_magnitude(Vec2 v) {
    float l = std::hypot(v[0], v[1]);
    if (l > 1) return {v[0] / l, v[1] / l};
    return v;
}

// The layer may be null: update then does nothing, the pad list stays empty and gamepad sources
// resolve to zero or not pressed.
Controls::Controls(std::unique_ptr<gamepad::Layer> layer, float deadzone)
    : layer_(std::move(layer)), deadzone_(deadzone) {}

Controls::Controls() : Controls(open_layer(), 0.15f) {}

Controls Controls::with_deadzone(float deadzone) { return Controls(open_layer(), deadzone); }

Controls Controls::with_layer(std::unique_ptr<gamepad::Layer> layer, float deadzone) {
    return Controls(std::move(layer), deadzone);
}

void Controls::update() {
    if (!layer_) return;
    std::vector<gamepad::Event> events;
    while (auto e = layer_->next_event()) {
        // Each event must be applied to the layer as well, since held and the resolve functions
        // later query the layer's own state.
        layer_->apply(*e);
        events.push_back(*e);
    }
    using Kind = gamepad::Event::Kind;
    // Looked up again for each event, because adding or erasing a pad can invalidate pointers into
    // the vector.
    auto state_of = [&](gamepad::PadId id) -> GamepadState* {
        auto it = std::find_if(gamepads_.begin(), gamepads_.end(), [&](const GamepadState& s) { return s.id == id; });
        return it == gamepads_.end() ? nullptr : &*it;
    };
    for (const gamepad::Event& e : events) {
        if (e.kind == Kind::Connected) {
            // A repeated connect event keeps the existing record and its held buttons.
            if (!state_of(e.pad)) gamepads_.push_back(GamepadState{{}, {}, {}, e.pad});
            continue;
        }
        if (e.kind == Kind::Disconnected) {
            std::erase_if(gamepads_, [&](const GamepadState& s) { return s.id == e.pad; });
            continue;
        }
        GamepadState* state = state_of(e.pad);
        if (state == nullptr) continue;
        switch (e.kind) {
        case Kind::ButtonPressed:
            if (auto b = from_layer(e.button)) state->pressed.set(bit(*b));
            break;
        case Kind::ButtonReleased:
            if (auto b = from_layer(e.button)) state->released.set(bit(*b));
            break;
        case Kind::AxisChanged: {
            // A D-pad may report as an axis instead of buttons. Its movement is turned into
            // presses and releases here, with the held bits remembering which side was down.
            GamepadButton negative, positive;
            if (e.axis == gamepad::Axis::DPadX) {
                negative = GamepadButton::DPadLeft;
                positive = GamepadButton::DPadRight;
            } else if (e.axis == gamepad::Axis::DPadY) {
                negative = GamepadButton::DPadDown;
                positive = GamepadButton::DPadUp;
            } else {
                // Leaves the switch: stick movement needs no record, as the resolve functions read
                // it from the layer.
                break;
            }
            float v = e.value;
            // Records changes only, so repeated values past the threshold give one press. Going
            // from -0.7 straight to 0.6 on the x axis releases left and presses right.
            auto edge = [&](GamepadButton b, bool down) {
                if (state->held.test(bit(b)) && !down) {
                    state->held.reset(bit(b));
                    state->released.set(bit(b));
                } else if (!state->held.test(bit(b)) && down) {
                    state->held.set(bit(b));
                    state->pressed.set(bit(b));
                }
            };
            edge(negative, v <= -0.5f);
            edge(positive, v >= 0.5f);
            break;
        }
        default: break;
        }
    }
    // Picks up pads the layer already counts as connected but that have no record yet, for
    // instance when no connect event came for them.
    for (gamepad::PadId id : layer_->connected())
        if (!state_of(id)) gamepads_.push_back(GamepadState{{}, {}, {}, id});
}

// What is held survives the frame; only the presses and releases are forgotten.
void Controls::end_frame() {
    keys_pressed_.clear();
    keys_released_.clear();
    for (GamepadState& s : gamepads_) {
        s.pressed.reset();
        s.released.reset();
    }
}

float Controls::clamp_axis(float v) { return std::clamp(v, -1.0f, 1.0f); }

// The index is a position in the pad list, so removing a pad moves later ones down by one. The
// range check comes before the narrowing cast.
const GamepadState* Controls::pad(std::uint64_t index) const {
    return index < gamepads_.size() ? &gamepads_[std::size_t(index)] : nullptr;
}

bool Controls::held(std::uint64_t index, GamepadButton button) const {
    const GamepadState* s = pad(index);
    if (s == nullptr) return false;
    // Set only by D-pad axis movement; ordinary buttons are answered by the layer below.
    if (s->held.test(bit(button))) return true;
    return layer_ && layer_->is_pressed(s->id, to_layer(button));
}

// Asks the layer alone, without the held bits that update derives from D-pad axes. Both buttons
// down cancel to 0.
float Controls::gamepad_button_axis(std::uint64_t index, GamepadButton negative, GamepadButton positive) const {
    const GamepadState* s = pad(index);
    if (s == nullptr || !layer_ || !layer_->knows(s->id)) return 0;
    return float(layer_->is_pressed(s->id, to_layer(positive))) - float(layer_->is_pressed(s->id, to_layer(negative)));
}

float Controls::resolve_axis(const AxisSource& source) const {
    return std::visit(
        [&](const auto& s) -> float {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, AxisSource::Keys>) {
                return float(key_held(s.positive)) - float(key_held(s.negative));
            } else if constexpr (std::is_same_v<T, AxisSource::Buttons>) {
                return float(held(s.pad, s.positive)) - float(held(s.pad, s.negative));
            } else {
                const GamepadState* p = pad(s.pad);
                float v = 0;
                if (p != nullptr && layer_) {
                    using gamepad::Axis;
                    // Indexed by the GamepadAxis value, so the four stick axes must come first in
                    // that enum, in this order. The triggers are handled before the lookup because
                    // they have no entry.
                    constexpr Axis axes[] = {Axis::LeftStickX, Axis::LeftStickY, Axis::RightStickX, Axis::RightStickY};
                    if (s.axis == GamepadAxis::LeftTrigger) {
                        v = layer_->trigger_value(p->id, gamepad::Button::LeftTrigger).value_or(0);
                    } else if (s.axis == GamepadAxis::RightTrigger) {
                        v = layer_->trigger_value(p->id, gamepad::Button::RightTrigger).value_or(0);
                    } else {
                        v = layer_->axis(p->id, axes[std::size_t(s.axis)]).value_or(0);
                    }
                }
                return apply_deadzone(v, deadzone_);
            }
        },
        source.kind);
}

Vec2 Controls::resolve_stick(const StickSource& source) const {
    return std::visit(
        [&](const auto& s) -> Vec2 {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, StickSource::Keys>) {
                Vec2 v{float(key_held(s.right)) - float(key_held(s.left)),
                       float(key_held(s.down)) - float(key_held(s.up))};
                // The floor of 1 avoids dividing by zero with no key down and leaves single keys
                // at full strength. Right and up together give about {0.71, -0.71}.
                float l = std::max(std::hypot(v[0], v[1]), 1.0f);
                return {v[0] / l, v[1] / l};
            } else if constexpr (std::is_same_v<T, StickSource::Buttons>) {
                return clamp_magnitude({float(held(s.pad, s.right)) - float(held(s.pad, s.left)),
                                        float(held(s.pad, s.down)) - float(held(s.pad, s.up))});
            } else {
                const GamepadState* p = pad(s.pad);
                if (p == nullptr || !layer_ || !layer_->knows(p->id)) return {0, 0};
                bool left = s.stick == GamepadStick::Left;
                float x = layer_->axis(p->id, left ? gamepad::Axis::LeftStickX : gamepad::Axis::RightStickX).value_or(0);
                // Negated so that down is positive, as in the key and button branches;
                // resolve_axis passes the layer's sign through.
                float y = -layer_->axis(p->id, left ? gamepad::Axis::LeftStickY : gamepad::Axis::RightStickY).value_or(0);
                float r = std::hypot(x, y);
                if (!(r > deadzone_)) return {0, 0};
                // The deadzone acts on the stick's length, not on each axis, so the direction is
                // kept. With a deadzone of 0.15, {0.3, 0.4} has length 0.5 and comes out with
                // length 0.35 / 0.85, about 0.41.
                float k = ((r - deadzone_) / (1 - deadzone_)) / r;
                return clamp_magnitude({x * k, y * k});
            }
        },
        source.kind);
}

ButtonState Controls::resolve_button(const ButtonSource& source) const {
    return std::visit(
        [&](const auto& s) -> ButtonState {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, ButtonSource::Key>) {
                return {keys_held_.contains(s.key), keys_pressed_.contains(s.key), keys_released_.contains(s.key)};
            } else {
                const GamepadState* p = pad(s.pad);
                if (p == nullptr) return {};
                // A button tapped between two end_frame calls can report pressed and released
                // together while not held.
                return {held(s.pad, s.button), p->pressed.test(bit(s.button)), p->released.test(bit(s.button))};
            }
        },
        source.kind);
}

void Controls::key_down(Key key) {
    // Key repeat sends further downs for a held key; only the first one inserts and counts as a
    // press.
    if (keys_held_.insert(key).second) keys_pressed_.insert(key);
}

void Controls::key_up(Key key) {
    // An up for a key that was not held is ignored, so each release has a matching press.
    if (keys_held_.erase(key) > 0) keys_released_.insert(key);
}

} // namespace control_scheme
