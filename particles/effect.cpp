/*
 * Converts a particle effect between its line-based text and its settings in memory, and builds
 * the undo steps between two effects. Parsing starts from the default effect and walks the lines
 * once: a heading picks the section and a key line goes to that section's handler, so a later line
 * can override an earlier one. Writing puts the shape ahead of its parameters, the order the
 * reader needs. The undo half treats the curve and gradient as lists and the other settings as one
 * block, and uses the text output to decide whether both sides would be stored alike.
 */
#include "particles/effect.h"

#include "base/numbers.h"
#include "base/unicode.h"
#include "section_format/header_lines.h"

#include <algorithm>
#include <cmath>

namespace simple_particles::effect {

namespace {

// Indexed by the variant's index, so the order must match the alternatives of EmitterShape: Cone
// is index 3 and gives "cone". Reordering one without the other would save wrong words.
constexpr std::string_view shape_words[] = {"point", "sphere", "hemisphere", "cone", "box",
                                            "disc",  "ring",   "line",       "rect"};

// The i-th white-space separated token of a list value, when present.
std::optional<std::string_view> token(const std::vector<std::string_view>& tokens, std::size_t i) {
    if (i < tokens.size()) return tokens[i];
    return std::nullopt;
}

// Missing text and text that does not parse both give the fallback.
float number_or(std::optional<std::string_view> text, float fallback) {
    if (!text) return fallback;
    return base::parse_f32(*text).value_or(fallback);
}

// "min max" where a missing minimum is 0 and a missing maximum equals the minimum.
std::array<float, 2> range(std::string_view value) {
    auto tokens = base::split_white_space(value);
    float low = number_or(token(tokens, 0), 0);
    // The parsed minimum is the fallback here: "5" gives {5, 5}, "2 x" gives {2, 2} and "x 3"
    // gives {0, 3}.
    return {low, number_or(token(tokens, 1), low)};
}

// A bad token becomes 0 but keeps its place: "1 x 3" gives {1, 0, 3}. Tokens past N are ignored.
template <std::size_t N> std::array<float, N> vector_of(std::string_view value) {
    auto tokens = base::split_white_space(value);
    std::array<float, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = number_or(token(tokens, i), 0);
    return out;
}

// A plain `<` on floats is no valid ordering once a NaN is present, which the standard sort
// requires; the total order stays valid.
template <class Entry> void sort_by_t(std::vector<Entry>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return base::total_order_less(a.first, b.first); });
}

