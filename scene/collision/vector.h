// Three-float vectors as plain arrays, with the few operations the collision queries and the
// viewport camera share. Every operation is done in single precision, in the order written, so
// results are the same on every build.
#pragma once

#include <array>
#include <cmath>

namespace collision {

using Vec3 = std::array<float, 3>;

[[nodiscard]] constexpr Vec3 operator+(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
[[nodiscard]] constexpr Vec3 operator-(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
[[nodiscard]] constexpr Vec3 operator*(const Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
[[nodiscard]] constexpr Vec3 operator/(const Vec3& a, float s) { return {a[0] / s, a[1] / s, a[2] / s}; }
constexpr Vec3& operator+=(Vec3& a, const Vec3& b) {
    a = a + b;
    return a;
}
[[nodiscard]] constexpr float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
[[nodiscard]] constexpr Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
[[nodiscard]] inline float length(const Vec3& a) { return std::sqrt(dot(a, a)); }
// Zero stays zero (a zero-length vector has no direction to keep).
[[nodiscard]] inline Vec3 normalise(const Vec3& a) {
    float l = length(a);
    return l > 0 ? a / l : Vec3{0, 0, 0};
}

} // namespace collision
