// A song of a track document: the layers it plays, its tempo curve, time signature, parameters,
// markers, and the jumps to the song that follows.
#pragma once

#include <expected>
#include <span>
#include <string_view>

#include "section_format/parse_error.h"
#include "section_format/section.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace sulvane {

struct Subtitle {
    float beat = 0;
    std::string text;
    friend bool operator==(const Subtitle&, const Subtitle&) = default;
};

struct Marker {
    std::string name;
    float beat = 0;
    friend bool operator==(const Marker&, const Marker&) = default;
};

namespace jump_tempo {
// Tells a tempo in beats per minute from a Factor by type; a JumpTempo left at std::monostate
// holds neither.
struct Absolute {
    float bpm = 0;
    friend bool operator==(const Absolute&, const Absolute&) = default;
};
// A factor of 1 is still a held value, so it compares unequal to a JumpTempo that was left empty.
struct Factor {
    float factor = 0;
    friend bool operator==(const Factor&, const Factor&) = default;
};
} // namespace jump_tempo
using JumpTempo = std::variant<std::monostate, jump_tempo::Absolute, jump_tempo::Factor>;

struct JumpTransition {
    std::string motif;
    std::string sound;
    friend bool operator==(const JumpTransition&, const JumpTransition&) = default;
};

// Equality compares param whatever the kind is, so a leftover name makes two Plays or Random
// sources unequal.
struct ConditionSource {
    enum class Kind : std::uint8_t { Plays, Random, Param };
    Kind kind = Kind::Plays;
    std::string param; // for Kind::Param
    friend bool operator==(const ConditionSource&, const ConditionSource&) = default;
};

enum class Comparison : std::uint8_t { Less, LessOrEqual, Greater, GreaterOrEqual, Equal, NotEqual };

struct JumpCondition {
    ConditionSource source;
    Comparison comparison = Comparison::Less;
    float value = 0;
    friend bool operator==(const JumpCondition&, const JumpCondition&) = default;
};

// The three ways a jump can vary are each absent by default, and absent differs from present but
// blank: a transition with two empty names is not equal to no transition.
struct Jump {
    std::string target;
    float entry_beat = 0;
    JumpTempo tempo;
    std::optional<JumpTransition> transition;
    std::optional<JumpCondition> condition;
    friend bool operator==(const Jump&, const Jump&) = default;
};

// The kind tells which of beat and marker counts, but equality compares both, so clear the other
// field when changing kind.
struct SongPosition {
    enum class Kind : std::uint8_t { Beat, Marker };
    Kind kind = Kind::Beat;
    float beat = 0;
    std::string marker;
    friend bool operator==(const SongPosition&, const SongPosition&) = default;
};

struct JumpAt {
    Jump jump;
    SongPosition at;
    friend bool operator==(const JumpAt&, const JumpAt&) = default;
};

struct TempoParam {
    std::string name;
    float scale = 1;
    friend bool operator==(const TempoParam&, const TempoParam&) = default;
};

// Tempo that changes linearly with the beat, from bpm at beat 0 to bpm * ramp_ratio at
// ramp_length, and on at the same rate past it.
struct Tempo {
    float bpm = 120;
    float ramp_ratio = 1;
    // Not read while ramp_ratio is within 0.0001 of 1, so the default 0 goes with the default
    // ratio; with another ratio seconds_at divides by it, and it must not be 0.
    float ramp_length = 0;
    // With bpm 120, ramp_ratio 2 and ramp_length 8, beat 8 gives log1p(1) * 8 / 2, about 2.77
    // seconds, against 4 seconds at a constant 120.
    [[nodiscard]] float seconds_at(float beat) const;
};

// Jumps without a position are in jumps and those bound to a beat or marker in jump_ats. The
// optional fields keep "not given" apart from a given 0, and the defaulted equality sees that
// difference.
struct Song {
    std::vector<std::string> layers;
    std::vector<Jump> jumps;
    std::vector<JumpAt> jump_ats;
    std::vector<Marker> markers;
    std::vector<Subtitle> subtitles;
    std::optional<TempoParam> tempo_param;
    std::optional<float> length;
    std::optional<std::uint32_t> seed;
    std::uint32_t beats_per_bar = 4;
    std::uint32_t beat_unit = 4;
    std::map<std::string, float> params; // std::string orders bytes as unsigned: byte order
    float bpm = 120;
    float ramp_ratio = 1;
    static constexpr std::string_view TITLE = "Songs";
    [[nodiscard]] static std::expected<Song, section_format::ParseError> parse(std::span<const std::string> lines);
    void rename_references(const section_format::Renames& renames);
    void serialize(std::string& out) const;
    friend bool operator==(const Song&, const Song&) = default;
};

} // namespace sulvane
