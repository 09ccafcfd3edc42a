// A repeating scale: frequency ratios of the steps of one period and the period's own ratio.
// Without a tuning, pitches are semitones in twelve-tone equal temperament.
#pragma once

#include <expected>
#include <span>
#include <string_view>

#include "section_format/parse_error.h"
#include "section_format/section.h"

#include <cstddef>
#include <vector>

namespace sulvane {

// A value-initialised Tuning is the default twelve-tone tuning, as standard() returns it.
struct Tuning {
    std::vector<float> ratios = twelve_tone_ratios();
    float period = 2;

    // Twelve-tone equal temperament.
    [[nodiscard]] static Tuning standard();
    [[nodiscard]] static std::vector<float> twelve_tone_ratios();
    // n equal steps per octave (one step when n is 0).
    [[nodiscard]] static Tuning equal(std::size_t n);
    static constexpr std::string_view TITLE = "Tunings";
    [[nodiscard]] static std::expected<Tuning, section_format::ParseError> parse(std::span<const std::string> lines);
    void serialize(std::string& out) const;
    friend bool operator==(const Tuning&, const Tuning&) = default;
};

// Largest step count an "equal" line may ask for: the scale is allocated as that many ratios.
inline constexpr std::size_t max_equal_steps = 100000;

[[nodiscard]] float pitch_to_frequency_in(const Tuning& tuning, float step, float base);

} // namespace sulvane
