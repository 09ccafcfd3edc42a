// A rotation of 3D space held as a geometric-algebra rotor: a scalar and the xy, xz and yz
// bivector parts. Read as the quaternion (s, yz, -xz, xy) it is the rotation's unit quaternion and
// the product is the Hamilton product. Files store rotations as Euler angles in turns.
#pragma once

namespace ga3::rotor {

struct Rotor {
    float s = 1;
    float xy = 0;
    float xz = 0;
    float yz = 0;

    [[nodiscard]] static Rotor identity() { return {}; }
    // Euler angles (x, y, z) in turns (1 is a full turn), composed in double precision from the
    // half angles turns * pi and rounded to single precision.
    [[nodiscard]] static Rotor from_euler_turns(float x, float y, float z);

    // Not normalised.
    [[nodiscard]] Rotor mul(const Rotor& q) const;
    friend Rotor operator*(const Rotor& p, const Rotor& q) { return p.mul(q); }
    friend bool operator==(const Rotor&, const Rotor&) = default;
};

} // namespace ga3::rotor
