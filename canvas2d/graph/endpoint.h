// Node shapes of graph drawings and their hit tests: a point in a node, a node overlapping a box.
// Pure geometry, so headless tools (the story graph's controller) test hits without a canvas.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <variant>

namespace vexel_graph {
// canvas2d/graph.h defines other types of these names for the drawing side; the inline namespace
// keeps the two apart at link time (a program that links both must not mix their members).
inline namespace headless_shapes {

enum class Ports : std::uint8_t { Nearest = 0, Horizontal = 1, Vertical = 2 };

struct NodeShape {
    struct None {};
    struct Circle {
        float radius = 0;
    };
    struct Rectangle {
        Ports ports = Ports::Nearest;
        float width = 0;
        float height = 0;
    };
    std::variant<None, Circle, Rectangle> kind;
};

struct Endpoint {
    NodeShape shape;
    std::array<float, 2> center{0, 0};

    [[nodiscard]] bool contains(std::array<float, 2> point) const {
        float dx = point[0] - center[0], dy = point[1] - center[1];
        if (auto* c = std::get_if<NodeShape::Circle>(&shape.kind)) return c->radius >= std::hypot(dx, dy);
        if (auto* r = std::get_if<NodeShape::Rectangle>(&shape.kind))
            return r->width >= 2 * std::fabs(dx) && r->height >= 2 * std::fabs(dy);
        return false;
    }

    // Two opposite corners of a box, in any order.
    [[nodiscard]] bool intersects(std::array<float, 2> a, std::array<float, 2> b) const {
        std::array<float, 2> lo{std::min(a[0], b[0]), std::min(a[1], b[1])};
        std::array<float, 2> hi{std::max(a[0], b[0]), std::max(a[1], b[1])};
        if (auto* c = std::get_if<NodeShape::Circle>(&shape.kind)) {
            float x = std::clamp(center[0], lo[0], hi[0]), y = std::clamp(center[1], lo[1], hi[1]);
            return std::hypot(center[0] - x, center[1] - y) <= c->radius;
        }
        if (auto* r = std::get_if<NodeShape::Rectangle>(&shape.kind)) {
            float hw = r->width / 2, hh = r->height / 2;
            return hi[0] >= center[0] - hw && lo[0] <= center[0] + hw && lo[1] <= center[1] + hh &&
                   hi[1] >= center[1] - hh;
        }
        return false;
    }
};

} // namespace headless_shapes
} // namespace vexel_graph
