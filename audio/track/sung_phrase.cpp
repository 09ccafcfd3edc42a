/*
 * Turns notes with lyrics into sung samples. Each note's text is split into syllables, these
 * become timed phonemes that follow the note's pitch curve, and the phonemes of a whole phrase go
 * to the synthesiser in one call. The sample span of each note, recorded while the phonemes are
 * laid out, is what lets the volumes be applied to the finished audio afterwards. The layer
 * renderer sorts and groups its notes before this path and mixes the result into the stereo
 * output; the audition path sends a single note through it.
 */
#include "audio/track/sung_phrase.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "audio/song/extent.h"
#include "audio/track/player/envelopes.h"
#include "audio/track/player/render.h"
#include "base/numbers.h"
#include "base/unicode.h"

namespace sulvane {

namespace {

// Must equal the 44100 given to the synthesiser below, or the note spans would fall on the wrong
// samples.
constexpr float rate = 44100.0f;

// x clamped to 0 ..= 1, a NaN (a note of no length) taken as 0.
float unit(float x) {
    // A NaN fails the comparison and so takes the 0 branch; std::min alone would let it through.
    return x > 0 ? std::min(x, 1.0f) : 0.0f;
}

std::uint64_t sample_of(float seconds) {
    // Written as a negation so that NaN is caught along with zero and negative times. Half a
    // second gives 22050.
    if (!(seconds > 0)) return 0;
    return base::saturating_cast<std::uint64_t>(static_cast<double>(seconds * rate));
}

// Works on its own copy of the voice. An override replaces the preset's value, it does not add to
// it, and the last one for a parameter wins.
orvanne::Voice voice_with_overrides(orvanne::Voice v, std::span<const VoiceOverride> overrides) {
    for (const auto& o : overrides) {
        switch (o.param) {
        case VoiceParam::FormantShift:
            v.formant_shift = o.value;
            break;
        case VoiceParam::Tilt:
            v.tilt = o.value;
            break;
        case VoiceParam::Breathiness:
            v.breathiness = o.value;
            break;
        case VoiceParam::Vibrato:
            v.vibrato = o.value;
            break;
        }
    }
    return v;
}

} // namespace

// "don't stop" gives "don" (WordStart), "t" (Connected) and "stop" (WordStart). A text of nothing
// but spaces and apostrophes gives an empty list.
std::vector<Syllable> lyric_syllables(std::string_view text, bool legato) {
    std::vector<Syllable> out;
    for (std::string_view word : base::split_white_space(text)) {
        std::size_t piece = 0, from = 0;
        for (;;) {
            std::size_t to = word.find('\'', from);
            std::string_view part =
                word.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from);
            if (!part.empty()) {
                out.push_back({std::string(part), piece == 0 ? orvanne::sing::Articulation::WordStart
                                                             : orvanne::sing::Articulation::Connected});
            }
            // Empty pieces count too: in "'tis" the piece before the apostrophe is empty, so "tis"
            // is piece 1 and comes out Connected.
            ++piece;
            if (to == std::string_view::npos) break;
            from = to + 1;
        }
    }
    if (legato && !out.empty()) out.front().articulation = orvanne::sing::Articulation::Connected;
    return out;
}

// The points must be in ascending x. Outside their range the first or last y is held.
float curve_value(std::span<const WavePoint> points, float x) {
    if (points.empty()) return 0;
    if (points.size() == 1 || x <= points.front().x) return points.front().y;
    if (x > points.back().x) return points.back().y;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const WavePoint& a = points[i];
        const WavePoint& b = points[i + 1];
        // Two points at one x make a jump: at that x the segment ending there answers, just past
        // it the one starting there.
        if (x > b.x) continue;
        float width = b.x - a.x;
        float u = width == 0 ? 1.0f : (x - a.x) / width;
        // The easing belongs to the segment's left point. From (0, 440) to (1, 880), an eased
        // fraction of 0.25 gives 550.
        return a.y + (b.y - a.y) * ease(a.curve, u);
    }
    return points.back().y;
}

