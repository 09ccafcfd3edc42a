// A sounding note with its pitch trajectory, and the placements through which a layer reuses a
// motif or another layer (with per-note overrides and a trim).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "audio/song/compact.h"
#include "audio/song/curve.h"
#include "documents/sparse.h"

namespace sulvane {

// One piece of the pitch trajectory: semitones moved over a length in beats.
struct PitchSegment {
    float delta = 0;
    float length = 0;
    CurveKind curve;
    friend bool operator==(const PitchSegment&, const PitchSegment&) = default;
};

struct Arpeggio {
    SlimVector<float> offsets;
    float rate = 0;
    friend bool operator==(const Arpeggio&, const Arpeggio&) = default;
};

struct NoteOverride;

// What a note carries besides its sound, place, pitch path and level: its lyric, a volume curve,
// an arpeggio and repeats. Most notes of a song carry none of it.
struct NoteParts {
    SlimVector<WavePoint> volume_curve;
    Name text;
    bool continues_word = false;
    Arpeggio arpeggio;
    std::uint32_t pitch_repeat = 0;
    std::uint32_t volume_repeat = 0;
    friend bool operator==(const NoteParts&, const NoteParts&) = default;
};

// A long song holds tens of thousands of these: its texts and lists are the slim forms, and the
// parts most notes leave empty are one block held only by the notes that carry any, shared by
// the note's copies.
struct Note {
    Name sound;
    float start = 0;
    float pitch = 0;
    SlimVector<PitchSegment> segments;
    PitchSegment last_segment;
    float volume = 1;
    pellock::Sparse<NoteParts> held_parts;

    [[nodiscard]] const NoteParts& parts() const { return held_parts.get(); }
    [[nodiscard]] NoteParts& edit_parts() { return held_parts.edit(); }

    // Sum of all segment lengths, in beats.
    [[nodiscard]] float duration() const;
    [[nodiscard]] std::vector<WavePoint> pitch_curve() const;
    // pitch_curve() written at `out`, which has room for segments.size() + 2 points; returns the
    // count. For the writers, which print a curve per note and keep none.
    [[nodiscard]] std::size_t pitch_curve_into(WavePoint* out) const;
    void set_pitch_curve(std::span<const WavePoint> points);
    // The played copy of this note under an override (a plain copy without one).
    [[nodiscard]] Note apply_override(const NoteOverride* override_) const;

    friend bool operator==(const Note&, const Note&) = default;
};

// Segments except the last, and the last, of the trajectory through the points over `length`.
[[nodiscard]] std::pair<std::vector<PitchSegment>, PitchSegment>
trajectory_from_curve(std::span<const WavePoint> points, float length);

struct NoteOverride {
    std::size_t index = 0;
    bool skip = false;
    std::optional<float> pitch;
    std::optional<float> start;
    std::optional<float> duration;
    std::optional<float> glide;
    std::optional<float> volume;
    std::optional<std::string> text;
    std::optional<std::vector<WavePoint>> pitch_curve;
    friend bool operator==(const NoteOverride&, const NoteOverride&) = default;
};

// Notes with index from .. from + count - 1 are placed.
struct Trim {
    std::size_t from = 0;
    std::size_t count = 0;
    // Written so that from + count never wraps around.
    [[nodiscard]] bool keeps(std::size_t index) const { return index >= from && index - from < count; }
    friend bool operator==(const Trim&, const Trim&) = default;
};

struct MotifInstance {
    std::string name;
    float start = 0;
    std::string sound;
    float transpose = 0;
    std::optional<std::string> tuning;
    std::optional<Trim> trim;
    std::vector<NoteOverride> overrides;
    friend bool operator==(const MotifInstance&, const MotifInstance&) = default;
};

struct SubtrackInstance {
    std::string name;
    float start = 0;
    std::optional<std::string> sound;
    float transpose = 0;
    std::optional<std::string> tuning;
    std::optional<Trim> trim;
    std::vector<NoteOverride> overrides;
    friend bool operator==(const SubtrackInstance&, const SubtrackInstance&) = default;
};

// The note a placement plays for the note at `index` of the placed item, or none when the trim
// or a skipping override leaves it out. The first override with that index applies.
[[nodiscard]] std::optional<Note> placed_note(const Note& note, std::size_t index, const std::optional<Trim>& trim,
                                              std::span<const NoteOverride> overrides);

} // namespace sulvane
