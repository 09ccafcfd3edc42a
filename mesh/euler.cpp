#include "mesh/euler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <limits>
#include <vector>

#include "base/numbers.h"

namespace game_mesh::parser::euler {

namespace {

constexpr double pi = 3.141592653589793;
constexpr double two_pi = 6.283185307179586;
// Rotors of 32-bit floats at a pitch of exactly a quarter turn leave h of the order of 1e-8, so
// the threshold must lie above that noise for the quarter-turn branch to be taken at all.
constexpr double gimbal_threshold = 1e-6;

float to_turns(double angle) {
    float t = static_cast<float>(angle / two_pi);
    return std::fabs(t) < 1e-7f ? 0.0f : t;
}

// How far the rotation that the angles read back to lies from the rotor: 1 - |dot|.
double drift(const Vec3& turns, const Rotor& r) {
    Rotor q = euler_turns_to_rotor(turns);
    double dot = double(q.s) * r.s + double(q.xy) * r.xy + double(q.xz) * r.xz + double(q.yz) * r.yz;
    double norm =
        std::sqrt(double(r.s) * r.s + double(r.xy) * r.xy + double(r.xz) * r.xz + double(r.yz) * r.yz);
    return norm > 0 ? 1.0 - std::fabs(dot) / norm : 0.0;
}

// A hash key under which triples that compare equal as floats meet (+0 and -0 alike); none for
// a triple holding NaN, which equals nothing.
std::optional<std::uint64_t> float_key(const Vec3& v) {
    std::uint64_t key = 1469598103934665603ull;
    for (float c : v) {
        if (std::isnan(c)) return std::nullopt;
        if (c == 0) c = 0; // -0 becomes +0
        std::uint32_t bits;
        std::memcpy(&bits, &c, sizeof bits);
        key = (key ^ bits) * 1099511628211ull;
    }
    return key;
}

bool same(const Vec3& a, const Vec3& b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

bool total_less(const Vec3& a, const Vec3& b) {
    for (int i = 0; i < 3; ++i) {
        if (base::total_order_less(a[i], b[i])) return true;
        if (base::total_order_less(b[i], a[i])) return false;
    }
    return false;
}

// The offsets -1, +1 step to the neighbouring float; 0 and ±2 leave the value as it is.
float nudge(float value, int offset) {
    if (offset != 1 && offset != -1) return value;
    if (std::isnan(value) || std::isinf(value)) return value;
    return std::nextafter(value, offset > 0 ? std::numeric_limits<float>::infinity()
                                            : -std::numeric_limits<float>::infinity());
}

} // namespace

Rotor euler_turns_to_rotor(const Vec3& turns) {
    const double h1 = pi * static_cast<double>(turns[0]);
    const double h2 = pi * static_cast<double>(turns[1]);
    const double h3 = pi * static_cast<double>(turns[2]);
    const double s1 = std::sin(h1), c1 = std::cos(h1);
    const double s2 = std::sin(h2), c2 = std::cos(h2);
    const double s3 = std::sin(h3), c3 = std::cos(h3);
    return make_rotor(
        static_cast<float>(c1 * c2 * c3 + s1 * s2 * s3), static_cast<float>(c1 * c2 * s3 - s1 * s2 * c3),
        static_cast<float>(-c1 * s2 * c3 - s1 * c2 * s3), static_cast<float>(s1 * c2 * c3 - c1 * s2 * s3));
}

Vec3 direct(const Rotor& r) {
    // A rotor of 32-bit floats is a few ulps off unit length; the formulas below take it as unit,
    // and the error they make then is the same way at every read and write, so written angles crept
    // by an ulp at every save instead of settling. On the unit rotor the errors are rounding alone.
    const double n0 = rotor_s(r), n1 = rotor_xy(r), n2 = rotor_xz(r), n3 = rotor_yz(r);
    const double norm = std::sqrt(n0 * n0 + n1 * n1 + n2 * n2 + n3 * n3);
    const double unit = norm > 0 ? 1.0 / norm : 1.0;
    const double r0 = n0 * unit, r1 = n1 * unit, r2 = n2 * unit, r3 = n3 * unit;
    const double m00 = 1.0 - 2.0 * std::fma(r2, r2, r1 * r1);
    const double y = 2.0 * std::fma(r0, r1, -(r2 * r3));
    const double z = std::fma(r1, r3, r0 * r2);
    const double h = std::hypot(m00, y);
    const double pitch = std::atan2(-2.0 * z, h);
    double roll, yaw;
    if (h > gimbal_threshold) {
        roll = std::atan2(2.0 * std::fma(r0, r3, -(r1 * r2)), 1.0 - 2.0 * std::fma(r3, r3, r2 * r2));
        yaw = std::atan2(y, m00);
    } else {
        double sine = -2.0 * std::fma(r0, r1, r2 * r3);
        double cosine = 2.0 * std::fma(r1, r3, -(r0 * r2));
        // At a pitch of minus a quarter turn the same pair names the opposite roll; without the
        // turn the rotation written would be half a turn off.
        if (pitch < 0) {
            sine = -sine;
            cosine = -cosine;
        }
        roll = std::atan2(sine, cosine);
        yaw = 0.0;
    }
    return {to_turns(roll), to_turns(pitch), to_turns(yaw)};
}

namespace {

// Angles that read back to themselves, or a cycle's least member, found from the direct ones; none
// when the search finds neither.
std::optional<Vec3> settled_turns(const Rotor& rotor) {
    const Vec3 first = direct(rotor);
    std::vector<Vec3> history{first};
    // Where each angle triple stands in the history; equal as floats means equal keys.
    std::unordered_multimap<std::uint64_t, std::size_t> seen;
    auto remember = [&](const Vec3& e, std::size_t at) {
        if (auto key = float_key(e)) seen.emplace(*key, at);
    };
    remember(first, 0);
    Vec3 current = first;
    for (int round = 0; round < 1024; ++round) {
        Vec3 next = direct(euler_turns_to_rotor(current));
        if (auto key = float_key(next)) {
            // The earliest equal entry starts the cycle.
            std::optional<std::size_t> start;
            auto [from, to] = seen.equal_range(*key);
            for (auto it = from; it != to; ++it) {
                if (same(history[it->second], next) && (!start || it->second < *start)) start = it->second;
            }
            if (start) {
                return *std::min_element(history.begin() + static_cast<std::ptrdiff_t>(*start), history.end(),
                                         total_less);
            }
        }
        history.push_back(next);
        remember(next, history.size() - 1);
        current = next;
    }
    // Where a rotor's 32-bit components pin an angle less finely than a float does (a small roll
    // beside a yaw of nearly half a turn), many angles read back to one rotor and the walk wanders
    // among them without closing a cycle. Angles that read back to themselves are then looked for
    // a step or two of a float around the walk's first steps, not only around the direct ones.
    static constexpr int offsets[5] = {0, -1, 1, -2, 2};
    const std::size_t looked = std::min<std::size_t>(history.size(), 16);
    for (std::size_t step = 0; step < looked; ++step) {
        const Vec3 around = history[step];
        for (int a : offsets) {
            for (int b : offsets) {
                for (int c : offsets) {
                    Vec3 candidate{nudge(around[0], a), nudge(around[1], b), nudge(around[2], c)};
                    if (same(direct(euler_turns_to_rotor(candidate)), candidate)) return candidate;
                }
            }
        }
    }
    return std::nullopt;
}

// The angles on a grid of a millionth of a turn (a third of a thousandth of a degree): the error of
// a read and a write is far below half a step, so angles on the grid come back to the same point.
Vec3 on_grid(const Vec3& turns) {
    Vec3 out;
    for (int i = 0; i < 3; ++i) {
        const double steps = std::nearbyint(static_cast<double>(turns[i]) * 1e6);
        out[i] = std::isfinite(steps) ? static_cast<float>(steps / 1e6) : turns[i];
        if (out[i] == 0) out[i] = 0; // no -0
    }
    return out;
}

Vec3 stable_turns(const Rotor& rotor) {
    if (auto settled = settled_turns(rotor)) return *settled;
    // No angles of this rotor settle (the walk drifts by an ulp a step where the rotor pins an angle
    // less finely than a float does). Angles on the grid do: what they read back to finds them again,
    // unless it settles by itself, and then the angles it settles on are the ones written.
    const Vec3 gridded = on_grid(direct(rotor));
    if (auto settled = settled_turns(euler_turns_to_rotor(gridded))) return *settled;
    return gridded;
}

} // namespace

namespace {

Vec3 settled_or_direct(const Rotor& rotor) {
    const Vec3 stable = stable_turns(rotor);
    // Close to a quarter-turn pitch the search can settle on angles of quite another rotation;
    // the direct angles are kept then, so saving never turns an object.
    const Vec3 first = direct(rotor);
    if (drift(stable, rotor) > drift(first, rotor) + 1e-7) return first;
    return stable;
}

} // namespace

Vec3 rotor_to_euler_turns(const Rotor& rotor) {
    const Vec3 found = settled_or_direct(rotor);
    // On the grid of a millionth of a turn wherever the angles there read back to themselves, so an
    // angle a turn about another axis left a float's breadth off (0.24999999) is written as it was
    // (0.25); the rotation moves by far less than the grid's step.
    const Vec3 gridded = on_grid(found);
    if (same(gridded, found)) return found;
    if (!same(on_grid(settled_or_direct(euler_turns_to_rotor(gridded))), gridded)) return found;
    return gridded;
}

} // namespace game_mesh::parser::euler
