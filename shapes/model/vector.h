// A 2D vector of two f32: the points, offsets and positions of the shape and drawing formats.
#pragma once

namespace ga2::vector {

struct Vector {
    float x = 0.0f;
    float y = 0.0f;

    // Compared as f32: a NaN component is never equal.
    friend bool operator==(const Vector&, const Vector&) = default;
};

} // namespace ga2::vector
