/*
 * Translates SDL controller events and polled controller state into `Event` values and fans them
 * out to layers. `handle_sdl_event` converts an SDL event and `broadcast` queues it on every
 * registered layer; the owner then takes it with `next_event` and hands it to `apply`, which is
 * what changes the layer's pad state. `Layer::open` skips the queue for pads already present and
 * applies a snapshot of them directly. The shared `Devices` record is counted: the first
 * device-backed layer starts SDL's controller support, and the destructor of the last one closes
 * the pads and stops it.
 */
#include "platform/gamepad/gamepad.h"

#include <SDL.h>

#include <algorithm>

namespace gamepad {

namespace {

// Process-wide: SDL's controller subsystem, the opened controllers and the open layers, all used
// from the UI thread only.
struct Devices {
    // Number of live device-backed layers; detached ones are not counted.
    int users = 0;
    std::map<PadId, SDL_GameController*> controllers;
    // Last button state derived from each lower trigger, index 0 left and 1 right, so that only
    // crossings of the threshold become button events.
    std::map<PadId, std::array<bool, 2>> triggers_down;
    // Not owned: `Layer::open` adds the pointer and the layer's destructor removes it.
    std::vector<Layer*> layers;
};

Devices& devices() {
    static Devices d;
    return d;
}

std::optional<Button> from_sdl_button(Uint8 b) {
    switch (b) {
    case SDL_CONTROLLER_BUTTON_A: return Button::South;
    case SDL_CONTROLLER_BUTTON_B: return Button::East;
    case SDL_CONTROLLER_BUTTON_X: return Button::West;
    case SDL_CONTROLLER_BUTTON_Y: return Button::North;
    case SDL_CONTROLLER_BUTTON_BACK: return Button::Select;
    case SDL_CONTROLLER_BUTTON_GUIDE: return Button::Mode;
    case SDL_CONTROLLER_BUTTON_START: return Button::Start;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: return Button::LeftStick;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return Button::RightStick;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return Button::LeftShoulder;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return Button::RightShoulder;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return Button::DPadUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return Button::DPadDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return Button::DPadLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return Button::DPadRight;
    case SDL_CONTROLLER_BUTTON_MISC1: return Button::Extra;
    default: return std::nullopt; // paddles and touchpad presses
    }
}

std::optional<Axis> from_sdl_axis(Uint8 a) {
    switch (a) {
    case SDL_CONTROLLER_AXIS_LEFTX: return Axis::LeftStickX;
    case SDL_CONTROLLER_AXIS_LEFTY: return Axis::LeftStickY;
    case SDL_CONTROLLER_AXIS_RIGHTX: return Axis::RightStickX;
    case SDL_CONTROLLER_AXIS_RIGHTY: return Axis::RightStickY;
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT: return Axis::LeftTrigger;
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: return Axis::RightTrigger;
    default: return std::nullopt;
    }
}

// SDL's sticks grow downwards on the vertical axes and its triggers run 0..32767.
float axis_value(Axis axis, Sint16 raw) {
    // The raw range is lopsided: -32768 / 32767 falls just below -1, so the clamp is what makes
    // full deflection exactly -1.
    float v = std::clamp(float(raw) / 32767.0f, -1.0f, 1.0f);
    if (axis == Axis::LeftTrigger || axis == Axis::RightTrigger) return std::max(v, 0.0f);
    if (axis == Axis::LeftStickY || axis == Axis::RightStickY) return -v;
    return v;
}

void broadcast(const Event& e) {
    for (Layer* layer : devices().layers) layer->push(e);
}

// Takes SDL's device index, which shifts as devices come and go, and returns the stable instance
// id used as the key everywhere else. None means the device could not be opened.
std::optional<PadId> open_controller(int device_index) {
    Devices& d = devices();
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
    if (id < 0) return std::nullopt;
    // SDL also announces pads that `Layer::open` has already opened. A second open would raise
    // SDL's reference count on the controller, and the single close would no longer release it.
    if (d.controllers.contains(id)) return id;
    SDL_GameController* c = SDL_GameControllerOpen(device_index);
    if (c == nullptr) return std::nullopt;
    d.controllers[id] = c;
    // Uses the same conversion and threshold as `snapshot`, so a trigger already held when the
    // first layer opens does not produce a second press on its next motion.
    auto held = [&](SDL_GameControllerAxis a) { return axis_value(Axis::LeftTrigger, SDL_GameControllerGetAxis(c, a)) >= trigger_press; };
    d.triggers_down[id] = {held(SDL_CONTROLLER_AXIS_TRIGGERLEFT), held(SDL_CONTROLLER_AXIS_TRIGGERRIGHT)};
    return id;
}

// Events describing a pad's current state, for a layer that sees it for the first time.
std::vector<Event> snapshot(PadId id, SDL_GameController* c) {
    // Connected has to come first, because `apply` drops button and axis events of a pad it does
    // not know.
    std::vector<Event> out{{Event::Kind::Connected, id}};
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
        auto button = from_sdl_button(Uint8(b));
        if (button && SDL_GameControllerGetButton(c, SDL_GameControllerButton(b)))
            out.push_back({Event::Kind::ButtonPressed, id, *button});
    }
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) {
        auto axis = from_sdl_axis(Uint8(a));
        if (!axis) continue;
        float v = axis_value(*axis, SDL_GameControllerGetAxis(c, SDL_GameControllerAxis(a)));
        // `Button::South` only fills the unused button field so that the axis and value can follow
        // by position.
        out.push_back({Event::Kind::AxisChanged, id, Button::South, *axis, v});
        if (v >= trigger_press && (*axis == Axis::LeftTrigger || *axis == Axis::RightTrigger))
            out.push_back({Event::Kind::ButtonPressed, id,
                           *axis == Axis::LeftTrigger ? Button::LeftTrigger : Button::RightTrigger});
    }
    return out;
}

} // namespace

