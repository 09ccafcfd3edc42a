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

std::pair<std::vector<PitchSegment>, PitchSegment> trajectory_from_curve(std::span<const WavePoint> points,
                                                                         float length) {
    if (points.empty()) return {{}, PitchSegment{0, length, CurveKind::ease()}};
    // At most a segment per point and two more: allocated once, as a file's curves are read by
    // the thousand.
    std::vector<PitchSegment> work;
    work.reserve(points.size() + 2);
    if (!(length > 0)) {
        // A note of no length (or a negative or NaN one, which a file can hold) has its curve's
        // changes at once, and keeps its length in the last segment, so it reads back as written.
        if (points.front().y != 0) work.push_back({points.front().y, 0, CurveKind::linear()});
        for (std::size_t i = 1; i < points.size(); ++i)
            work.push_back({points[i].y - points[i - 1].y, 0, points[i - 1].curve});
        PitchSegment last = work.empty() ? PitchSegment{0, length, CurveKind::ease()} : work.back();
        if (!work.empty()) work.pop_back();
        last.length = length;
        return {std::move(work), last};
    }
    const WavePoint& first = points.front();
    if (first.y != 0) work.push_back({first.y, 0, CurveKind::linear()});
    float first_pos = first.x * length;
    if (first_pos > 0) work.push_back({0, first_pos, CurveKind::ease()});
    float prev_pos = first_pos;
    for (std::size_t i = 1; i < points.size(); ++i) {
        float pos = points[i].x * length;
        work.push_back({points[i].y - points[i - 1].y, pos - prev_pos, points[i - 1].curve});
        prev_pos = pos;
    }
    if (length > prev_pos) work.push_back({0, length - prev_pos, CurveKind::ease()});
    if (work.empty()) work.push_back({0, length - prev_pos, CurveKind::ease()});
    PitchSegment last = work.back();
    work.pop_back();
    return {std::move(work), last};
}

void Note::set_pitch_curve(std::span<const WavePoint> points) {
    auto [segs, last] = trajectory_from_curve(points, duration());
    segments = std::move(segs);
    last_segment = last;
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
