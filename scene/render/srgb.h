// Colours as written in files and chosen in colour controls are sRGB; the renderer tints in linear.
#pragma once

#include <cmath>

namespace scene_render::draw {

// One channel (0 to 1) of an sRGB colour in its linear form.
[[nodiscard]] inline float linear_from_srgb(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

} // namespace scene_render::draw
