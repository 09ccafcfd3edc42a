#include "audio/track/clips.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fmt/format.h>

#include "base/numbers.h"
#include "base/unicode.h"
#include "audio/track/text_scan.h"

namespace sulvane {
namespace {

// Two points from (0, start) to (~1, anything): the shape glide and vol-ramp are written as.
bool is_ramp_shape(std::span<const WavePoint> points, float start) {
    return points.size() == 2 && points[0].x == 0 && points[0].y == start && std::fabs(points[1].x - 1) < f32_epsilon;
}

} // namespace

namespace {
// The quoted text that begins with `first` (its opening quote already taken off), into `text`.
Parsed<void> read_quoted_into(std::string& text, std::string_view first, TokenStream& tokens, std::size_t line) {
    text.assign(first);
    while (true) {
        if (!text.empty() && text.back() == '"') {
            text.pop_back();
            return {};
        }
        auto token = tokens.next();
        if (!token) return fail(line, "unterminated note text (missing '\"')");
        text += ' ';
        text += *token;
    }
}
} // namespace

Parsed<std::string> read_quoted(std::string_view first, TokenStream& tokens, std::size_t line) {
    std::string text;
    if (auto ok = read_quoted_into(text, first, tokens, line); !ok) return std::unexpected(ok.error());
    return text;
}

Parsed<std::size_t> parse_index(std::string_view token, std::string_view what, std::size_t line) {
    if (auto v = base::parse_usize(token)) return *v;
    return fail(line, fmt::format("invalid index for {}: '{}'", what, token));
}

bool is_audio_filename(std::string_view name) {
    // The extensions are of three and four letters: without a dot just before them (as with
    // nearly every sound name), there is none.
    const std::size_t n = name.size();
    if (!(n >= 4 && (name[n - 4] == '.' || (n >= 5 && name[n - 5] == '.')))) return false;
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    auto ext = name.substr(dot + 1);
    return base::equals_ascii_ignore_case(ext, "flac") || base::equals_ascii_ignore_case(ext, "mp3") ||
           base::equals_ascii_ignore_case(ext, "ogg") || base::equals_ascii_ignore_case(ext, "wav");
}

namespace {
bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

const char* skip_spaces_and_tabs(const char* p, const char* end) {
    while (p < end && is_space_or_tab(*p)) ++p;
    return p;
}

// A word compared with a constant of its own length: no call, as one comparison of strings is.
template <std::size_t N> bool is_word(std::string_view token, const char (&word)[N]) {
    return token.size() == N - 1 && std::memcmp(token.data(), word, N - 1) == 0;
}

std::optional<CurveKind> curve_keyword(std::string_view token) {
    // The four words have four lengths.
    switch (token.size()) {
    case 4: return is_word(token, "ease") ? std::optional(CurveKind::ease()) : std::nullopt;
    case 6: return is_word(token, "linear") ? std::optional(CurveKind::linear()) : std::nullopt;
    case 7: return is_word(token, "ease-in") ? std::optional(CurveKind::ease_in_only()) : std::nullopt;
    case 8: return is_word(token, "ease-out") ? std::optional(CurveKind::ease_out_only()) : std::nullopt;
    default: return std::nullopt;
    }
}
} // namespace

Parsed<CurveKind> parse_curve(std::string_view token, std::size_t line) {
    if (auto c = curve_keyword(token)) return *c;
    return fail(line, fmt::format("unknown curve '{}' (expected linear, ease-in, ease-out or ease)", token));
}

std::optional<CurveKind> curve_token(TokenStream& tokens) {
    auto token = tokens.peek();
    if (!token) return std::nullopt;
    auto c = curve_keyword(*token);
    if (c) (void)tokens.next();
    return c;
}

std::string_view curve_suffix(CurveKind curve) {
    if (curve.ease_in && curve.ease_out) return "";
    if (curve.ease_in) return " ease-in";
    if (curve.ease_out) return " ease-out";
    return " linear";
}

namespace {
// The points of "<x> <y> [curve], ..." passed to push in order, up to the first error.
template <class Push> Parsed<void> read_wave_points(std::string_view text, std::size_t line, Push&& push) {
    std::size_t begin = 0;
    while (true) {
        auto comma = text.find(',', begin);
        auto piece = text.substr(begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin);
        TokenStream stream(piece);
        std::string_view tokens[3];
        std::size_t count = 0;
        while (count < 3 && !stream.empty()) tokens[count++] = *stream.next();
        if (count < 2 || !stream.empty()) return fail(line, "envelope point needs '<x> <y> [curve]'");
        auto x = parse_float(tokens[0], line, "envelope x");
        if (!x) return std::unexpected(x.error());
        auto y = parse_float(tokens[1], line, "envelope y");
        if (!y) return std::unexpected(y.error());
        CurveKind curve = CurveKind::ease();
        if (count == 3) {
            auto c = parse_curve(tokens[2], line);
            if (!c) return std::unexpected(c.error());
            curve = *c;
        }
        push(WavePoint{*x, *y, curve});
        if (comma == std::string_view::npos) return {};
        begin = comma + 1;
    }
}

// The points of a curve in its common form, read in one pass: short decimals and curve words
// apart by spaces and tabs, points apart by commas, at most `room` of them. False for any other
// text: the general reader then gives the same points or the error.
bool read_plain_wave_points(std::string_view text, WavePoint* out, std::size_t room, std::size_t& count) {
    const char* p = text.data();
    const char* const end = p + text.size();
    count = 0;
    while (count < room) {
        float x, y;
        p = skip_spaces_and_tabs(p, end);
        if (p == end || !(p = scan_short_decimal<true>(p, end, x))) return false;
        p = skip_spaces_and_tabs(p, end);
        if (p == end || !(p = scan_short_decimal<true>(p, end, y))) return false;
        p = skip_spaces_and_tabs(p, end);
        CurveKind curve = CurveKind::ease();
        if (p < end && *p != ',') {
            const char* const word = p;
            while (p < end && *p != ',' && !is_space_or_tab(*p)) ++p;
            auto c = curve_keyword(std::string_view(word, static_cast<std::size_t>(p - word)));
            if (!c) return false;
            curve = *c;
            p = skip_spaces_and_tabs(p, end);
        }
        out[count++] = WavePoint{x, y, curve};
        if (p == end) return true;
        if (*p++ != ',') return false;
    }
    return false;
}

// At most one point per comma and one more.
std::size_t wave_points_at_most(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) + 1;
}
} // namespace

