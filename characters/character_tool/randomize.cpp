/*
 * Gives every unlocked dial a pseudo-random value from 0 up to just below 1. The state carries
 * over between calls, so each scatter continues the sequence, and equal states with equal weights
 * and locks repeat the same values.
 */
#include "characters/character_tool/randomize.h"

namespace character_editor::randomize {

namespace {

// Zero maps to zero, so the state must start nonzero; a nonzero state never reaches it.
std::uint64_t xorshift(std::uint64_t x) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

// The top 24 bits as a fraction; exact in f32.
float unit(std::uint64_t x) {
    return static_cast<float>(x >> 40) * 0x1p-24f;
}

} // namespace

Randomizer Randomizer::seeded(std::chrono::system_clock::time_point now) {
    const auto since = now.time_since_epoch();
    if (since < std::chrono::system_clock::duration::zero()) return Randomizer{0xBB728D283026A108ULL};
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    // The remainder stays below 2^30, so only low bits change and the seed cannot be zero.
    return Randomizer{0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(nanos % 1'000'000'000)};
}

void Randomizer::scatter(std::vector<game_mesh::MorphWeight>& weights, const std::set<std::string>& locks) {
    for (auto& weight : weights) {
        if (!locks.empty() && locks.contains(weight.target)) continue;
        const std::uint64_t a = xorshift(state);
        const std::uint64_t b = xorshift(a);
        state = b;
        // The mean of two draws favours middle values over extremes.
        const double sum = static_cast<double>(unit(a)) + static_cast<double>(unit(b));
        weight.value = static_cast<float>(sum * 0.5);
    }
}

} // namespace character_editor::randomize
