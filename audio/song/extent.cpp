/*
 * Turns song time into frame counts held under the render ceiling: layer_frames passes note ends
 * and the doubled loop through checked_frames, and the first one over the limit ends the work as
 * an ExtentError.
 */
#include "audio/song/extent.h"

#include <fmt/format.h>

#include "base/numbers.h"

namespace sulvane {

std::uint64_t frame_at(double seconds) {
    // Negated so that NaN, which fails the comparison, also returns here instead of reaching the
    // cast.
    if (!(seconds > 0)) return 0;
    return base::saturating_cast<std::uint64_t>(seconds * frames_per_second);
}

std::string ExtentError::message() const {
    return fmt::format("{} would need {} frames, more than the {} a render may hold", what, frames, max_render_frames);
}

std::expected<std::uint64_t, ExtentError> checked_frames(double seconds, std::string what) {
    std::uint64_t frames = frame_at(seconds);
    if (frames > max_render_frames) return std::unexpected(ExtentError{std::move(what), frames});
    return frames;
}

std::expected<std::uint64_t, ExtentError> layer_frames(const Layer& layer, const Tempo& tempo) {
    std::uint64_t frames = 0;
    // Keeps the largest count so far, so notes may come in any order.
    auto grow = [&](double seconds) -> std::expected<void, ExtentError> {
        auto f = checked_frames(seconds, fmt::format("layer '{}'", layer.name));
        if (!f) return std::unexpected(f.error());
        frames = std::max(frames, *f);
        return {};
    };
    for (const auto& note : layer.notes) {
        double end = static_cast<double>(note.start) + static_cast<double>(note.duration());
        if (auto ok = grow(tempo.seconds_at(static_cast<float>(end))); !ok) return std::unexpected(ok.error());
    }
    if (layer.parts().loop_length) {
        // A 3-hour loop doubles to exactly the ceiling, 952,560,000 frames, and passes; a longer
        // one is refused.
        if (auto ok = grow(2.0 * tempo.seconds_at(*layer.parts().loop_length)); !ok) return std::unexpected(ok.error());
    }
    return frames;
}

} // namespace sulvane