Parsed<std::vector<WavePoint>> parse_wave_points(std::string_view text, std::size_t line) {
    std::vector<WavePoint> points;
    // Allocated once (the count is bounded by the line).
    points.reserve(wave_points_at_most(text));
    if (auto ok = read_wave_points(text, line, [&](const WavePoint& p) { points.push_back(p); }); !ok) {
        return std::unexpected(ok.error());
    }
    return points;
}

namespace {
// The longest text of one curve point with the comma before it.
constexpr std::size_t curve_point_chars = 2 * max_number_chars + 12;

char* put(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

// The points at `at`, which has room for curve_point_chars per point; returns the end.
char* write_curve_points(char* at, std::span<const WavePoint> points) {
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0) at = put(at, ", ");
        at = write_number(at, points[i].x);
        *at++ = ' ';
        at = write_number(at, points[i].y);
        at = put(at, curve_suffix(points[i].curve));
    }
    return at;
}

// Appends what `write(at)` writes in at most `room` bytes: the text is grown by the room and cut
// back to what was written.
template <class W> void append_written(std::string& out, std::size_t room, W&& write) {
    const std::size_t old = out.size();
    out.resize(old + room);
    char* const end = write(out.data() + old);
    out.resize(static_cast<std::size_t>(end - out.data()));
}
} // namespace

void append_curve_points(std::string& out, std::span<const WavePoint> points) {
    append_written(out, points.size() * curve_point_chars, [&](char* at) { return write_curve_points(at, points); });
}

std::string format_curve_points(std::span<const WavePoint> points) {
    std::string out;
    append_curve_points(out, points);
    return out;
}

Parsed<void> apply_note_curve(Note& note, std::string_view line, std::size_t line_number) {
    auto [keyword, rest] = split_first_ws(line);
    if (keyword.size() == line.size()) return fail(line_number, "note curve needs points");
    auto apply = [&](std::span<const WavePoint> points) -> Parsed<void> {
        if (keyword == "volume") {
            note.edit_parts().volume_curve.assign(points.begin(), points.end());
            note.held_parts.drop_if_empty();
        } else if (keyword == "pitch") {
            // A point's place is a share of the note (past 1 it lengthens it): an endless place
            // would make the note endless and its curve unreadable once written. The curve is held
            // as steps between its points, so an endless pitch would come back as no number, and a
            // place before the one ahead of it as a step back in time that shifts the note's end.
            for (std::size_t i = 0; i < points.size(); ++i) {
                const WavePoint& p = points[i];
                if (!std::isfinite(p.x)) return fail(line_number, "a pitch curve's places must be finite numbers");
                if (!std::isfinite(p.y)) return fail(line_number, "a pitch curve's pitches must be finite numbers");
                if (i > 0 && p.x < points[i - 1].x)
                    return fail(line_number, "a pitch curve's places must not go back");
            }
            note.set_pitch_curve(points);
        } else {
            return fail(line_number, fmt::format("unknown note curve '{}'", keyword));
        }
        return {};
    };
    // A curve line is a few points: read on the stack, a pitch curve then needs no list of its own.
    constexpr std::size_t inline_points = 8;
    WavePoint points[inline_points];
    std::size_t count = 0;
    if (read_plain_wave_points(rest, points, inline_points, count)) return apply(std::span<const WavePoint>(points, count));
    if (wave_points_at_most(rest) > inline_points) {
        auto many = parse_wave_points(rest, line_number);
        if (!many) return std::unexpected(many.error());
        return apply(*many);
    }
    count = 0;
    if (auto ok = read_wave_points(rest, line_number, [&](const WavePoint& p) { points[count++] = p; }); !ok)
        return ok;
    return apply(std::span<const WavePoint>(points, count));
}

