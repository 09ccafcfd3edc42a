// Song time to frames, and the ceiling every render checks before it allocates: numbers in a
// track file are not range-checked when read (a note at beat 1e9 or "@loop 1e12" is a valid
// document), so the frame count they imply is checked here, once, as an error value.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "audio/song/layer.h"
#include "audio/song/song.h"

namespace sulvane {

inline constexpr std::uint32_t frames_per_second = 44100;
// Six hours of audio: far beyond any song, far below what would exhaust memory.
inline constexpr std::uint64_t max_render_frames = std::uint64_t{6} * 3600 * frames_per_second;

// Seconds times 44,100, truncated; negative values and NaN give 0, values past the range saturate.
[[nodiscard]] std::uint64_t frame_at(double seconds);

struct ExtentError {
    std::string what;
    std::uint64_t frames = 0;
    // "{} would need {} frames, more than the {} a render may hold"
    [[nodiscard]] std::string message() const;
};

[[nodiscard]] std::expected<std::uint64_t, ExtentError> checked_frames(double seconds, std::string what);

// Frames a render of the layer's own material needs under the tempo: the end of its latest
// note, and twice the loop length for a looping layer (the loop is built over two passes).
// Placed motifs and layers are checked where they are expanded.
[[nodiscard]] std::expected<std::uint64_t, ExtentError> layer_frames(const Layer& layer, const Tempo& tempo);

} // namespace sulvane
