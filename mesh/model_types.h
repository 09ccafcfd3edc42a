// The shared value types the mesh records hold: rotations as `ga3::rotor::Rotor` (scalar, xy,
// xz, yz) and colours as `simple_color::Color`.
#pragma once

#include <optional>
#include <string_view>

#include "section_format/rotor.h"
#include "section_format/simple_color.h"

namespace game_mesh {

using Rotor = ga3::rotor::Rotor;
using Color = simple_color::Color;

[[nodiscard]] inline Rotor identity_rotor() {
    return Rotor{};
}
[[nodiscard]] inline Rotor make_rotor(float s, float xy, float xz, float yz) {
    return Rotor{s, xy, xz, yz};
}
[[nodiscard]] inline float rotor_s(const Rotor& r) {
    return r.s;
}
[[nodiscard]] inline float rotor_xy(const Rotor& r) {
    return r.xy;
}
[[nodiscard]] inline float rotor_xz(const Rotor& r) {
    return r.xz;
}
[[nodiscard]] inline float rotor_yz(const Rotor& r) {
    return r.yz;
}

[[nodiscard]] inline std::optional<Color> parse_colour(std::string_view digits) {
    auto colour = Color::from_str(digits);
    if (!colour) return std::nullopt;
    return *colour;
}

} // namespace game_mesh