Parsed<WavePoint> parse_wave_point(std::optional<float> previous_x, std::string_view line, std::size_t line_number) {
    auto tokens = split_ws(line);
    if (tokens.size() != 2 && tokens.size() != 3) {
        return fail(line_number, "wave vertex needs '<x> <y>' plus an optional curve");
    }
    auto x = parse_float(tokens[0], line_number, "wave x");
    if (!x) return std::unexpected(x.error());
    auto y = parse_float(tokens[1], line_number, "wave y");
    if (!y) return std::unexpected(y.error());
    if (!(*x >= 0 && *x <= 1)) return fail(line_number, "wave x must be within 0..=1");
    if (previous_x && *previous_x > *x) return fail(line_number, "wave vertices must run in non-decreasing x");
    CurveKind curve = CurveKind::ease();
    if (tokens.size() == 3) {
        auto c = parse_curve(tokens[2], line_number);
        if (!c) return std::unexpected(c.error());
        curve = *c;
    }
    return WavePoint{*x, *y, curve};
}

Parsed<Arpeggio> parse_arpeggio(std::string_view first, TokenStream& tokens, std::size_t line) {
    Arpeggio arp;
    auto offset = parse_float(first, line, "arpeggio offset");
    if (!offset) return std::unexpected(offset.error());
    arp.offsets.push_back(*offset);
    while (true) {
        auto token = tokens.next();
        if (!token) return fail(line, "arpeggio needs 'rate <steps per second>'");
        if (*token == "rate") {
            auto value = tokens.next();
            if (!value) return fail(line, "arpeggio rate needs a value");
            auto rate = parse_float(*value, line, "arpeggio rate");
            if (!rate) return std::unexpected(rate.error());
            if (*rate <= 0) return fail(line, "arpeggio needs 'rate <steps per second>'");
            arp.rate = *rate;
            return arp;
        }
        auto more = parse_float(*token, line, "arpeggio offset");
        if (!more) return std::unexpected(more.error());
        arp.offsets.push_back(*more);
    }
}

namespace {

// The glide of a note line: its ramp's two points, until the note's trajectory is built.
struct Glide {
    WavePoint points[2] = {};
    bool present = false;
};

enum class NoteOption : unsigned char { Lyric, Glide, VolRamp, Volume, Arpeggio, Repeat, Unknown };

// The option a token begins, told by its first byte and then one comparison.
NoteOption note_option(std::string_view t) {
    if (t.empty()) return NoteOption::Unknown;
    switch (t[0]) {
    case '"': return NoteOption::Lyric;
    case 'g': return is_word(t, "glide") ? NoteOption::Glide : NoteOption::Unknown;
    case 'v':
        if (is_word(t, "volume")) return NoteOption::Volume;
        return is_word(t, "vol-ramp") ? NoteOption::VolRamp : NoteOption::Unknown;
    case 'a': return is_word(t, "arpeggio") ? NoteOption::Arpeggio : NoteOption::Unknown;
    case 'r': return is_word(t, "repeat") ? NoteOption::Repeat : NoteOption::Unknown;
    default: return NoteOption::Unknown;
    }
}

Parsed<void> read_note_options(Note& o, Glide& glide_ramp, TokenStream& tokens, std::size_t line) {
    while (auto token = tokens.next()) {
        std::string_view t = *token;
        const NoteOption option = note_option(t);
        if (option == NoteOption::Lyric) {
            std::string text;
            if (auto ok = read_quoted_into(text, t.substr(1), tokens, line); !ok) return ok;
            std::string_view lyric = text;
            if (!lyric.empty() && lyric[0] == '\'') {
                lyric.remove_prefix(1);
                o.edit_parts().continues_word = true;
            }
            o.edit_parts().text = lyric;
        } else if (option == NoteOption::Glide || option == NoteOption::VolRamp) {
            bool glide = option == NoteOption::Glide;
            auto value = tokens.next();
            if (!value) return fail(line, glide ? "glide needs an offset" : "vol-ramp needs a target factor");
            auto v = parse_float(*value, line, t);
            if (!v) return std::unexpected(v.error());
            CurveKind curve = curve_token(tokens).value_or(CurveKind::ease());
            float from = glide ? 0.0f : 1.0f;
            if (glide) {
                glide_ramp.present = *v != from;
                glide_ramp.points[0] = {0, from, curve};
                glide_ramp.points[1] = {1, *v, CurveKind::linear()};
            } else if (*v == from) {
                if (o.held_parts.held()) o.edit_parts().volume_curve.clear();
            } else {
                o.edit_parts().volume_curve = {{0, from, curve}, {1, *v, CurveKind::linear()}};
            }
        } else if (option == NoteOption::Volume) {
            auto value = tokens.next();
            if (!value) return fail(line, "volume needs a value");
            auto v = parse_float(*value, line, "volume");
            if (!v) return std::unexpected(v.error());
            o.volume = *v;
        } else if (option == NoteOption::Arpeggio) {
            auto first = tokens.next();
            if (!first) return fail(line, "arpeggio needs an offset");
            auto arp = parse_arpeggio(*first, tokens, line);
            if (!arp) return std::unexpected(arp.error());
            o.edit_parts().arpeggio = std::move(*arp);
        } else if (option == NoteOption::Repeat) {
            auto value = tokens.next();
            if (!value) return fail(line, "repeat needs a count");
            auto count = base::parse_u32(*value);
            if (!count) return fail(line, fmt::format("invalid repeat count '{}'", *value));
            o.edit_parts().pitch_repeat = o.edit_parts().volume_repeat = *count;
        } else {
            return fail(line, fmt::format("unexpected note token '{}'", t));
        }
    }
    // Options that set only what a note has anyway (an empty lyric, "repeat 0") keep no block.
    o.held_parts.drop_if_empty();
    return {};
}

} // namespace

