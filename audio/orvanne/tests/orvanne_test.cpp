/*
 * Checks the synthesiser from its parts up to a choir. The first tests compare names, letters,
 * targets, coefficients, pulse shapes and syllable timings with expected values; the later ones
 * render audio and measure it with the spectrum, pitch, energy and rms functions of orvanne_test.
 * Their sample positions follow from the rate of 44100 and from the glide, burst and breath
 * lengths in sing(), so a change to those constants moves the windows as well.
 */
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <numeric>
#include <string>
#include <vector>

#include "audio/orvanne/filters.h"
#include "audio/orvanne/glottis.h"
#include "audio/orvanne/sing.h"
#include "audio/orvanne/tests/measure.h"
#include "audio/orvanne/voice.h"

using namespace orvanne;
using orvanne::sing::Articulation;
using orvanne::sing::Note;

namespace {

constexpr std::uint32_t rate = 44100;

// Dereferences without a check, so the letter has to be one that parse accepts.
Phoneme ph(char32_t c) {
    return *Phoneme::parse(c);
}

Note held(char32_t letter, float hz, float seconds, Articulation a = Articulation::Connected) {
    return Note{hz, hz, seconds, ph(letter), a};
}

// The preset has neither breath nor vibrato, so at a steady pitch the source repeats from period
// to period and the measurements can use narrow tolerances.
Voice robot() {
    return *Voice::from_str("robot");
}

// Amplitude of a resonator's steady response to a sine.
double response(Coefficients c, double hz) {
    Resonator r(c);
    double peak = 0;
    for (int i = 0; i < 44100; ++i) {
        float y = r.process(static_cast<float>(std::sin(2 * M_PI * hz * i / 44100.0)));
        // Peaks are taken from the second half second alone, when the transient from the empty
        // history has died away; a band-pass 100 Hz wide needs a few milliseconds for that.
        if (i > 22050) peak = std::max(peak, static_cast<double>(std::fabs(y)));
    }
    return peak;
}

} // namespace

// Surrounding blanks, tabs and newlines are dropped and case is ignored.
TEST(Voices, presets_and_names) {
    struct Case {
        const char* text;
        Voice voice;
    };
    const Case cases[] = {
        {"male", {1.0f, 0.32f, 0.11f, 0.28f}},    {"  female\t", {1.17f, 0.40f, 0.16f, 0.42f}},
        {"FEMALE", {1.17f, 0.40f, 0.16f, 0.42f}}, {"child", {1.35f, 0.44f, 0.20f, 0.50f}},
        {"Robot", {1.0f, 0.05f, 0.0f, 0.0f}},     {"ghost\n", {0.92f, 0.70f, 0.65f, 0.90f}},
    };
    for (const auto& c : cases) {
        auto v = Voice::from_str(c.text);
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(*v, c.voice) << c.text;
    }
    // The error carries the name trimmed and lower-cased, with a letter such as é kept. Blank
    // input gives an empty name.
    const std::pair<const char*, const char*> errors[] = {
        {"alto", "alto"}, {" ALTO ", "alto"}, {"", ""}, {"   ", ""}, {"Fémale", "fémale"}};
    for (const auto& [text, name] : errors) {
        auto v = Voice::from_str(text);
        ASSERT_FALSE(v) << text;
        EXPECT_EQ(v.error().name, name);
    }
    // Values out of range go to the nearest limit: 9 to 4, −1 to 0 and 2 to 1. NaN becomes 0.
    Voice wild{9, -1, 2, std::nanf("")};
    EXPECT_EQ(wild.clamped(), (Voice{4, 0, 1, 0}));
}

