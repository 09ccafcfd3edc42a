// The singing library's building blocks: voice presets, the phoneme alphabet with its parser, and
// the synthesis targets of every phoneme (`Blend`). Everything is single precision; frequencies in
// Hz. The phrase renderer (sing.h) interpolates between Blends sample by sample.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace orvanne {

// 2π in single precision, the one value every filter and oscillator turns by.
inline constexpr float two_pi = 6.2831855f;

// The unknown name, trimmed and ASCII-lower-cased.
struct ParseVoiceError {
    std::string name;
    friend bool operator==(const ParseVoiceError&, const ParseVoiceError&) = default;
};

struct Voice {
    float formant_shift = 1.0f;
    float tilt = 0.32f;
    float breathiness = 0.11f;
    float vibrato = 0.28f;

    // One of "male", "female", "child", "robot", "ghost", after trimming and ASCII lower-casing.
    [[nodiscard]] static std::expected<Voice, ParseVoiceError> from_str(std::string_view text);
    // The ranges the renderer uses; NaN takes the lower bound.
    [[nodiscard]] Voice clamped() const;
    friend bool operator==(const Voice&, const Voice&) = default;
};

enum class PhonemeClass : std::uint8_t { Vowel = 0, Sonorant = 1, Fricative = 2, Stop = 3, Aspiration = 4 };

struct ParsePhonemeError {
    std::string letter;
    [[nodiscard]] std::string message() const;
    friend bool operator==(const ParsePhonemeError&, const ParsePhonemeError&) = default;
};

// A class and the kind's index within it (letter order: vowels a e i o u @ ä ö ü, sonorants
// m n l r j q, fricatives s c f x y z w v, stops p t k b d g); aspiration (h) has kind 0.
struct Phoneme {
    PhonemeClass cls = PhonemeClass::Vowel;
    std::uint8_t kind = 0;

    static const Phoneme Aspiration;

    [[nodiscard]] static std::expected<Phoneme, ParsePhonemeError> parse(char32_t letter);
    // The letter this phoneme is written as (lower case).
    [[nodiscard]] char32_t letter() const;
    // Vowels, h, l, r and j: neighbours glide into each other slowly.
    [[nodiscard]] bool smooth() const;
    // s c f x y, p t k and h: no pitch of their own.
    [[nodiscard]] bool voiceless() const;
    [[nodiscard]] bool voiceless_stop() const { return cls == PhonemeClass::Stop && kind < 3; }
    friend bool operator==(const Phoneme&, const Phoneme&) = default;
};

inline constexpr Phoneme Phoneme::Aspiration{PhonemeClass::Aspiration, 0};

struct Formant {
    float freq = 0;
    float bandwidth = 0;
    float gain = 0;
    friend bool operator==(const Formant&, const Formant&) = default;
};

// The synthesis targets of one phoneme.
struct Blend {
    float noise_low = 0;
    float noise_high = 0;
    float noise_peak = 0;
    float noise_peak_width = 0;
    float noise_peak_gain = 0;
    float noise_level = 0;
    float zero_freq = 0;
    float zero_depth = 0;
    std::array<Formant, 3> formants{};
    float voicing = 0;
    float aspiration = 0;
    float amplitude = 0;
    float buzz = 0;

    [[nodiscard]] static Blend of(Phoneme phoneme, float formant_shift);
    // Field by field: a + (b − a)·w.
    [[nodiscard]] static Blend lerp(const Blend& a, const Blend& b, float w);
    void take_noise_block(const Blend& from);
    friend bool operator==(const Blend&, const Blend&) = default;
};

} // namespace orvanne
