/*
 * Turns a beat into elapsed seconds in closed form, by integrating the inverse of a linearly
 * changing tempo.
 */
#include "audio/song/song.h"

#include <cmath>

namespace sulvane {

float Tempo::seconds_at(float beat) const {
    float f = bpm / 60.0f;
    float r = ramp_ratio - 1.0f;
    if (std::fabs(r) < 0.0001f) return beat / f;
    float x = (beat * r) / ramp_length;
    return std::log1p(x) * (ramp_length / (f * r));
}

} // namespace sulvane
