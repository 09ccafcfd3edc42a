/*
 * Builds view and projection matrices and applies them to points. Element (row, c) is stored at
 * m[4 * c + row], and every function here relies on that order. Points are column vectors, so
 * a.mul(b) applies b first, then a.
 */
#include "section_format/matrix4.h"

#include <cmath>

namespace matrix4 {

Matrix4 Matrix4::identity() {
    Matrix4 r;
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1;
    return r;
}

Matrix4 Matrix4::from_columns(const Columns& columns) {
    Matrix4 r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) r.m[4 * c + row] = columns[c][row];
    return r;
}

Columns Matrix4::columns() const {
    Columns cols;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) cols[c][row] = m[4 * c + row];
    return cols;
}

// `fovy` is the full vertical angle in radians. The view looks along -z, and depth after division
// by w runs from 0 to 1: with near 1 and far 3, z = -3 gives 4.5 - 1.5 = 3 over w = 3.
Matrix4 Matrix4::perspective(float fovy, float aspect, float near, float far) {
    const float t = std::tan(fovy * 0.5f);
    const float y = 1.0f / t;
    const float x = y / aspect;
    const float d = near - far;
    Matrix4 r;
    r.m[0] = x;
    r.m[5] = y;
    r.m[10] = far / d;
    r.m[11] = -1.0f;
    r.m[14] = (near * far) / d;
    return r;
}

namespace {
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 normalised(const Vec3& v) {
    const float len = std::sqrt(dot(v, v));
    return {v[0] / len, v[1] / len, v[2] / len};
}
} // namespace

Matrix4 Matrix4::look_at(const Vec3& eye, const Vec3& target, const Vec3& up) {
    const Vec3 f = normalised(sub(eye, target));
    // `up` must not be parallel to the viewing direction, or the cross product is zero and has no
    // direction.
    const Vec3 s = normalised(cross(up, f));
    // Already of unit length, because f and s are perpendicular unit vectors.
    const Vec3 u = cross(f, s);
    return from_columns({{
        {s[0], u[0], f[0], 0},
        {s[1], u[1], f[1], 0},
        {s[2], u[2], f[2], 0},
        {-dot(s, eye), -dot(u, eye), -dot(f, eye), 1},
    }});
}

// The result is not divided by w; that is left to the caller.
Vec4 Matrix4::project(const Vec3& p) const {
    Vec4 r;
    for (int row = 0; row < 4; ++row) r[row] = m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2] + m[12 + row];
    return r;
}

Matrix4 Matrix4::mul(const Matrix4& b) const {
    Matrix4 r;
    for (int j = 0; j < 4; ++j) {
        for (int row = 0; row < 4; ++row) {
            r.m[4 * j + row] = m[row] * b.m[4 * j] + m[4 + row] * b.m[4 * j + 1] + m[8 + row] * b.m[4 * j + 2] +
                               m[12 + row] * b.m[4 * j + 3];
        }
    }
    return r;
}

} // namespace matrix4