TEST(Phonemes, letters_classes_and_the_error_text) {
    // A letter's place in its string is its index within the class, so the order here is part of
    // what is tested.
    const std::pair<std::u32string_view, PhonemeClass> classes[] = {
        {U"aeiou@\u00e4\u00f6\u00fc", PhonemeClass::Vowel},
        {U"mnlrjq", PhonemeClass::Sonorant},
        {U"scfxyzwv", PhonemeClass::Fricative},
        {U"ptkbdg", PhonemeClass::Stop},
    };
    for (const auto& [letters, cls] : classes) {
        for (std::size_t i = 0; i < letters.size(); ++i) {
            auto p = Phoneme::parse(letters[i]);
            ASSERT_TRUE(p) << static_cast<int>(letters[i]);
            EXPECT_EQ(*p, (Phoneme{cls, static_cast<std::uint8_t>(i)}));
            EXPECT_EQ(p->letter(), letters[i]);
        }
    }
    EXPECT_EQ(Phoneme::parse(U'h'), Phoneme::Aspiration);
    EXPECT_EQ(Phoneme::parse(U'H'), Phoneme::Aspiration);
    // ä is seventh in the vowel string, hence index 6; the capital parses to the same phoneme.
    EXPECT_EQ(Phoneme::parse(U'\u00c4'), (Phoneme{PhonemeClass::Vowel, 6})); // Ä
    EXPECT_EQ(Phoneme::parse(U'\u00dc'), (Phoneme{PhonemeClass::Vowel, 8})); // Ü
    EXPECT_EQ(Phoneme::parse(U'T'), (Phoneme{PhonemeClass::Stop, 1}));
    auto digit = Phoneme::parse(U'1');
    ASSERT_FALSE(digit);
    EXPECT_EQ(digit.error().message(), "unknown phoneme '1' (vowels a e i o u @ ä ö ü, sonorants m n l r j "
                                       "q, fricatives s c f x y + voiced z w v, "
                                       "stops p t k b d g, aspiration h)");
    EXPECT_EQ(Phoneme::parse(U'\u00c9').error().letter, "\u00e9"); // É is rejected lower-cased
    // A space is no phoneme, so syllable() has to trim its text before parsing.
    EXPECT_FALSE(Phoneme::parse(U' '));
}

TEST(Blends, targets_of_the_table) {
    Blend m = Blend::of(ph('m'), 1.35f);
    // The shift multiplies the formants and the zero: 250 · 1.35 is 337.5 and 1000 · 1.35 is 1350.
    // Such products may round, hence the tolerant comparison.
    EXPECT_FLOAT_EQ(m.formants[0].freq, 337.5f);
    EXPECT_FLOAT_EQ(m.formants[1].freq, 877.5f);
    EXPECT_FLOAT_EQ(m.formants[2].freq, 2970.0f);
    EXPECT_FLOAT_EQ(m.zero_freq, 1350.0f);
    EXPECT_EQ(m.zero_depth, 1.0f);
    EXPECT_EQ((std::array{m.formants[0].bandwidth, m.formants[1].bandwidth, m.formants[2].bandwidth}),
              (std::array{90.0f, 250.0f, 350.0f}));
    EXPECT_EQ(m.amplitude, 0.65f);

    struct Row {
        char32_t letter;
        float f1, f2, f3, noise_low, voicing, amplitude, buzz, aspiration;
    };
    const Row rows[] = {
        {'a', 800, 1150, 2900, 600, 1, 1, 0, 0},       {'i', 300, 2300, 3000, 600, 1, 1, 0, 0},
        {U'\u00f6', 450, 1500, 2450, 600, 1, 1, 0, 0}, {'h', 800, 1150, 2900, 600, 1, 0.8f, 0, 1},
        {'r', 350, 1150, 1600, 600, 1, 1, 0, 0},       {'s', 250, 1750, 2650, 4500, 0, 1, 0, 0},
        {'z', 180, 1750, 2650, 4500, 0.3f, 1, 1, 0},   {'x', 250, 1400, 2400, 1200, 0, 1, 0, 0},
        {'p', 250, 900, 2300, 300, 0, 0, 0, 0},        {'g', 180, 2200, 2400, 1000, 1, 0.3f, 0, 0},
    };
    for (const auto& r : rows) {
        // Doubling is exact in float, so the scaled formants can be compared for equality.
        // noise_low and the levels are expected unscaled.
        Blend b = Blend::of(ph(r.letter), 2.0f);
        EXPECT_EQ((std::array{b.formants[0].freq, b.formants[1].freq, b.formants[2].freq}),
                  (std::array{2 * r.f1, 2 * r.f2, 2 * r.f3}))
            << static_cast<int>(r.letter);
        EXPECT_EQ((std::array{b.noise_low, b.voicing, b.amplitude, b.buzz, b.aspiration}),
                  (std::array{r.noise_low, r.voicing, r.amplitude, r.buzz, r.aspiration}))
            << static_cast<int>(r.letter);
        // At depth 0 the notch is mixed out, so the frequency of 1500 has no effect on the sound
        // of these letters.
        EXPECT_EQ(b.zero_depth, 0.0f);
        EXPECT_EQ(b.zero_freq, 1500.0f);
    }
}

