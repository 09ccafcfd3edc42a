/*
 * Gives voice parameters their keywords and builds a fallback sound when a name is exactly one of
 * the standard waves.
 */
#include "audio/song/sound.h"

namespace sulvane {

std::string_view voice_param_keyword(VoiceParam param) {
    switch (param) {
    case VoiceParam::FormantShift: return "formant-shift";
    case VoiceParam::Tilt: return "tilt";
    case VoiceParam::Breathiness: return "breathiness";
    case VoiceParam::Vibrato: return "vibrato";
    }
    // Reached only by a value outside the four enumerators.
    return "formant-shift";
}

std::optional<Sound> default_instrument(std::string_view name) {
    static constexpr std::string_view waves[] = {"sine", "triangle", "saw", "hill", "hard_square", "soft_square"};
    for (auto wave : waves) {
        if (wave == name) {
            Sound s;
            s.harmonics.push_back({std::string(wave), 1, 1, 0});
            s.attack = {0.004f, CurveKind::linear()};
            s.decay = {0.04f, CurveKind::ease()};
            s.sustain = 1;
            // A zero release ends a one-shot note at its length, so the decay fades its last 0.04
            // seconds, about 1764 frames.
            s.release = {0, CurveKind::ease()};
            s.volume = 0.4f;
            return s;
        }
    }
    return std::nullopt;
}

} // namespace sulvane
