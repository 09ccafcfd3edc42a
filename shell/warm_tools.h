// What the tools that draw on the GPU build and draw once at start, on the warmer's thread (see
// platform/gpu/warm.h), so that the first file a user opens in them finds its pipelines compiled.
#pragma once

#include "platform/gpu/warm.h"

#include <vector>

namespace quorlin {

// The jobs for tools whose panes show textures of `format`: the Scene view's passes and blit, the
// canvas's draws (Shape, Draw, Braidline, Image) and the Particles preview. Independent of each
// other: each may run on a warmer of its own.
[[nodiscard]] std::vector<gpu::WarmJob> tool_warm_jobs(gpu::TextureFormat format);

} // namespace quorlin