// The text before and after the first colon of a token.
std::optional<std::pair<std::string_view, std::string_view>> split_colon(std::string_view token) {
    // Later colons stay in the second half: "a:b:c" splits into "a" and "b:c". Both halves are
    // views into the token's text.
    auto colon = token.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return std::pair{token.substr(0, colon), token.substr(colon + 1)};
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<Rgba> parse_hex_colour(std::string_view text) {
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 6 && text.size() != 8) return std::nullopt;
    // Alpha starts at 1, so six digits give an opaque colour and eight overwrite it. "#ff8000"
    // becomes 1, 128/255, 0, 1.
    Rgba colour{0, 0, 0, 1};
    for (std::size_t i = 0; i < text.size() / 2; ++i) {
        int high = hex_digit(text[2 * i]);
        int low = hex_digit(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        colour[i] = static_cast<float>(high * 16 + low) / 255.0f;
    }
    return colour;
}

// Rounds to the nearest byte: 0.5 scales to 127.5, rounds to 128 and prints "80". Reading that
// back gives 128/255, so a colour can shift slightly on its first save.
void append_hex_byte(std::string& out, float component) {
    constexpr char digits[] = "0123456789abcdef";
    // A NaN component survives the clamp and saturates to 0.
    float scaled = std::round(std::clamp(component, 0.0f, 1.0f) * 255.0f);
    auto byte = base::saturating_cast<std::uint8_t>(scaled);
    out += digits[byte >> 4];
    out += digits[byte & 15];
}

void line(std::string& out, std::string_view key, std::initializer_list<float> values) {
    out += key;
    for (float v : values) {
        out += ' ';
        base::append_f32(out, v);
    }
    out += '\n';
}

// Handles the keys that stand before any heading; unknown keys are ignored.
void apply_top(ParticleEffect& e, std::string_view key, std::string_view value) {
    if (key == "texture") {
        e.texture = std::string(value);
    } else if (key == "sheet") {
        auto tokens = base::split_white_space(value);
        for (std::size_t i = 0; i < 2; ++i) {
            auto t = token(tokens, i);
            // A missing or unreadable count becomes 1 and 0 is raised to 1, so a parsed sheet has
            // at least one column and one row: "4" gives {4, 1}.
            std::uint32_t v = t ? base::parse_u32(*t).value_or(1) : 1;
            e.sheet[i] = std::max<std::uint32_t>(v, 1);
        }
    } else if (key == "blend") {
        e.blend = value == "additive" ? BlendMode::Additive : BlendMode::Alpha;
    } else if (key == "max_particles") {
        e.max_particles = base::parse_u64(value).value_or(256);
    } else if (key == "loop") {
        // Any value but "true" turns looping off, while leaving the key out keeps the default, on.
        e.looping = value == "true";
    } else if (key == "duration") {
        e.duration = number_or(value, 1);
    }
}

void apply_emit(ParticleEffect& e, std::string_view key, std::string_view value) {
    if (key == "rate") {
        e.rate = number_or(value, 0);
    } else if (key == "rate_distance") {
        e.rate_distance = number_or(value, 0);
    } else if (key == "burst") {
        e.burst = base::parse_u32(value).value_or(0);
    } else if (key == "shape") {
        // Replaces the shape with a fresh one, so radius and angle lines count only when they come
        // after this line.
        e.shape = parse_shape(value);
    } else if (key == "radius") {
        float r = number_or(value, 0);
        // Sets the radius on whichever current shape has one; a point, box, line or rect ignores
        // it.
        std::visit(
            [r](auto& s) {
                if constexpr (requires { s.radius; }) s.radius = r;
            },
            e.shape);
    } else if (key == "angle") {
        if (auto* cone = std::get_if<Cone>(&e.shape)) cone->angle = number_or(value, 0);
    } else if (key == "length") {
        // Unlike radius and angle, this key and the two sizes below replace the shape whatever it
        // was, so a length line alone is enough to make a Line.
        e.shape = Line{number_or(value, 0)};
    } else if (key == "box_size") {
        e.shape = Box{vector_of<3>(value)};
    } else if (key == "rect_size") {
        e.shape = Rect{vector_of<2>(value)};
    }
}

void apply_life(ParticleEffect& e, std::string_view key, std::string_view value) {
    if (key == "lifetime") {
        e.lifetime = range(value);
    } else if (key == "speed") {
        e.speed = range(value);
    } else if (key == "gravity") {
        e.gravity = vector_of<3>(value);
    } else if (key == "drag") {
        e.drag = number_or(value, 0);
    }
}

} // namespace

EmitterShape parse_shape(std::string_view word) {
    if (word == "sphere") return Sphere{};
    if (word == "hemisphere") return Hemisphere{};
    if (word == "cone") return Cone{};
    if (word == "box") return Box{};
    if (word == "disc") return Disc{};
    if (word == "ring") return Ring{};
    if (word == "line") return Line{};
    if (word == "rect") return Rect{};
    return Point{};
}

std::string_view shape_word(const EmitterShape& shape) { return shape_words[shape.index()]; }

Curve Curve::linear(float start, float end) { return Curve{{{0.0f, start}, {1.0f, end}}}; }

// Both exits give at least one key, and the keys leave in ascending t, so curves made here need no
// check for an empty list.
Curve Curve::from_keys(std::vector<std::pair<float, float>> keys) {
    if (keys.empty()) return Curve{{{0.0f, 1.0f}}};
    sort_by_t(keys);
    return Curve{std::move(keys)};
}

