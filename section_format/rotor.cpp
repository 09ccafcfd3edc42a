/*
 * Builds rotors from Euler angles and multiplies them component by component.
 */
#include "section_format/rotor.h"

#include <cmath>
#include <numbers>

namespace ga3::rotor {

Rotor Rotor::from_euler_turns(float x, float y, float z) {
    // Half of a full turn is pi, so turns times pi is the half angle: 0.25 turns gives pi/4 for a
    // 90 degree rotation.
    const double hx = static_cast<double>(x) * std::numbers::pi;
    const double hy = static_cast<double>(y) * std::numbers::pi;
    const double hz = static_cast<double>(z) * std::numbers::pi;
    const double cx = std::cos(hx), sx = std::sin(hx);
    const double cy = std::cos(hy), sy = std::sin(hy);
    const double cz = std::cos(hz), sz = std::sin(hz);
    // Equals the product z * y * x of the single-axis rotors. The xz part carries the minus sign
    // of the quaternion's y.
    return Rotor{
        static_cast<float>(cx * cy * cz + sx * sy * sz),
        static_cast<float>(cx * cy * sz - sx * sy * cz),
        static_cast<float>(-(cx * sy * cz + sx * cy * sz)),
        static_cast<float>(sx * cy * cz - cx * sy * sz),
    };
}

// Order matters: p * q and q * p differ in general.
Rotor Rotor::mul(const Rotor& q) const {
    const Rotor& p = *this;
    return Rotor{
        p.s * q.s - p.xy * q.xy - p.xz * q.xz - p.yz * q.yz,
        p.s * q.xy + p.xy * q.s + p.xz * q.yz - p.yz * q.xz,
        p.s * q.xz - p.xy * q.yz + p.xz * q.s + p.yz * q.xy,
        p.s * q.yz + p.xy * q.xz - p.xz * q.xy + p.yz * q.s,
    };
}

} // namespace ga3::rotor
