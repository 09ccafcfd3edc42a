// Sung phrases measured from their samples: syllables, timing to the notes, pitch curves,
// volumes, ensembles, errors, auditions, and sung layers through the layer renderer and a WAV.
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include "audio/orvanne/tests/measure.h"
#include "audio/tests/engine_fixture.h"
#include "audio/track/export.h"
#include "audio/track/player/render.h"
#include "audio/track/sung_phrase.h"

namespace {

using namespace sulvane;
namespace fs = std::filesystem;
using orvanne::sing::Articulation;

// Sets only the voice name and the ensemble size and leaves the rest of the sound at its defaults.
// The default size 0 renders the same samples as 1, which the ensemble test checks.
Sound voiced(std::string voice, std::size_t ensemble = 0) {
    Sound s;
    s.voice = std::move(voice);
    s.ensemble = ensemble;
    return s;
}

// The pitch curve has a single point, so the note holds `hz` for its whole length. Tests that need
// a glide replace the curve afterwards.
PhraseNote sung(std::string text, float start, float duration, float hz, bool legato = false) {
    PhraseNote n;
    n.text = std::move(text);
    n.pitch_curve = {WavePoint{0, hz, CurveKind::ease()}};
    n.start = start;
    n.duration = duration;
    n.legato = legato;
    return n;
}

// A function that returns a value can't use ASSERT, so a failure is recorded with EXPECT and the
// caller gets an empty vector. The name "choir" passed here is the one quoted in error messages.
std::vector<float> phrase(const Sound& sound, std::vector<PhraseNote> notes) {
    auto out = render_phrase("choir", sound, notes);
    EXPECT_TRUE(out) << out.error().message();
    return out ? *out : std::vector<float>{};
}

// The first sample at or after `from` that is exactly zero: a voiceless stop's closure.
std::size_t closure_after(const std::vector<float>& x, std::size_t from) {
    // The comparison is exact, so quiet vowel samples don't count, only true zeros. Callers pass a
    // start past the phrase's opening, which may itself be silent. With no zero found the result
    // is the size, which can't pass for an onset.
    for (std::size_t i = from; i < x.size(); ++i) {
        if (x[i] == 0.0f) return i;
    }
    return x.size();
}

} // namespace

TEST(SungPhrase, lyrics_split_into_syllables) {
    using S = std::vector<Syllable>;
    constexpr auto W = Articulation::WordStart;
    constexpr auto C = Articulation::Connected;
    EXPECT_EQ(lyric_syllables("hel'lo world", false), (S{{"hel", W}, {"lo", C}, {"world", W}}));
    // The flag affects only the first syllable, which becomes Connected; "world" still starts a
    // word because of the space before it.
    EXPECT_EQ(lyric_syllables("hel'lo world", true), (S{{"hel", C}, {"lo", C}, {"world", W}}));
    // A leading apostrophe connects the first syllable even with the flag off. Doubled spaces,
    // doubled apostrophes and a trailing apostrophe add no empty syllables.
    EXPECT_EQ(lyric_syllables("'la  da''di'", false), (S{{"la", C}, {"da", W}, {"di", C}}));
    EXPECT_EQ(lyric_syllables(" ' '' ", false), S{});
    EXPECT_EQ(lyric_syllables("", true), S{});
}

