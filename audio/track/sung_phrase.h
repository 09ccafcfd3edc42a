// Sung phrases: notes of a sound with a singing voice, their lyrics split into syllables and
// timed to the notes, sung by the orvanne synthesiser (one singer or an ensemble) and scaled by
// the note volumes. Layer rendering groups a layer's sung notes into phrases (a note whose lyric
// continues a word joins the phrase before it); the Song tool auditions one note as a SungClip.
// Mono f32 at 44,100 samples per second throughout.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/orvanne/sing.h"
#include "audio/song/curve.h"
#include "audio/song/sound.h"
#include "audio/track/player/errors.h"
#include "platform/audio_io/output.h"

namespace sulvane {

struct PhraseNote {
    std::string text;
    std::vector<WavePoint> pitch_curve;  // Hz over the note; x is the fraction of its duration
    std::vector<WavePoint> volume_curve; // volume factor over the note's span; may be empty
    float start = 0;                     // seconds, song time
    float duration = 0;                  // seconds
    float volume = 1;
    bool legato = false; // continues the previous note's word
};

struct Syllable {
    std::string text;
    orvanne::sing::Articulation articulation;
    friend bool operator==(const Syllable&, const Syllable&) = default;
};

// A lyric's syllables: words at white space, pieces at apostrophes; a word's first piece starts
// the word, later pieces (and, with `legato`, the note's first) connect.
[[nodiscard]] std::vector<Syllable> lyric_syllables(std::string_view text, bool legato);

// A curve's value at x (0 without points, the one y with one point).
[[nodiscard]] float curve_value(std::span<const WavePoint> points, float x);

// The phrase's samples, sample 0 at the first note's start; `notes` in time order.
[[nodiscard]] std::expected<std::vector<float>, PlayerError>
render_phrase(std::string_view sound_name, const Sound& sound, std::span<const PhraseNote> notes);

// One rendered sung note as a 1-channel, 44,100 Hz source of its whole length.
class SungClip final : public audio_io::Source {
  public:
    explicit SungClip(std::vector<float> samples) : samples_(std::move(samples)) {}
    std::uint16_t channels() const override { return 1; }
    std::uint32_t sample_rate() const override { return 44100; }
    std::optional<double> total_seconds() const override {
        return static_cast<double>(samples_.size()) / 44100.0;
    }
    std::size_t read(std::span<float> out) override;
    [[nodiscard]] const std::vector<float>& samples() const { return samples_; }

  private:
    std::vector<float> samples_;
    std::size_t pos_ = 0;
};

// One note of `sound` on its own: `pitch` in semitones from A4, `duration` in seconds.
[[nodiscard]] std::expected<SungClip, PlayerError> sing_note(const Sound& sound, std::string_view text,
                                                             float pitch, float duration);

} // namespace sulvane