std::expected<std::vector<float>, PlayerError> render_phrase(std::string_view sound_name, const Sound& sound,
                                                             std::span<const PhraseNote> notes) {
    auto preset = orvanne::Voice::from_str(sound.voice);
    if (!preset) return std::unexpected(PlayerError(PlayerError::Kind::UnknownVoice, sound.voice));
    orvanne::Voice voice = voice_with_overrides(*preset, sound.voice_overrides);

    // Phonemes of all notes share one list, so the singer can carry on from note to note; spans
    // keeps one entry per note, in the same order as notes.
    std::vector<orvanne::sing::Note> phonemes;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    float t = 0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const PhraseNote& note = notes[i];
        auto syllables = lyric_syllables(note.text, note.legato);
        if (syllables.empty())
            return std::unexpected(PlayerError(PlayerError::Kind::NoteWithoutText, std::string(sound_name)));
        // Silence before the next note is filled by stretching this one, and an overlap counts as
        // no gap. A 0.5 s note followed 0.2 s later by the next, with two syllables, gives each
        // (0.5 + 0.2) / 2 = 0.35 s. The last note has no gap.
        float gap = 0;
        if (i + 1 < notes.size())
            gap = base::max_ignore_nan(notes[i + 1].start - (note.start + note.duration), 0.0f);
        float length = (note.duration + gap) / static_cast<float>(syllables.size());
        auto pitch = [&](float x) { return curve_value(note.pitch_curve, unit(x)); };
        float t_note = t, e = t;
        for (const auto& s : syllables) {
            auto timed = orvanne::sing::syllable(s.text, {pitch(0), pitch(1)}, length);
            if (!timed)
                return std::unexpected(
                    PlayerError(PlayerError::Kind::InvalidNoteText, timed.error().message()));
            if (!timed->empty()) timed->front().articulation = s.articulation;
            for (auto& p : *timed) {
                // Replaces the pitches passed to syllable(), which span the whole note, with those
                // at this phoneme's own place. Progress is measured against the written duration,
                // not the stretched one, so x passes 1 in the gap and unit() holds the final pitch
                // there.
                p.freq_start = pitch((e - t_note) / note.duration);
                p.freq_end = pitch((e + p.duration - t_note) / note.duration);
                e += p.duration;
                phonemes.push_back(p);
            }
        }
        // This end and the next note's start come from the same time, so neighbouring spans meet
        // without sharing a sample.
        spans.emplace_back(sample_of(t_note), sample_of(e));
        t = e;
    }
    // Lyrics stretch over gaps and overlaps push notes later: the phrase's own length is bounded
    // like any note's, before anything is synthesised.
    if (auto f = checked_frames(static_cast<double>(t), fmt::format("a sung phrase of '{}'", sound_name));
        !f) {
        return std::unexpected(PlayerError(PlayerError::Kind::Extent, f.error().message()));
    }

    std::vector<float> out;
    if (sound.ensemble < 2) {
        out = orvanne::sing::sing(phonemes, voice, 44100);
    } else {
        orvanne::ensemble::Ensemble ensemble{
            voice, static_cast<std::uint32_t>(sound.ensemble), 0.06f, 8.0f, 0.06f, 0.018f, 0.015f};
        out = orvanne::ensemble::sing_ensemble(phonemes, ensemble, 44100);
    }

    for (std::size_t i = 0; i < notes.size(); ++i) {
        // The synthesiser decides the real length, so both ends are cut to it before indexing.
        std::uint64_t from = std::min<std::uint64_t>(spans[i].first, out.size());
        std::uint64_t to = std::min<std::uint64_t>(spans[i].second, out.size());
        // Also keeps h above zero for the division below.
        if (to <= from) continue;
        const PhraseNote& note = notes[i];
        float g = note.volume * sound.volume;
        float h = static_cast<float>(to - from);
        const auto& curve = note.volume_curve;
        for (std::uint64_t k = 0; k < to - from; ++k) {
            // k / h runs from 0 to just under 1. The cases without a real curve skip the point
            // search that would otherwise run for every sample.
            float factor = curve.empty()       ? g
                           : curve.size() == 1 ? curve.front().y * g
                                               : curve_value(curve, static_cast<float>(k) / h) * g;
            out[from + k] *= factor;
        }
    }
    return out;
}