Curve Curve::parse(std::string_view text) {
    std::vector<std::pair<float, float>> keys;
    for (std::string_view tok : base::split_white_space(text)) {
        auto parts = split_colon(tok);
        // Bad tokens are dropped one at a time, so "0:1 x 1:0" still yields the keys (0, 1) and
        // (1, 0).
        if (!parts) continue;
        auto t = base::parse_f32(parts->first);
        auto v = base::parse_f32(parts->second);
        if (t && v) keys.emplace_back(*t, *v);
    }
    return from_keys(std::move(keys));
}

std::string Curve::text() const {
    std::string out;
    for (const auto& [t, v] : keys) {
        if (!out.empty()) out += ' ';
        base::append_f32(out, t);
        out += ':';
        base::append_f32(out, v);
    }
    return out;
}

Gradient Gradient::linear(const Rgba& start, const Rgba& end) { return Gradient{{{0.0f, start}, {1.0f, end}}}; }

Gradient Gradient::from_stops(std::vector<std::pair<float, Rgba>> stops) {
    if (stops.empty()) return Gradient{{{0.0f, Rgba{1, 1, 1, 1}}}};
    sort_by_t(stops);
    return Gradient{std::move(stops)};
}

Gradient Gradient::parse(std::string_view text) {
    std::vector<std::pair<float, Rgba>> stops;
    for (std::string_view tok : base::split_white_space(text)) {
        auto parts = split_colon(tok);
        if (!parts) continue;
        auto t = base::parse_f32(parts->first);
        auto colour = parse_hex_colour(parts->second);
        // A stop needs both halves valid; a good t with a bad colour adds nothing.
        if (t && colour) stops.emplace_back(*t, *colour);
    }
    return from_stops(std::move(stops));
}

std::string Gradient::text() const {
    std::string out;
    for (const auto& [t, c] : stops) {
        if (!out.empty()) out += ' ';
        base::append_f32(out, t);
        out += ":#";
        for (float component : c) append_hex_byte(out, component);
    }
    return out;
}

ParticleEffect ParticleEffect::parse(std::string_view text) {
    ParticleEffect e;
    std::vector<std::string> headings;
    std::size_t start = 0;
    // `start` ends at size + 1, after the last segment has set `end` to the size. With `<=`, a
    // text ending in a newline gets one more empty line, which is skipped below.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(start, end - start);
        start = end + 1;
        // A carriage return is taken as part of the line ending only when a newline really follows
        // it.
        if (end < text.size() && !raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        std::string_view l = base::trim(raw);
        if (l.empty()) continue;
        if (l.front() == '#') {
            // Lines starting with '#' never reach the key handlers, even when they do not form a
            // heading.
            auto change = header_lines::parse_header(headings, l);
            if (change && *change) (void)std::move(**change).apply();
            continue;
        }
        auto space = l.find(' ');
        // A key without a value is skipped and keeps its default. An empty texture, written as
        // "texture ", thus reads back as empty.
        if (space == std::string_view::npos) continue;
        std::string_view key = base::trim(l.substr(0, space));
        // Only the first space separates, so a value keeps its inner spaces, as a texture name may
        // need.
        std::string_view value = base::trim(l.substr(space + 1));
        // The first entry of the heading list picks the section. The view points into that list,
        // so it is taken anew for each line, after any heading change.
        std::string_view section = headings.empty() ? std::string_view{} : std::string_view(headings.front());
        if (section.empty()) {
            apply_top(e, key, value);
        } else if (section == "emit") {
            apply_emit(e, key, value);
        } else if (section == "life") {
            apply_life(e, key, value);
        } else if (section == "size") {
            if (key == "curve") e.size = Curve::parse(value);
        } else if (section == "color") {
            if (key == "gradient") e.color = Gradient::parse(value);
        } else if (section == "spin") {
            // The same key word as in the emit section; only the heading tells the two apart.
            if (key == "rate") e.spin = range(value);
        }
    }
    return e;
}

