// Standard MIDI Files as track documents: one song, one layer per track that holds notes (its
// instrument chosen from the built-in library by track name, program or drum key), motifs for
// runs of notes that repeat inside a track, and the warnings of the import.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "audio/song/note.h"
#include "audio/track/track_sections.h"

namespace sulvane {

class MidiImportError {
  public:
    enum class Kind : std::uint8_t { Parse, Smpte, NoNotes };
    MidiImportError(Kind kind, std::string detail = {}) : kind_(kind), detail_(std::move(detail)) {}
    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] std::string message() const;

  private:
    Kind kind_;
    std::string detail_;
};

struct MidiImport {
    TrackDocument document;
    std::string entry; // "song"
    std::vector<std::string> warnings;
};

[[nodiscard]] std::expected<MidiImport, MidiImportError> song_from_midi(std::span<const std::uint8_t> bytes);

// Pitch-bend points of a channel: (tick, semitones), in tick order.
using BendPoints = std::vector<std::pair<std::uint64_t, float>>;

struct ExtractedMotifs {
    std::vector<Note> notes; // those not in a motif
    std::vector<MotifInstance> instances;
    std::vector<std::pair<std::string, Motif>> motifs; // "midi_track{track}_motif{n}", in the order found
};

// Runs of 16 down to 4 notes that repeat inside one track's notes (transposed and shifted copies
// included) become motifs. The search is bounded: a hostile track keeps the motifs found within
// its budget and the rest of its notes plain.
[[nodiscard]] ExtractedMotifs extract_motifs(std::vector<Note> notes, std::size_t track_number);

[[nodiscard]] Note build_note(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity, std::uint64_t start,
                              std::uint64_t end, float ticks_per_beat, std::uint8_t program,
                              const std::optional<std::string>& track_name, const BendPoints& bends);

} // namespace sulvane
