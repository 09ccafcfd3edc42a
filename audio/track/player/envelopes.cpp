/*
 * Turns curves of points into numbers: eased interpolation, the named one-cycle waveforms, and the
 * volume and frequency envelopes of a note. A curve is a list of points with rising x, each
 * point's kind shaping the stretch up to the next; repeat_envelope packs copies of it into the
 * same span before a note's values are applied. The last part finds where a song ends, following
 * notes, motifs and nested subtracks through the document, and converts a beat to a frame count.
 */
#include "audio/track/player/envelopes.h"

#include <algorithm>
#include <cmath>

#include "base/numbers.h"

namespace sulvane {

float ease(CurveKind kind, float m) {
    if (kind.ease_in && kind.ease_out) return (1.0f - std::cos(m * pi_f)) * 0.5f;
    if (kind.ease_in) return 1.0f - std::cos(m * half_pi_f);
    if (kind.ease_out) return std::sin(m * half_pi_f);
    return m;
}

namespace {
float cycle_fraction(float theta) {
    float c = theta / two_pi_f;
    // trunc keeps the sign, so the result lies from 0 up to 1 only when theta is not negative, as
    // in standard_waveform.
    return c - std::trunc(c);
}
} // namespace

float hard_square(float theta) { return cycle_fraction(theta) < 0.5f ? 1.0f : -1.0f; }

float soft_square(float theta) {
    float s = std::sin(theta);
    return 1.5f * s / std::fma(2.0f, std::fabs(s), 1.0f);
}

float saw(float theta) { return std::fma(2.0f, cycle_fraction(theta), -1.0f); }

float hill(float theta) { return std::fma(2.0f, std::fabs(std::sin(theta * 0.5f)), -1.0f); }

float triangle(float theta) {
    float d = cycle_fraction(theta);
    if (d < 0.25f) return 4.0f * d;
    if (d < 0.75f) return std::fma(-4.0f, d, 2.0f);
    return std::fma(4.0f, d, -4.0f);
}

std::optional<std::vector<float>> standard_waveform(std::string_view name, std::size_t n) {
    float (*f)(float) = nullptr;
    if (name == "sine") f = [](float t) { return std::sin(t); };
    else if (name == "saw") f = saw;
    else if (name == "hill") f = hill;
    else if (name == "triangle") f = triangle;
    else if (name == "hard_square") f = hard_square;
    else if (name == "soft_square") f = soft_square;
    else return std::nullopt;
    std::vector<float> table(n);
    // Covers one cycle without its end point, so a looped table does not play the first value
    // twice.
    for (std::size_t i = 0; i < n; ++i) table[i] = f((static_cast<float>(i) * two_pi_f) / static_cast<float>(n));
    return table;
}

namespace {
float interpolate(const WavePoint& p, const WavePoint& q, float x) {
    float span = q.x - p.x;
    // Two points at one x count as already arrived at the second, which avoids a division by zero.
    float m = span > 0 ? (x - p.x) / span : 1.0f;
    m = ease(p.curve, m);
    return std::fma(q.y - p.y, m, p.y);
}
} // namespace

float sample_envelope(std::span<const WavePoint> points, float x) {
    if (points.empty()) return 0;
    if (points.size() == 1 || x <= points.front().x) return points.front().y;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        // The first point strictly past x ends the stretch, so of two points sharing an x the
        // later one wins there, which makes a jump.
        if (points[i + 1].x > x) return interpolate(points[i], points[i + 1], x);
    }
    return points.back().y;
}

float sample_wave_at(std::span<const WavePoint> points, float x) {
    if (points.empty()) return 0;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        if (points[i].x <= x && x < points[i + 1].x) return interpolate(points[i], points[i + 1], x);
    }
    const WavePoint& first = points.front();
    const WavePoint& last = points.back();
    // Outside the points the curve runs from the last one round to the first, a cycle later. With
    // first x 0.25 and last x 0.75, x = 0.1 becomes 1.1 and m is 0.7.
    float xs = x < first.x ? x + 1.0f : x;
    float span = first.x + 1.0f - last.x;
    float m = span > 0 ? (xs - last.x) / span : 1.0f;
    m = ease(last.curve, m);
    return last.y + (first.y - last.y) * m;
}

std::vector<float> sample_wave(std::span<const WavePoint> points, std::size_t n) {
    if (points.empty()) return {};
    if (points.size() == 1) return std::vector<float>(n, points.front().y);
    std::vector<float> table(n);
    for (std::size_t i = 0; i < n; ++i) {
        table[i] = sample_wave_at(points, static_cast<float>(i) / static_cast<float>(n));
    }
    return table;
}

std::vector<WavePoint> ramp_curve(bool ease_in, bool ease_out, float amount) {
    // Adding 0 leaves a pitch as it is, so no curve is needed; in volume_ramp, whose values
    // multiply, the neutral amount is 1.
    if (amount == 0) return {};
    CurveKind kind{static_cast<std::uint8_t>(ease_in), static_cast<std::uint8_t>(ease_out)};
    return {{0, 0, kind}, {1, amount, CurveKind::linear()}};
}

