// The "Sounds", "Waves" and "Tunings" items: body readers over the line grammars of sounds.h,
// and their writers.
#include <cmath>
#include <fmt/format.h>

#include "audio/track/text_scan.h"
#include "audio/track/clips.h"
#include "audio/track/sounds.h"
#include "base/unicode.h"

namespace sulvane {

using SfError = section_format::ParseError;

// Lines starting with "@" are directives, split into a keyword and the rest; others are harmonics.
// Both kinds update the same sound, and the first failure drops it and returns the error.
std::expected<Sound, SfError> Sound::parse(std::span<const std::string> lines) {
    Sound sound;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Counted from 1 and before the blank-line skip, so reported numbers match the body as
        // written.
        const std::size_t line = i + 1;
        auto trimmed = trim_ws(lines[i]);
        if (trimmed.empty()) continue;
        Parsed<void> ok;
        if (trimmed.starts_with("@")) {
            auto [keyword, rest] = split_first_ws(trimmed.substr(1));
            ok = apply_sound_directive(sound, keyword, trim_ws(rest), line);
        } else {
            ok = apply_harmonic_line(sound, trimmed, line);
        }
        if (!ok) return std::unexpected(SfError::at_line(line, ok.error()));
    }
    return sound;
}

void Sound::serialize(std::string& out) const { out += format_sound(*this); }

void Sound::rename_references(const section_format::Renames& renames) {
    if (renames.empty()) return;
    for (auto& h : harmonics) {
        // One lookup per harmonic against the old names, so renames never chain: with a to b and b
        // to a, the two names swap.
        if (auto it = renames.find(std::string_view(h.wave)); it != renames.end()) h.wave = it->second;
    }
}

std::expected<Wave, SfError> Wave::parse(std::span<const std::string> lines) {
    Wave wave;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t line = i + 1;
        auto trimmed = trim_ws(lines[i]);
        if (trimmed.empty()) continue;
        std::optional<float> previous;
        // Stays empty for the first point, which has no earlier x to pass on.
        if (!wave.points.empty()) previous = wave.points.back().x;
        auto point = parse_wave_point(previous, trimmed, line);
        if (!point) return std::unexpected(SfError::at_line(line, point.error()));
        wave.points.push_back(*point);
    }
    return wave;
}

void Wave::serialize(std::string& out) const {
    for (const auto& p : points) {
        out += fmt::format("{} {}{}\n", format_number(p.x), format_number(p.y), curve_suffix(p.curve));
    }
}

std::expected<Tuning, SfError> Tuning::parse(std::span<const std::string> lines) {
    Tuning tuning;
    // Start from no ratios and period 2, so nothing from a default Tuning mixes with the lines
    // read.
    tuning.ratios.clear();
    tuning.period = 2;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t line = i + 1;
        auto trimmed = trim_ws(lines[i]);
        if (trimmed.empty()) continue;
        if (auto ok = apply_tuning_line(tuning, trimmed, line); !ok) {
            return std::unexpected(SfError::at_line(line, ok.error()));
        }
    }
    if (tuning.ratios.empty()) {
        tuning.ratios.push_back(1);
    } else if (float first = tuning.ratios.front(); first != 0 && first != 1) {
        // Scales the list so it starts at 1: 2, 3, 4 becomes 1, 1.5, 2. A first ratio of 0 is left
        // alone, as it cannot divide the others.
        for (float& r : tuning.ratios) r /= first;
    }
    return tuning;
}

void Tuning::serialize(std::string& out) const {
    auto ratio_line = [&] {
        for (std::size_t i = 0; i < ratios.size(); ++i) {
            if (i > 0) out += ' ';
            out += format_number(ratios[i]);
        }
        out += '\n';
    };
    // Another period is written with its ratios, since the equal test below only knows powers of
    // 2. Parse starts from 2, so that period needs no line.
    if (std::fabs(period - 2) > f32_epsilon) {
        out += fmt::format("period {}\n", format_number(period));
        ratio_line();
        return;
    }
    const std::size_t n = ratios.size();
    bool equal = n >= 2;
    for (std::size_t k = 0; equal && k < n; ++k) {
        float e = std::exp2(static_cast<float>(k) / static_cast<float>(n));
        // The tolerance is relative: for n = 12 and k = 7 the ratio must lie within about 0.000015
        // of 1.49831. One miss ends the loop and the ratios are listed instead.
        equal = std::fabs(ratios[k] - e) <= e * 1e-5f;
    }
    if (equal) {
        out += fmt::format("equal {}\n", n);
        return;
    }
    ratio_line();
}

} // namespace sulvane
