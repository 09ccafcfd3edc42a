// What a fill or stroke is painted with: a `Paint` holds one `PaintFlavor` (solid colour, image
// pattern, or a linear, box, radial or conic gradient) and the anti-alias flag. Gradients have two
// colours, interpolated by the shader, or a shared list of stops that the gradient store turns into a
// 256 × 1 texture row.
#pragma once

#include "canvas2d/color.h"
#include "canvas2d/image.h"

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <memory>
#include <variant>
#include <vector>

namespace vexel_g {

struct GradientStop {
    float position = 0; // 0 at the gradient's start, 1 at its end
    Color color{};
};

struct MultiStopGradient {
    std::shared_ptr<const std::vector<GradientStop>> stops = std::make_shared<const std::vector<GradientStop>>();
    float alpha = 1; // opacity applied to every stop when the row is built

    static MultiStopGradient of(std::vector<GradientStop> stops) {
        return {std::make_shared<const std::vector<GradientStop>>(std::move(stops)), 1.0f};
    }
};

// Stops pairwise (position, r, g, b, a) by the IEEE total order, then the shorter list first, then
// alpha: the key order of the gradient store, defined for NaN too.
[[nodiscard]] std::strong_ordering cmp(const MultiStopGradient& a, const MultiStopGradient& b);
struct MultiStopLess {
    bool operator()(const MultiStopGradient& a, const MultiStopGradient& b) const { return cmp(a, b) < 0; }
};

struct TwoStop {
    Color start_color{};
    Color end_color{};
};
using GradientColors = std::variant<TwoStop, MultiStopGradient>;

// What a linear or radial gradient shows past its ends: the end colours (pad), or its colours again,
// mirrored every other time (reflect) or from the start each time (repeat).
enum class Spread : std::uint8_t { Pad, Reflect, Repeat };

namespace paint {
struct ImagePattern {
    ImageId id{};
    float x = 0, y = 0;          // where texture coordinate (0, 0) is placed
    float width = 0, height = 0; // the size one copy of the image is stretched to
    float angle = 0;             // radians, about (x, y)
    Color tint{1, 1, 1, 1};
};
struct LinearGradient {
    GradientColors colors{};
    float start_x = 0, start_y = 0, end_x = 0, end_y = 0;
    Spread spread = Spread::Pad;
};
struct BoxGradient {
    GradientColors colors{};
    float x = 0, y = 0, width = 0, height = 0, radius = 0, feather = 0;
};
// From the circle of `in_radius` to that of `out_radius`; with a focal point the inner circle is
// centred there instead of at (cx, cy), and each colour lies on the circle between the two at its
// place (the point must lie inside the outer circle).
struct RadialGradient {
    GradientColors colors{};
    float cx = 0, cy = 0, in_radius = 0, out_radius = 0;
    Spread spread = Spread::Pad;
    std::optional<std::array<float, 2>> focal;
};
struct ConicGradient {
    GradientColors colors{};
    float cx = 0, cy = 0;
};
} // namespace paint

using PaintFlavor = std::variant<Color, paint::ImagePattern, paint::LinearGradient, paint::BoxGradient,
                                 paint::RadialGradient, paint::ConicGradient>;

// Multiplies the flavour's opacity: the colour's alpha, the tint's, both two-stop colours', or the
// multi-stop alpha factor.
void multiply_opacity(PaintFlavor& flavor, float factor);
// The flavour's colours when it is a gradient.
[[nodiscard]] const GradientColors* gradient_colors(const PaintFlavor& flavor);

struct Paint {
    PaintFlavor flavor{Color{}};
    bool shape_anti_alias = true;

    static Paint color(Color c) { return {c, true}; }
    static Paint with_flavor(PaintFlavor f) { return {std::move(f), true}; }
};

} // namespace vexel_g