namespace {
// The room write_note_options may take for these options.
std::size_t note_options_room(std::span<const WavePoint> pitch_points, std::span<const WavePoint> volume_curve,
                              std::string_view text, const Arpeggio& arpeggio) {
    // The lyric, glide, volume and vol-ramp, the arpeggio, repeat, then the two curve lines.
    return text.size() + 4 + 3 * (max_number_chars + 20) + (arpeggio.offsets.size() + 1) * (max_number_chars + 1) + 16 +
           24 + 2 * 12 + (pitch_points.size() + volume_curve.size()) * curve_point_chars;
}

// The options of a note line at `at`, which has note_options_room for them; returns the end.
char* write_note_options(char* at, std::span<const WavePoint> pitch_points, std::span<const WavePoint> volume_curve,
                         std::string_view text, bool continues_word, const Arpeggio& arpeggio, float volume,
                         std::uint32_t repeat) {
    if (continues_word || !text.empty()) {
        at = put(at, " \"");
        if (continues_word) *at++ = '\'';
        at = put(at, text);
        *at++ = '"';
    }
    bool glide_shape = is_ramp_shape(pitch_points, 0);
    bool ramp_shape = is_ramp_shape(volume_curve, 1);
    if (glide_shape && pitch_points[1].y != 0) {
        at = put(at, " glide ");
        at = write_number(at, pitch_points[1].y);
        at = put(at, curve_suffix(pitch_points[0].curve));
    }
    if (std::fabs(volume - 1) > f32_epsilon) {
        at = put(at, " volume ");
        at = write_number(at, volume);
    }
    if (ramp_shape && volume_curve[1].y != 1) {
        at = put(at, " vol-ramp ");
        at = write_number(at, volume_curve[1].y);
        at = put(at, curve_suffix(volume_curve[0].curve));
    }
    if (!arpeggio.offsets.empty()) {
        at = put(at, " arpeggio");
        for (float v : arpeggio.offsets) {
            *at++ = ' ';
            at = write_number(at, v);
        }
        at = put(at, " rate ");
        at = write_number(at, arpeggio.rate);
    }
    if (repeat >= 2) {
        at = put(at, " repeat ");
        at = std::to_chars(at, at + 16, repeat).ptr;
    }
    if (!pitch_points.empty() && !glide_shape) {
        at = put(at, "\n  pitch ");
        at = write_curve_points(at, pitch_points);
    }
    if (!volume_curve.empty() && !ramp_shape) {
        at = put(at, "\n  volume ");
        at = write_curve_points(at, volume_curve);
    }
    return at;
}

} // namespace

void append_note_options(std::string& line, std::span<const WavePoint> pitch_points,
                         std::span<const WavePoint> volume_curve, std::string_view text, bool continues_word,
                         const Arpeggio& arpeggio, float volume, std::uint32_t repeat) {
    append_written(line, note_options_room(pitch_points, volume_curve, text, arpeggio), [&](char* at) {
        return write_note_options(at, pitch_points, volume_curve, text, continues_word, arpeggio, volume, repeat);
    });
}

namespace {

// Start, pitch and duration set on a note whose options are read, with its glide.
void finish_note(Note& note, const float (&values)[3], const Glide& glide) {
    note.start = values[0];
    note.pitch = values[1];
    note.last_segment = {0, values[2], CurveKind::ease()};
    // Without a glide the trajectory is the one segment just set. A glide's ramp makes it one
    // segment moving the whole way, which is what the general trajectory gives but for an infinite
    // length.
    if (glide.present) {
        if (std::isinf(values[2]) && values[2] > 0) note.set_pitch_curve(glide.points);
        else note.last_segment = {glide.points[1].y - glide.points[0].y, values[2], glide.points[0].curve};
    }
}

// The options after start, pitch and duration, read into a default note, then the numbers set.
Parsed<void> read_note_tail(Note& note, const float (&values)[3], TokenStream& tokens, std::size_t line) {
    Glide glide;
    if (auto ok = read_note_options(note, glide, tokens, line); !ok) return ok;
    finish_note(note, values, glide);
    return {};
}

// Start, pitch and duration, then options: the common tail of layer and motif note lines, read
// into a default note (the sound is the caller's).
Parsed<void> read_note_into(Note& note, TokenStream& tokens, std::size_t line, std::string_view what) {
    float values[3];
    // Views made once: the names reach parse_float on every note.
    static constexpr std::string_view names[3] = {"start", "pitch", "duration"};
    for (int i = 0; i < 3; ++i) {
        auto token = tokens.next();
        if (!token) return fail(line, fmt::format("{} needs {}", what, names[i]));
        auto v = parse_float(*token, line, names[i]);
        if (!v) return std::unexpected(v.error());
        values[i] = *v;
    }
    return read_note_tail(note, values, tokens, line);
}

// The "transpose" and "tuning" tail of both placement lines.
template <class P> Parsed<void> read_placement_tail(P& placement, TokenStream& tokens, std::size_t line, std::string_view kind) {
    while (auto token = tokens.next()) {
        if (*token == "transpose") {
            auto value = tokens.next();
            if (!value) return fail(line, "transpose needs a value");
            auto v = parse_float(*value, line, "transpose");
            if (!v) return std::unexpected(v.error());
            placement.transpose = *v;
        } else if (*token == "tuning") {
            auto value = tokens.next();
            if (!value) return fail(line, "tuning needs a name");
            placement.tuning = std::string(*value);
        } else {
            return fail(line, fmt::format("unexpected {} token '{}'", kind, *token));
        }
    }
    return {};
}

template <class P> Parsed<void> read_placement_head(P& placement, TokenStream& tokens, std::size_t line, std::string_view kind) {
    auto name = tokens.next();
    if (!name) return fail(line, fmt::format("{} needs a name", kind));
    placement.name = std::string(*name);
    auto start = tokens.next();
    if (!start) return fail(line, fmt::format("{} needs start", kind));
    auto v = parse_float(*start, line, "start");
    if (!v) return std::unexpected(v.error());
    placement.start = *v;
    return {};
}

} // namespace

