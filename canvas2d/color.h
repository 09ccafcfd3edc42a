// A colour as the canvas's callers give it: four floats, nominally 0..1, straight (not premultiplied)
// alpha. The renderer premultiplies when it builds its uniform records.
#pragma once

#include <array>

namespace vexel_g {

struct Color {
    float r = 0, g = 0, b = 0, a = 1;

    static constexpr Color rgba(float r, float g, float b, float a) { return {r, g, b, a}; }
    static constexpr Color rgba8(int r, int g, int b, int a) { return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f}; }
    [[nodiscard]] std::array<float, 4> premultiplied() const { return {r * a, g * a, b * a, a}; }
    bool operator==(const Color&) const = default;
};

} // namespace vexel_g
