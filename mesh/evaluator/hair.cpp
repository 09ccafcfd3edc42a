/*
 * Grows child strands by blending a guide's polyline with that of the next guide and pulling the
 * result back towards the first. expand_hair draws a blend and a length per child from a hash
 * chain, then has child_strand compute the points one at a time from samples of both guides.
 * Nothing is kept between calls.
 */
#include "mesh/evaluator/hair.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace game_mesh::evaluator::hair {

namespace {

std::uint32_t combine(std::uint32_t s, std::uint32_t v) {
    return s ^ (v + 0x9E3779B9u + (s << 6) + (s >> 2));
}

float count_f32(std::uint64_t n) {
    return n >= 65536 ? 65535.0f : static_cast<float>(n);
}

Vec3 sample(const std::vector<Vec3>& p, float s) {
    const std::size_t n = p.size();
    if (n == 0) return {0, 0, 0};
    if (n == 1) return p[0];
    // Spreads s over the segments: with 5 points, s = 0.625 gives x = 2.5, halfway between points
    // 2 and 3. The walk below stops at n - 2, so s = 1 gives lo = 3 and f = 1 and p[lo + 1] stays
    // valid.
    const float x = std::clamp(s, 0.0f, 1.0f) * (n > 65536 ? 65535.0f : static_cast<float>(n - 1));
    std::size_t lo = 0;
    while (static_cast<float>(lo + 1) <= x && lo < n - 2) ++lo;
    const float f = x - static_cast<float>(lo);
    Vec3 out;
    for (int k = 0; k < 3; ++k) out[k] = std::fma(p[lo + 1][k] - p[lo][k], f, p[lo][k]);
    return out;
}

} // namespace

std::uint32_t step(std::uint32_t s, std::uint32_t v) {
    return combine(s, v) * 0x85EBCA6Bu;
}

float unit(std::uint32_t h) {
    return std::bit_cast<float>((h >> 9) | 0x3F800000u) - 1.0f;
}

Vec3 child_strand(const std::vector<Vec3>& a, const std::vector<Vec3>& b, std::uint32_t i, float segments,
                  float length, float blend, float clump) {
    const float t = count_f32(i);
    const float s = (t / segments) * length;
    const Vec3 pa = sample(a, s), pb = sample(b, s);
    // The pull grows from the root: point 0 keeps its blended position, and c = 1 puts the point
    // on guide a.
    const float c = std::clamp(s * clump, 0.0f, 1.0f);
    Vec3 out;
    for (int k = 0; k < 3; ++k) {
        const float q = std::fma(pb[k] - pa[k], blend, pa[k]);
        out[k] = std::fma(pa[k] - q, c, q);
    }
    return out;
}

std::vector<Strand> expand_hair(const std::vector<std::vector<Vec3>>& guides, const HairParams& params) {
    std::vector<Strand> out;
    const std::size_t G = guides.size();
    if (G == 0 || params.children == 0) {
        for (const auto& g : guides) out.push_back(Strand{g});
        return out;
    }
    out.reserve(G * params.children);
    const std::uint32_t k = step(0x9E3779B9u, params.seed);
    for (std::size_t m = 0; m < G; ++m) {
        const auto& a = guides[m];
        // The last guide pairs with guide 0, and a lone guide with itself.
        const auto& b = guides[(m + 1) % G];
        const std::size_t L = std::max(a.size(), b.size());
        // At least two points, so the divisor segments is never zero.
        const std::size_t N = std::max<std::size_t>(L, 2);
        const float segments = L > 65536 ? 65535.0f : static_cast<float>(N - 1);
        const std::uint32_t hg = step(k, m > 0xffffffffu ? 0xffffffffu : static_cast<std::uint32_t>(m));
        for (std::uint32_t j = 0; j < params.children; ++j) {
            const std::uint32_t hc = step(hg, j);
            const float blend = unit(step(hc, 0));
            // A draw of 0.5 with length_var 0.4 gives 0.8: the child stops at 80% of the way along
            // the guides.
            const float length = std::clamp(1.0f - unit(step(hc, 1)) * params.length_var, 0.0f, 1.0f);
            Strand strand;
            strand.points.reserve(N);
            for (std::size_t i = 0; i < N; ++i)
                strand.points.push_back(child_strand(a, b, static_cast<std::uint32_t>(std::min<std::size_t>(i, 0xffffffffu)),
                                                     segments, length, blend, params.clump));
            out.push_back(std::move(strand));
        }
    }
    return out;
}

} // namespace game_mesh::evaluator::hair