Parsed<ClipLine> parse_track_line(std::string_view line, std::size_t line_number) {
    TokenStream tokens(line);
    auto first = tokens.next();
    if (!first) return fail(line_number, "empty track line");
    if (*first == "subtrack") {
        SubtrackInstance p;
        if (auto r = read_placement_head(p, tokens, line_number, "subtrack"); !r) return std::unexpected(r.error());
        if (auto next = tokens.peek(); next && *next != "transpose" && *next != "tuning") {
            p.sound = std::string(*tokens.next());
        }
        if (auto r = read_placement_tail(p, tokens, line_number, "subtrack"); !r) return std::unexpected(r.error());
        return ClipLine(std::move(p));
    }
    if (*first == "motif") {
        MotifInstance p;
        if (auto r = read_placement_head(p, tokens, line_number, "motif"); !r) return std::unexpected(r.error());
        auto sound = tokens.next();
        if (!sound) return fail(line_number, "motif needs a sound");
        p.sound = std::string(*sound);
        if (auto r = read_placement_tail(p, tokens, line_number, "motif"); !r) return std::unexpected(r.error());
        return ClipLine(std::move(p));
    }
    if (is_audio_filename(*first)) {
        return fail(line_number, fmt::format("audio clips were replaced by sampler sounds: define '<name>: sample \"{}\"' "
                                             "under '# Sounds' and place it as a note",
                                             *first));
    }
    Note note;
    if (auto ok = read_note_into(note, tokens, line_number, "note"); !ok) return std::unexpected(ok.error());
    note.sound = *first;
    return ClipLine(std::move(note));
}

namespace {

// The end of a token of printable ASCII at `p`, cut at a space, a tab or the line's end; null at
// any other byte, where only the Unicode rule may cut.
[[gnu::always_inline]] inline const char* scan_plain_token(const char* p, const char* end) {
    while (p < end && static_cast<unsigned char>(*p) - 0x21u < 0x5Eu) ++p;
    return p < end && !is_space_or_tab(*p) ? nullptr : p;
}

// Names are short: compared byte by byte here rather than by a call of memcmp.
bool same_short_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// The sound of the layer's last note. A layer mostly plays one sound: the name of a note before is
// taken without a look-up.
[[gnu::always_inline]] inline void name_last_note(Layer& layer, std::string_view sound, RecentReads* recent) {
    Note& note = layer.notes.back();
    if (recent) {
        Name& seen = recent->slot(sound);
        if (!same_short_text(seen, sound)) seen = sound;
        note.sound = seen;
        return;
    }
    if (const std::size_t n = layer.notes.size(); n >= 2 && layer.notes[n - 2].sound == sound)
        note.sound = layer.notes[n - 2].sound;
    else note.sound = sound;
}

// Past the white space after a word (at a space, a tab or the end); the writer puts one space
// between words and none after the last.
[[gnu::always_inline]] inline const char* past_gap(const char* p, const char* end, bool& form) {
    if (p == end) return p;
    if (*p == ' ' && p + 1 != end && p[1] != ' ' && p[1] != '\t') return p + 1;
    form = false;
    return skip_spaces_and_tabs(p, end);
}

// A number and the gap after it, or null.
[[gnu::always_inline]] inline const char* read_number(const char* p, const char* end, float& value, bool& form) {
    if (p == end || !(p = scan_short_decimal_form(p, end, value, form))) return nullptr;
    return past_gap(p, end, form);
}

// The volume curve a vol-ramp option reads as.
std::vector<WavePoint> ramp_points(float ramp, CurveKind curve) {
    return {{0, 1, curve}, {1, ramp, CurveKind::linear()}};
}

// The options of a common note line at `p`, in one pass, then the note: a one-word lyric, glide and
// vol-ramp (each with an optional curve) and volume, with short decimals, all apart by spaces and
// tabs; later options win, as in the general reader. False for any other text, with the layer
// untouched: the general reader then gives the same note or the error. The writer's form has each
// at most once, in its order (lyric, glide, volume, vol-ramp), and only where it says what a note
// does not have anyway.
[[gnu::noinline]] bool add_common_note_options(Layer& layer, std::string_view sound, const float (&values)[3],
                                               const char* p, const char* const end, bool form, RecentReads* recent,
                                               bool& printed_form) {
    std::string_view text;
    bool continues_word = false, ramps = false;
    float ramp = 1, volume = 1;
    CurveKind ramp_curve;
    Glide glide;
    int written_before = 0;
    auto in_order = [&](int place, bool written) {
        form &= written && written_before < place;
        written_before = place;
    };
    // The curve word after a value: none is ease, which the writer leaves out.
    auto curve = [&](CurveKind& c) {
        c = CurveKind::ease();
        if (p == end) return true;
        const char* const word_end = scan_plain_token(p, end);
        if (!word_end) return false;
        if (auto k = curve_keyword(std::string_view(p, static_cast<std::size_t>(word_end - p)))) {
            c = *k;
            form &= !(c == CurveKind::ease());
            p = past_gap(word_end, end, form);
        }
        return true;
    };
    while (p < end) {
        const char* const word_end = scan_plain_token(p, end);
        if (!word_end) return false;
        const std::string_view t(p, static_cast<std::size_t>(word_end - p));
        p = past_gap(word_end, end, form);
        if (t[0] == '"') {
            if (t.size() < 2 || t.back() != '"') return false;
            text = t.substr(1, t.size() - 2);
            if (!text.empty() && text[0] == '\'') {
                text.remove_prefix(1);
                continues_word = true;
            }
            in_order(1, continues_word || !text.empty());
        } else if (is_word(t, "glide")) {
            float v;
            CurveKind c;
            if (!(p = read_number(p, end, v, form)) || !curve(c)) return false;
            glide.present = v != 0;
            glide.points[0] = {0, 0, c};
            glide.points[1] = {1, v, CurveKind::linear()};
            in_order(2, glide.present);
        } else if (is_word(t, "volume")) {
            if (!(p = read_number(p, end, volume, form))) return false;
            in_order(3, std::fabs(volume - 1) > f32_epsilon);
        } else if (is_word(t, "vol-ramp")) {
            if (!(p = read_number(p, end, ramp, form)) || !curve(ramp_curve)) return false;
            ramps = ramp != 1;
            in_order(4, ramps);
        } else {
            return false;
        }
    }
    // A glide is written as one only over a note of some length; over none it is a curve line.
    form &= !glide.present || values[2] > 0;
    Note& note = layer.notes.emplace_back();
    note.volume = volume;
    if (!text.empty() || continues_word || ramps) {
        if (recent) {
            note.held_parts = recent->parts(text, continues_word, ramps, ramp, ramp_curve);
        } else {
            NoteParts& parts = note.edit_parts();
            parts.text = text;
            parts.continues_word = continues_word;
            if (ramps) parts.volume_curve = ramp_points(ramp, ramp_curve);
        }
    }
    finish_note(note, values, glide);
    name_last_note(layer, sound, recent);
    printed_form = form;
    return true;
}

} // namespace

