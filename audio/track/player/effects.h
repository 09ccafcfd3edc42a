// A layer's effect chain run over its finished stereo buffer, in place and in chain order. Each
// effect's state (filter memories, delay lines, gain followers) lives for one call only.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "audio/song/layer.h"

namespace sulvane::track::player::effects {

// `params`: the song's parameter values, read by the parameter-driven filters (0 when absent).
// DelaySync and NamedReverb must be resolved by the caller; here they change nothing.
void apply_effects(std::span<float> buffer, std::span<const Effect> chain, std::uint32_t sample_rate,
                   const std::map<std::string, float>& params);

} // namespace sulvane::track::player::effects
