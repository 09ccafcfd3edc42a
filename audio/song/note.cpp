#include "audio/song/note.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <unordered_set>

namespace sulvane {

namespace {
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
} // namespace

const std::string& Name::intern(std::string_view text) {
    if (text.empty()) return empty_;
    // A thread's recent texts first, in slots by a hash of their bytes: a song's notes name few
    // sounds and lyrics, over and over.
    constexpr std::size_t slots = 256;
    thread_local const std::string* recent[slots] = {};
    std::uint32_t h = 2166136261u;
    for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    const std::size_t slot = (h ^ (h >> 16)) % slots;
    if (const std::string* r = recent[slot]; r && *r == text) return *r;
    static std::mutex mutex;
    // Never destroyed: names held by other statics may be read after this one would be.
    static auto* texts = new std::unordered_set<std::string, TextHash, std::equal_to<>>();
    std::lock_guard lock(mutex);
    auto found = texts->find(text);
    if (found == texts->end()) found = texts->emplace(text).first;
    recent[slot] = &*found;
    return *found;
}

float Note::duration() const {
    float total = last_segment.length;
    for (const auto& s : segments) total += s.length;
    return total;
}

namespace {
// The trajectory through the points over `length`, its last segment included, written at `out`,
// which has room for points.size() + 2 segments; returns the count, at least one.
std::size_t trajectory_into(std::span<const WavePoint> points, float length, PitchSegment* out) {
    if (points.empty()) {
        out[0] = PitchSegment{0, length, CurveKind::ease()};
        return 1;
    }
    std::size_t n = 0;
    if (!(length > 0)) {
        // A note of no length (or a negative or NaN one, which a file can hold) has its curve's
        // changes at once, and keeps its length in the last segment, so it reads back as written.
        if (points.front().y != 0) out[n++] = {points.front().y, 0, CurveKind::linear()};
        for (std::size_t i = 1; i < points.size(); ++i) out[n++] = {points[i].y - points[i - 1].y, 0, points[i - 1].curve};
        if (n == 0) out[n++] = PitchSegment{0, length, CurveKind::ease()};
        out[n - 1].length = length;
        return n;
    }
    const WavePoint& first = points.front();
    if (first.y != 0) out[n++] = {first.y, 0, CurveKind::linear()};
    float first_pos = first.x * length;
    if (first_pos > 0) out[n++] = {0, first_pos, CurveKind::ease()};
    float prev_pos = first_pos;
    for (std::size_t i = 1; i < points.size(); ++i) {
        float pos = points[i].x * length;
        out[n++] = {points[i].y - points[i - 1].y, pos - prev_pos, points[i - 1].curve};
        prev_pos = pos;
    }
    if (length > prev_pos || n == 0) out[n++] = {0, length - prev_pos, CurveKind::ease()};
    return n;
}
} // namespace

std::pair<std::vector<PitchSegment>, PitchSegment> trajectory_from_curve(std::span<const WavePoint> points,
                                                                         float length) {
    std::vector<PitchSegment> work(points.size() + 2);
    const std::size_t n = trajectory_into(points, length, work.data());
    const PitchSegment last = work[n - 1];
    work.resize(n - 1);
    return {std::move(work), last};
}

void Note::set_pitch_curve(std::span<const WavePoint> points) {
    // A file's curves are read by the thousand, each of a few points: worked out on the stack, so
    // that the segments are the one list made.
    constexpr std::size_t inline_points = 16;
    if (points.size() > inline_points) {
        auto [segs, last] = trajectory_from_curve(points, duration());
        segments = std::move(segs);
        last_segment = last;
        return;
    }
    PitchSegment work[inline_points + 2];
    const std::size_t n = trajectory_into(points, duration(), work);
    segments.assign(work, work + n - 1);
    last_segment = work[n - 1];
}

std::size_t Note::pitch_curve_into(WavePoint* out) const {
    if (segments.empty() && last_segment.delta == 0) return 0;
    float total = duration();
    std::size_t count = 0;
    float pos = 0, value = 0;
    auto x_of = [&](float p) { return total > 0 ? p / total : 0.0f; };
    auto walk = [&](const PitchSegment& s) {
        out[count++] = {x_of(pos), value, s.curve};
        pos += s.length;
        value += s.delta;
    };
    for (const auto& s : segments) walk(s);
    walk(last_segment);
    out[count++] = {x_of(pos), value, CurveKind::linear()};
    if (out[1].x == 0) {
        std::copy(out + 1, out + count, out);
        --count;
    }
    return count;
}

std::vector<WavePoint> Note::pitch_curve() const {
    if (segments.empty() && last_segment.delta == 0) return {};
    std::vector<WavePoint> points(segments.size() + 2);
    points.resize(pitch_curve_into(points.data()));
    return points;
}

Note Note::apply_override(const NoteOverride* o) const {
    Note out = *this;
    if (o == nullptr) return out;
    float length = o->duration ? *o->duration : duration();
    if (o->pitch_curve) {
        auto [segs, last] = trajectory_from_curve(*o->pitch_curve, length);
        out.segments = std::move(segs);
        out.last_segment = last;
    } else if (o->glide) {
        std::vector<WavePoint> pts;
        if (*o->glide != 0) pts = {{0, 0, CurveKind::ease()}, {1, *o->glide, CurveKind::linear()}};
        auto [segs, last] = trajectory_from_curve(pts, length);
        out.segments = std::move(segs);
        out.last_segment = last;
    } else if (o->duration) {
        auto [segs, last] = trajectory_from_curve(pitch_curve(), length);
        out.segments = std::move(segs);
        out.last_segment = last;
    }
    if (o->pitch) out.pitch = *o->pitch;
    if (o->start) out.start = *o->start;
    if (o->volume) out.volume = *o->volume;
    if (o->text) {
        out.edit_parts().text = *o->text;
        out.held_parts.drop_if_empty();
    }
    return out;
}

std::optional<Note> placed_note(const Note& note, std::size_t index, const std::optional<Trim>& trim,
                                std::span<const NoteOverride> overrides) {
    if (trim && !trim->keeps(index)) return std::nullopt;
    const NoteOverride* found = nullptr;
    for (const auto& o : overrides) {
        if (o.index == index) {
            found = &o;
            break;
        }
    }
    if (found && found->skip) return std::nullopt;
    return note.apply_override(found);
}

} // namespace sulvane
