/*
 * Derives scale, hash, inverse and product from a transform's six floats, and reduces a clip to a
 * target rectangle where its transform allows.
 */
#include "canvas2d/geometry.h"

#include "base/hash.h"

#include <bit>
#include <cmath>
#include <string_view>

namespace vexel_g {

float Transform2D::average_scale() const {
    // Averages the lengths of the matrix rows: scaling by 2 and 4 gives 3.
    return (std::hypot(m[0], m[2]) + std::hypot(m[1], m[3])) * 0.5f;
}

std::uint64_t Transform2D::cache_key() const {
    char bytes[24];
    for (std::size_t i = 0; i < 6; ++i) {
        const auto bits = std::bit_cast<std::uint32_t>(m[i]);
        // Shifting fixes the byte order, so the key is the same on any host.
        for (std::size_t k = 0; k < 4; ++k)
            bytes[i * 4 + k] = static_cast<char>((bits >> (8 * k)) & 0xff);
    }
    return base::fnv1a64(std::string_view(bytes, sizeof bytes));
}

Transform2D Transform2D::inverse() const {
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5];
    const double det = a * d - c * b;
    // A uniform scale of 0.0005 has det 2.5e-7 and lands here; callers get no signal.
    if (std::abs(det) < 0.000001) return identity();
    return {{static_cast<float>(d / det), static_cast<float>(-b / det), static_cast<float>(-c / det),
             static_cast<float>(a / det), static_cast<float>((c * f - d * e) / det),
             static_cast<float>((b * e - a * f) / det)}};
}

Transform2D Transform2D::after(const Transform2D& first) const {
    const auto& t = m;
    const auto& l = first.m;
    // Order matters: scale 2 after translation (3, 0) moves by 6, the reverse by 3.
    return {{t[0] * l[0] + t[2] * l[1], t[1] * l[0] + t[3] * l[1], t[0] * l[2] + t[2] * l[3],
             t[1] * l[2] + t[3] * l[3], t[0] * l[4] + t[2] * l[5] + t[4], t[1] * l[4] + t[3] * l[5] + t[5]}};
}

std::optional<Rect> Scissor::as_rect(float target_width, float target_height) const {
    if (!extent) return Rect{0, 0, target_width, target_height};
    const auto& t = transform.m;
    if (t[0] != 1 || t[1] != 0 || t[2] != 0 || t[3] != 1) return std::nullopt;
    const auto [ex, ey] = *extent;
    // The extent is a half size: centre (50, 40) with extent (10, 5) gives {40, 35, 20, 10}, not
    // clamped to the target.
    return Rect{t[4] - ex, t[5] - ey, 2 * ex, 2 * ey};
}

} // namespace vexel_g