const pellock::Sparse<NoteParts>& RecentReads::parts(std::string_view text, bool continues_word, bool ramps,
                                                     float ramp, CurveKind ramp_curve) {
    pellock::Sparse<NoteParts>& last = parts_[ramps];
    auto same = [&](const NoteParts& p) {
        if (p.continues_word != continues_word || !same_short_text(p.text, text)) return false;
        if (!ramps) return p.volume_curve.empty();
        // The level bit for bit: a ramp to -0 is not one to 0.
        return p.volume_curve.size() == 2 && p.volume_curve[0].curve == ramp_curve &&
               std::bit_cast<std::uint32_t>(p.volume_curve[1].y) == std::bit_cast<std::uint32_t>(ramp);
    };
    if (last.held() && same(last.get())) return last;
    last = {};
    NoteParts& parts = last.edit();
    parts.text = text;
    parts.continues_word = continues_word;
    if (ramps) parts.volume_curve = ramp_points(ramp, ramp_curve);
    return last;
}

bool add_common_note(Layer& layer, std::string_view line, RecentReads* recent, bool& printed_form) {
    const char* const end = line.data() + line.size();
    const char* p = line.data();
    const char* const sound_end = scan_plain_token(p, end);
    if (!sound_end || sound_end == p || *p == '#' || *p == '@') return false;
    const std::string_view sound(p, static_cast<std::size_t>(sound_end - p));
    const std::size_t n = sound.size();
    if (is_word(sound, "subtrack") || is_word(sound, "motif") ||
        (n >= 4 && (sound[n - 4] == '.' || (n >= 5 && sound[n - 5] == '.')) && is_audio_filename(sound)))
        return false;
    bool form = true;
    p = past_gap(sound_end, end, form);
    float values[3];
    if (!(p = read_number(p, end, values[0], form)) || !(p = read_number(p, end, values[1], form)) ||
        !(p = read_number(p, end, values[2], form)))
        return false;
    if (p != end) return add_common_note_options(layer, sound, values, p, end, form, recent, printed_form);
    Note& note = layer.notes.emplace_back();
    note.start = values[0];
    note.pitch = values[1];
    note.last_segment = {0, values[2], CurveKind::ease()};
    name_last_note(layer, sound, recent);
    printed_form = form;
    return true;
}