Layer::Layer(bool device_backed) : device_backed_(device_backed) {}

std::expected<std::unique_ptr<Layer>, std::string> Layer::open() {
    Devices& d = devices();
    // A failed start returns before the count is raised or a layer registered, so a later call
    // tries again from the beginning.
    if (d.users == 0) {
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return std::unexpected(std::string(SDL_GetError()));
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_IsGameController(i)) (void)open_controller(i);
    }
    ++d.users;
    std::unique_ptr<Layer> layer(new Layer(true));
    // Pads present before this layer start in its state as they are now.
    for (const auto& [id, c] : d.controllers)
        for (const Event& e : snapshot(id, c)) layer->apply(e);
    // Registered only after the snapshot is applied; from here on changes reach the layer through
    // its queue.
    d.layers.push_back(layer.get());
    return layer;
}

std::unique_ptr<Layer> Layer::detached() { return std::unique_ptr<Layer>(new Layer(false)); }

Layer::~Layer() {
    // A detached layer was not counted or registered; lowering the count for it could close pads
    // that other layers still use.
    if (!device_backed_) return;
    Devices& d = devices();
    std::erase(d.layers, this);
    if (--d.users == 0) {
        // Controllers are closed while the subsystem is still running, then both tables are
        // emptied so a later `open` starts afresh.
        for (auto& [id, c] : d.controllers) SDL_GameControllerClose(c);
        d.controllers.clear();
        d.triggers_down.clear();
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
}

void Layer::push(const Event& event) { queue_.push_back(event); }

// Only removes the oldest event; the state stays as it was until the caller passes the event to
// `apply`.
std::optional<Event> Layer::next_event() {
    if (queue_.empty()) return std::nullopt;
    Event e = queue_.front();
    queue_.pop_front();
    return e;
}

void Layer::apply(const Event& e) {
    switch (e.kind) {
    // `try_emplace` leaves an existing entry alone, so a repeated connect does not wipe held
    // buttons or axis values.
    case Event::Kind::Connected: pads_.try_emplace(e.pad); return;
    case Event::Kind::Disconnected: pads_.erase(e.pad); return;
    default: break;
    }
    auto it = pads_.find(e.pad);
    // Reached, for example, by a press for a pad that has already been disconnected: dropped
    // rather than creating an entry.
    if (it == pads_.end()) return;
    switch (e.kind) {
    case Event::Kind::ButtonPressed: it->second.held[std::size_t(e.button)] = true; break;
    case Event::Kind::ButtonReleased: it->second.held[std::size_t(e.button)] = false; break;
    case Event::Kind::AxisChanged: it->second.axes[std::size_t(e.axis)] = e.value; break;
    default: break;
    }
}

std::vector<PadId> Layer::connected() const {
    std::vector<PadId> ids;
    for (const auto& [id, state] : pads_) ids.push_back(id);
    return ids;
}

bool Layer::knows(PadId pad) const { return pads_.contains(pad); }

bool Layer::is_pressed(PadId pad, Button button) const {
    auto it = pads_.find(pad);
    return it != pads_.end() && it->second.held[std::size_t(button)];
}

std::optional<float> Layer::axis(PadId pad, Axis axis) const {
    auto it = pads_.find(pad);
    if (it == pads_.end()) return std::nullopt;
    return it->second.axes[std::size_t(axis)];
}

std::optional<float> Layer::trigger_value(PadId pad, Button button) const {
    if (button == Button::LeftTrigger) return axis(pad, Axis::LeftTrigger);
    if (button == Button::RightTrigger) return axis(pad, Axis::RightTrigger);
    return std::nullopt;
}

// True means the event was a controller event, even when nothing was broadcast because the pad or
// control is not tracked.
bool handle_sdl_event(const SDL_Event& e) {
    Devices& d = devices();
    switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED: {
        // Without a device-backed layer there is nobody whose destructor would close the pad
        // again. `which` is a device index in this event, but an instance id in the others.
        if (d.users == 0) return true;
        if (auto id = open_controller(e.cdevice.which)) broadcast({Event::Kind::Connected, *id});
        return true;
    }
    case SDL_CONTROLLERDEVICEREMOVED: {
        PadId id = e.cdevice.which;
        if (auto it = d.controllers.find(id); it != d.controllers.end()) {
            SDL_GameControllerClose(it->second);
            d.controllers.erase(it);
            d.triggers_down.erase(id);
            broadcast({Event::Kind::Disconnected, id});
        }
        return true;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
        if (!d.controllers.contains(e.cbutton.which)) return true;
        if (auto b = from_sdl_button(e.cbutton.button)) {
            auto kind = e.type == SDL_CONTROLLERBUTTONDOWN ? Event::Kind::ButtonPressed : Event::Kind::ButtonReleased;
            broadcast({kind, e.cbutton.which, *b});
        }
        return true;
    }
    case SDL_CONTROLLERAXISMOTION: {
        if (!d.controllers.contains(e.caxis.which)) return true;
        auto axis = from_sdl_axis(e.caxis.axis);
        if (!axis) return true;
        float v = axis_value(*axis, e.caxis.value);
        broadcast({Event::Kind::AxisChanged, e.caxis.which, Button::South, *axis, v});
        if (*axis == Axis::LeftTrigger || *axis == Axis::RightTrigger) {
            // The lower triggers also act as buttons.
            std::size_t side = *axis == Axis::LeftTrigger ? 0 : 1;
            bool& down = d.triggers_down[e.caxis.which][side];
            bool now = v >= trigger_press;
            // Readings of 0.4, 0.6, 0.8 and 0.3 give one press at 0.6 and one release at 0.3,
            // while all four are sent as axis changes.
            if (now != down) {
                down = now;
                Button b = side == 0 ? Button::LeftTrigger : Button::RightTrigger;
                broadcast({now ? Event::Kind::ButtonPressed : Event::Kind::ButtonReleased, e.caxis.which, b});
            }
        }
        return true;
    }
    case SDL_CONTROLLERDEVICEREMAPPED:
    case SDL_CONTROLLERTOUCHPADDOWN:
    case SDL_CONTROLLERTOUCHPADMOTION:
    case SDL_CONTROLLERTOUCHPADUP:
    case SDL_CONTROLLERSENSORUPDATE:
        return true;
    default:
        return false;
    }
}

} // namespace gamepad
