// Song parameters as a render and the mix see them: the song's defaults with the player's
// overrides laid over them, and the gain of a layer bound to a parameter.
#pragma once

#include <map>
#include <string>

#include "audio/song/layer.h"

namespace sulvane {

using Params = std::map<std::string, float>;

[[nodiscard]] Params effective_params(const Params& defaults, const Params& overrides);
// Overrides, then defaults, else 0.
[[nodiscard]] float lookup_param(const std::string& name, const Params& overrides, const Params& defaults);
// Never negative; NaN gives 0.
[[nodiscard]] float eval_volume_binding(const VolumeBinding& binding, const Params& overrides, const Params& defaults);

} // namespace sulvane