TEST(Filters, band_pass_peak_clamps_notch_and_shelves) {
    EXPECT_NEAR(response(band_pass(1000, 100, rate), 1000), 1.0, 0.01); // 0 dB at the centre
    EXPECT_LT(response(band_pass(1000, 100, rate), 2000), 0.1);
    // A request beyond a limit has to give the very same coefficients as the limit itself: 30000
    // becomes 19845, 0 becomes 1, and a bandwidth of 0.25 becomes 1.
    EXPECT_EQ(band_pass(30000, 100, rate), band_pass(0.45f * rate, 100, rate));
    EXPECT_EQ(band_pass(0, 100, rate), band_pass(1, 100, rate));
    EXPECT_EQ(band_pass(500, 0.25f, rate), band_pass(500, 1, rate));
    EXPECT_EQ(band_pass(500, 50000, rate), band_pass(500, 5000, rate)); // Q never below 0.1
    EXPECT_LT(response(notch(1000, rate), 1000), 0.01);
    EXPECT_GT(response(notch(1000, rate), 8000), 0.9);
    EXPECT_NEAR(response(low_pass(1000, rate), 100), 1.0, 0.01);
    EXPECT_LT(response(low_pass(1000, rate), 10000), 0.02);
    EXPECT_NEAR(response(high_pass(1000, rate), 10000), 1.0, 0.01);
    EXPECT_LT(response(high_pass(1000, rate), 100), 0.02);
    // At its corner a filter with Q = 1/√2 is 3 dB down, a factor of √0.5.
    EXPECT_NEAR(response(low_pass(1000, rate), 1000), std::sqrt(0.5), 0.01);

    auto presence = presence_resonators(rate, 1.0f);
    // The order matters, as Singer::sample gives the two peaks different weights.
    EXPECT_EQ(presence[0].c, band_pass(4500, 200, rate));
    EXPECT_EQ(presence[1].c, band_pass(3400, 250, rate));
    EXPECT_EQ(presence_resonators(rate, 10)[0].c, band_pass(18000, 200, rate)); // shift clamped to 4
    auto path =
        VoicePath::make({Formant{700, 80, 1}, Formant{1200, 90, 0.5f}, Formant{2500, 120, 0.1f}}, rate);
    EXPECT_EQ(path.resonators[1].c, band_pass(1200, 90, rate));
}

TEST(Glottis, pulse_shape_by_tilt) {
    EXPECT_NEAR(GlottalShape::compute(0.05f).ta, 0.014f, 1e-6);
    EXPECT_NEAR(GlottalShape::compute(0.70f).ta, 0.118f, 1e-6);
    // The tilts cover both kinds of pulse. At 0, 0.05 and 0.32 closure comes before the end of the
    // period; at 0.7 and 1 the return phase runs to the end, and the check for a closed phase is
    // skipped.
    for (float tilt : {0.0f, 0.05f, 0.32f, 0.7f, 1.0f}) {
        GlottalShape s = GlottalShape::compute(tilt);
        EXPECT_NEAR(s.at(GlottalShape::te - 1e-6f), -1.0f, 1e-3) << tilt; // the pulse reaches −1 at Te
        // The bisection makes the flow return to zero over a period.
        double mean = 0;
        for (int i = 0; i < 2048; ++i)
            mean += s.at(static_cast<float>(i) / 2048);
        EXPECT_NEAR(mean / 2048, 0.0, 1e-3) << tilt;
        if (s.tc < 0.999f) {
            EXPECT_EQ(s.at(0.999f), 0.0f) << tilt; // closed after Tc
        }
        // A cached shape has to equal a fresh one exactly, or a phrase could change between two
        // renderings.
        GlottalShape c = GlottalShape::cached(tilt);
        EXPECT_EQ(std::tie(c.alpha, c.epsilon, c.mean, c.gain), std::tie(s.alpha, s.epsilon, s.mean, s.gain));
    }
    EXPECT_EQ(GlottalShape::compute(-3).ta, GlottalShape::compute(0).ta);
}

