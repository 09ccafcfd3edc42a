// What the story controller draws through: one frame's nodes, edges, the search strip and the
// selection box, in canvas coordinates (pixels, y down, origin at the viewport centre). The tab's
// canvas renderer implements it; tests record the calls. Node shapes and edge styles are the
// controller's own small records, so this side needs no canvas.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "story_graph/line_editing/line_editing.h"

namespace braidline_editor_core::renderer {

using Point = std::array<float, 2>;

// A node outline an edge starts or ends at; a bare point has none.
struct Endpoint {
    enum class Shape : std::uint8_t { None, Circle, Rectangle };
    Shape shape = Shape::None;
    float radius = 0;           // circles
    float width = 0, height = 0; // rectangles
    Point center{0, 0};

    static Endpoint point(Point at) { return {Shape::None, 0, 0, 0, at}; }
    static Endpoint circle(float radius, Point at) { return {Shape::Circle, radius, 0, 0, at}; }
    static Endpoint rectangle(float width, float height, Point at) { return {Shape::Rectangle, 0, width, height, at}; }
    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// Colours as 8-bit RGBA.
using Rgba = std::array<std::uint8_t, 4>;

struct EdgeStyle {
    bool arrow = false;
    float arrow_size = 0;
    Rgba color{0, 0, 0, 255};
    float width = 1;
    float bend = 0;
    friend bool operator==(const EdgeStyle&, const EdgeStyle&) = default;
};

struct EventDrawInfo {
    std::uint8_t edit = 255; // 0 name, 1 owner, 2 dialog, 255 no cursor
    std::uint64_t cursor = 0; // in characters
    const line_editing::TextLine* name = nullptr;
    const line_editing::TextLine* owner = nullptr;
    const line_editing::TextLine* dialog = nullptr;
};

struct ValueDrawInfo {
    std::optional<std::uint64_t> cursor; // present when the node is selected
    const line_editing::TextLine* aspect = nullptr;
    const line_editing::TextLine* value = nullptr;
    bool colored = false;   // every value but the aspect's unnamed default
    std::uint8_t state = 0; // 0 no simulation value, 1 current, 2 another value
};

class Renderer {
  public:
    virtual ~Renderer() = default;
    virtual void draw_event(Point position, const EventDrawInfo& info, bool selected, std::uint8_t sim_status,
                            float zoom) = 0;
    virtual void draw_value(Point position, const ValueDrawInfo& info, bool selected, float zoom) = 0;
    virtual void draw_search_bar(std::array<float, 2> size, std::string_view query,
                                 std::optional<std::pair<std::uint64_t, std::uint64_t>> results) = 0;
    virtual void draw_selection_box(Point a, Point b) = 0;
    virtual void clear() = 0;
    virtual void draw_edge(const Endpoint& from, const Endpoint& to, const EdgeStyle& style) = 0;
};

} // namespace braidline_editor_core::renderer
