// Child hair strands grown between guide strands from a fixed hash chain over the seed, the guide
// index and the child index, so the same document always gives the same hair.
#pragma once

#include <cstdint>
#include <vector>

#include "mesh/stage.h"

namespace game_mesh::evaluator::hair {

struct Strand {
    std::vector<Vec3> points;
    friend bool operator==(const Strand&, const Strand&) = default;
};

struct HairParams {
    std::uint32_t children = 0;
    float clump = 0;
    float length_var = 0;
    std::uint32_t seed = 0;
};

[[nodiscard]] std::uint32_t step(std::uint32_t s, std::uint32_t v);
// (h >> 9) x 2^-23, in [0, 1).
[[nodiscard]] float unit(std::uint32_t h);
// Point i of a child between guide a and its neighbour b.
[[nodiscard]] Vec3 child_strand(const std::vector<Vec3>& a, const std::vector<Vec3>& b, std::uint32_t i,
                                float segments, float length, float blend, float clump);
// Guide-major: all children of guide 0, then of guide 1, ...; the guides themselves when there
// are no guides or no children.
[[nodiscard]] std::vector<Strand> expand_hair(const std::vector<std::vector<Vec3>>& guides, const HairParams& params);

} // namespace game_mesh::evaluator::hair