TEST(Glottis, source_without_and_with_breath) {
    // 100 Hz: one period is 441 samples. Without breath the source is the normalised pulse:
    // zero mean over a cycle, spread 1/√3, and one cycle repeats the next.
    Glottis g(robot(), rate);
    std::vector<float> x;
    for (int i = 0; i < 441 * 20; ++i)
        x.push_back(g.next(100, 1));
    // This is the second cycle; the check at offset 100 compares it with the third.
    std::span<const float> cycle(x.data() + 441, 441);
    EXPECT_NEAR(std::accumulate(cycle.begin(), cycle.end(), 0.0) / 441, 0.0, 0.01);
    EXPECT_NEAR(orvanne_test::rms(cycle), 0.57735, 0.02);
    EXPECT_NEAR(x[441 + 100], x[882 + 100], 1e-3);
    EXPECT_NEAR(orvanne_test::pitch(x, 441 * 4, x.size(), 100), 100, 0.5);

    // All breath: noise alone, whatever the pulse's shape.
    Voice a{1, 0.0f, 1, 0}, b{1, 1.0f, 1, 0};
    Glottis ga(a, rate), gb(b, rate);
    double e = 0;
    for (int i = 0; i < 4410; ++i) {
        float sa = ga.next(150, 0), sb = gb.next(150, 0);
        // Both sources start from the same seed and step alike, and with breath at 1 the pulse is
        // multiplied by 0, so the different tilts cannot show.
        EXPECT_EQ(sa, sb);
        e += sa * sa;
    }
    // Rules out that the two agree because both are silent.
    EXPECT_GT(e, 10.0);
}

TEST(Syllables, timing_and_pitch) {
    struct Case {
        const char* text;
        float length;
        std::vector<float> lengths;
    };
    // In strand the consonants take 0.08 + 4 · 0.1 = 0.48 s and a gets the remaining 0.52. st has
    // no nucleus, so its default 0.18 s is doubled to fill 0.36. In ai two vowels share 0.2 s.
    const Case cases[] = {
        {"st", 0.36f, {0.16f, 0.2f}},
        {"la", 0.5f, {0.1f, 0.4f}},
        {"la", 0.05f, {0.0125f, 0.0375f}},
        {" strand ", 1.0f, {0.08f, 0.1f, 0.1f, 0.52f, 0.1f, 0.1f}},
        {"mn", 1.0f, {0.5f, 0.5f}}, // sonorants carry a syllable without a vowel
        {"ai", 0.2f, {0.1f, 0.1f}},
        {"la", -1.0f, {0.0f, 0.0f}},
        {"", 1.0f, {}},
    };
    for (const auto& c : cases) {
        auto notes = sing::syllable(c.text, {200, 300}, c.length);
        ASSERT_TRUE(notes) << c.text;
        ASSERT_EQ(notes->size(), c.lengths.size()) << c.text;
        for (std::size_t i = 0; i < c.lengths.size(); ++i) {
            EXPECT_NEAR((*notes)[i].duration, c.lengths[i], 1e-6) << c.text << " " << i;
            EXPECT_EQ((*notes)[i].articulation, Articulation::Connected);
        }
    }
    auto la = sing::syllable("la", {200, 300}, 0.5f);
    EXPECT_FLOAT_EQ((*la)[0].freq_start, 200);
    EXPECT_FLOAT_EQ((*la)[0].freq_end, 220);
    EXPECT_FLOAT_EQ((*la)[1].freq_start, 220);
    EXPECT_FLOAT_EQ((*la)[1].freq_end, 300);
    auto none = sing::syllable("la", {200, 300}, 0);
    EXPECT_EQ((*none)[1].freq_end, 200); // no time: no glide
    // Parsing stops at the first bad letter, so the 2 goes unreported.
    auto bad = sing::syllable("l1a2", {200, 200}, 1);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().letter, "1");
}

