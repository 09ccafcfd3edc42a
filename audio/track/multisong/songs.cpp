// The "Songs" item: song body grammar, writer and reference renaming.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "audio/track/text_scan.h"
#include "audio/track/multisong/directives.h"
#include "base/numbers.h"
#include "base/unicode.h"

namespace sulvane {
namespace {

// Two bytes long in UTF-8, so code that strips it must use its size and not assume one character.
constexpr std::string_view times_sign = "\xC3\x97"; // U+00D7

// Matches the whole token, so "=" or "<>" gives nullopt and the caller reports it. The table must
// stay the inverse of comparison_text, or a written condition would not read back.
std::optional<Comparison> comparison_of(std::string_view token) {
    static constexpr std::pair<std::string_view, Comparison> table[] = {
        {"<", Comparison::Less},     {"<=", Comparison::LessOrEqual}, {">", Comparison::Greater},
        {">=", Comparison::GreaterOrEqual}, {"==", Comparison::Equal}, {"!=", Comparison::NotEqual},
    };
    for (auto [text, c] : table) {
        if (token == text) return c;
    }
    return std::nullopt;
}

} // namespace

std::string_view comparison_text(Comparison comparison) {
    switch (comparison) {
    case Comparison::Less: return "<";
    case Comparison::LessOrEqual: return "<=";
    case Comparison::Greater: return ">";
    case Comparison::GreaterOrEqual: return ">=";
    case Comparison::Equal: return "==";
    case Comparison::NotEqual: return "!=";
    }
    // The switch has no default, which lets the compiler warn when an enumerator lacks a case;
    // this return covers a value outside the enumeration.
    return "<";
}

// Reads what follows a jump's target, which the caller has already taken from the stream. The
// clauses are optional but have a fixed order: skip beat, tempo, via, if. For example, "4 tempo
// *1.5 via fill sound hit if plays >= 2" uses all of them. `word` names the directive in error
// messages.
Parsed<Jump> parse_jump_clauses(TokenStream& tokens, std::size_t line, std::string_view word, std::string_view target) {
    Jump jump;
    jump.target = std::string(target);
    // A first token that is not a clause keyword must be the skip beat. Peeking leaves a keyword
    // in the stream for the checks below.
    if (auto t = tokens.peek(); t && *t != "tempo" && *t != "via" && *t != "if") {
        auto beat = parse_float(*tokens.next(), line, fmt::format("{} skip", word));
        if (!beat) return std::unexpected(beat.error());
        jump.entry_beat = *beat;
    }
    if (tokens.peek() == "tempo") {
        (void)tokens.next();
        auto value = tokens.next();
        if (!value) return fail(line, fmt::format("{} 'tempo' needs a value", word));
        // A prefix makes the value a factor, and without one it is an absolute tempo: "*1.5" and
        // "×1.5" both give Factor 1.5, while "140" gives Absolute 140. The two prefixes differ in
        // byte length, so the cut depends on which one was found.
        if (value->starts_with(times_sign) || value->starts_with("*")) {
            auto rest = value->substr(value->starts_with("*") ? 1 : times_sign.size());
            auto f = parse_float(rest, line, "jump tempo carry factor");
            if (!f) return std::unexpected(f.error());
            jump.tempo = jump_tempo::Factor{*f};
        } else {
            auto bpm = parse_float(*value, line, "jump tempo");
            if (!bpm) return std::unexpected(bpm.error());
            jump.tempo = jump_tempo::Absolute{*bpm};
        }
    }
    // All four tokens are required once "via" appears: "via", the motif, the word "sound" and the
    // sound name.
    if (tokens.peek() == "via") {
        (void)tokens.next();
        auto motif = tokens.next();
        if (!motif) return fail(line, fmt::format("{} 'via' needs a motif name", word));
        auto keyword = tokens.next();
        if (!keyword) return fail(line, fmt::format("{} 'via' needs 'sound <name>'", word));
        if (*keyword != "sound") return fail(line, fmt::format("expected 'sound', got '{}'", *keyword));
        auto sound = tokens.next();
        if (!sound) return fail(line, fmt::format("{} 'via sound' needs a sound name", word));
        jump.transition = JumpTransition{std::string(*motif), std::string(*sound)};
    }
    // Whatever is left must start a condition. A clause out of order, such as "tempo" after "via",
    // also ends up here and is refused.
    if (auto t = tokens.next()) {
        if (*t != "if") return fail(line, fmt::format("expected 'if', got '{}'", *t));
        JumpCondition condition;
        auto source = tokens.next();
        if (!source) return fail(line, "condition needs a source");
        // "plays" and "random" are reserved, so a parameter with either name cannot be the source
        // of a condition. Any other word is taken as a parameter name without checking that the
        // song declares it.
        if (*source == "plays") {
            condition.source.kind = ConditionSource::Kind::Plays;
        } else if (*source == "random") {
            condition.source.kind = ConditionSource::Kind::Random;
        } else {
            condition.source = {ConditionSource::Kind::Param, std::string(*source)};
        }
        auto cmp = tokens.next();
        if (!cmp) return fail(line, "condition needs a comparison");
        auto comparison = comparison_of(*cmp);
        if (!comparison) return fail(line, fmt::format("unknown comparison '{}'", *cmp));
        condition.comparison = *comparison;
        auto value = tokens.next();
        if (!value) return fail(line, "condition needs a value");
        // A play count is parsed as an unsigned integer, although it is stored in the same float
        // field as the other values.
        if (condition.source.kind == ConditionSource::Kind::Plays) {
            auto n = base::parse_u32(*value);
            if (!n) return fail(line, fmt::format("plays condition needs a whole number, got '{}'", *value));
            condition.value = static_cast<float>(*n);
        } else {
            auto v = parse_float(*value, line, "condition value");
            if (!v) return std::unexpected(v.error());
            condition.value = *v;
        }
        // The condition has to be the last clause.
        if (!tokens.empty()) return fail(line, "extra tokens after condition");
        jump.condition = std::move(condition);
    }
    return jump;
}

// Writes the clauses in the order parse_jump_clauses demands, each with a leading space, so the
// caller writes the directive and target first and the line break afterwards. Changing the order
// here would produce lines the parser refuses.
void append_jump_clauses(std::string& out, const Jump& jump) {
    // A skip of 0 is left out, since a missing skip and a zero skip mean the same to the writer;
    // NaN is still written.
    if (jump.entry_beat != 0 || std::isnan(jump.entry_beat)) out += fmt::format(" {}", format_plain(jump.entry_beat));
    if (auto* a = std::get_if<jump_tempo::Absolute>(&jump.tempo)) out += fmt::format(" tempo {}", format_plain(a->bpm));
    if (auto* f = std::get_if<jump_tempo::Factor>(&jump.tempo)) {
        // A factor is written with the multiplication sign even if it was read with "*"; the
        // parser takes both.
        out += fmt::format(" tempo {}{}", times_sign, format_plain(f->factor));
    }
    if (jump.transition) out += fmt::format(" via {} sound {}", jump.transition->motif, jump.transition->sound);
    if (const auto& c = jump.condition) {
        std::string_view source = c->source.kind == ConditionSource::Kind::Plays    ? "plays"
                                  : c->source.kind == ConditionSource::Kind::Random ? "random"
                                                                                    : std::string_view(c->source.param);
        // The count goes back to an integer because the parser accepts only a whole number for
        // "plays". The saturating cast keeps an out-of-range float from being an undefined
        // conversion.
        std::string value = c->source.kind == ConditionSource::Kind::Plays
                                ? fmt::format("{}", base::saturating_cast<std::uint32_t>(c->value))
                                : format_plain(c->value);
        out += fmt::format(" if {} {} {}", source, comparison_text(c->comparison), value);
    }
}

// Turns one directive into a variant value without touching a song; parse_song_body applies the
// result. `name` comes without its "@", and `line` is used just for error messages.
Parsed<SongDirective> parse_song_directive(std::string_view name, std::string_view rest, std::size_t line) {
    TokenStream tokens(rest);
    if (name == "tempo") {
        auto first = tokens.next();
        if (!first) return fail(line, "@tempo needs a value or 'param <name>'");
        if (*first == "param") {
            auto param = tokens.next();
            if (!param) return fail(line, "@tempo param needs a parameter name");
            // The scale is optional and defaults to 1, and serialize leaves it out when it is that
            // close to 1.
            float scale = 1;
            if (auto s = tokens.next()) {
                auto v = parse_float(*s, line, "tempo scale");
                if (!v) return std::unexpected(v.error());
                scale = *v;
            }
            return SongDirective(song_directive::TempoParam{std::string(*param), scale});
        }
        auto bpm = parse_float(*first, line, "tempo");
        if (!bpm) return std::unexpected(bpm.error());
        float ratio = 1;
        // The end tempo is stored as a ratio to the start, so it is read only when the start is
        // above 0 and can be divided by. Otherwise the ratio stays 1, meaning no ramp.
        if (*bpm > 0) {
            if (auto end = tokens.next()) {
                auto v = parse_float(*end, line, "end tempo");
                if (!v) return std::unexpected(v.error());
                // The file keeps the end tempo as bpm × ratio; an infinite start or an end that
                // is not a number could not be written so that it reads back.
                if (!std::isfinite(*bpm) || std::isnan(*v))
                    return fail(line, "@tempo with an end tempo needs a finite tempo and a number as end tempo");
                // "@tempo 120 90" gives 90 / 120 = 0.75, and serialize gets the 90 back as 120 ×
                // 0.75.
                ratio = *v / *bpm;
            }
        }
        return SongDirective(song_directive::Tempo{*bpm, ratio});
    }
    if (name == "signature") {
        auto first = tokens.next();
        if (!first) return fail(line, "@signature needs <beats_per_bar> [beat_unit]");
        auto bpb = parse_positive(*first, line, "beats_per_bar");
        if (!bpb) return std::unexpected(bpb.error());
        // "@signature 3" therefore means 3 beats per bar with a beat unit of 4.
        std::uint32_t unit = 4;
        if (auto second = tokens.next()) {
            auto u = parse_positive(*second, line, "beat_unit");
            if (!u) return std::unexpected(u.error());
            unit = *u;
        }
        if (!tokens.empty()) return fail(line, "@signature takes only <beats_per_bar> [beat_unit]");
        return SongDirective(song_directive::Signature{*bpb, unit});
    }
    if (name == "length") {
        auto v = parse_float(rest, line, "length");
        if (!v) return std::unexpected(v.error());
        return SongDirective(song_directive::Length{*v});
    }
    if (name == "seed") {
        auto v = base::parse_u32(rest);
        if (!v) return fail(line, fmt::format("invalid seed '{}'", rest));
        return SongDirective(song_directive::Seed{*v});
    }
    if (name == "param") {
        auto first = tokens.next();
        if (!first) return fail(line, "@param needs a name");
        // A parameter declared without a default starts at 0.
        float value = 0;
        if (auto second = tokens.next()) {
            auto v = parse_float(*second, line, "param default");
            if (!v) return std::unexpected(v.error());
            value = *v;
        }
        if (!tokens.empty()) return fail(line, "@param takes only <name> [default]");
        return SongDirective(song_directive::Param{std::string(*first), value});
    }
    if (name == "marker") {
        auto beat_token = tokens.next();
        if (!beat_token) return fail(line, "@marker needs a beat");
        auto beat = parse_float(*beat_token, line, "marker beat");
        if (!beat) return std::unexpected(beat.error());
        auto marker = tokens.next();
        if (!marker) return fail(line, "@marker needs a name");
        if (reads_as_float(*marker)) {
            return fail(line, fmt::format("marker name '{}' is a number, which a jump target could not tell apart "
                                          "from a beat",
                                          *marker));
        }
        return SongDirective(song_directive::Marker{std::string(*marker), *beat});
    }
    if (name == "jump") {
        auto target = tokens.next();
        if (!target) return fail(line, "@jump needs a target");
        auto jump = parse_jump_clauses(tokens, line, "jump", *target);
        if (!jump) return std::unexpected(jump.error());
        return SongDirective(std::move(*jump));
    }
    if (name == "jump-at") {
        auto position = tokens.next();
        if (!position) return fail(line, "@jump-at needs a beat or marker name");
        auto target = tokens.next();
        if (!target) return fail(line, "@jump-at needs a target");
        JumpAt at;
        // A position that parses as a number is a beat, anything else a marker name. This relies
        // on the marker branch refusing names that read as numbers. Whether the marker exists is
        // not checked here, so it may be defined further down.
        if (auto beat = base::parse_f32(*position)) {
            at.at = {SongPosition::Kind::Beat, *beat, {}};
        } else {
            at.at = {SongPosition::Kind::Marker, 0, std::string(*position)};
        }
        auto jump = parse_jump_clauses(tokens, line, "jump-at", *target);
        if (!jump) return std::unexpected(jump.error());
        at.jump = std::move(*jump);
        return SongDirective(std::move(at));
    }
    // Accepted here as a directive, but parse_song_body refuses it with a message that says where
    // it belongs.
    if (name == "import") return SongDirective(song_directive::Import{});
    return fail(line, fmt::format("unknown global directive '{}'", name));
}

namespace {

// Applies directives to the song in file order, so a later one overrides an earlier one for single
// values, while layers, jumps and markers accumulate. The first error abandons the whole song.
// Line numbers start at 1 and count blank lines.
Parsed<Song> parse_song_body(std::span<const std::string> lines) {
    Song song;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t line = i + 1;
        auto trimmed = trim_ws(lines[i]);
        if (trimmed.empty()) continue;
        auto [word, rest] = split_first_ws(trimmed);
        if (!word.starts_with("@")) return fail(line, fmt::format("expected an '@' directive, got '{}'", word));
        // Handled before the general parser because the rest of the line is kept whole as the
        // layer's name, inner spaces included, and not split into tokens.
        if (word == "@layer") {
            song.layers.emplace_back(rest);
            continue;
        }
        auto directive = parse_song_directive(word.substr(1), rest, line);
        if (!directive) return std::unexpected(directive.error());
        // One overload for each kind of directive; std::visit does not compile if an alternative
        // is left without one. The overloads return a Parsed so that a directive which is valid by
        // itself can still be refused in the context of this song, as with markers and imports.
        struct Apply {
            Song& song;
            std::size_t line;
            Parsed<void> operator()(song_directive::Tempo& d) {
                song.bpm = d.bpm;
                song.ramp_ratio = d.ramp_ratio;
                // A fixed tempo cancels an earlier "@tempo param", so the last tempo line decides.
                // Without the reset, serialize would keep writing the parameter form, which it
                // checks first.
                song.tempo_param.reset();
                return {};
            }
            Parsed<void> operator()(song_directive::TempoParam& d) {
                song.tempo_param = TempoParam{std::move(d.name), d.scale};
                return {};
            }
            Parsed<void> operator()(song_directive::Length& d) {
                song.length = d.beats;
                return {};
            }
            Parsed<void> operator()(song_directive::Seed& d) {
                song.seed = d.seed;
                return {};
            }
            Parsed<void> operator()(song_directive::Signature& d) {
                song.beats_per_bar = d.beats_per_bar;
                song.beat_unit = d.beat_unit;
                return {};
            }
            Parsed<void> operator()(Jump& d) {
                song.jumps.push_back(std::move(d));
                return {};
            }
            Parsed<void> operator()(JumpAt& d) {
                song.jump_ats.push_back(std::move(d));
                return {};
            }
            Parsed<void> operator()(song_directive::Marker& d) {
                // A repeated marker is an error, unlike a repeated parameter, which takes the last
                // value: jumps refer to markers by name, so the name must stand for one beat.
                for (const auto& m : song.markers) {
                    if (m.name == d.name) return fail(line, fmt::format("marker '{}' is defined twice in this song", d.name));
                }
                song.markers.push_back({std::move(d.name), d.beat});
                return {};
            }
            Parsed<void> operator()(song_directive::Param& d) {
                song.params.insert_or_assign(std::move(d.name), d.value);
                return {};
            }
            Parsed<void> operator()(song_directive::Import&) {
                return fail(line, "'@import' belongs in the document header, not inside a song");
            }
        };
        if (auto ok = std::visit(Apply{song, line}, *directive); !ok) return std::unexpected(ok.error());
    }
    // Sorted after all lines are read, so markers may be written in any order. Markers on the same
    // beat keep their file order, and serialize writes them in this sorted order.
    std::stable_sort(song.markers.begin(), song.markers.end(),
                     [](const Marker& a, const Marker& b) { return base::total_order_less(a.beat, b.beat); });
    return song;
}

} // namespace

