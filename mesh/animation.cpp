// Measuring and sampling animation clips: clips loop, keys are found by binary search and
// blended step-wise or linearly (rotations by a normalised linear blend on the shorter path).
#include <cmath>

#include "base/numbers.h"
#include "mesh/document.h"

namespace game_mesh {

namespace {

// The last key of a curve stands for its end, so keys must be stored in rising time. A channel
// without keys adds nothing, and a clip without keys measures 0.
float clip_frames(const Animation& clip) {
    float frames = 0;
    for (const auto& channel : clip.channels) {
        std::visit(
            [&](const auto& curve) {
                if (!curve.keys.empty()) frames = base::max_ignore_nan(frames, curve.keys.back().time);
            },
            channel.curve.kind);
    }
    return frames;
}

// With 48 frames at 24 fps the clip lasts 2 s: -0.5 s wraps to 1.5 s and gives frame 36, while
// exactly 2 s wraps to frame 0. A duration of 0 skips fmod, whose divisor must not be zero, and
// stays at frame 0.
float sample_frame(const Animation& clip, float seconds) {
    float d = clip.duration_seconds();
    float w = 0;
    if (d > 0) {
        w = std::fmod(seconds, d);
        // fmod keeps the sign of its first argument, so a time before the start is moved up by one
        // duration.
        if (w < 0) w += d;
    }
    return clip.fps * w;
}

Vec3 blend(const Vec3& a, const Vec3& b, float u) {
    return {a[0] + (b[0] - a[0]) * u, a[1] + (b[1] - a[1]) * u, a[2] + (b[2] - a[2]) * u};
}

float blend(float a, float b, float u) {
    return std::fma(b - a, u, a);
}

Rotor blend(const Rotor& a, Rotor b, float u) {
    float dot = a.s * b.s + a.xy * b.xy + a.xz * b.xz + a.yz * b.yz;
    // A rotor and its negation are the same rotation; flipping b makes the dot product
    // non-negative. Between unit rotors the blend then stays at least about 0.7 long, so the
    // division below keeps well away from zero.
    if (dot < 0) b = Rotor{-b.s, -b.xy, -b.xz, -b.yz};
    Rotor q{a.s + (b.s - a.s) * u, a.xy + (b.xy - a.xy) * u, a.xz + (b.xz - a.xz) * u,
            a.yz + (b.yz - a.yz) * u};
    float length = std::sqrt(q.s * q.s + q.xy * q.xy + q.xz * q.xz + q.yz * q.yz);
    return Rotor{q.s / length, q.xy / length, q.xz / length, q.yz / length};
}

// The value of one channel at frame f, or none when the search meets NaN times.
template <class T>
std::optional<T> value_at(const std::vector<Keyframe<T>>& keys, Interpolation interpolation, float f) {
    const std::size_t n = keys.size();
    // Outside the keyed range the nearest end key holds. `keys[0]` needs a non-empty list, which
    // both samplers check before calling.
    if (n == 1 || f <= keys[0].time) return keys[0].value;
    if (f >= keys[n - 1].time) return keys[n - 1].value;
    // j = the number of keys whose time is <= f, searched as if sorted.
    std::size_t lo = 0, hi = n;
    // Keys before lo have times <= f. For times 0, 10, 20 and f = 12 the search ends at j = 2, so
    // keys 1 and 2 are blended with u = 0.2. Of several keys at exactly f, the last becomes `a`.
    while (lo < hi) {
        std::size_t mid = lo + (hi - lo) / 2;
        if (keys[mid].time <= f) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    const std::size_t j = lo;
    // With ordered times the two early returns leave j between 1 and n - 1; a NaN f fails every
    // comparison and ends at j = 0.
    if (j == 0 || j >= n) return std::nullopt;
    const auto& a = keys[j - 1];
    const auto& b = keys[j];
    if (interpolation == Interpolation::Step) return a.value;
    float u = (f - a.time) / std::max(b.time - a.time, 1e-6f);
    return blend(a.value, b.value, u);
}

} // namespace

float Animation::duration_seconds() const {
    // Written as a negation so that a NaN rate also gives 0.
    if (!(fps > 0)) return 0;
    return clip_frames(*this) / fps;
}

std::unordered_map<std::string, animation::SampledTransform> Animation::sample(float seconds) const {
    std::unordered_map<std::string, animation::SampledTransform> out;
    const float f = sample_frame(*this, seconds);
    for (const auto& channel : channels) {
        // The entry is made before the curve is looked at, so a target with just morph or empty
        // channels still appears, with its transform untouched. Channels of one target share the
        // entry, and a later one for the same property wins.
        auto& entry = out[channel.target];
        std::visit(
            [&](const auto& curve) {
                using C = std::decay_t<decltype(curve)>;
                if constexpr (!std::is_same_v<C, Curve::Morph>) {
                    if (curve.keys.empty()) return;
                    auto value = value_at(curve.keys, channel.interpolation, f);
                    if (!value) return;
                    if constexpr (std::is_same_v<C, Curve::Translation>) entry.translation = *value;
                    if constexpr (std::is_same_v<C, Curve::Rotation>) entry.rotation = *value;
                    if constexpr (std::is_same_v<C, Curve::Scale>) entry.scale = *value;
                }
            },
            channel.curve.kind);
    }
    return out;
}

std::unordered_map<std::string, std::unordered_map<std::string, float>>
Animation::sample_morph_weights(float seconds) const {
    std::unordered_map<std::string, std::unordered_map<std::string, float>> out;
    const float f = sample_frame(*this, seconds);
    for (const auto& channel : channels) {
        const auto* morph = std::get_if<Curve::Morph>(&channel.curve.kind);
        if (!morph || morph->keys.empty()) continue;
        auto value = value_at(morph->keys, channel.interpolation, f);
        if (!value) continue;
        // Unlike in `sample`, a target gets its entry here once a weight exists, so one without
        // morph values is absent.
        out[channel.target][morph->target] = *value;
    }
    return out;
}

} // namespace game_mesh