TEST(Sing, lengths_fades_and_peak) {
    EXPECT_TRUE(sing::sing({}, robot(), rate).empty());
    std::vector<Note> nothing = {held('a', 200, 0), held('s', 200, -1)};
    EXPECT_TRUE(sing::sing(nothing, robot(), rate).empty());

    // The s of length 0 adds no samples but is still the neighbour that a and m glide to and from.
    std::vector<Note> notes = {held('a', 200, 0.25f), held('s', 200, 0), held('m', 180, 0.1f)};
    for (const char* name : {"male", "robot", "ghost"}) {
        auto out = sing::sing(notes, *Voice::from_str(name), rate);
        ASSERT_EQ(out.size(), 11025u + 4410u) << name;
        EXPECT_EQ(out.front(), 0.0f); // the fade-in starts from silence
        EXPECT_EQ(out.back(), 0.0f);  // and the fade-out ends in it
        float peak = 0;
        for (float v : out)
            peak = std::max(peak, std::fabs(v));
        EXPECT_NEAR(peak, 0.9f, 1e-6) << name;
    }
    // Every letter in turn, some of them too short for their glides: finite samples throughout,
    // and a one-sample stop still yields its sample.
    std::vector<Note> all;
    std::u32string letters = U"aeiou@\u00e4\u00f6\u00fcmnlrjqscfxyzwvptkbdgh";
    for (std::size_t i = 0; i < letters.size(); ++i) {
        // Every fourth letter lasts a single sample and the others 4 to 124 ms, so glides and
        // bursts run into their n / 2 limits.
        float seconds = i % 4 == 3 ? 1.0f / 44100 : 0.004f + 0.03f * static_cast<float>(i % 5);
        all.push_back(Note{110, 330, seconds, ph(letters[i]),
                           i % 3 ? Articulation::Connected : Articulation::WordStart});
    }
    // Counted note by note with the same float product as samples_of; converting one summed
    // duration would truncate differently.
    std::size_t expected = 0;
    for (const auto& n : all)
        expected += static_cast<std::size_t>(n.duration * 44100.0f);
    for (const char* name : {"male", "child", "ghost"}) {
        auto out = sing::sing(all, *Voice::from_str(name), rate);
        EXPECT_EQ(out.size(), expected);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return std::isfinite(x); })) << name;
    }
    // n / 2 is 0 here, so the burst is left out.
    std::vector<Note> tiny = {held('t', 100, 1.0f / 44100)};
    EXPECT_EQ(sing::sing(tiny, robot(), rate).size(), 1u);

    std::vector<float> quiet = {1e-8f, -1e-7f};
    sing::normalise_peak(quiet);
    EXPECT_EQ(quiet, (std::vector<float>{1e-8f, -1e-7f}));
    // The peak is a magnitude, here that of −2, which makes the scale 0.45.
    std::vector<float> loud = {0.5f, -2.0f};
    sing::normalise_peak(loud);
    EXPECT_EQ(loud, (std::vector<float>{0.225f, -0.9f}));
}

// A sustained vowel at 100 Hz: around each of the table's F1 and F2 its spectrum peaks within
// half a harmonic of it, so a and i are told apart; the female voice shifts them by 1.17.
TEST(Sing, vowel_formants_in_the_spectrum) {
    struct Case {
        char32_t vowel;
        const char* voice;
        double f1, f2;
    };
    // The female row holds the table's values times 1.17: 800 gives 936 and 1150 gives 1345.5.
    const Case cases[] = {
        {'a', "robot", 800, 1150}, {'i', "robot", 300, 2300},    {'u', "robot", 300, 850},
        {'e', "male", 440, 1950},  {'a', "female", 936, 1345.5},
    };
    for (const auto& c : cases) {
        std::vector<Note> notes = {held(c.vowel, 100, 1.0f)};
        auto out = sing::sing(notes, *Voice::from_str(c.voice), rate);
        // The window is centred on the middle of the second, away from the fades. 16384 points
        // give bins of 2.7 Hz, much finer than the 100 Hz between harmonics.
        auto mag = orvanne_test::spectrum(out, 22050 - 8192, 16384);
        // The searches split halfway between the two formants, so that neither can land on the
        // other's peak.
        double f1 = orvanne_test::peak_between(mag, rate, 0.6 * c.f1, (c.f1 + c.f2) / 2);
        double f2 = orvanne_test::peak_between(mag, rate, (c.f1 + c.f2) / 2, 3000);
        EXPECT_NEAR(f1, c.f1, 60) << static_cast<char>(c.vowel) << " " << c.voice;
        EXPECT_NEAR(f2, c.f2, 60) << static_cast<char>(c.vowel) << " " << c.voice;
    }
}

