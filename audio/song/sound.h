// An instrument: partials (harmonics) over standard or custom waves, envelope stages,
// modulators, sample zones, a singing voice and scalar settings; and the custom wave itself.
#pragma once

#include <expected>
#include <span>
#include <string_view>

#include "section_format/parse_error.h"
#include "section_format/section.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/song/curve.h"
#include "audio/song/note.h"

namespace sulvane {

struct Harmonic {
    std::string wave;
    float multiplier = 1;
    float weight = 1;
    float duty = 0;
    friend bool operator==(const Harmonic&, const Harmonic&) = default;
};

// A custom single-cycle wave, points in non-decreasing x within 0..1.
struct Wave {
    std::vector<WavePoint> points;
    static constexpr std::string_view TITLE = "Waves";
    [[nodiscard]] static std::expected<Wave, section_format::ParseError> parse(std::span<const std::string> lines);
    void serialize(std::string& out) const;
    friend bool operator==(const Wave&, const Wave&) = default;
};

struct EnvelopeStage {
    float duration = 0;
    CurveKind curve;
    friend bool operator==(const EnvelopeStage&, const EnvelopeStage&) = default;
};

struct Lfo {
    std::string wave; // empty: sine
    float rate = 0;
    float depth = 0;
    friend bool operator==(const Lfo&, const Lfo&) = default;
};

struct SampleZone {
    std::string file;
    float low = -std::numeric_limits<float>::infinity();
    float high = std::numeric_limits<float>::infinity();
    friend bool operator==(const SampleZone&, const SampleZone&) = default;
};

enum class VoiceParam : std::uint8_t { FormantShift = 0, Tilt = 1, Breathiness = 2, Vibrato = 3 };
[[nodiscard]] std::string_view voice_param_keyword(VoiceParam param);

struct VoiceOverride {
    float value = 0;
    VoiceParam param = VoiceParam::FormantShift;
    friend bool operator==(const VoiceOverride&, const VoiceOverride&) = default;
};

struct Sound {
    std::vector<Harmonic> harmonics;
    std::vector<SampleZone> samples;
    std::string voice;
    std::vector<VoiceOverride> voice_overrides;
    std::size_t ensemble = 0;
    Arpeggio arpeggio;
    float distortion = 0;
    float detune = 0;
    float vol_jitter = 0;
    std::uint32_t steps = 0;
    EnvelopeStage attack;
    EnvelopeStage decay;
    EnvelopeStage release;
    float sustain = 1;
    float noise = 0;
    Lfo vibrato;
    Lfo tremolo;
    float slide_amount = 0;
    float slide_time = 0;
    float filter_cutoff = 0;
    float filter_env_amount = 0;
    EnvelopeStage filter_env;
    float duty_sweep = 0;
    float volume = 1;
    static constexpr std::string_view TITLE = "Sounds";
    [[nodiscard]] static std::expected<Sound, section_format::ParseError> parse(std::span<const std::string> lines);
    void rename_references(const section_format::Renames& renames);
    void serialize(std::string& out) const;
    friend bool operator==(const Sound&, const Sound&) = default;
};

// Largest "@voice ... ensemble" count: each singer is synthesised separately when rendered.
inline constexpr std::size_t max_ensemble = 64;

// The fallback instrument for one of the six standard waveform names, or none.
[[nodiscard]] std::optional<Sound> default_instrument(std::string_view name);

} // namespace sulvane
