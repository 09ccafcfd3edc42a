/*
 * Checks three small value types: colours read from and printed as hex text, 4x4 matrices for
 * projection and view, and rotors for turns in space. Expected values are worked out by hand or
 * recomputed beside the check. Exact comparisons are used where the result must match to the last
 * bit, and tolerances where rounding may differ.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "section_format/matrix4.h"
#include "section_format/rotor.h"
#include "section_format/simple_color.h"

namespace {

using simple_color::BadDigit;
using simple_color::BadLength;
using simple_color::Color;

TEST(Color, reads_hex_and_names) {
    struct Case {
        std::string text;
        Color color;
    };
    // The number of digits picks the form. One digit is doubled and two are taken as they are, and
    // both fill red, green and blue alike: "f" gives 255 and "7f" gives 127. Three or four digits
    // are doubled one by one, so "a" becomes 0xaa, 170. Alpha is 255 unless a fourth part is
    // given, and names match in any letter case.
    const std::vector<Case> cases = {
        {"f", {255, 255, 255, 255}},      {"7f", {127, 127, 127, 255}},      {"abc", {170, 187, 204, 255}},
        {"1234", {17, 34, 51, 68}},        {"a1b2c3", {161, 178, 195, 255}},  {"11223344", {17, 34, 51, 68}},
        {"ABCDEF", {171, 205, 239, 255}},  {"Red", {255, 0, 0, 255}},         {"BLUE", {0, 0, 255, 255}},
        {"wHiTe", {255, 255, 255, 255}},   {"black", {0, 0, 0, 255}},         {"magenta", {255, 0, 255, 255}},
        {"cyan", {0, 255, 255, 255}},      {"yellow", {255, 255, 0, 255}},    {"green", {0, 255, 0, 255}},
    };
    for (const auto& c : cases) {
        auto color = Color::from_str(c.text);
        ASSERT_TRUE(color) << c.text;
        EXPECT_EQ(*color, c.color) << c.text;
    }
}

TEST(Color, reports_bad_lengths_and_the_first_bad_digit) {
    struct Case {
        std::string text;
        simple_color::ParseColorError error;
    };
    // Length is counted in bytes: the two bytes of "\xc3\xa9" pass as a two-digit form and fail at
    // the first byte. "red " with its trailing blank is not a name, so it is read as four digits
    // and fails at "r".
    const std::vector<Case> cases = {
        {"", BadLength{0}},          {"12345", BadLength{5}},   {"1234567", BadLength{7}},
        {"123456789", BadLength{9}}, {"red ", BadDigit{U'r'}}, {"xyz", BadDigit{U'x'}},
        {"12g4", BadDigit{U'g'}},    {"1zgz", BadDigit{U'z'}},  {"#fff", BadDigit{U'#'}},
        {"\xc3\xa9", BadDigit{0xC3}}, {"orange", BadDigit{U'o'}},
    };
    for (const auto& c : cases) {
        auto color = Color::from_str(c.text);
        ASSERT_FALSE(color) << c.text;
        EXPECT_EQ(color.error(), c.error) << c.text;
    }
    EXPECT_EQ(simple_color::component_from_bytes('f', 'F'), 255);
    // When both digits are bad, the first one is reported.
    EXPECT_EQ(simple_color::component_from_bytes('q', 'z').error(), simple_color::ParseColorError(BadDigit{U'q'}));
    EXPECT_EQ(simple_color::component_from_bytes('0', 'z').error(), simple_color::ParseColorError(BadDigit{U'z'}));
}

TEST(Color, prints_lowercase_hex_with_alpha_only_when_not_opaque) {
    EXPECT_EQ(Color(255, 0, 0, 255).to_string(), "ff0000");
    EXPECT_EQ(Color(1, 2, 3, 4).to_string(), "01020304");
    EXPECT_EQ(Color::from_str("ABCDEF")->to_string(), "abcdef");
    EXPECT_EQ(fmt::format("{}", Color(10, 11, 12, 255)), "0a0b0c");
    // Leaving out an alpha of 255 loses nothing, since reading six digits puts it back; an alpha
    // of 254 must be printed.
    for (const Color c : {Color{0, 0, 0, 0}, Color{1, 2, 3, 254}, Color{200, 100, 50, 255}})
        EXPECT_EQ(Color::from_str(c.to_string()), c);
}

TEST(Matrix4, perspective_maps_near_to_depth_0_and_far_to_depth_1) {
    using matrix4::Matrix4;
    // A field of view of 90 degrees gives a scale of 1 / tan(45°) = 1. With near 1 and far 101,
    // both depth terms are 101 / (1 - 101) = -1.01.
    const Matrix4 p = Matrix4::perspective(std::numbers::pi_v<float> / 2, 1, 1, 101);
    EXPECT_NEAR(p.at(0, 0), 1, 1e-6);
    EXPECT_NEAR(p.at(1, 1), 1, 1e-6);
    EXPECT_NEAR(p.at(2, 2), -1.01, 1e-6);
    EXPECT_NEAR(p.at(3, 2), -1.01, 1e-6);
    EXPECT_EQ(p.at(2, 3), -1);
    EXPECT_EQ(p.at(3, 3), 0);
    EXPECT_EQ(p.at(0, 1), 0);
    // project() returns the vector before the division by w. At the near plane z is 1.01 - 1.01 =
    // 0.
    const auto near = p.project({0, 0, -1});
    EXPECT_NEAR(near[2], 0, 1e-5);
    EXPECT_EQ(near[3], 1);
    const auto far = p.project({0, 0, -101});
    // At the far plane z is 1.01 * 101 - 1.01 = 101, which equals w, so the depth after dividing
    // is 1.
    EXPECT_NEAR(far[2], 101, 1e-4);
    EXPECT_EQ(far[3], 101);
    // Aspect divides x only.
    const Matrix4 wide = Matrix4::perspective(std::numbers::pi_v<float> / 2, 2, 1, 101);
    EXPECT_NEAR(wide.at(0, 0), 0.5, 1e-6);
}

TEST(Matrix4, look_at_along_z_is_a_translation) {
    using matrix4::Matrix4;
    const Matrix4 v = Matrix4::look_at({0, 0, 5}, {0, 0, 0}, {0, 1, 0});
    Matrix4 expected = Matrix4::identity();
    // Storage is by columns, so index 14 is column 3, row 2: the z part of the translation. An eye
    // at z = 5 moves the world by -5.
    expected.m[14] = -5;
    EXPECT_EQ(v, expected);
    // Degenerate input is not guarded against.
    EXPECT_FALSE(std::isfinite(Matrix4::look_at({1, 1, 1}, {1, 1, 1}, {0, 1, 0}).m[0]));
}

TEST(Matrix4, product_applies_the_right_operand_first) {
    using matrix4::Matrix4;
    const Matrix4 t = Matrix4::from_columns({{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 0, 0, 1}}});
    // A quarter turn about z: x goes to y.
    const Matrix4 r = Matrix4::from_columns({{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
    // The turn comes first and takes (1, 0, 0) to (0, 1, 0); the shift then adds 10 to x.
    EXPECT_EQ((t * r).project({1, 0, 0}), (matrix4::Vec4{10, 1, 0, 1}));
    // Here the shift comes first and gives (11, 0, 0), which the turn carries onto the y axis.
    EXPECT_EQ((r * t).project({1, 0, 0}), (matrix4::Vec4{0, 11, 0, 1}));
    EXPECT_EQ(Matrix4::from_columns(t.columns()), t);
    EXPECT_EQ(t * Matrix4::identity(), t);
}

TEST(Rotor, product_with_identity_and_half_turns_compose) {
    using ga3::rotor::Rotor;
    const Rotor q{0.5f, 0.5f, -0.5f, 0.5f};
    EXPECT_EQ(Rotor::identity() * q, q);
    EXPECT_EQ(q * Rotor::identity(), q);
    const float theta = 1.2f;
    // A rotor stores half of its turning angle, so a turn by theta / 2 uses theta / 4. Multiplying
    // it by itself adds the stored angles to theta / 2, the rotor of the full turn.
    const Rotor half{std::cos(theta / 4), std::sin(theta / 4), 0, 0};
    const Rotor full = half * half;
    EXPECT_NEAR(full.s, std::cos(theta / 2), 1e-6);
    EXPECT_NEAR(full.xy, std::sin(theta / 2), 1e-6);
    EXPECT_EQ(full.xz, 0);
    EXPECT_EQ(full.yz, 0);
    // The Hamilton product on (s, yz, -xz, xy): i * j = k, so x-axis then y-axis quarter rotors.
    const Rotor a{0, 0, 0, 1};  // i
    // The quaternion part j is stored as -xz, so j = 1 means xz = -1.
    const Rotor b{0, 0, -1, 0}; // j
    EXPECT_EQ(a * b, (Rotor{0, 1, 0, 0})); // k
}

TEST(Rotor, euler_turns_put_each_axis_in_its_plane) {
    using ga3::rotor::Rotor;
    // A quarter turn is pi / 2, and its stored half is 0.25 * pi. In general, t turns are stored
    // as the angle t * pi.
    const Rotor z = Rotor::from_euler_turns(0, 0, 0.25f);
    EXPECT_FLOAT_EQ(z.s, static_cast<float>(std::cos(std::numbers::pi / 4)));
    EXPECT_FLOAT_EQ(z.xy, static_cast<float>(std::sin(std::numbers::pi / 4)));
    EXPECT_EQ(z.xz, 0);
    EXPECT_EQ(z.yz, 0);
    const Rotor x = Rotor::from_euler_turns(0.1f, 0, 0);
    // The comparison is exact, so the float must be widened to double before the multiplication
    // and the sine, then rounded once at the end.
    EXPECT_EQ(x.yz, static_cast<float>(std::sin(static_cast<double>(0.1f) * std::numbers::pi)));
    EXPECT_EQ(x.xy, 0);
    const Rotor y = Rotor::from_euler_turns(0, 0.1f, 0);
    // The sign is negative for the same reason as for j in the product test: the y axis is held as
    // -xz.
    EXPECT_EQ(y.xz, static_cast<float>(-std::sin(static_cast<double>(0.1f) * std::numbers::pi)));
    EXPECT_EQ(Rotor::from_euler_turns(0, 0, 0), Rotor::identity());
    // The three angles compose in double precision before rounding.
    const Rotor all = Rotor::from_euler_turns(0.1f, 0.2f, 0.3f);
    const double hx = 0.1f * std::numbers::pi, hy = 0.2f * std::numbers::pi, hz = 0.3f * std::numbers::pi;
    EXPECT_EQ(all.s, static_cast<float>(std::cos(hx) * std::cos(hy) * std::cos(hz) +
                                        std::sin(hx) * std::sin(hy) * std::sin(hz)));
    // A rotor that describes a pure turn has length 1; this also covers the three components not
    // compared one by one above.
    const double norm = double(all.s) * all.s + double(all.xy) * all.xy + double(all.xz) * all.xz +
                        double(all.yz) * all.yz;
    EXPECT_NEAR(norm, 1, 1e-6);
}

} // namespace