// Voiceless fricatives are band-limited noise: most of a sustained s lies in 4.5–9.5 kHz, most of
// a c (sh) in 2–5.5 kHz, and the voiced z keeps a pitch under its noise.
TEST(Sing, fricative_noise_bands) {
    auto share = [](char32_t letter, double lo, double hi) {
        std::vector<Note> notes = {held(letter, 120, 0.5f)};
        auto out = sing::sing(notes, robot(), rate);
        // Samples 4000 to 20384 of 22050 lie between the fade-in and the fade-out.
        auto mag = orvanne_test::spectrum(out, 4000, 16384);
        return orvanne_test::energy_between(mag, rate, lo, hi) /
               orvanne_test::energy_between(mag, rate, 0, 22050);
    };
    EXPECT_GT(share('s', 4500, 9500), 0.7);
    EXPECT_LT(share('s', 0, 3000), 0.05);
    EXPECT_GT(share('c', 2000, 5500), 0.7);
    EXPECT_LT(share('c', 9000, 22050), 0.05);
    EXPECT_GT(share('z', 0, 1000), 0.2); // the voice bar under the buzz
    EXPECT_LT(share('s', 0, 1000), 0.01);
}

TEST(Sing, pitch_follows_the_notes) {
    std::vector<Note> notes = {Note{150, 150, 0.5f, ph('u'), Articulation::WordStart},
                               Note{200, 300, 0.5f, ph('u'), Articulation::WordStart}};
    auto out = sing::sing(notes, robot(), rate);
    // The window ends before the first note's offset glide, which starts at 19404.
    EXPECT_NEAR(orvanne_test::pitch(out, 4410, 19000, 150), 150, 1);
    // Inside the glide 200 → 300 over 0.5 s: around 0.6 of the note the pitch is near 260.
    double mid = orvanne_test::pitch(out, 22050 + 12230, 22050 + 14230, 260);
    EXPECT_NEAR(mid, 260, 8);
}