std::size_t SungClip::read(std::span<float> out) {
    // pos_ never passes the size, so the subtraction cannot wrap; once all is read, n is 0.
    std::size_t n = std::min(out.size(), samples_.size() - pos_);
    std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(pos_), n, out.begin());
    pos_ += n;
    return n;
}

std::expected<SungClip, PlayerError> sing_note(const Sound& sound, std::string_view text, float pitch,
                                               float duration) {
    // With no earlier note to join, leading apostrophes are dropped so that the first syllable
    // starts a word. The npos test matters because substr would throw on it.
    std::size_t skip = text.find_first_not_of('\'');
    PhraseNote note;
    note.text = skip == std::string_view::npos ? std::string() : std::string(text.substr(skip));
    // Pitch 0 is 440 Hz, 12 is 880 and -12 is 220; one point holds it for the whole note.
    note.pitch_curve = {WavePoint{0, 440.0f * std::exp2(pitch / 12.0f), CurveKind::ease()}};
    note.duration = duration;
    auto samples = render_phrase(sound.voice, sound, std::span(&note, 1));
    if (!samples) return std::unexpected(samples.error());
    return SungClip(std::move(*samples));
}

std::expected<void, PlayerError> LayerRender::render_voice_notes() {
    std::vector<VoicedNote> sung;
    sung.reserve(sung_notes.size());
    for (std::size_t i : sung_notes)
        sung.push_back(notes_[i]);
    // Phrases are built from neighbours and gaps from the next start, so time order must come
    // first. Notes starting together keep their order in sung_notes.
    std::stable_sort(sung.begin(), sung.end(), [](const VoicedNote& a, const VoicedNote& b) {
        return base::total_order_less(a.note.start, b.note.start);
    });

    struct Phrase {
        std::string sound;
        std::vector<PhraseNote> notes;
    };
    std::vector<Phrase> phrases;
    for (const auto& v : sung) {
        const Note& n = v.note;
        auto freq = [&](float p) { return pitch_to_frequency_in(*v.voicing.tuning, p, v.voicing.root); };
        PhraseNote p;
        p.text = n.parts().text;
        auto points = n.pitch_curve();
        if (points.empty()) {
            p.pitch_curve = {WavePoint{0, freq(n.pitch), CurveKind::ease()}};
        } else {
            for (const auto& pt : points)
                p.pitch_curve.push_back({pt.x, freq(n.pitch + pt.y), pt.curve});
        }
        p.volume_curve = n.parts().volume_curve;
        p.start = tempo_.seconds_at(n.start);
        // Taking the difference of two song times counts any tempo change inside the note.
        p.duration = tempo_.seconds_at(n.start + n.duration()) - p.start;
        p.volume = n.volume;
        p.legato = n.parts().continues_word;
        // Only the latest phrase can be joined: a note of another sound in between starts a new
        // phrase, though its first syllable stays Connected.
        if (n.parts().continues_word && !phrases.empty() && phrases.back().sound == n.sound) {
            phrases.back().notes.push_back(std::move(p));
        } else {
            phrases.push_back({n.sound, {std::move(p)}});
        }
    }
    for (const auto& phrase : phrases) {
        const Sound* sound = bank_.sound(phrase.sound);
        if (!sound) return std::unexpected(PlayerError(PlayerError::Kind::UnknownSound, phrase.sound));
        auto samples = render_phrase(phrase.sound, *sound, phrase.notes);
        if (!samples) return std::unexpected(samples.error());
        std::uint64_t start = frame_of_seconds(phrase.notes.front().start);
        std::uint64_t end = start + samples->size();
        // Frames past the loop end need no room of their own. A phrase starting at or after it is
        // skipped by the next test.
        if (loop_end_) end = std::min(end, *loop_end_);
        if (end <= start) continue;
        if (end > max_render_frames) {
            return std::unexpected(
                PlayerError(PlayerError::Kind::Extent,
                            ExtentError{fmt::format("a sung phrase of '{}'", phrase.sound), end}.message()));
        }
        // Comes after the limit check and before mixing, so an oversized phrase is refused before
        // any frames are requested for it.
        if (auto ok = hold_frames(end); !ok) return ok;
        mix_mono_into_stereo(out, std::move(*samples), start, loop_end_, left_gain_, right_gain_);
    }
    return {};
}

} // namespace sulvane
