// The dial randomiser: an xorshift64 generator whose every unlocked dial takes the mean of two
// draws, a triangular distribution on [0, 1) peaking at 0.5. The sequence is fixed bit for bit.
#pragma once

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "mesh/document.h"

namespace character_editor::randomize {

class Randomizer {
  public:
    // The golden-ratio constant mixed with the clock's sub-second nanoseconds; a clock before
    // the epoch gives a fixed state.
    [[nodiscard]] static Randomizer seeded(std::chrono::system_clock::time_point now);

    // New values for the weights whose names are not locked, in order; locked ones draw nothing.
    void scatter(std::vector<game_mesh::MorphWeight>& weights, const std::set<std::string>& locks);

    std::uint64_t state = 0;
};

} // namespace character_editor::randomize
