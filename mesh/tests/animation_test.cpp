// Clip length, looping and interpolation.
#include <gtest/gtest.h>

#include <cmath>

#include "mesh/document.h"

namespace {

using namespace game_mesh;

// Wraps a test body in an `Animations` section holding the single clip `a`, so each test writes
// only the `@fps`, `@channel` and `k` lines.
Animation clip(const std::string& body) {
    auto doc = Document::parse("# Animations\n## a\n" + body);
    EXPECT_TRUE(doc) << doc.error().to_string();
    return doc->animations.at(0);
}

TEST(MeshAnimation, duration_and_looping) {
    // The last key, 48, at 24 frames a second gives 2 s. Sampling wraps in both directions: 2.5 s
    // becomes 0.5 s (frame 12, x = 12), and -0.5 s becomes 1.5 s (frame 36, x = 36).
    auto a = clip("@fps 24\n@channel o.translation linear\nk 0 0 0 0\nk 48 48 0 0\n");
    EXPECT_EQ(a.duration_seconds(), 2.0f);
    EXPECT_EQ(a.sample(2.5f).at("o").translation, (Vec3{12, 0, 0}));
    EXPECT_EQ(a.sample(-0.5f).at("o").translation, (Vec3{36, 0, 0}));
    EXPECT_EQ(clip("@fps 0\n@channel o.translation linear\nk 0 1 1 1\nk 5 2 2 2\n").duration_seconds(), 0.0f);
    // With a length of zero there is no period to wrap by, so 7 s must still give the single key's
    // value.
    auto only_zero = clip("@channel o.scale step\nk 0 3 3 3\n");
    EXPECT_EQ(only_zero.duration_seconds(), 0.0f);
    EXPECT_EQ(only_zero.sample(7.0f).at("o").scale, (Vec3{3, 3, 3}));
    // The last stored key gives the length, whatever the order of the keys.
    auto unordered = clip("@channel o.translation linear\nk 10 0 0 0\nk 4 1 1 1\n");
    // With no `@fps` line, key 4 lands at 4 s, so the rate is 1 by default.
    EXPECT_EQ(unordered.duration_seconds(), 4.0f);
}

TEST(MeshAnimation, step_linear_and_equal_times) {
    auto a = clip("@fps 1\n@channel o.translation step\nk 0 0 0 0\nk 10 10 0 0\nk 20 0 0 0\n"
                  "@channel p.translation linear\nk 5 0 0 0\nk 5 8 0 0\nk 30 0 0 0\n");
    // `o` holds its key at 10 until 20. Of the two `p` keys at 5, the later one starts the blend:
    // 10 of 25 seconds have passed, so x = 8 * (1 - 0.4) = 4.8.
    auto s = a.sample(15.0f);
    EXPECT_EQ(s.at("o").translation, (Vec3{10, 0, 0}));
    EXPECT_EQ(s.at("p").translation, (Vec3{4.8f, 0, 0}));
    // Before the first key and after the last, those keys hold.
    EXPECT_EQ(a.sample(2.0f).at("p").translation, (Vec3{0, 0, 0}));
    EXPECT_FALSE(a.sample(2.0f).at("o").rotation);
}

TEST(MeshAnimation, rotations_blend_on_the_short_path_and_normalise) {
    // The first two keys are one rotation with opposite signs, so a plain blend would reach zero
    // halfway. Between the last two, the midpoint (-0.5, 0.5) is scaled to unit length, about
    // (-0.707, 0.707).
    auto a = clip("@fps 1\n@channel o.rotation linear\nk 0 1 0 0 0\nk 2 -1 0 0 0\nk 4 0 1 0 0\n");
    auto r = *a.sample(1.0f).at("o").rotation;
    EXPECT_EQ(r, (Rotor{1, 0, 0, 0}));
    auto half = *a.sample(3.0f).at("o").rotation;
    EXPECT_NEAR(half.s, -std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(half.xy, std::sqrt(0.5f), 1e-6);
}

TEST(MeshAnimation, morph_weights_and_entries) {
    auto a =
        clip("@channel face.morph smile linear\nk 0 0\nk 10 1\n@channel face.morph smile step\nk 0 0.25\n"
             "@channel arm.rotation linear\n@channel face.morph frown linear\nk 0 0.5\nk 10 1\n");
    auto w = a.sample_morph_weights(5.0f);
    // `smile` is listed twice and the later step channel wins; the first would give 0.5 here.
    // `frown` is halfway from 0.5 to 1.
    EXPECT_EQ(w.at("face").at("smile"), 0.25f);
    EXPECT_EQ(w.at("face").at("frown"), 0.75f);
    EXPECT_FALSE(w.contains("arm"));
    auto s = a.sample(5.0f);
    // Morph channels and empty channels make entries that hold nothing.
    EXPECT_EQ(s.at("arm"), animation::SampledTransform{});
    EXPECT_EQ(s.at("face"), animation::SampledTransform{});
}

} // namespace
