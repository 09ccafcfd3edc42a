// Gamepads through SDL2's game controller API, in one standard layout: face buttons by position,
// shoulders, lower triggers (as buttons and as 0..1 values), D-pad (as buttons), sticks with their
// vertical axes positive when pushed up. A `Layer` keeps its own queue of pad events and its own
// per-pad state, changed only when the owner applies an event, so state queries match the events
// the owner has handled. Controller events arrive in the one SDL queue: the window's event loop
// passes them to `handle_sdl_event`, which hands them to every open layer.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

union SDL_Event;

namespace gamepad {

// SDL's instance id of an opened controller: never reused while the program runs.
using PadId = std::int32_t;

enum class Button : std::uint8_t {
    South, East, West, North,
    LeftShoulder, RightShoulder,
    LeftTrigger, RightTrigger, // held while the analogue value is at least `trigger_press`
    Select, Start, Mode,
    LeftStick, RightStick,     // presses of the sticks
    DPadUp, DPadDown, DPadLeft, DPadRight,
    Extra,                     // the extra button some pads have (share, capture, microphone)
};
inline constexpr std::size_t button_count = 18;

enum class Axis : std::uint8_t {
    LeftStickX, LeftStickY, RightStickX, RightStickY, // -1..1, y positive up
    LeftTrigger, RightTrigger,                        // 0..1
    DPadX, DPadY,                                     // -1..1, for pads that report the D-pad as axes
};
inline constexpr std::size_t axis_count = 8;

inline constexpr float trigger_press = 0.5f;

struct Event {
    enum class Kind : std::uint8_t { Connected, Disconnected, ButtonPressed, ButtonReleased, AxisChanged };
    Kind kind = Kind::Connected;
    PadId pad = 0;
    Button button = Button::South; // button events
    Axis axis = Axis::LeftStickX;  // axis events
    float value = 0;               // axis events
};

class Layer {
  public:
    // Starts SDL's game controller support (once for all layers) and opens the pads present.
    [[nodiscard]] static std::expected<std::unique_ptr<Layer>, std::string> open();
    // A layer no device feeds: events come only through `push`.
    [[nodiscard]] static std::unique_ptr<Layer> detached();
    ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    void push(const Event& event);
    [[nodiscard]] std::optional<Event> next_event();
    // Changes this layer's state of the event's pad (a connect adds it, a disconnect drops it).
    void apply(const Event& event);

    // The pads this layer's state knows, by id.
    [[nodiscard]] std::vector<PadId> connected() const;
    [[nodiscard]] bool knows(PadId pad) const;
    // False for a pad the layer does not know.
    [[nodiscard]] bool is_pressed(PadId pad, Button button) const;
    // None for a pad the layer does not know.
    [[nodiscard]] std::optional<float> axis(PadId pad, Axis axis) const;
    // The analogue value of a lower trigger; none for other buttons and unknown pads.
    [[nodiscard]] std::optional<float> trigger_value(PadId pad, Button button) const;

  private:
    struct PadState {
        std::array<bool, button_count> held{};
        std::array<float, axis_count> axes{};
    };
    explicit Layer(bool device_backed);

    bool device_backed_;
    std::deque<Event> queue_;
    std::map<PadId, PadState> pads_;
};

// Hands a controller event of the SDL queue to every open layer; false for other events.
bool handle_sdl_event(const SDL_Event& event);

} // namespace gamepad