std::vector<WavePoint> volume_ramp(bool ease_in, bool ease_out, float amount) {
    if (amount == 1) return {};
    CurveKind kind{static_cast<std::uint8_t>(ease_in), static_cast<std::uint8_t>(ease_out)};
    return {{0, 1, kind}, {1, amount, CurveKind::linear()}};
}

std::vector<WavePoint> repeat_envelope(std::span<const WavePoint> points, std::uint32_t n) {
    if (n <= 1 || points.empty()) return {points.begin(), points.end()};
    std::vector<WavePoint> out;
    out.reserve(static_cast<std::size_t>(n) * points.size());
    float inv = 1.0f / static_cast<float>(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        float offset = static_cast<float>(i) / static_cast<float>(n);
        // Squeezes each copy into 1/n of the span: with n = 2, an x of 0.5 in the second copy
        // lands on 0.75.
        for (const auto& p : points) out.push_back({std::fma(p.x, inv, offset), p.y, p.curve});
    }
    return out;
}

// Repetition counts come from the file; a curve repeated past this many points is no longer
// audible as a shape, and the count would otherwise size an allocation.
static constexpr std::uint32_t max_repeat_points = 1u << 20;

namespace {
std::uint32_t bounded_repeat(std::uint32_t n, std::size_t points) {
    if (points == 0) return n;
    std::uint64_t cap = max_repeat_points / points;
    // Three points allow 349525 repeats; a curve longer than the limit still gets one.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::max<std::uint64_t>(cap, 1)));
}
} // namespace

std::vector<WavePoint> volume_envelope(const Note& note, float factor) {
    const NoteParts& parts = note.parts();
    // A single point is held everywhere by sample_envelope, so this is a constant.
    if (parts.volume_curve.empty()) return {{0, factor * note.volume, CurveKind::linear()}};
    auto points = repeat_envelope(parts.volume_curve, bounded_repeat(parts.volume_repeat, parts.volume_curve.size()));
    for (auto& p : points) p.y = p.y * note.volume * factor;
    return points;
}

std::vector<WavePoint> frequency_envelope(const Note& note, const Tuning& tuning, float root, float offset) {
    auto curve = note.pitch_curve();
    if (curve.empty()) return {{0, pitch_to_frequency_in(tuning, note.pitch + offset, root), CurveKind::linear()}};
    auto points = repeat_envelope(curve, bounded_repeat(note.parts().pitch_repeat, curve.size()));
    // The curve adds to the pitch before conversion, so later interpolation between points runs
    // over frequencies, not pitches.
    for (auto& p : points) p.y = pitch_to_frequency_in(tuning, note.pitch + offset + p.y, root);
    return points;
}

namespace {
const Layer* find_layer(const TrackSections& document, std::string_view name) {
    for (const auto& item : document.layers.items) {
        if (item.name == name) return &item.value;
    }
    return nullptr;
}
const Motif* find_motif(const TrackSections& document, std::string_view name) {
    for (const auto& item : document.motifs.items) {
        if (item.name == name) return &item.value;
    }
    return nullptr;
}
} // namespace

float layer_content_end_recursive(const TrackSections& document, const Layer& layer, std::vector<std::string>& names) {
    float end = 0;
    for (const auto& n : layer.notes) end = base::max_ignore_nan(end, n.start + n.duration());
    for (const auto& m : layer.motif_instances) {
        float content = 0;
        if (const Motif* motif = find_motif(document, m.name)) {
            bool any = false;
            for (const auto& n : motif->notes) {
                float e = n.start + n.duration();
                content = any ? base::max_ignore_nan(content, e) : e;
                any = true;
            }
        }
        // An unknown motif has content 0 and still counts up to its start; a motif ending at 4 and
        // placed at 8 gives 12.
        end = base::max_ignore_nan(end, content + m.start);
    }
    for (const auto& s : layer.parts().subtrack_instances) {
        // names holds the subtracks now being entered, so a cycle ends here. Popping afterwards
        // lets the same subtrack be placed again beside itself.
        if (std::find(names.begin(), names.end(), s.name) != names.end()) continue;
        const Layer* placed = find_layer(document, s.name);
        if (!placed) continue;
        names.push_back(s.name);
        float inner = layer_content_end_recursive(document, *placed, names);
        names.pop_back();
        end = base::max_ignore_nan(end, inner + s.start);
    }
    return end;
}

float song_length(const TrackSections& document, const Song& song, std::span<const Layer* const> layers) {
    // A length set in the song wins over its content, even if shorter.
    if (song.length) return *song.length;
    float end = 0;
    bool any = false;
    for (const Layer* layer : layers) {
        std::vector<std::string> names;
        float e = layer_content_end_recursive(document, *layer, names);
        end = any ? base::max_ignore_nan(end, e) : e;
        any = true;
    }
    return end;
}

std::uint64_t song_end_frame(const Tempo& tempo, float beat) {
    float s = base::max_ignore_nan(tempo.seconds_at(beat), 0.0f);
    // Counts at a fixed 44100 frames per second: 2 seconds give 88200. A negative time has become
    // 0 by now, as the result is unsigned.
    return base::saturating_cast<std::uint64_t>(static_cast<double>(s * 44100.0f));
}

} // namespace sulvane