// Sheet and burst are written only when they differ from their defaults. Since the reader starts
// from those defaults, leaving them out loses nothing.
std::string ParticleEffect::text() const {
    std::string out = "texture " + texture + "\n";
    if (sheet != std::array<std::uint32_t, 2>{1, 1}) {
        out += "sheet " + std::to_string(sheet[0]) + " " + std::to_string(sheet[1]) + "\n";
    }
    out += blend == BlendMode::Additive ? "blend additive\n" : "blend alpha\n";
    out += "max_particles " + std::to_string(max_particles) + "\n";
    out += looping ? "loop true\n" : "loop false\n";
    line(out, "duration", {duration});
    out += "\n# emit\n";
    line(out, "rate", {rate});
    if (rate_distance > 0) line(out, "rate_distance", {rate_distance});
    if (burst != 0) out += "burst " + std::to_string(burst) + "\n";
    // Must come before the parameter lines, because reading a shape word resets the radius and
    // angle.
    out += "shape ";
    out += shape_word(shape);
    out += '\n';
    std::visit(
        [&out](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            // Cone has a radius too, so it must be tested before the general radius branch, or its
            // angle would not be written. Point matches no branch and writes nothing more.
            if constexpr (std::is_same_v<S, Cone>) {
                line(out, "radius", {s.radius});
                line(out, "angle", {s.angle});
            } else if constexpr (std::is_same_v<S, Box>) {
                line(out, "box_size", {s.size[0], s.size[1], s.size[2]});
            } else if constexpr (std::is_same_v<S, Rect>) {
                line(out, "rect_size", {s.size[0], s.size[1]});
            } else if constexpr (std::is_same_v<S, Line>) {
                line(out, "length", {s.length});
            } else if constexpr (requires { s.radius; }) {
                line(out, "radius", {s.radius});
            }
        },
        shape);
    out += "\n# life\n";
    line(out, "lifetime", {lifetime[0], lifetime[1]});
    line(out, "speed", {speed[0], speed[1]});
    line(out, "gravity", {gravity[0], gravity[1], gravity[2]});
    line(out, "drag", {drag});
    out += "\n# size\ncurve " + size.text() + "\n";
    out += "\n# color\ngradient " + color.text() + "\n";
    out += "\n# spin\n";
    line(out, "rate", {spin[0], spin[1]});
    return out;
}

std::expected<ParticleEffect, LoadError> ParticleEffect::load(std::string_view bytes,
                                                             const std::optional<std::filesystem::path>&) {
    // Never takes the error side: invalid UTF-8 gives the default effect. The path plays no part.
    return parse(base::is_valid_utf8(bytes) ? bytes : std::string_view{});
}

} // namespace simple_particles::effect

