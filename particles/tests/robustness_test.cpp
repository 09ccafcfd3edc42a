// Random, truncated and mutated effect texts: the reader never fails or crashes, and what the
// writer prints reads back to the same text.
#include "particles/effect.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace simple_particles::effect;

// Builds random effect texts from the lines below, damages them with the noise fragments, and
// checks that reading succeeds and that printing is stable. The lines mix valid settings with odd
// ones such as NaN, infinities, zero sheets and stray headings, so that both the reading rules and
// the fall-backs are reached.
const char* const seed_lines[] = {
    "texture fire", "texture ", "sheet 4 4", "sheet 0", "blend additive", "blend alpha", "max_particles 99999999999",
    "loop false", "loop true", "duration 0", "duration nan", "# emit", "# life", "# size", "# color", "# spin",
    "## inner", "### deep", "#", "rate inf", "rate 1e39", "rate_distance 2", "burst 4294967295", "shape cone",
    "shape box", "shape rect", "shape line", "radius -1", "angle 1e30", "length 2", "box_size 1 2 3",
    "rect_size 1", "lifetime 0 0", "speed -inf inf", "gravity 0 -9.8 0", "drag 1e-45", "curve 0:0.2 1:nan",
    "curve -0:1 0:2", "gradient 0:#ffffff 1:#00000000", "gradient nan:#12345678", "rate 1 2", "", "   ",
};
const char* const noise[] = {"#", " ", "\t", ":", "\r", "\n", "\xc2\xa0", "\xff", "-", "+", "e", "0", "nan", "x"};

void check_fixed_point(std::string_view text) {
    // The input itself is not compared, since the first print may normalise it. From then on the
    // text must stay the same.
    std::string first = ParticleEffect::parse(text).text();
    std::string second = ParticleEffect::parse(first).text();
    EXPECT_EQ(second, first) << "--- input\n" << text;
}

TEST(ParticleEffectRobustness, random_mutated_and_truncated_texts_read_and_print_stably) {
    // The fixed seed lets a failing round be repeated.
    std::mt19937 rng(20261215);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (std::size_t i = 0, n = pick(24); i < n; ++i) {
            text += seed_lines[pick(std::size(seed_lines))];
            text += '\n';
        }
        // Zero to three changes. The empty check matters because pick(0) would wrap n - 1 to a
        // huge bound.
        for (std::size_t i = 0, n = pick(4); i < n && !text.empty(); ++i) {
            std::size_t at = pick(text.size());
            switch (pick(3)) {
            case 0: text.insert(at, noise[pick(std::size(noise))]); break;
            case 1: text.erase(at, 1 + pick(4)); break;
            default: text[at] = static_cast<char>(pick(256)); break;
            }
        }
        check_fixed_point(text);
        // The + 1 admits the full text as a prefix and keeps pick valid when the text is empty.
        check_fixed_point(std::string_view(text).substr(0, pick(text.size() + 1)));
        auto loaded = ParticleEffect::load(text, std::nullopt);
        ASSERT_TRUE(loaded);
    }
    std::string bytes;
    for (int i = 0; i < 4096; ++i) bytes += static_cast<char>(pick(256));
    check_fixed_point(bytes);
}

} // namespace