TEST(SungPhrase, curve_values) {
    using P = std::vector<WavePoint>;
    // Rises by 2 over its length, so x = 0.25 gives 1 + 0.25 * 2 = 1.5. Outside 0 to 1 the end
    // values hold.
    const P two = {{0, 1, CurveKind::linear()}, {1, 3, CurveKind::linear()}};
    struct Case {
        P points;
        float x, value;
    };
    // No points give 0, and one point gives its value everywhere. The point on the left of a
    // segment decides its shape: the eased cases end in a linear point and still follow the cosine
    // or sine. Where two points share x = 0.5, the first one's value, 4, is returned at exactly
    // that place.
    const Case cases[] = {
        {{}, 0.5f, 0},
        {{{0.5f, 7, CurveKind::linear()}}, 0.1f, 7},
        {two, -1, 1},
        {two, 0.25f, 1.5f},
        {two, 2, 3},
        {{{0, 0, CurveKind::ease()}, {1, 1, CurveKind::linear()}},
         0.25f,
         (1 - std::cos(0.25f * 3.1415927f)) / 2},
        {{{0, 0, CurveKind::ease_in_only()}, {1, 1, CurveKind::linear()}},
         0.5f,
         1 - std::cos(0.5f * 1.5707964f)},
        {{{0, 0, CurveKind::ease_out_only()}, {1, 1, CurveKind::linear()}},
         0.5f,
         std::sin(0.5f * 1.5707964f)},
        {{{0, 0, CurveKind::linear()}, {0.5f, 4, CurveKind::linear()}, {0.5f, 8, CurveKind::linear()}},
         0.5f,
         4},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(curve_value(c.points, c.x), c.value, 1e-6) << c.x;
}

TEST(SungPhrase, errors_name_the_voice_the_sound_and_the_letter) {
    struct Case {
        Sound sound;
        std::string text;
        PlayerError::Kind kind;
        std::string message;
    };
    // Voice names match exactly, so the trailing space in "Alto " makes it unknown. Text made only
    // of separators has no syllables and fails just like empty text.
    const Case cases[] = {
        {voiced("Alto "), "la", PlayerError::Kind::UnknownVoice, "unknown voice 'Alto '"},
        {voiced("female"), "", PlayerError::Kind::NoteWithoutText, "note on voice sound 'choir' has no text"},
        {voiced("female"), " '' ", PlayerError::Kind::NoteWithoutText,
         "note on voice sound 'choir' has no text"},
        {voiced("female"), "la l1", PlayerError::Kind::InvalidNoteText,
         "invalid note text: unknown phoneme '1' (vowels a e i o u @ ä ö ü, sonorants m n l r j q, "
         "fricatives s c f x "
         "y + voiced z w v, stops p t k b d g, aspiration h)"},
    };
    for (const auto& c : cases) {
        // The first note is valid, so a bad second note has to fail the whole phrase rather than
        // be dropped.
        std::vector<PhraseNote> notes = {sung("la", 0, 0.5f, 220), sung(c.text, 0.5f, 0.5f, 220)};
        auto out = render_phrase("choir", c.sound, notes);
        ASSERT_FALSE(out) << c.text;
        EXPECT_EQ(out.error().kind(), c.kind);
        EXPECT_EQ(out.error().message(), c.message);
    }
}

// The syllables of a note fill the time up to the next note, so each note begins where its own
// start puts it; overlapping notes push the rest of the phrase later. Measured by where the
// closure of the second note's p falls silent (30 ms after its onset).
TEST(SungPhrase, notes_keep_their_start_times) {
    Sound robot = voiced("robot");
    auto gapped = phrase(robot, {sung("a", 0, 1, 150), sung("pa", 1.5f, 1, 150)});
    // 66150 is 1.5 s at 44100 Hz and 1323 is 30 ms. The first note lasts only 1 s, so this also
    // shows that its vowel is stretched over the gap: silence there would be found earlier, near
    // 44100.
    EXPECT_EQ(closure_after(gapped, 1000), 66150u + 1323u);
    EXPECT_NEAR(static_cast<double>(gapped.size()), 2.5 * 44100, 2);

    // The second note is due at 0.5 s while the first still sounds until 1 s. The first keeps its
    // full length, so the p moves to 1 s and the phrase ends at 2 s instead of 1.5 s.
    auto overlapping = phrase(robot, {sung("a", 0, 1, 150), sung("pa", 0.5f, 1, 150)});
    EXPECT_EQ(closure_after(overlapping, 1000), 44100u + 1323u);
    EXPECT_NEAR(static_cast<double>(overlapping.size()), 2.0 * 44100, 2);

    // Two syllables of one note share it: "a'pa" over 2 s puts the p at 1 s.
    auto split = phrase(robot, {sung("a'pa", 0, 2, 150)});
    EXPECT_EQ(closure_after(split, 1000), 44100u + 1323u);
}

TEST(SungPhrase, pitch_follows_the_curve) {
    PhraseNote n = sung("lu", 0, 1, 0);
    // Replaces the constant pitch. The note lasts 1 s, so the curve's x equals the time in
    // seconds: 330 Hz is due at 0.5 s.
    n.pitch_curve = {WavePoint{0, 220, CurveKind::linear()}, WavePoint{1, 440, CurveKind::linear()}};
    auto out = phrase(voiced("robot"), {n, sung("u", 1, 0.5f, 165)});
    for (double at : {0.3, 0.5, 0.8}) {
        auto centre = static_cast<std::size_t>(at * 44100);
        double expected = 220 + 220 * at;
        // The window of 1600 samples is about 36 ms, in which the pitch climbs about 8 Hz, so the
        // tolerance is 3 percent of the expected pitch instead of a fixed few hertz.
        EXPECT_NEAR(orvanne_test::pitch(out, centre - 800, centre + 800, expected), expected, 0.03 * expected)
            << at;
    }
    // The second note runs from sample 44100 to about 66150; the window keeps clear of the change
    // of pitch at its start and of its end.
    EXPECT_NEAR(orvanne_test::pitch(out, 53000, 62000, 165), 165, 2);
}

TEST(SungPhrase, volumes_scale_the_normalised_phrase) {
    Sound s = voiced("female");
    s.volume = 0.5f;
    PhraseNote n = sung("la", 0, 0.6f, 220);
    n.volume = 0.8f;
    auto out = phrase(s, {n});
    // A phrase is normalised to a peak of 0.9, then scaled by the sound's and the note's volumes:
    // 0.5 * 0.8 = 0.4, so 0.36 here.
    EXPECT_NEAR(engine_test::peak(out), 0.9f * 0.4f, 1e-6);

    n.volume_curve = {WavePoint{0, 0.25f, CurveKind::linear()}};
    EXPECT_NEAR(engine_test::peak(phrase(s, {n})), 0.9f * 0.4f * 0.25f, 1e-6);

    // Both volumes go back to 1 so that the ramp is the only difference between the two renders
    // below.
    n.volume = 1;
    s.volume = 1;
    n.volume_curve = {WavePoint{0, 0, CurveKind::linear()}, WavePoint{1, 1, CurveKind::linear()}};
    auto ramp = phrase(s, {n});
    auto plain = phrase(s, {sung("la", 0, 0.6f, 220)});
    ASSERT_EQ(ramp.size(), plain.size());
    // The curve's x is the fraction of the note, not seconds: halfway through this 0.6 s note the
    // gain is 0.5. The sample-by-sample match also shows that the curve acts after normalising,
    // which would otherwise raise the ramp's peak back to 0.9.
    for (std::size_t i = 0; i < ramp.size(); i += 997) {
        EXPECT_NEAR(ramp[i], plain[i] * static_cast<float>(i) / static_cast<float>(ramp.size()), 1e-5) << i;
    }
}

TEST(SungPhrase, ensembles_of_three_and_of_one) {
    std::vector<PhraseNote> notes = {sung("la", 0, 0.5f, 220), sung("mi", 0.5f, 0.5f, 247)};
    auto solo = phrase(voiced("male", 1), notes);
    // Sizes 0 and 1 both mean a single singer. Comparing whole vectors also requires that
    // rendering the same phrase twice gives identical samples.
    EXPECT_EQ(phrase(voiced("male", 0), notes), solo);
    auto choir = phrase(voiced("male", 3), notes);
    EXPECT_NE(choir, solo);
    // The mix is normalised like a solo, so more singers don't make it louder. It may outlast the
    // solo by up to 800 samples, about 18 ms.
    EXPECT_NEAR(engine_test::peak(choir), 0.9f, 1e-6);
    EXPECT_LE(choir.size(), solo.size() + 800);
}

TEST(SungPhrase, overrides_change_the_voice) {
    Sound s = voiced("robot");
    auto plain = phrase(s, {sung("a", 0, 1, 100)});
    // Overrides of the same parameter replace each other instead of multiplying: 800 Hz * 1.17 =
    // 936 Hz, whereas the first alone would put the formant at 1600 Hz.
    s.voice_overrides = {{2.0f, VoiceParam::FormantShift}, {1.17f, VoiceParam::FormantShift}};
    auto shifted = phrase(s, {sung("a", 0, 1, 100)});
    // The band from 480 to 1100 Hz holds the first formant before and after the shift and leaves
    // out the plain vowel's second one at 1150 Hz. Harmonics of a 100 Hz note lie 100 Hz apart, so
    // the strongest can be 50 Hz off the formant, within the tolerance of 60.
    auto f1 = [](const std::vector<float>& x) {
        return orvanne_test::peak_between(orvanne_test::spectrum(x, 14000, 16384), 44100, 480, 1100);
    };
    EXPECT_NEAR(f1(plain), 800, 60);
    EXPECT_NEAR(f1(shifted), 936, 60); // the later override wins
}

TEST(SungClip, auditions_one_note) {
    Sound s = voiced("female");
    // The leading apostrophe asks to continue a word, but nothing comes before it, so the samples
    // must equal those of plain "lu".
    auto clip = sing_note(s, "'lu", 0, 0.7f);
    ASSERT_TRUE(clip) << clip.error().message();
    auto plain = sing_note(s, "lu", 0, 0.7f);
    EXPECT_EQ(clip->samples(), plain->samples());
    EXPECT_EQ(clip->samples().size(), 4410u + 26459u); // l 0.1 s, u the rest, each truncated to samples
    EXPECT_NEAR(orvanne_test::pitch(clip->samples(), 12000, 28000, 440), 440, 6); // A4, with vibrato
    EXPECT_EQ(clip->channels(), 1);
    EXPECT_EQ(clip->sample_rate(), 44100u);
    EXPECT_DOUBLE_EQ(*clip->total_seconds(), 30869 / 44100.0);
    std::vector<float> buf(30000);
    EXPECT_EQ(clip->read(buf), 30000u);
    // This has to come before the next read, which overwrites the start of the buffer.
    EXPECT_EQ(std::vector<float>(buf.begin() + 100, buf.begin() + 110),
              std::vector<float>(clip->samples().begin() + 100, clip->samples().begin() + 110));
    // Reads continue where the last one stopped: 30869 - 30000 = 869 samples are left, so index
    // 868 holds the clip's last one. A further read gives 0, which marks the end.
    EXPECT_EQ(clip->read(buf), 869u);
    EXPECT_EQ(buf[868], clip->samples().back());
    EXPECT_EQ(clip->read(buf), 0u);
    EXPECT_DOUBLE_EQ(*clip->total_seconds(), 30869 / 44100.0); // the whole clip, whatever was read

    // An audition has no named sound, so the voice's name takes its place in the message.
    auto none = sing_note(s, "'''", 0, 0.7f);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "note on voice sound 'female' has no text");
    EXPECT_EQ(sing_note(voiced("bass"), "la", 0, 0.7f).error().message(), "unknown voice 'bass'");
}

