#include "mesh/evaluator/hair.h"

#include <gtest/gtest.h>

namespace game_mesh::evaluator::hair {
namespace {

// Expected values computed apart from the code (a short script over the same hash chain).
TEST(Hair, ChildrenFollowTheHashChainBitForBit) {
    const std::vector<std::vector<Vec3>> guides{{{0, 0, 0}, {0, 0, 1}}, {{1, 0, 0}, {1, 0, 1}}};
    const auto strands = expand_hair(guides, {2, 0.0f, 0.5f, 7});
    ASSERT_EQ(strands.size(), 4u);
    struct Expected {
        float x, length;
    };
    const Expected expected[] = {{0.40075206756591797f, 0.514930248260498f},
                                 {0.6227385997772217f, 0.9270661473274231f},
                                 {0.37656402587890625f, 0.9729757308959961f},
                                 {0.7636959552764893f, 0.6434125900268555f}};
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(strands[i].points.size(), 2u);
        EXPECT_EQ(strands[i].points[0], (Vec3{expected[i].x, 0, 0})) << i;
        EXPECT_EQ(strands[i].points[1], (Vec3{expected[i].x, 0, expected[i].length})) << i;
    }
    EXPECT_EQ(unit(0xffffffffu), 1.0f - 1.0f / 8388608.0f);
    EXPECT_NE(expand_hair(guides, {2, 0.0f, 0.5f, 8})[0].points, strands[0].points);
}

TEST(Hair, GuidesAloneClumpAndSingleGuides) {
    const std::vector<std::vector<Vec3>> guides{{{0, 0, 0}, {0, 0, 1}, {0, 0, 2}}, {{1, 0, 0}, {1, 0, 1}}};
    const auto plain = expand_hair(guides, {0, 0.5f, 0.5f, 1});
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[1].points, guides[1]);
    // Full length (no variation) and full clump: the tip lands on the child's own guide.
    const auto clumped = expand_hair(guides, {3, 1.0f, 0.0f, 1});
    ASSERT_EQ(clumped.size(), 6u);
    EXPECT_EQ(clumped[0].points.size(), 3u);  // as many points as the longer guide
    EXPECT_EQ(clumped[0].points.back(), (Vec3{0, 0, 2}));
    EXPECT_EQ(clumped[3].points.back(), (Vec3{1, 0, 1}));
    // A single guide pairs with itself: every child lies on it.
    const auto single = expand_hair({guides[0]}, {4, 0.0f, 0.3f, 9});
    for (const auto& s : single)
        for (const auto& p : s.points) EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] >= 0 && p[2] <= 2);
}

} // namespace
} // namespace game_mesh::evaluator::hair
