/*
 * Gives multi-stop gradients a strict order, scales a paint's opacity in place and finds the
 * colours of a gradient paint. Opacity changes touch the paint's own values and leave a shared
 * stop list as it is, which is why the order compares the alpha factor as well as the stops.
 */
#include "canvas2d/paint.h"

#include "base/numbers.h"

#include <algorithm>

namespace vexel_g {

namespace {

// Builds a three-way answer from two less-than tests; values neither of which is less count as
// equal.
std::strong_ordering total(float a, float b) {
    if (base::total_order_less(a, b)) return std::strong_ordering::less;
    if (base::total_order_less(b, a)) return std::strong_ordering::greater;
    return std::strong_ordering::equal;
}

} // namespace

std::strong_ordering cmp(const MultiStopGradient& a, const MultiStopGradient& b) {
    // Lists are compared by content, so two separate lists with the same stops are equal. The
    // pointers must not be null.
    const auto& x = *a.stops;
    const auto& y = *b.stops;
    const std::size_t n = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < n; ++i) {
        for (auto [p, q] : {std::pair{x[i].position, y[i].position}, std::pair{x[i].color.r, y[i].color.r},
                            std::pair{x[i].color.g, y[i].color.g}, std::pair{x[i].color.b, y[i].color.b},
                            std::pair{x[i].color.a, y[i].color.a}}) {
            if (auto c = total(p, q); c != 0) return c;
        }
    }
    if (x.size() != y.size()) return x.size() <=> y.size();
    return total(a.alpha, b.alpha);
}

namespace {

void scale_colors(GradientColors& colors, float factor) {
    if (auto* two = std::get_if<TwoStop>(&colors)) {
        two->start_color.a *= factor;
        two->end_color.a *= factor;
    } else {
        // Other copies of the gradient may share the stops, so the factor goes into this copy's
        // alpha: 0.5 scaled by 0.5 leaves 0.25.
        std::get<MultiStopGradient>(colors).alpha *= factor;
    }
}

} // namespace

void multiply_opacity(PaintFlavor& flavor, float factor) {
    std::visit(
        [&](auto& f) {
            using F = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<F, Color>)
                f.a *= factor;
            else if constexpr (std::is_same_v<F, paint::ImagePattern>)
                f.tint.a *= factor;
            else
                scale_colors(f.colors, factor);
        },
        flavor);
}

// The pointer leads into the flavour passed in, and holds only while that object lives and keeps
// the same alternative.
const GradientColors* gradient_colors(const PaintFlavor& flavor) {
    return std::visit(
        [](const auto& f) -> const GradientColors* {
            using F = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<F, Color> || std::is_same_v<F, paint::ImagePattern>)
                return nullptr;
            else
                return &f.colors;
        },
        flavor);
}

} // namespace vexel_g
