// The small numeric pieces of the engine: standard waveforms and custom wave tables, point
// curves and ramps, the per-note frequency and volume envelopes of a synth voice, and where a
// song's content ends. Pure functions, single precision.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/song/curve.h"
#include "audio/song/layer.h"
#include "audio/song/note.h"
#include "audio/song/song.h"
#include "audio/song/tuning.h"
#include "audio/track/track_sections.h"

namespace sulvane {

inline constexpr float two_pi_f = 6.2831855f;
inline constexpr float pi_f = 3.1415927f;
inline constexpr float half_pi_f = 1.5707964f;

// The shaping of a curve segment's fraction m by the left point's flags.
[[nodiscard]] float ease(CurveKind kind, float m);

// Phase in radians to -1..1.
[[nodiscard]] float hard_square(float theta);
[[nodiscard]] float soft_square(float theta);
[[nodiscard]] float saw(float theta);
[[nodiscard]] float hill(float theta);
[[nodiscard]] float triangle(float theta);

// n samples of "sine", "saw", "hill", "triangle", "hard_square" or "soft_square"; none otherwise.
[[nodiscard]] std::optional<std::vector<float>> standard_waveform(std::string_view name, std::size_t n);

[[nodiscard]] float sample_wave_at(std::span<const WavePoint> points, float x);
// No points give an empty table.
[[nodiscard]] std::vector<float> sample_wave(std::span<const WavePoint> points, std::size_t n);
[[nodiscard]] float sample_envelope(std::span<const WavePoint> points, float x);

[[nodiscard]] std::vector<WavePoint> ramp_curve(bool ease_in, bool ease_out, float amount);
[[nodiscard]] std::vector<WavePoint> volume_ramp(bool ease_in, bool ease_out, float amount);
[[nodiscard]] std::vector<WavePoint> repeat_envelope(std::span<const WavePoint> points, std::uint32_t n);

// Gain points over the note's length, and frequency points in Hz.
[[nodiscard]] std::vector<WavePoint> volume_envelope(const Note& note, float factor);
[[nodiscard]] std::vector<WavePoint> frequency_envelope(const Note& note, const Tuning& tuning, float root,
                                                        float offset);

// In beats.
[[nodiscard]] float song_length(const TrackSections& document, const Song& song,
                                std::span<const Layer* const> layers);
[[nodiscard]] float layer_content_end_recursive(const TrackSections& document, const Layer& layer,
                                                std::vector<std::string>& names);
[[nodiscard]] std::uint64_t song_end_frame(const Tempo& tempo, float beat);

} // namespace sulvane
