// A Standard MIDI File reader: the header's format and timing, and each track's events with
// their delta times (running status, meta and sysex events). Every length is checked against
// the bytes that remain and nothing is reserved beyond what the file can hold, so a truncated or
// hostile file gives an error value.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace midi_file {

enum class EventKind : std::uint8_t {
    NoteOff,
    NoteOn,
    Controller,
    Program,
    PitchBend,
    Tempo,          // meta 0x51
    TrackName,      // meta 0x03
    InstrumentName, // meta 0x04
    Other,          // every other channel, meta or sysex event
};

struct Event {
    std::uint32_t delta = 0;
    EventKind kind = EventKind::Other;
    std::uint8_t channel = 0;
    std::uint8_t key = 0;   // note number, controller number or program
    std::uint8_t value = 0; // velocity or controller value
    std::uint16_t bend = 8192;
    std::uint32_t tempo = 0; // microseconds per beat
    std::string text;        // raw bytes of a name event
};

struct Track {
    std::vector<Event> events;
};

struct File {
    std::uint16_t format = 0;
    bool smpte = false;
    std::uint16_t ticks_per_beat = 0;
    std::vector<Track> tracks;
};

struct ParseError {
    std::string message;
};

// A division of 0 ticks per beat and a tempo of 0 are errors: both would divide by zero.
[[nodiscard]] std::expected<File, ParseError> parse(std::span<const std::uint8_t> bytes);

} // namespace midi_file
