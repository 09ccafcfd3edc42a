// A 4 x 4 single-precision matrix stored column after column (element (c, r) at index 4c + r),
// multiplying column vectors from the left; a right-handed perspective with depth 0 to 1 and a
// right-handed view matrix.
#pragma once

#include <array>

namespace matrix4 {

using Vec3 = std::array<float, 3>;
using Vec4 = std::array<float, 4>;
using Columns = std::array<Vec4, 4>;

struct Matrix4 {
    std::array<float, 16> m{};

    [[nodiscard]] static Matrix4 identity();
    [[nodiscard]] static Matrix4 from_columns(const Columns& columns);
    [[nodiscard]] Columns columns() const;
    [[nodiscard]] float at(int column, int row) const { return m[4 * column + row]; }

    // fovy in radians, aspect = width / height; w of the result is -z of the view-space point.
    [[nodiscard]] static Matrix4 perspective(float fovy, float aspect, float near, float far);
    // Looks from eye towards target; degenerate inputs give non-finite elements.
    [[nodiscard]] static Matrix4 look_at(const Vec3& eye, const Vec3& target, const Vec3& up);
    // The point with w = 1 transformed, without dividing by the resulting w.
    [[nodiscard]] Vec4 project(const Vec3& point) const;

    // (a * b) applied to a point equals a applied to (b applied to the point).
    [[nodiscard]] Matrix4 mul(const Matrix4& b) const;
    friend Matrix4 operator*(const Matrix4& a, const Matrix4& b) { return a.mul(b); }
    friend bool operator==(const Matrix4&, const Matrix4&) = default;
};

} // namespace matrix4
