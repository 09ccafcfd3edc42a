// Phrase rendering: a syllable's letters become timed, pitched phonemes (`sing::syllable`); a list
// of phonemes is sung by one voice (`sing::sing`), gliding between neighbours, closing and
// bursting stops, breathing after voiceless stops and shaping frication noise; an ensemble sings
// the same phrase with several slightly different singers and mixes them. Output is mono f32,
// peak-normalised to 0.9.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/orvanne/voice.h"

namespace orvanne::sing {

enum class Articulation : std::uint8_t { Connected = 0, WordStart = 1 };

// One phoneme to sing; the pitch moves linearly from start to end.
struct Note {
    float freq_start = 0;
    float freq_end = 0;
    float duration = 0; // seconds; negative counts as 0
    Phoneme phoneme;
    Articulation articulation = Articulation::Connected;
    friend bool operator==(const Note&, const Note&) = default;
};

// The phonemes of one syllable over `length` seconds, pitched from pitch.first to pitch.second
// (Hz), all connected. Vowels (else sonorants) take the time left after the consonants' own.
[[nodiscard]] std::expected<std::vector<Note>, ParsePhonemeError>
syllable(std::string_view text, std::pair<float, float> pitch, float length);

[[nodiscard]] std::vector<float> sing(std::span<const Note> notes, const Voice& voice,
                                      std::uint32_t sample_rate);

// Scales to a peak of 0.9 unless the largest magnitude is at most 1.1920929e-7 (then unchanged).
void normalise_peak(std::vector<float>& samples);

} // namespace orvanne::sing

namespace orvanne::ensemble {

struct Ensemble {
    Voice voice;
    std::uint32_t singers = 1;
    float formant_spread = 0;
    float detune_cents = 0;
    float tilt_spread = 0;
    float onset_spread = 0;  // seconds
    float timing_jitter = 0; // seconds

    // The durations singer `singer` gives the notes: each boundary between two notes moves by
    // its own jitter.
    [[nodiscard]] std::vector<float> jittered_durations(std::span<const sing::Note> notes,
                                                        std::uint32_t singer) const;
};

[[nodiscard]] std::vector<float> sing_ensemble(std::span<const sing::Note> notes, const Ensemble& ensemble,
                                               std::uint32_t sample_rate);

} // namespace orvanne::ensemble
