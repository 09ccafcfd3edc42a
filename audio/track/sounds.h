// The line grammars of sounds (directives and harmonic lines), layer effects, tunings and custom
// waves, with their writers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "audio/song/layer.h"
#include "audio/song/sound.h"
#include "audio/song/tuning.h"
#include "audio/track/tokens.h"

namespace sulvane {

[[nodiscard]] Parsed<void> apply_sound_directive(Sound& sound, std::string_view keyword, std::string_view rest,
                                                 std::size_t line);
[[nodiscard]] Parsed<void> apply_harmonic_line(Sound& sound, std::string_view line, std::size_t line_number);
[[nodiscard]] Parsed<EnvelopeStage> parse_envelope(TokenStream& tokens, std::string_view keyword, std::size_t line);
[[nodiscard]] Parsed<Lfo> parse_lfo(TokenStream& tokens, std::string_view keyword, std::size_t line);
[[nodiscard]] std::string format_envelope(std::string_view keyword, const EnvelopeStage& stage);
[[nodiscard]] std::string format_modulation(std::string_view keyword, const Lfo& lfo);
// The body of a sound, every line ending in a line feed.
[[nodiscard]] std::string format_sound(const Sound& sound);

[[nodiscard]] Parsed<Effect> parse_effect(std::string_view text, std::size_t line);
[[nodiscard]] Parsed<float> take_float(TokenStream& tokens, std::string_view name, std::string_view type, std::size_t line);
[[nodiscard]] std::string format_effect(const Effect& effect);

[[nodiscard]] Parsed<void> apply_tuning_line(Tuning& tuning, std::string_view line, std::size_t line_number);

} // namespace sulvane