// A voiceless stop: its onset glide, then a closure of exact silence, then a burst of up to
// 28 ms; the vowel after it starts breathy.
TEST(Sing, stop_closure_burst_and_breath) {
    std::vector<Note> notes = {held('a', 120, 0.3f), held('t', 120, 0.2f, Articulation::WordStart),
                               held('a', 120, 0.3f)};
    auto out = sing::sing(notes, robot(), rate);
    ASSERT_EQ(out.size(), 13230u * 2 + 8820u);
    std::size_t t0 = 13230, t1 = t0 + 8820;
    std::size_t first_zero = t0, last_zero = t0;
    for (std::size_t i = t0; i < t1; ++i) {
        if (out[i] == 0.0f) {
            if (first_zero == t0) first_zero = i;
            last_zero = i;
        }
    }
    // 12 % of 8820 samples would be 1058, so the minimum of 1323 applies.
    EXPECT_EQ(first_zero, t0 + 1323); // the shortest glide: 30 ms
    // 28 ms come to 1234 whole samples, less than half of the stop, so the burst gets its full
    // length.
    EXPECT_EQ(last_zero, t1 - 1234);  // the burst rises from nothing at its first sample
    // Zeros at both ends would not rule out sound in between.
    for (std::size_t i = first_zero; i <= last_zero; ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
    EXPECT_GT(orvanne_test::rms(std::span(out).subspan(t1 - 1200, 1200)), 1e-3);

    // Breath: the vowel after t is noisier in its first 80 ms than later on.
    auto high = [&](std::size_t from) {
        auto m = orvanne_test::spectrum(out, from, 2048);
        return orvanne_test::energy_between(m, rate, 5000, 15000) /
               orvanne_test::energy_between(m, rate, 0, 15000);
    };
    // The breath lasts 3528 samples after the t: the first window lies within it, the second well
    // after it.
    EXPECT_GT(high(t1 + 200), 5 * high(t1 + 8000));
}

TEST(Sing, coarticulation_glides_by_articulation) {
    // a → i: the second formant moves from 1150 to 2300. Connected, the glide takes 45 % of the
    // i; starting a word, 12 %. 40 ms past the boundary the connected F2 is still low.
    auto f2_at = [](Articulation a, std::size_t at) {
        std::vector<Note> notes = {held('a', 100, 0.5f), held('i', 100, 0.5f, a)};
        auto out = sing::sing(notes, robot(), rate);
        auto mag = orvanne_test::spectrum(out, at - 1024, 2048);
        return orvanne_test::peak_between(mag, rate, 1000, 2600);
    };
    // The window reaches 1024 samples to either side, so it starts 76 samples after the end of the
    // glide.
    std::size_t soon = 22050 + 2646 + 1100; // just after the 12 % glide of a word start
    EXPECT_NEAR(f2_at(Articulation::WordStart, soon), 2300, 60);
    // After 3000 of the 9922 glide samples the blend weight has moved from 0.5 to about 0.65.
    EXPECT_LT(f2_at(Articulation::Connected, 22050 + 3000), 2000);
    EXPECT_NEAR(f2_at(Articulation::Connected, 22050 + 16000), 2300, 60);
}

TEST(Ensemble, singers_detune_jitter_and_peak) {
    std::vector<Note> notes = {held('l', 220, 0.1f, Articulation::WordStart), held('a', 220, 0.4f),
                               held('m', 247, 0.1f), held('o', 247, 0.4f)};
    Voice v = *Voice::from_str("female");
    ensemble::Ensemble e{v, 1, 0.06f, 8, 0.06f, 0.018f, 0.015f};
    auto solo = sing::sing(notes, v, rate);
    // One singer or none bypasses the variations, so the result is the plain phrase even with the
    // spreads set.
    EXPECT_EQ(ensemble::sing_ensemble(notes, e, rate), solo);
    e.singers = 0;
    EXPECT_EQ(ensemble::sing_ensemble(notes, e, rate), solo);

    e.singers = 3;
    for (std::uint32_t o = 0; o < 3; ++o) {
        auto d = e.jittered_durations(notes, o);
        ASSERT_EQ(d.size(), 4u);
        float total = std::accumulate(d.begin(), d.end(), 0.0f);
        EXPECT_NEAR(total, 1.0f, 1e-5); // boundaries move, the phrase keeps its length
        // An inner note can move at both of its boundaries, by at most 0.015 s each. No note here
        // is short enough to be cut off at 0, which would change the total.
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_LE(std::fabs(d[i] - notes[i].duration), 0.03f + 1e-6f);
    }
    EXPECT_NE(e.jittered_durations(notes, 0), e.jittered_durations(notes, 1));
    auto choir = ensemble::sing_ensemble(notes, e, rate);
    EXPECT_NE(choir, solo);
    // Jitter keeps each singer's length (up to truncation); onsets move by at most 18 ms.
    EXPECT_GE(choir.size() + 4, solo.size());
    // 794 is 18 ms in samples, rounded up; the 4 allows one truncated sample per note.
    EXPECT_LE(choir.size(), solo.size() + 794 + 4);
    float peak = 0;
    for (float x : choir)
        peak = std::max(peak, std::fabs(x));
    EXPECT_NEAR(peak, 0.9f, 1e-6);
    // Three detuned singers still sing 220 Hz on average.
    EXPECT_NEAR(orvanne_test::pitch(choir, 8000, 21000, 220), 220, 3);
}
