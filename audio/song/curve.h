// The point and easing shared by every curve of a song: note pitch and volume curves, custom
// waves and (the easing alone) envelope stages.
#pragma once

#include <cstdint>

namespace sulvane {

// Easing of the segment that starts at a point. Ease (both flags) is the default wherever a
// curve keyword may be left out.
struct CurveKind {
    std::uint8_t ease_in = 1;
    std::uint8_t ease_out = 1;

    static constexpr CurveKind linear() { return {0, 0}; }
    static constexpr CurveKind ease_in_only() { return {1, 0}; }
    static constexpr CurveKind ease_out_only() { return {0, 1}; }
    static constexpr CurveKind ease() { return {1, 1}; }
    friend bool operator==(const CurveKind&, const CurveKind&) = default;
};

struct WavePoint {
    float x = 0;
    float y = 0;
    CurveKind curve;
    friend bool operator==(const WavePoint&, const WavePoint&) = default;
};

} // namespace sulvane