Parsed<ClipKind> add_clip_line(Layer& layer, std::string_view line, std::size_t line_number, RecentReads* recent) {
    // A layer's lines are written at the start of their lines, where one beginning with '#' would
    // read back as a heading.
    if (trim_ws(line).starts_with('#')) return fail(line_number, "a layer's line cannot begin with '#'");
    if (bool printed = false; add_common_note(layer, line, recent, printed)) return ClipKind::Note;
    // Note lines are nearly all of a layer: they are read straight into the layer's list.
    TokenStream tokens(line);
    auto first = tokens.next();
    if (first && *first != "subtrack" && *first != "motif" && !is_audio_filename(*first)) {
        Note& note = layer.notes.emplace_back();
        if (auto ok = read_note_into(note, tokens, line_number, "note"); !ok) {
            layer.notes.pop_back();
            return std::unexpected(ok.error());
        }
        note.sound = *first;
        return ClipKind::Note;
    }
    auto clip = parse_track_line(line, line_number);
    if (!clip) return std::unexpected(clip.error());
    if (auto* m = std::get_if<MotifInstance>(&*clip)) {
        layer.motif_instances.push_back(std::move(*m));
        return ClipKind::Motif;
    }
    layer.edit_parts().subtrack_instances.push_back(std::move(std::get<SubtrackInstance>(*clip)));
    return ClipKind::Subtrack;
}

namespace {
// Calls f with the note's pitch curve, which is only printed: a note's few points go on the stack.
template <class F> void with_pitch_points(const Note& note, F&& f) {
    if (note.segments.empty() && note.last_segment.delta == 0) return f(std::span<const WavePoint>());
    constexpr std::size_t inline_segments = 6;
    if (note.segments.size() > inline_segments) return f(std::span<const WavePoint>(note.pitch_curve()));
    WavePoint points[inline_segments + 2];
    f(std::span<const WavePoint>(points, note.pitch_curve_into(points)));
}

std::uint32_t repeat_of(const NoteParts& parts) { return std::max(parts.pitch_repeat, parts.volume_repeat); }

void append_options_of(std::string& line, const Note& note) {
    with_pitch_points(note, [&](std::span<const WavePoint> pitch_points) {
        const NoteParts& parts = note.parts();
        append_note_options(line, pitch_points, parts.volume_curve, parts.text, parts.continues_word, parts.arpeggio,
                            note.volume, repeat_of(parts));
    });
}

// "{} {} {}" of start, pitch and duration, written at `at` (room for three numbers and two
// spaces); returns the end.
char* write_note_numbers(char* at, const Note& note) {
    at = write_number(at, note.start);
    *at++ = ' ';
    at = write_number(at, note.pitch);
    *at++ = ' ';
    return write_number(at, note.duration());
}

void append_note_numbers(std::string& line, const Note& note) {
    char text[3 * max_number_chars + 2];
    line.append(text, static_cast<std::size_t>(write_note_numbers(text, note) - text));
}

// True when append_note_options adds nothing for the note: no pitch movement, volume curve,
// lyric, arpeggio, volume or repeat to write.
bool writes_no_options(const Note& note) {
    const NoteParts& parts = note.parts();
    return note.segments.empty() && note.last_segment.delta == 0 && parts.volume_curve.empty() && parts.text.empty() &&
           !parts.continues_word && parts.arpeggio.offsets.empty() && !(std::fabs(note.volume - 1) > f32_epsilon) &&
           std::max(parts.pitch_repeat, parts.volume_repeat) < 2;
}
} // namespace

void append_note(std::string& out, const Note& note) {
    out += note.sound;
    out += ' ';
    append_note_numbers(out, note);
    append_options_of(out, note);
}

namespace {
// Longest sound whose note line is written on the stack or in the writer's room at once.
constexpr std::size_t short_sound = 64;
constexpr std::size_t short_line_room = short_sound + 3 * max_number_chars + 4;

// The sound and the three numbers of a note with a short sound, at `at`; returns the end.
char* write_note_head(char* at, const Note& note) {
    at = std::copy(note.sound.begin(), note.sound.end(), at);
    *at++ = ' ';
    return write_note_numbers(at, note);
}
} // namespace

void append_note_line(std::string& out, const Note& note) {
    // Most notes are a sound and three numbers: the line and its line feed in one append (the
    // others have their head so, then their options).
    if (note.sound.size() <= short_sound) {
        char text[short_line_room];
        char* at = write_note_head(text, note);
        if (writes_no_options(note)) {
            *at++ = '\n';
            out.append(text, static_cast<std::size_t>(at - text));
            return;
        }
        out.append(text, static_cast<std::size_t>(at - text));
        append_options_of(out, note);
        out += '\n';
        return;
    }
    append_note(out, note);
    out += '\n';
}

void NoteLineWriter::line(const Note& note) {
    if (note.sound.size() <= short_sound) {
        if (sizeof buffer_ - used_ < short_line_room) flush();
        char* at = write_note_head(buffer_ + used_, note);
        if (writes_no_options(note)) {
            *at++ = '\n';
            used_ = static_cast<std::size_t>(at - buffer_);
            return;
        }
        used_ = static_cast<std::size_t>(at - buffer_);
        with_pitch_points(note, [&](std::span<const WavePoint> pitch_points) {
            const NoteParts& parts = note.parts();
            const std::size_t room = note_options_room(pitch_points, parts.volume_curve, parts.text, parts.arpeggio) + 1;
            if (sizeof buffer_ - used_ < room) flush();
            if (room > sizeof buffer_) {
                append_note_options(out_, pitch_points, parts.volume_curve, parts.text, parts.continues_word,
                                    parts.arpeggio, note.volume, repeat_of(parts));
                out_ += '\n';
                return;
            }
            char* end = write_note_options(buffer_ + used_, pitch_points, parts.volume_curve, parts.text,
                                           parts.continues_word, parts.arpeggio, note.volume, repeat_of(parts));
            *end++ = '\n';
            used_ = static_cast<std::size_t>(end - buffer_);
        });
        return;
    }
    flush();
    append_note_line(out_, note);
}