namespace {

// At 120 beats per minute a beat lasts 0.5 s, or 22050 samples, which is where the positions
// checked below come from.
const Tempo kTempo{120, 1, 1};
// Note lines give the sound, start beat, pitch in semitones, length in beats and text. The unknown
// voice "alto" does no harm to the other layers: it is an error only when a layer that uses it is
// rendered.
const char* kSung =
    "# Songs\n\n## main\n@tempo 120\n@layer solo\n\n"
    "# Sounds\n\n## robot\n@voice robot\n\n## ghost\n@voice ghost\n\n## nobody\n@voice alto\n\n"
    "# Layers\n\n"
    "## solo\n@pan -1\nrobot 0 -24 2 \"a\"\n\n"
    "## joined\nrobot 0 0 1 \"la\"\nrobot 1 0 1 \"'lo\"\n\n"
    "## apart\nrobot 0 0 1 \"la\"\nghost 1 0 1 \"'lo\"\n\n"
    "## looped\n@loop 1\nrobot 0 0 4 \"la\"\n\n"
    "## lost\nnobody 0 0 1 \"la\"\n";

std::vector<float> left_of(const DocumentBank& b, std::string_view layer) {
    auto out = render_layer(*b.layer(layer), b, std::nullopt, kTempo);
    EXPECT_TRUE(out) << out.error().message();
    return out ? engine_test::channel(*out, 0) : std::vector<float>{};
}

} // namespace

