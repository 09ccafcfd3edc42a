// Euler turns and rotors, both ways, and the writer's stable choice of angles.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "mesh/euler.h"
#include "mesh/unity.h"

namespace {

using namespace game_mesh;
using game_mesh::parser::euler::euler_turns_to_rotor;
using game_mesh::parser::euler::rotor_to_euler_turns;

double drift(const Rotor& a, const Rotor& b) {
    double dot = double(a.s) * b.s + double(a.xy) * b.xy + double(a.xz) * b.xz + double(a.yz) * b.yz;
    return 1.0 - std::fabs(dot);
}

TEST(MeshEuler, single_axis_rotations) {
    const float h = 0.70710677f;
    EXPECT_EQ(euler_turns_to_rotor({0.25f, 0, 0}), (Rotor{h, 0, -0.0f, h}));
    EXPECT_EQ(euler_turns_to_rotor({0, 0.25f, 0}), (Rotor{h, 0, -h, 0}));
    EXPECT_EQ(euler_turns_to_rotor({0, 0, 0.25f}), (Rotor{h, h, -0.0f, 0}));
    EXPECT_EQ(rotor_to_euler_turns(euler_turns_to_rotor({0.25f, 0, 0})), (Vec3{0.25f, 0, 0}));
    EXPECT_EQ(rotor_to_euler_turns(Rotor{}), (Vec3{0, 0, 0}));
}

TEST(MeshEuler, written_angles_are_a_fixed_point) {
    // The writer settles on angles that read back to themselves.
    for (Vec3 turns : {Vec3{0, 0.125f, 0}, Vec3{0.1f, 0.2f, 0.3f}, Vec3{-0.4f, 0.05f, 0.45f}}) {
        Vec3 written = rotor_to_euler_turns(euler_turns_to_rotor(turns));
        EXPECT_EQ(rotor_to_euler_turns(euler_turns_to_rotor(written)), written);
        EXPECT_LT(drift(euler_turns_to_rotor(written), euler_turns_to_rotor(turns)), 1e-6);
    }
}

TEST(MeshEuler, saving_again_writes_the_same_angles) {
    // Angles a file held, and a rotation read from a non-unit quaternion, rewritten five times.
    std::vector<Rotor> rotors{euler_turns_to_rotor({-0.0000055567702f, -0.0037612335f, -0.49952975f}),
                              euler_turns_to_rotor({0.0009403493f, -0.0000013889864f, -0.49952984f}),
                              euler_turns_to_rotor({-5.00000525467702f, -0.0037612167f, -0.49952975f}),
                              euler_turns_to_rotor({-0.49945098f, -0.18386494f, -0.00035784315f})};
    rotors.push_back(game_mesh::unity::convert_quaternion(8, 677, 0, 1));
    std::mt19937 random(3);
    std::normal_distribution<float> any(0, 1);
    for (int i = 0; i < 2000; ++i) rotors.push_back(Rotor{any(random), any(random), any(random), any(random)});
    for (const Rotor& r : rotors) {
        Vec3 written = rotor_to_euler_turns(r);
        for (int save = 0; save < 5; ++save) {
            Vec3 again = rotor_to_euler_turns(euler_turns_to_rotor(written));
            ASSERT_EQ(again, written) << written[0] << " " << written[1] << " " << written[2];
        }
    }
}

TEST(MeshEuler, angles_a_turn_left_a_floats_breadth_off_are_written_on_the_grid) {
    // Rotors made in 32-bit floats from angles (as a field or a gizmo turn makes them): the angles the
    // user did not touch come back as they were, not an ulp or two off.
    auto from_floats = [](Vec3 turns) {
        const float pi = 3.14159265f;
        const float a = pi * turns[0], b = pi * turns[1], c = pi * turns[2];
        const float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c),
                    sc = std::sin(c);
        return Rotor{ca * cb * cc + sa * sb * sc, ca * cb * sc - sa * sb * cc, -(ca * sb * cc + sa * cb * sc),
                     sa * cb * cc - ca * sb * sc};
    };
    for (Vec3 turns : {Vec3{0.1f, 0, 0.25f}, Vec3{0.0625f, 0, 0.25f}, Vec3{0.3f, 0.125f, -0.25f},
                       Vec3{0.123457f, 0.05f, 0.25f}}) {
        const Vec3 written = rotor_to_euler_turns(from_floats(turns));
        EXPECT_EQ(written, turns) << written[0] << " " << written[1] << " " << written[2];
    }
}

TEST(MeshEuler, quarter_turn_pitch_keeps_the_rotation) {
    // At a pitch of a quarter turn (either sign) roll and yaw fold into one angle; the rotation
    // written must still be the one in memory.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> any(-0.5f, 0.5f);
    for (int i = 0; i < 200; ++i) {
        Vec3 turns{any(random), i % 2 ? 0.25f : -0.25f, any(random)};
        Rotor r = euler_turns_to_rotor(turns);
        Rotor back = euler_turns_to_rotor(rotor_to_euler_turns(r));
        EXPECT_LT(drift(r, back), 1e-6) << turns[0] << " " << turns[1] << " " << turns[2];
    }
}

TEST(MeshEuler, near_quarter_turn_pitch_does_not_jump_to_another_rotation) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> any(-0.5f, 0.5f);
    std::uniform_real_distribution<float> close(0.0f, 2e-5f);
    for (int i = 0; i < 300; ++i) {
        Vec3 turns{any(random), (i % 2 ? 1.0f : -1.0f) * (0.25f - close(random)), any(random)};
        Rotor r = euler_turns_to_rotor(turns);
        Rotor back = euler_turns_to_rotor(rotor_to_euler_turns(r));
        // 32-bit rotors hold near-gimbal rotations only so well; no jump of degrees is allowed.
        EXPECT_LT(drift(r, back), 1e-3);
    }
}

} // namespace
