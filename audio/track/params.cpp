/*
 * Resolves parameter values by name from two maps, overrides before defaults, and turns a bound
 * parameter into a layer gain.
 */
#include "audio/track/params.h"

namespace sulvane {

Params effective_params(const Params& defaults, const Params& overrides) {
    Params out = defaults;
    // Names found only in the overrides are added too, so the result holds both sets.
    for (const auto& [name, value] : overrides) out[name] = value;
    return out;
}

float lookup_param(const std::string& name, const Params& overrides, const Params& defaults) {
    if (auto it = overrides.find(name); it != overrides.end()) return it->second;
    if (auto it = defaults.find(name); it != defaults.end()) return it->second;
    return 0.0f;
}

float eval_volume_binding(const VolumeBinding& binding, const Params& overrides, const Params& defaults) {
    float v = lookup_param(binding.param, overrides, defaults) * binding.scale;
    return v > 0 ? v : 0.0f;
}

} // namespace sulvane