TEST(SungLayer, renders_through_the_layer_renderer) {
    auto b = engine_test::bank(kSung);
    auto solo = render_layer(*b.layer("solo"), b, std::nullopt, kTempo);
    ASSERT_TRUE(solo);
    // Two beats make 1 s, with left and right samples interleaved.
    EXPECT_EQ(solo->size(), 2u * 44100);
    EXPECT_NEAR(engine_test::peak(engine_test::channel(*solo, 0)), 0.9f, 1e-6); // pan −1: all left
    EXPECT_EQ(engine_test::peak(engine_test::channel(*solo, 1)), 0.0f);
    // Pitch −24 at the 440 Hz root sings 110 Hz.
    EXPECT_NEAR(orvanne_test::pitch(engine_test::channel(*solo, 0), 10000, 40000, 110), 110, 1);

    // A continued word joins its phrase only on the same sound: apart, the second phrase
    // starts from silence at its own start (its fade-in).
    EXPECT_NE(left_of(b, "joined")[22050], 0.0f);
    auto apart = left_of(b, "apart");
    EXPECT_EQ(apart[22050], 0.0f);
    // Skips about 45 ms of fade-in, then requires real sound, so the zero above can't come from a
    // missing second phrase.
    EXPECT_GT(engine_test::peak(std::span(apart).subspan(22050 + 2000)), 0.5f);

    auto looped = render_layer(*b.layer("looped"), b, std::nullopt, kTempo);
    ASSERT_TRUE(looped);
    // The loop of 1 beat sets the length, not the note of 4 beats: 22050 frames of two channels.
    EXPECT_EQ(looped->size(), 2u * 22050);

    auto lost = render_layer(*b.layer("lost"), b, std::nullopt, kTempo);
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().message(), "unknown voice 'alto'");
}