void NoteLineWriter::text(std::string_view lines) {
    if (sizeof buffer_ - used_ < lines.size()) {
        flush();
        if (lines.size() > sizeof buffer_) {
            out_.append(lines);
            return;
        }
    }
    std::memcpy(buffer_ + used_, lines.data(), lines.size());
    used_ += lines.size();
}

void NoteLineWriter::flush() {
    out_.append(buffer_, used_);
    used_ = 0;
}

std::string format_note(const Note& note) {
    std::string line;
    append_note(line, note);
    return line;
}

Parsed<Note> parse_motif_note(std::string_view line, std::size_t line_number) {
    TokenStream tokens(line);
    Note note;
    if (auto ok = read_note_into(note, tokens, line_number, "motif note"); !ok) return std::unexpected(ok.error());
    return note;
}

void append_motif_note(std::string& out, const Note& note) {
    append_note_numbers(out, note);
    append_options_of(out, note);
}

std::string format_motif_note(const Note& note) {
    std::string line;
    append_motif_note(line, note);
    return line;
}

Parsed<void> apply_placement_override(std::vector<NoteOverride>& overrides, std::optional<Trim>& trim,
                                      std::string_view line, std::size_t line_number) {
    TokenStream tokens(line);
    auto first = tokens.next();
    if (!first) return fail(line_number, "empty placement override");
    if (*first == "trim") {
        auto from = tokens.next();
        auto count = tokens.next();
        if (!from || !count) return fail(line_number, "trim needs <from> <count>");
        if (!tokens.empty()) return fail(line_number, "trim takes only <from> <count>");
        auto f = parse_index(*from, "trim from", line_number);
        if (!f) return std::unexpected(f.error());
        auto c = parse_index(*count, "trim count", line_number);
        if (!c) return std::unexpected(c.error());
        trim = Trim{*f, *c};
        return {};
    }
    if (*first != "note") {
        return fail(line_number, fmt::format("placement override must be 'note' or 'trim', got '{}'", *first));
    }
    auto index_token = tokens.next();
    if (!index_token) return fail(line_number, "note override needs an index");
    auto index = parse_index(*index_token, "note index", line_number);
    if (!index) return std::unexpected(index.error());
    NoteOverride o;
    o.index = *index;
    while (auto field = tokens.next()) {
        if (*field == "skip") {
            o.skip = true;
            continue;
        }
        if (*field == "pitch-curve") {
            std::string joined;
            for (auto t : tokens.rest()) {
                if (!joined.empty()) joined += ' ';
                joined += t;
            }
            auto points = parse_wave_points(joined, line_number);
            if (!points) return std::unexpected(points.error());
            o.pitch_curve = std::move(*points);
            break;
        }
        auto value = tokens.next();
        if (!value) return fail(line_number, fmt::format("override '{}' needs a value", *field));
        if (*field == "text") {
            if (value->empty() || (*value)[0] != '"') return fail(line_number, "override text must be quoted");
            auto text = read_quoted(value->substr(1), tokens, line_number);
            if (!text) return std::unexpected(text.error());
            std::size_t n = 0;
            while (n < text->size() && (*text)[n] == '\'') ++n;
            o.text = text->substr(n);
            continue;
        }
        auto v = parse_float(*value, line_number, *field);
        if (!v) return std::unexpected(v.error());
        if (*field == "pitch") {
            o.pitch = *v;
        } else if (*field == "start") {
            o.start = *v;
        } else if (*field == "duration") {
            o.duration = *v;
        } else if (*field == "glide") {
            o.glide = *v;
        } else if (*field == "volume") {
            o.volume = *v;
        } else {
            return fail(line_number, fmt::format("unknown override field '{}'", *field));
        }
    }
    overrides.push_back(std::move(o));
    return {};
}

namespace {
template <class P> void append_placement_tail(std::string& out, const P& p) {
    if (p.transpose != 0) out += fmt::format(" transpose {}", format_number(p.transpose));
    if (p.tuning) out += fmt::format(" tuning {}", *p.tuning);
}
} // namespace

std::string format_motif_instance(const MotifInstance& p) {
    std::string out = fmt::format("motif {} {} {}", p.name, format_number(p.start), p.sound);
    append_placement_tail(out, p);
    return out;
}

std::string format_subtrack_instance(const SubtrackInstance& p) {
    std::string out = fmt::format("subtrack {} {}", p.name, format_number(p.start));
    if (p.sound) out += fmt::format(" {}", *p.sound);
    append_placement_tail(out, p);
    return out;
}

std::string format_note_override(const NoteOverride& o) {
    std::string out = fmt::format("note {}", o.index);
    if (o.skip) out += " skip";
    auto field = [&](const char* name, const std::optional<float>& v) {
        if (v) out += fmt::format(" {} {}", name, format_number(*v));
    };
    field("pitch", o.pitch);
    field("start", o.start);
    field("duration", o.duration);
    field("glide", o.glide);
    field("volume", o.volume);
    if (o.text) out += fmt::format(" text \"{}\"", *o.text);
    if (o.pitch_curve) out += " pitch-curve " + format_curve_points(*o.pitch_curve);
    return out;
}

} // namespace sulvane
