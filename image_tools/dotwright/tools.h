// The drawing tools: the canvas turns the pointer into press, drag and release events on pixel
// positions, and `ToolState::pointer` applies them to the active layer's pixel list. Every write
// replaces all four channels and is dropped outside the grid or the list.
#pragma once

#include "image_tools/dotwright/sprite.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace dotwright::tools {

using sprite::Color;

enum class PaintTool : std::uint8_t {
    Pencil,
    Line,
    Rectangle,
    RectangleFill,
    Ellipse,
    EllipseFill,
    Fill,
    Eraser,
    Select,
    Eyedropper,
};
inline constexpr std::array all_tools{PaintTool::Pencil,  PaintTool::Line,        PaintTool::Rectangle,
                                      PaintTool::RectangleFill, PaintTool::Ellipse, PaintTool::EllipseFill,
                                      PaintTool::Fill,    PaintTool::Eraser,      PaintTool::Select,
                                      PaintTool::Eyedropper};
[[nodiscard]] std::string_view label(PaintTool tool);

enum class PointerPhase : std::uint8_t { Press, Drag, Release };
enum class PointerOutcome : std::uint8_t { Unchanged, Changed, Finished };

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// The sprite's width and height, each at most 2^31 - 1.
struct Size {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct PointerEvent {
    Point position;
    Color color;
    std::uint32_t size = 1;
    PaintTool tool = PaintTool::Pencil;
    PointerPhase phase = PointerPhase::Press;
};

struct Selection {
    std::vector<Color> base;   // the layer when selected, the box cleared
    std::vector<Color> lifted; // the box's pixels, row by row
    std::int32_t x = 0, y = 0;
    std::int32_t width = 1, height = 1;

    [[nodiscard]] bool contains(Point p) const {
        return std::int64_t{x} <= p.x && p.x < std::int64_t{x} + width && std::int64_t{y} <= p.y &&
               p.y < std::int64_t{y} + height;
    }
};

struct Stroke {
    Point last;
};
// The positions a change may have written: an inclusive box inside the grid, or the whole list.
struct Touched {
    bool whole = false;
    std::int64_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;

    [[nodiscard]] bool empty() const { return !whole && x1 < x0; }
    void add(std::int64_t x, std::int64_t y) {
        if (x1 < x0) {
            x0 = x1 = x;
            y0 = y1 = y;
            return;
        }
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    void add(const Touched& other) {
        whole = whole || other.whole;
        if (other.x1 < other.x0) return;
        add(other.x0, other.y0);
        add(other.x1, other.y1);
    }
};

struct Shape {
    std::vector<Color> snapshot;
    Point start;
    Touched drawn{}; // what the shape drew over the snapshot so far
};
struct Selecting {
    Point start;
    Point current;
};
struct Moving {
    Point grab;
};
using Gesture = std::variant<Stroke, Shape, Selecting, Moving>;

class ToolState {
  public:
    [[nodiscard]] PointerOutcome pointer(std::vector<Color>& pixels, Size size, const PointerEvent& event);

    std::optional<Selection> selection;
    std::optional<Gesture> gesture;
    // What the last `pointer` call may have written, so a view brings only that part up to date.
    Touched touched;

  private:
    PointerOutcome press(std::vector<Color>& pixels, Size size, const PointerEvent& event);
    PointerOutcome drag(std::vector<Color>& pixels, Size size, const PointerEvent& event);
    PointerOutcome release(std::vector<Color>& pixels, Size size, const PointerEvent& event);
};

void stamp(std::vector<Color>& pixels, Size size, Point centre, Color color, float radius);
void draw_line(std::vector<Color>& pixels, Size size, Point from, Point to, float radius, Color color);
void draw_shape(PaintTool tool, std::vector<Color>& pixels, Size size, Point start, Point end, float radius, Color color);
void draw_rectangle(std::vector<Color>& pixels, Size size, Point a, Point b, Color color, bool filled);
void draw_ellipse(std::vector<Color>& pixels, Size size, Point a, Point b, Color color, bool filled);
// The 4-connected region of the colour at `seed` (all four channels equal) becomes `color`.
void flood_fill(std::vector<Color>& pixels, Size size, Point seed, Color color);

// The brush radius of a size: max(size, 1).
[[nodiscard]] inline float radius_of(std::uint32_t size) { return static_cast<float>(size < 1 ? 1 : size); }

} // namespace dotwright::tools