namespace pellock::history {

using simple_particles::effect::Curve;
using simple_particles::effect::EffectStep;
using simple_particles::effect::Gradient;
using simple_particles::effect::ParticleEffect;

namespace {

// The effect without its curves: every other setting, copied without the long lists.
ParticleEffect settings_of(const ParticleEffect& e) {
    ParticleEffect s;
    s.texture = e.texture;
    s.sheet = e.sheet;
    s.blend = e.blend;
    s.max_particles = e.max_particles;
    s.looping = e.looping;
    s.duration = e.duration;
    s.rate = e.rate;
    s.rate_distance = e.rate_distance;
    s.burst = e.burst;
    s.shape = e.shape;
    s.lifetime = e.lifetime;
    s.speed = e.speed;
    s.gravity = e.gravity;
    s.drag = e.drag;
    // A new effect starts with one size key and one colour stop; clearing them leaves the settings
    // free of curve data.
    s.size.keys.clear();
    s.color.stops.clear();
    s.spin = e.spin;
    return s;
}

// Settings carry empty curves, so a plain assignment would wipe those of `into`. They are moved
// out first and put back afterwards.
void put_settings(ParticleEffect& into, const ParticleEffect& settings) {
    Curve size = std::move(into.size);
    Gradient color = std::move(into.color);
    into = settings;
    into.size = std::move(size);
    into.color = std::move(color);
}

// A span's elements print the same both ways: a curve's text is its elements' texts in order.
template <class List> bool same_printed(const List& removed, const List& inserted) {
    // Each element prints as one token, so different counts cannot print alike. With equal counts
    // the text decides: colour components 0.5 and 0.501 both print "80".
    if (removed.size() != inserted.size()) return false;
    if constexpr (std::is_same_v<List, decltype(Curve::keys)>)
        return Curve{removed}.text() == Curve{inserted}.text();
    else
        return Gradient{removed}.text() == Gradient{inserted}.text();
}

} // namespace

// The hint narrows the work: the list ends it names are taken as unchanged, and the settings are
// compared only if it says they may differ. An edit of a setting must therefore come with
// `settings` true, or the step will not hold it.
EffectStep Steps<ParticleEffect>::make(const ParticleEffect& from, const ParticleEffect& to,
                                       const Hint& hint) {
    EffectStep step;
    // Prefix and suffix may not overlap in either list. With 5 keys before and 4 after, a prefix
    // of 3 and a suffix of 2 do not fit, so both are replaced by 0 and no end is assumed
    // unchanged.
    auto within = [](std::size_t prefix, std::size_t suffix, std::size_t from_size, std::size_t to_size) {
        return prefix + suffix <= std::min(from_size, to_size);
    };
    const bool size_known =
        within(hint.size_prefix, hint.size_suffix, from.size.keys.size(), to.size.keys.size());
    const bool color_known =
        within(hint.color_prefix, hint.color_suffix, from.color.stops.size(), to.color.stops.size());
    step.size = ListStep<std::pair<float, float>>::make_within(
        from.size.keys, to.size.keys, size_known ? hint.size_prefix : 0, size_known ? hint.size_suffix : 0);
    step.color = ListStep<std::pair<float, simple_particles::effect::Rgba>>::make_within(
        from.color.stops, to.color.stops, color_known ? hint.color_prefix : 0,
        color_known ? hint.color_suffix : 0);
    bool settings_same = true;
    if (hint.settings) {
        ParticleEffect a = settings_of(from), b = settings_of(to);
        const std::string a_text = a.text(), b_text = b.text();
        // What prints alike is alike to the file, but the step keeps any difference exactly.
        if (!(a == b) || a_text != b_text) {
            settings_same = a_text == b_text;
            step.settings = {std::pair(std::move(a), std::move(b))};
        }
    }
    // True can go with a step that is not empty, when the values differ but print the same.
    step.unchanged = settings_same && same_printed(step.size.removed, step.size.inserted) &&
                     same_printed(step.color.removed, step.color.inserted);
    return step;
}

// Taking the smaller ends covers both edits: prefix 4, suffix 2 merged with prefix 1, suffix 5
// gives 1 and 2. Any two hints can be merged, hence the constant result.
bool Steps<ParticleEffect>::widen(Hint& into, const Hint& more) {
    into.size_prefix = std::min(into.size_prefix, more.size_prefix);
    into.size_suffix = std::min(into.size_suffix, more.size_suffix);
    into.color_prefix = std::min(into.color_prefix, more.color_prefix);
    into.color_suffix = std::min(into.color_suffix, more.color_suffix);
    into.settings = into.settings || more.settings;
    return true;
}

// Expects the value the step was made from, since list spans are replaced by position. Settings
// may follow the lists because they leave both curves alone.
void Steps<ParticleEffect>::forward(ParticleEffect& value, const EffectStep& step) {
    step.size.forward(value.size.keys);
    step.color.forward(value.color.stops);
    if (step.settings.change) put_settings(value, step.settings.change->second);
}

// The mirror of `forward`: expects the value after the edit and restores the first half of the
// settings pair.
void Steps<ParticleEffect>::backward(ParticleEffect& value, const EffectStep& step) {
    step.size.backward(value.size.keys);
    step.color.backward(value.color.stops);
    if (step.settings.change) put_settings(value, step.settings.change->first);
}

} // namespace pellock::history
