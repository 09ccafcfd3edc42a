// The engine's read-only view of one import-resolved track document, and the one error type of
// rendering and playback with its display texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "audio/song/layer.h"
#include "audio/song/sound.h"
#include "audio/song/tuning.h"
#include "audio/track/track_sections.h"

namespace sulvane {

class PlayerError {
  public:
    enum class Kind : std::uint8_t {
        CouldNotCreateSink,
        UnknownSound,
        UnknownSong,
        UnknownLayer,
        UnknownMotif,
        CyclicSubtrack,
        UnknownReverb,
        UnknownWave,
        UnknownVoice,
        InvalidNoteText,
        NoteWithoutText,
        OpenAudio,
        DecodeAudio,
        // A song whose numbers ask for more audio than a render may hold (the text says what).
        Extent,
    };

    PlayerError(Kind kind, std::string subject = {}, std::string detail = {})
        : kind_(kind), subject_(std::move(subject)), detail_(std::move(detail)) {}

    [[nodiscard]] Kind kind() const { return kind_; }
    // The name, path or text the error is about.
    [[nodiscard]] const std::string& subject() const { return subject_; }
    [[nodiscard]] std::string message() const;
    friend bool operator==(const PlayerError&, const PlayerError&) = default;

  private:
    Kind kind_;
    std::string subject_;
    std::string detail_;
};

// Lookups compare names byte for byte and take the first item of that name.
struct DocumentBank {
    std::shared_ptr<const TrackSections> document;

    [[nodiscard]] const Sound* sound(std::string_view name) const;
    [[nodiscard]] const Wave* wave(std::string_view name) const;
    [[nodiscard]] const Tuning* tuning(std::string_view name) const;
    [[nodiscard]] const Motif* motif(std::string_view name) const;
    [[nodiscard]] const Layer* layer(std::string_view name) const;
    [[nodiscard]] const ReverbPreset* reverb(std::string_view name) const;
    [[nodiscard]] const Song* song(std::string_view name) const;
};

} // namespace sulvane