// The body parser reports lines relative to the item; wrapping the error here marks it as such for
// the document's reader.
std::expected<Song, section_format::ParseError> Song::parse(std::span<const std::string> lines) {
    auto song = parse_song_body(lines);
    if (!song) return std::unexpected(section_format::ParseError::in_section(song.error()));
    // Dereferencing a named expected gives an lvalue, so without the move the song would be
    // copied.
    return std::move(*song);
}

// Writes directives in a fixed order by kind, not in the order they were read. Within layers,
// jumps and jump-ats the stored order is kept.
void Song::serialize(std::string& out) const {
    if (tempo_param) {
        // Compares with a tolerance, so a scale that differs from 1 by mere rounding is not
        // written.
        if (std::fabs(tempo_param->scale - 1) > f32_epsilon) {
            out += fmt::format("@tempo param {} {}\n", tempo_param->name, format_plain(tempo_param->scale));
        } else {
            out += fmt::format("@tempo param {}\n", tempo_param->name);
        }
    } else if (std::fabs(ramp_ratio - 1) > f32_epsilon) {
        // The parser divided the end tempo by the start, so multiplying restores it. A ratio
        // within rounding of 1 falls through to the form with a single tempo.
        out += fmt::format("@tempo {} {}\n", format_plain(bpm), format_plain(bpm * ramp_ratio));
    } else {
        out += fmt::format("@tempo {}\n", format_plain(bpm));
    }
    // 4/4 is left out; any other signature is written with both numbers, even when the unit is 4.
    if (beats_per_bar != 4 || beat_unit != 4) out += fmt::format("@signature {} {}\n", beats_per_bar, beat_unit);
    // The test is for presence, not for the value, so a seed of 0 is written too.
    if (seed) out += fmt::format("@seed {}\n", *seed);
    for (const auto& [name, value] : params) out += fmt::format("@param {} {}\n", name, format_plain(value));
    if (length) out += fmt::format("@length {}\n", format_plain(*length));
    for (const auto& layer : layers) out += fmt::format("@layer {}\n", layer);
    for (const auto& m : markers) out += fmt::format("@marker {} {}\n", format_plain(m.beat), m.name);
    for (const auto& j : jumps) {
        out += fmt::format("@jump {}", j.target);
        append_jump_clauses(out, j);
        out += '\n';
    }
    for (const auto& j : jump_ats) {
        // The reverse of the choice made when parsing "@jump-at": a beat goes out as a number and
        // a marker by its name.
        std::string position = j.at.kind == SongPosition::Kind::Beat ? format_plain(j.at.beat) : j.at.marker;
        out += fmt::format("@jump-at {} {}", position, j.jump.target);
        append_jump_clauses(out, j.jump);
        out += '\n';
    }
}

// Replaces names found in the map and leaves the others alone. Each stored name is looked up once,
// so a map that swaps two names works: the result of one replacement is not replaced again. Marker
// names, parameter names and "@jump-at" positions are not touched.
void Song::rename_references(const section_format::Renames& renames) {
    if (renames.empty()) return;
    auto rename = [&](std::string& name) {
        if (auto it = renames.find(std::string_view(name)); it != renames.end()) name = it->second;
    };
    for (auto& layer : layers) rename(layer);
    // Shared by both kinds of jump, so that a plain jump and the one inside a "@jump-at" have the
    // same references renamed: the target and, if there is a transition, its motif and sound.
    auto rename_jump = [&](Jump& j) {
        rename(j.target);
        if (j.transition) {
            rename(j.transition->motif);
            rename(j.transition->sound);
        }
    };
    for (auto& j : jumps) rename_jump(j);
    for (auto& j : jump_ats) rename_jump(j.jump);
}

} // namespace sulvane
