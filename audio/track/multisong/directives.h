// Directive readers and writers of song and layer bodies, and the subtitle line reader, for the
// item hooks of the "Songs", "Layers" and "Subtitles" sections and for the upgrade of old files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "audio/song/layer.h"
#include "audio/song/song.h"
#include "audio/track/tokens.h"

namespace sulvane {

namespace song_directive {
struct Tempo { float bpm; float ramp_ratio; };
struct TempoParam { std::string name; float scale; };
struct Length { float beats; };
struct Signature { std::uint32_t beats_per_bar; std::uint32_t beat_unit; };
struct Marker { std::string name; float beat; };
struct Param { std::string name; float value; };
struct Import {};
struct Seed { std::uint32_t seed; };
} // namespace song_directive

using SongDirective =
    std::variant<song_directive::Tempo, song_directive::TempoParam, song_directive::Length, song_directive::Signature,
                 Jump, JumpAt, song_directive::Marker, song_directive::Param, song_directive::Import,
                 song_directive::Seed>;

[[nodiscard]] Parsed<SongDirective> parse_song_directive(std::string_view name, std::string_view rest, std::size_t line);
[[nodiscard]] Parsed<Jump> parse_jump_clauses(TokenStream& tokens, std::size_t line, std::string_view word,
                                              std::string_view target);
void append_jump_clauses(std::string& out, const Jump& jump);
[[nodiscard]] std::string_view comparison_text(Comparison comparison);

[[nodiscard]] Parsed<void> apply_layer_directive(Layer& layer, std::string_view keyword, std::string_view rest,
                                                 std::size_t line);
[[nodiscard]] std::string layer_directives(const Layer& layer);

[[nodiscard]] Parsed<Subtitle> parse_subtitle_line(std::string_view line, std::size_t line_number);

} // namespace sulvane