// A sung song exported to WAV and read back: the vowel's formants are in the file.
TEST(SungLayer, exported_wav_holds_the_vowel) {
    // The process id keeps test processes that run at the same time from writing to the same file.
    fs::path path = fs::temp_directory_path() / ("sung_" + std::to_string(::getpid()) + ".wav");
    auto doc = engine_test::document(kSung);
    ASSERT_TRUE(export_wav(doc, "main", std::nullopt, path));
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    std::vector<float> frames(static_cast<std::size_t>(info.frames * info.channels));
    // Counts in frames, not samples, so the buffer must hold frames times channels.
    sf_readf_float(f, frames.data(), info.frames);
    sf_close(f);
    // The file is removed before the measurements, so a failed assertion below doesn't leave it
    // behind.
    fs::remove(path);
    ASSERT_EQ(info.channels, 2);
    ASSERT_EQ(info.samplerate, 44100);
    auto left = engine_test::channel(frames, 0);
    ASSERT_EQ(left.size(), 44100u);
    auto mag = orvanne_test::spectrum(left, 14000, 16384);
    // The two bands meet at 975 Hz, halfway between the formants. At 110 Hz the nearest harmonic
    // is at most 55 Hz from a formant, hence the tolerance of 56.
    EXPECT_NEAR(orvanne_test::peak_between(mag, 44100, 480, 975), 800, 56); // a: F1 800, F2 1150
    EXPECT_NEAR(orvanne_test::peak_between(mag, 44100, 975, 2000), 1150, 56);
}
