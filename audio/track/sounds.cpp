/*
 * Converts sounds, effects and tuning lines from text to structs, and sounds and effects back to
 * text. The parsers take tokens from a TokenStream by position and return an error with the line
 * number at the first one that does not fit. A sound or a tuning is built up by repeated calls on
 * the same object, so some calls append and others replace. The formatters write the syntax the
 * parsers read and leave out values that equal the neutral setting, so a change to a keyword, an
 * alias or the order of values has to be made on both sides.
 */
#include "audio/track/sounds.h"

#include <cmath>
#include <fmt/format.h>

#include "audio/track/clips.h"
#include "base/numbers.h"
#include "base/unicode.h"

namespace sulvane {
namespace {

// Clamp that keeps a NaN, as the effect ranges are specified.
float clamp_keep_nan(float v, float lo, float hi) {
    // Both comparisons are false for a NaN, so it falls through to the last return.
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

// The field is written only after the number has parsed, so a bad value leaves the old one in
// place.
Parsed<void> set_float(float& field, TokenStream& tokens, std::size_t line, std::string_view name) {
    auto v = parse_next_float(tokens, line, name);
    if (!v) return std::unexpected(v.error());
    field = *v;
    return {};
}

// Reads a quoted file name and an optional range, as in "kick.wav" @ 36..48. Without a range the
// zone keeps the default ends of SampleZone.
Parsed<SampleZone> parse_sample(TokenStream& tokens, std::size_t line) {
    auto token = tokens.next();
    if (!token || token->empty() || (*token)[0] != '"') {
        return fail(line, "sample needs a quoted file: sample \"kick.wav\"");
    }
    // The opening quote is cut off here. The stream is passed along as well, so that the name can
    // go on past the first token.
    auto file = read_quoted(token->substr(1), tokens, line);
    if (!file) return std::unexpected(file.error());
    SampleZone zone;
    zone.file = std::move(*file);
    auto next = tokens.next();
    if (!next) return zone;
    std::string_view range;
    // The range may stand apart from the "@" or be joined to it: "@ 36..48" and "@36..48" leave
    // the same text in range.
    if (*next == "@") {
        auto r = tokens.next();
        if (!r) return fail(line, "sample range needs '<low>..<high>' after '@'");
        range = *r;
    } else if ((*next)[0] == '@') {
        range = next->substr(1);
    } else {
        return fail(line, fmt::format("unexpected sample token '{}'", *next));
    }
    // Splits at the first "..": in "36..48" it is found at 2, so the low end is the two characters
    // before it and the high end starts at 4.
    auto dots = range.find("..");
    if (dots == std::string_view::npos) return fail(line, "sample range must be '<low>..<high>'");
    auto low = parse_float(range.substr(0, dots), line, "sample range low");
    if (!low) return std::unexpected(low.error());
    auto high = parse_float(range.substr(dots + 2), line, "sample range high");
    if (!high) return std::unexpected(high.error());
    zone.low = *low;
    zone.high = *high;
    return zone;
}

// Reads the preset name, then options in any order until the tokens run out. The name and the
// ensemble replace earlier values, while overrides are appended, so a repeated parameter adds
// another entry.
Parsed<void> parse_voice(Sound& sound, TokenStream& tokens, std::size_t line) {
    auto name = tokens.next();
    if (!name) return fail(line, "voice needs a preset name");
    sound.voice = std::string(*name);
    while (auto option = tokens.next()) {
        // Stays empty for a word that is not one of the four numeric parameters, which leads on to
        // "ensemble" or the error.
        std::optional<VoiceParam> param;
        if (*option == "formant-shift") param = VoiceParam::FormantShift;
        if (*option == "tilt") param = VoiceParam::Tilt;
        if (*option == "breathiness") param = VoiceParam::Breathiness;
        if (*option == "vibrato") param = VoiceParam::Vibrato;
        if (param) {
            auto v = parse_next_float(tokens, line, *option);
            if (!v) return std::unexpected(v.error());
            sound.voice_overrides.push_back({*v, *param});
        } else if (*option == "ensemble") {
            auto count = tokens.next();
            if (!count) return fail(line, "voice 'ensemble' needs a singer count");
            auto n = base::parse_usize(*count);
            if (!n) return fail(line, fmt::format("invalid ensemble count '{}'", *count));
            // The count comes from the text, so it is checked before it is stored. A count equal
            // to max_ensemble still passes.
            if (*n > max_ensemble) {
                return fail(line, fmt::format("ensemble of {} singers is above the limit of {}", *n, max_ensemble));
            }
            sound.ensemble = *n;
        } else {
            return fail(line, fmt::format("unknown voice parameter '{}'", *option));
        }
    }
    return {};
}

} // namespace

// Reads a duration and an optional curve. "0.2" alone gives a stage of 0.2 with the ease curve.
// The keyword serves only the error text, which lets the filter directive share this code.
Parsed<EnvelopeStage> parse_envelope(TokenStream& tokens, std::string_view keyword, std::size_t line) {
    auto token = tokens.next();
    if (!token) return fail(line, fmt::format("{} needs a duration", keyword));
    auto duration = parse_float(*token, line, "duration");
    if (!duration) return std::unexpected(duration.error());
    EnvelopeStage stage{*duration, CurveKind::ease()};
    if (auto c = tokens.next()) {
        auto curve = parse_curve(*c, line);
        if (!curve) return std::unexpected(curve.error());
        stage.curve = *curve;
    }
    return stage;
}

// Reads rate and depth, then an optional wave name. A missing wave stays an empty string, and the
// short names "square" and "tri" are stored as "soft_square" and "triangle", the same names the
// harmonics use.
Parsed<Lfo> parse_lfo(TokenStream& tokens, std::string_view keyword, std::size_t line) {
    auto needs = [&] { return fail(line, fmt::format("{} needs <rate> <depth>", keyword)); };
    auto rate_token = tokens.next();
    if (!rate_token) return needs();
    auto rate = parse_float(*rate_token, line, keyword);
    if (!rate) return std::unexpected(rate.error());
    auto depth_token = tokens.next();
    if (!depth_token) return needs();
    auto depth = parse_float(*depth_token, line, keyword);
    if (!depth) return std::unexpected(depth.error());
    Lfo lfo{"", *rate, *depth};
    if (auto wave = tokens.next()) {
        if (*wave == "square") {
            lfo.wave = "soft_square";
        } else if (*wave == "tri") {
            lfo.wave = "triangle";
        } else {
            lfo.wave = std::string(*wave);
        }
    }
    return lfo;
}

// The keyword comes without its "@", and rest holds the values after it. Each branch returns, so
// reaching the end means the keyword is unknown. A new directive usually needs a matching line in
// format_sound, or it is lost when the sound is written.
Parsed<void> apply_sound_directive(Sound& sound, std::string_view keyword, std::string_view rest, std::size_t line) {
    TokenStream tokens(rest);
    if (keyword == "voice") return parse_voice(sound, tokens, line);
    if (keyword == "steps") {
        auto token = tokens.next();
        if (!token) return fail(line, "steps needs a value");
        auto n = base::parse_u32(*token);
        if (!n) return fail(line, fmt::format("invalid steps count '{}'", *token));
        sound.steps = *n;
        return {};
    }
    struct Scalar {
        std::string_view keyword;
        float Sound::*field;
    };
    // Directives that take one float and need no range check. A member pointer names the field, so
    // another of this kind needs just a row here.
    static constexpr Scalar scalars[] = {
        {"noise", &Sound::noise},           {"detune", &Sound::detune},         {"volume", &Sound::volume},
        {"sustain", &Sound::sustain},       {"distortion", &Sound::distortion}, {"vol-jitter", &Sound::vol_jitter},
        {"duty_sweep", &Sound::duty_sweep},
    };
    for (const auto& s : scalars) {
        if (keyword == s.keyword) return set_float(sound.*(s.field), tokens, line, s.keyword);
    }
    // The three stages share one syntax, so the stage is parsed first and the keyword then picks
    // the field that receives it.
    if (keyword == "attack" || keyword == "decay" || keyword == "release") {
        auto stage = parse_envelope(tokens, keyword, line);
        if (!stage) return std::unexpected(stage.error());
        (keyword == "attack" ? sound.attack : keyword == "decay" ? sound.decay : sound.release) = *stage;
        return {};
    }
    // Both numbers are read before either is stored, so a bad time does not leave a new amount
    // next to an old time.
    if (keyword == "slide") {
        auto amount = parse_next_float(tokens, line, "slide amount");
        if (!amount) return std::unexpected(amount.error());
        auto time = parse_next_float(tokens, line, "slide time");
        if (!time) return std::unexpected(time.error());
        sound.slide_amount = *amount;
        sound.slide_time = *time;
        return {};
    }
    // Appends a zone, so several sample lines give a sound several zones, kept in the order they
    // were applied.
    if (keyword == "sample") {
        auto zone = parse_sample(tokens, line);
        if (!zone) return std::unexpected(zone.error());
        sound.samples.push_back(std::move(*zone));
        return {};
    }
    // The values are positional: cutoff, envelope amount, then duration and curve. "800 2 0.3"
    // sets the cutoff to 800, the amount to 2 and a stage of 0.3 with the ease curve. Values that
    // are not given leave their fields untouched.
    if (keyword == "filter") {
        auto cutoff = parse_next_float(tokens, line, "filter cutoff");
        if (!cutoff) return std::unexpected(cutoff.error());
        sound.filter_cutoff = *cutoff;
        if (auto amount = tokens.next()) {
            auto v = parse_float(*amount, line, "filter env");
            if (!v) return std::unexpected(v.error());
            sound.filter_env_amount = *v;
            // parse_envelope treats a missing duration as an error, so it is called only when
            // something is left to read.
            if (!tokens.empty()) {
                auto stage = parse_envelope(tokens, "filter", line);
                if (!stage) return std::unexpected(stage.error());
                sound.filter_env = *stage;
            }
        }
        return {};
    }
    if (keyword == "vibrato" || keyword == "tremolo") {
        auto lfo = parse_lfo(tokens, keyword, line);
        if (!lfo) return std::unexpected(lfo.error());
        (keyword == "vibrato" ? sound.vibrato : sound.tremolo) = std::move(*lfo);
        return {};
    }
    if (keyword == "arpeggio") {
        // The first token is taken here so that a missing list gets its own message. It is then
        // handed over together with the rest of the stream.
        auto first = tokens.next();
        if (!first) return fail(line, "arpeggio needs offsets");
        auto arp = parse_arpeggio(*first, tokens, line);
        if (!arp) return std::unexpected(arp.error());
        sound.arpeggio = std::move(*arp);
        return {};
    }
    return fail(line, fmt::format("unknown sound directive '{}'", keyword));
}

// Adds one harmonic in one of two forms. "sine@2 0.5 duty 0.3" names the wave first and may carry
// a duty. "wave@2 tri 0.5" takes the name as it stands, with no alias applied, and stores a duty
// of 0.
Parsed<void> apply_harmonic_line(Sound& sound, std::string_view line, std::size_t line_number) {
    TokenStream tokens(line);
    auto first = tokens.next();
    if (!first) return fail(line_number, "empty harmonic line");
    std::string_view t = *first;
    if (t == "wave" || t.starts_with("wave@")) {
        float multiplier = 1;
        // Anything longer than "wave" has the "@" at index 4, so the number starts at 5: "wave@2"
        // gives "2". Plain "wave" keeps the multiplier 1.
        if (t.size() > 4) {
            auto m = parse_float(t.substr(5), line_number, "multiplier");
            if (!m) return std::unexpected(m.error());
            multiplier = *m;
        }
        auto name = tokens.next();
        if (!name) return fail(line_number, "wave needs <name> <weight>");
        auto weight = parse_next_float(tokens, line_number, "wave weight");
        if (!weight) return std::unexpected(weight.error());
        sound.harmonics.push_back({std::string(*name), multiplier, *weight, 0});
        return {};
    }
    auto weight_token = tokens.next();
    if (!weight_token) return fail(line_number, fmt::format("missing weight for '{}'", t));
    auto weight = parse_float(*weight_token, line_number, t);
    if (!weight) return std::unexpected(weight.error());
    Harmonic h;
    h.weight = *weight;
    // With a written multiplier only "tri" and "square" are renamed. "sub@3" therefore keeps the
    // name "sub" with multiplier 3, while "sub" alone becomes a triangle at 0.5 through the table
    // below.
    if (auto at = t.find('@'); at != std::string_view::npos) {
        auto name = t.substr(0, at);
        auto m = parse_float(t.substr(at + 1), line_number, "multiplier");
        if (!m) return std::unexpected(m.error());
        h.multiplier = *m;
        h.wave = name == "tri" ? "triangle" : name == "square" ? "soft_square" : std::string(name);
    } else {
        struct Alias {
            std::string_view written, wave;
            float multiplier;
        };
        static constexpr Alias aliases[] = {{"sub", "triangle", 0.5f},
                                            {"tri", "triangle", 1},
                                            {"fifth", "sine", 1.5f},
                                            {"octave", "sine", 2},
                                            {"square", "soft_square", 1}};
        // The name and multiplier 1 stand for any word that is not an alias. A match in the table
        // replaces both.
        h.wave = std::string(t);
        h.multiplier = 1;
        for (const auto& a : aliases) {
            if (t == a.written) {
                h.wave = std::string(a.wave);
                h.multiplier = a.multiplier;
            }
        }
    }
    if (auto third = tokens.next()) {
        if (*third != "duty") {
            return fail(line_number, fmt::format("unexpected harmonic token '{}' (only 'duty <width>')", *third));
        }
        auto duty = parse_next_float(tokens, line_number, "duty");
        if (!duty) return std::unexpected(duty.error());
        // Written as a negated range test so that a NaN, for which both comparisons are false, is
        // refused too.
        if (!(*duty >= 0 && *duty <= 1)) return fail(line_number, "duty must be within 0..1");
        h.duty = *duty;
    }
    sound.harmonics.push_back(std::move(h));
    return {};
}

// Returns the text without the leading "@", which the caller adds. Nothing is put between the
// duration and the curve suffix, so the suffix has to bring its own space.
std::string format_envelope(std::string_view keyword, const EnvelopeStage& stage) {
    return fmt::format("{} {}{}", keyword, format_number(stage.duration), curve_suffix(stage.curve));
}

std::string format_modulation(std::string_view keyword, const Lfo& lfo) {
    std::string out = fmt::format("{} {} {}", keyword, format_number(lfo.rate), format_number(lfo.depth));
    // "sine" is left out like an empty name, so an LFO stored with "sine" reads back with an empty
    // wave.
    if (!lfo.wave.empty() && lfo.wave != "sine") out += fmt::format(" {}", lfo.wave);
    return out;
}

namespace {
// Without "@" all five aliases apply when read; with "@" only "tri" and "square". A name that
// starts with "#" would begin its line and read as a heading.
bool needs_custom_wave_form(std::string_view wave, bool whole_multiplier) {
    if (wave == "wave" || wave.starts_with('#') || wave.find('@') != std::string_view::npos || wave == "tri" || wave == "square") return true;
    // A name such as "sub" is only at risk when no multiplier is written: at 1 it would read back
    // as a triangle at 0.5, while "sub@3" keeps its name.
    return whole_multiplier && (wave == "sub" || wave == "fifth" || wave == "octave");
}
} // namespace

// Writes harmonics first, then the directives in a fixed order, one per line, whatever order they
// were read in. The result is meant to be read back through apply_harmonic_line and
// apply_sound_directive.
std::string format_sound(const Sound& s) {
    std::string out;
    for (const auto& h : s.harmonics) {
        // A multiplier within f32_epsilon of 1 counts as 1 and is not written, which matches the
        // value a missing "@" reads as.
        const bool whole_multiplier = std::fabs(h.multiplier - 1) < f32_epsilon;
        if (needs_custom_wave_form(h.wave, whole_multiplier)) {
            // The plain form would read these names back as something else (an alias, a
            // multiplier, a directive), so they take the custom-wave form, which carries no duty.
            out += whole_multiplier ? std::string("wave") : fmt::format("wave@{}", format_number(h.multiplier));
            out += fmt::format(" {} {}\n", h.wave, format_number(h.weight));
            continue;
        }
        if (whole_multiplier) {
            out += h.wave;
        } else {
            out += fmt::format("{}@{}", h.wave, format_number(h.multiplier));
        }
        out += fmt::format(" {}", format_number(h.weight));
        if (h.duty > 0) out += fmt::format(" duty {}", format_number(h.duty));
        out += '\n';
    }
    for (const auto& z : s.samples) {
        out += fmt::format("@sample \"{}\"", z.file);
        // The range is left out only when it is open at both ends. If just one end is finite, both
        // are written, since the syntax needs both.
        if (!(std::isinf(z.low) && z.low < 0 && std::isinf(z.high) && z.high > 0)) {
            out += fmt::format(" @ {}..{}", format_number(z.low), format_number(z.high));
        }
        out += '\n';
    }
    // Overrides and the ensemble count are options of the voice line, so they are written only
    // together with a voice name. A count of 0 or 1 adds nothing.
    if (!s.voice.empty()) {
        out += fmt::format("@voice {}", s.voice);
        for (const auto& o : s.voice_overrides) {
            out += fmt::format(" {} {}", voice_param_keyword(o.param), format_number(o.value));
        }
        if (s.ensemble > 1) out += fmt::format(" ensemble {}", s.ensemble);
        out += '\n';
    }
    // The offsets come first and the word "rate" ends the list, as in "@arpeggio 0 4 7 rate 8".
    if (!s.arpeggio.offsets.empty()) {
        out += "@arpeggio";
        for (float v : s.arpeggio.offsets) out += fmt::format(" {}", format_number(v));
        out += fmt::format(" rate {}\n", format_number(s.arpeggio.rate));
    }
    // For settings whose neutral value is 0. Sustain and volume are neutral at 1 and have their
    // own tests further down.
    auto scalar = [&](const char* keyword, float v) {
        if (v != 0) out += fmt::format("@{} {}\n", keyword, format_number(v));
    };
    scalar("distortion", s.distortion);
    scalar("detune", s.detune);
    scalar("vol-jitter", s.vol_jitter);
    if (s.steps != 0) out += fmt::format("@steps {}\n", s.steps);
    // A stage without a positive duration is skipped whole, so its curve is not kept in the text.
    auto stage = [&](const char* keyword, const EnvelopeStage& st) {
        if (st.duration > 0) out += fmt::format("@{}\n", format_envelope(keyword, st));
    };
    stage("attack", s.attack);
    stage("decay", s.decay);
    stage("release", s.release);
    if (std::fabs(s.sustain - 1) > f32_epsilon) out += fmt::format("@sustain {}\n", format_number(s.sustain));
    scalar("noise", s.noise);
    // The depth decides whether an LFO is written: at 0 its rate and wave are dropped as well.
    if (s.vibrato.depth > 0) out += fmt::format("@{}\n", format_modulation("vibrato", s.vibrato));
    if (s.tremolo.depth > 0) out += fmt::format("@{}\n", format_modulation("tremolo", s.tremolo));
    if (s.slide_time > 0) {
        out += fmt::format("@slide {} {}\n", format_number(s.slide_amount), format_number(s.slide_time));
    }
    // The values are positional, so each one is written only if the one before it was. A stage
    // therefore appears only beside a non-zero amount, and all of it depends on a positive cutoff.
    if (s.filter_cutoff > 0) {
        out += fmt::format("@filter {}", format_number(s.filter_cutoff));
        if (s.filter_env_amount != 0) {
            out += fmt::format(" {}", format_number(s.filter_env_amount));
            if (s.filter_env.duration > 0) {
                out += fmt::format(" {}{}", format_number(s.filter_env.duration), curve_suffix(s.filter_env.curve));
            }
        }
        out += '\n';
    }
    scalar("duty_sweep", s.duty_sweep);
    if (std::fabs(s.volume - 1) > f32_epsilon) out += fmt::format("@volume {}\n", format_number(s.volume));
    return out;
}

// The caller's name and type go into the message for a missing value, as in "effect 'echo' missing
// delay". A token that is present but malformed fails in parse_float instead.
Parsed<float> take_float(TokenStream& tokens, std::string_view name, std::string_view type, std::size_t line) {
    auto token = tokens.next();
    if (!token) return fail(line, fmt::format("effect '{}' missing {}", type, name));
    return parse_float(*token, line, name);
}

namespace {

// The fallback covers only a missing token. One that is present but not a number is still an
// error.
Parsed<float> optional_float(TokenStream& tokens, std::string_view name, float fallback, std::size_t line) {
    auto token = tokens.next();
    if (!token) return fallback;
    return parse_float(*token, line, name);
}

// Shared by the low and high pass. "lowpass 800" gives Plain with a fixed cutoff, while "lowpass
// param bright 8000 200" gives Param driven by the name "bright". The maximum comes before the
// minimum, in the text and in the struct.
template <class Plain, class Param>
Parsed<Effect> parse_filter(TokenStream& tokens, std::string_view type, std::size_t line) {
    auto first = tokens.next();
    if (!first) return fail(line, fmt::format("effect '{}' missing cutoff", type));
    if (*first == "param") {
        auto name = tokens.next();
        if (!name) return fail(line, fmt::format("effect '{} param' needs a parameter name", type));
        // Lets an error name the longer form, as in "effect 'lowpass param' missing max cutoff".
        std::string word = fmt::format("{} param", type);
        auto max = take_float(tokens, "max cutoff", word, line);
        if (!max) return std::unexpected(max.error());
        auto min = take_float(tokens, "min cutoff", word, line);
        if (!min) return std::unexpected(min.error());
        return Effect(Param{*max, *min, std::string(*name)});
    }
    auto cutoff = parse_float(*first, line, "cutoff");
    if (!cutoff) return std::unexpected(cutoff.error());
    return Effect(Plain{*cutoff});
}

// Reads the named floats in order with take_float; the first failure ends it.
template <std::size_t N>
Parsed<std::array<float, N>> take_floats(TokenStream& tokens, const char* const (&names)[N], std::string_view type,
                                         std::size_t line) {
    // N comes from the array of names, so the results have the same length and order: for the echo
    // names, index 1 is the feedback.
    std::array<float, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        auto v = take_float(tokens, names[i], type, line);
        if (!v) return std::unexpected(v.error());
        out[i] = *v;
    }
    return out;
}

} // namespace

// Reads the type and then its values by position. Where an effect has limits, values outside them
// are moved to the nearest allowed one rather than refused, so an error means a missing or
// malformed value or an unknown type.
Parsed<Effect> parse_effect(std::string_view text, std::size_t line) {
    TokenStream tokens(text);
    auto type_token = tokens.next();
    if (!type_token) return fail(line, "effect needs a type");
    std::string_view type = *type_token;
    using namespace effects;
    if (type == "lowpass") return parse_filter<Lowpass, LowpassParam>(tokens, type, line);
    if (type == "highpass") return parse_filter<Highpass, HighpassParam>(tokens, type, line);
    if (type == "echo" || type == "delay_sync") {
        static constexpr const char* echo_names[] = {"delay", "feedback", "mix"};
        static constexpr const char* sync_names[] = {"beats", "feedback", "mix"};
        // Both delays take three values in the same order, and the two lists differ only in the
        // name an error shows for the first. Only the beats of delay_sync are kept from going
        // below 0.
        auto v = take_floats(tokens, type == "echo" ? echo_names : sync_names, type, line);
        if (!v) return std::unexpected(v.error());
        if (type == "echo") return Effect(Echo{(*v)[0], (*v)[1], (*v)[2]});
        return Effect(DelaySync{base::max_ignore_nan((*v)[0], 0.0f), (*v)[1], (*v)[2]});
    }
    if (type == "tremolo") {
        static constexpr const char* names[] = {"rate", "depth"};
        auto v = take_floats(tokens, names, type, line);
        if (!v) return std::unexpected(v.error());
        return Effect(Tremolo{(*v)[0], (*v)[1]});
    }
    if (type == "bitcrusher") {
        auto v = take_float(tokens, "bits", type, line);
        if (!v) return std::unexpected(v.error());
        // The limits are applied while the value is still a float, so the cast to 8 bits only sees
        // 1 to 16: 40 becomes 16 and 0.5 becomes 1.
        float bits = base::min_ignore_nan(base::max_ignore_nan(*v, 1.0f), 16.0f);
        return Effect(Bitcrusher{base::saturating_cast<std::uint8_t>(bits)});
    }
    if (type == "compressor") {
        static constexpr const char* names[] = {"threshold", "ratio"};
        auto v = take_floats(tokens, names, type, line);
        if (!v) return std::unexpected(v.error());
        // The optional values are positional, so a release can be given only after an attack.
        // "compressor 1.5 0.5" ends up with threshold 1, ratio 1, attack 0.005 and release 0.1.
        auto attack = optional_float(tokens, "compressor attack", 0.005f, line);
        if (!attack) return std::unexpected(attack.error());
        auto release = optional_float(tokens, "compressor release", 0.1f, line);
        if (!release) return std::unexpected(release.error());
        return Effect(Compressor{clamp_keep_nan((*v)[0], 0, 1), base::max_ignore_nan((*v)[1], 1.0f),
                                 base::max_ignore_nan(*attack, 0.0f), base::max_ignore_nan(*release, 0.0f)});
    }
    if (type == "eq") {
        static constexpr const char* names[] = {"low_db", "high_db"};
        auto v = take_floats(tokens, names, type, line);
        if (!v) return std::unexpected(v.error());
        // The two corner frequencies may be left out from the end, giving 300 and 3000. They are
        // held at 1 or above, while the gains are stored as read.
        auto low = optional_float(tokens, "eq low_freq", 300, line);
        if (!low) return std::unexpected(low.error());
        auto high = optional_float(tokens, "eq high_freq", 3000, line);
        if (!high) return std::unexpected(high.error());
        return Effect(Eq{(*v)[0], (*v)[1], base::max_ignore_nan(*low, 1.0f), base::max_ignore_nan(*high, 1.0f)});
    }
    if (type == "reverb") {
        // Only peeks, because the token decides between two forms: a word is the name of a reverb,
        // and a number is the room size, which take_floats must still find in the stream.
        auto first = tokens.peek();
        if (!first) return fail(line, "effect 'reverb' missing room_size");
        if (!reads_as_float(*first)) return Effect(NamedReverb{std::string(*first)});
        static constexpr const char* names[] = {"room_size", "decay", "mix"};
        auto v = take_floats(tokens, names, type, line);
        if (!v) return std::unexpected(v.error());
        auto predelay = optional_float(tokens, "reverb predelay", 0.01f, line);
        if (!predelay) return std::unexpected(predelay.error());
        return Effect(Reverb{clamp_keep_nan((*v)[0], 0, 1), clamp_keep_nan((*v)[1], 0, 1), clamp_keep_nan((*v)[2], 0, 1),
                             base::max_ignore_nan(*predelay, 0.0f)});
    }
    return fail(line, fmt::format("unknown effect '{}'", type));
}

// Writes the syntax parse_effect reads. Optional values are always written out, so the text does
// not depend on the parser's fallbacks. Visit has one overload per effect type, and a new type in
// the variant will not compile until it has one too.
std::string format_effect(const Effect& effect) {
    using namespace effects;
    auto n = [](float v) { return format_number(v); };
    struct Visit {
        // Refers to the local lambda n, so a Visit must not outlive this call.
        decltype(n)& num;
        std::string operator()(const Lowpass& e) const { return fmt::format("lowpass {}", num(e.cutoff)); }
        std::string operator()(const Highpass& e) const { return fmt::format("highpass {}", num(e.cutoff)); }
        // The order is name, maximum, minimum, as parse_filter reads it. Swapping the last two
        // would still parse, with the limits reversed.
        std::string operator()(const LowpassParam& e) const {
            return fmt::format("lowpass param {} {} {}", e.param, num(e.max_cutoff), num(e.min_cutoff));
        }
        std::string operator()(const HighpassParam& e) const {
            return fmt::format("highpass param {} {} {}", e.param, num(e.max_cutoff), num(e.min_cutoff));
        }
        std::string operator()(const Echo& e) const {
            return fmt::format("echo {} {} {}", num(e.delay), num(e.feedback), num(e.mix));
        }
        std::string operator()(const Tremolo& e) const { return fmt::format("tremolo {} {}", num(e.rate), num(e.depth)); }
        std::string operator()(const Bitcrusher& e) const { return fmt::format("bitcrusher {}", unsigned{e.bits}); }
        std::string operator()(const Compressor& e) const {
            return fmt::format("compressor {} {} {} {}", num(e.threshold), num(e.ratio), num(e.attack), num(e.release));
        }
        std::string operator()(const Eq& e) const {
            return fmt::format("eq {} {} {} {}", num(e.low_db), num(e.high_db), num(e.low_freq), num(e.high_freq));
        }
        std::string operator()(const DelaySync& e) const {
            return fmt::format("delay_sync {} {} {}", num(e.beats), num(e.feedback), num(e.mix));
        }
        std::string operator()(const Reverb& e) const {
            return fmt::format("reverb {} {} {} {}", num(e.room_size), num(e.decay), num(e.mix), num(e.predelay));
        }
        // Shares the word "reverb" with the numeric form, so the name must not read as a number if
        // it is to come back as a name.
        std::string operator()(const NamedReverb& e) const { return fmt::format("reverb {}", e.name); }
    };
    return std::visit(Visit{n}, effect);
}

// Handles three kinds of line: "equal <count>", "period <ratio>" and a plain list of ratios.
// Ratios are appended, so a scale may be spread over several lines.
Parsed<void> apply_tuning_line(Tuning& tuning, std::string_view line, std::size_t line_number) {
    TokenStream tokens(line);
    // Peeks so that on a plain list the first ratio is still in the stream for the loop below. The
    // two keyword branches drop the word themselves.
    auto first = tokens.peek();
    if (!first) return fail(line_number, "empty tuning line");
    if (*first == "equal") {
        (void)tokens.next();
        auto count = tokens.next();
        if (!count) return fail(line_number, "equal needs a step count");
        auto n = base::parse_usize(*count);
        if (!n) return fail(line_number, fmt::format("invalid step count '{}'", *count));
        // The scale holds one ratio per step, so the count from the file is capped.
        if (*n > max_equal_steps) {
            return fail(line_number, fmt::format("step count {} is above the limit of {}", *n, max_equal_steps));
        }
        // Replaces the whole tuning, including ratios and a period set by earlier lines, so a
        // period line has to come after this one to have an effect.
        tuning = Tuning::equal(*n);
        return {};
    }
    if (*first == "period") {
        (void)tokens.next();
        auto ratio = tokens.next();
        if (!ratio) return fail(line_number, "period needs a ratio");
        auto v = parse_ratio(*ratio, line_number);
        if (!v) return std::unexpected(v.error());
        if (!std::isfinite(*v)) return fail(line_number, "a tuning's ratios must be finite numbers");
        // Sets only the period and leaves the ratios alone. A later period line replaces this
        // value.
        tuning.period = *v;
        return {};
    }
    while (auto token = tokens.next()) {
        auto v = parse_ratio(*token, line_number);
        if (!v) return std::unexpected(v.error());
        // The scale is read relative to its first ratio: an endless or missing number, or one
        // that becomes endless against the first, would turn steps into no number.
        const float first = tuning.ratios.empty() ? *v : tuning.ratios.front();
        if (!std::isfinite(*v) || (first != 0 && !std::isfinite(*v / first)))
            return fail(line_number, "a tuning's ratios must be finite numbers");
        // Stored at once, so the first ratio on this line already serves as the reference for the
        // next. Ratios accepted before a bad one stay in the tuning when the call fails.
        tuning.ratios.push_back(*v);
    }
    return {};
}

} // namespace sulvane
