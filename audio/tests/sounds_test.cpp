/*
 * Pins down the text forms of sounds, effects, waves and tunings, and the arithmetic that turns a
 * tuning step into a frequency. Most tests are tables that parse a body and compare either the
 * text written back or the error message. The others reach what text alone does not show: parsed
 * fields the writer leaves out, line readers called directly, built-in fallback instruments and a
 * whole document written and parsed again.
 */
#include <cmath>
#include <gtest/gtest.h>

#include "audio/song/sound.h"
#include "audio/song/tuning.h"
#include "audio/tests/test_util.h"
#include "audio/track/sounds.h"
#include "audio/track/track_sections.h"

namespace {

using namespace sulvane;
using track_test::lines_of;
using track_test::parse_error;
using track_test::round_trip;

// Harmonics are written first and the directives follow in a fixed order, whatever order the body
// had; the last row mixes them to show it. Settings without effect, such as a zero attack or a
// tremolo of depth 0, leave no line.
TEST(Sounds, round_trips) {
    struct Case {
        const char* body;
        const char* written;
    };
    // Aliases are replaced by their full form: "sub" is a triangle at multiplier 0.5, "fifth" a
    // sine at 1.5. A custom wave loses the word "wave" only where the bare name would read back
    // the same, so it stays for a built-in name such as "square", for "wave" itself and for names
    // holding "@" or starting with "#". A second @voice line changes the preset but keeps the
    // parameters already set, here vibrato 1.
    const Case cases[] = {
        {"\n  \n", ""},
        {"sine 1", "sine 1\n"},
        {"sub 0.3", "triangle@0.5 0.3\n"},
        {"triangle@0.5 0.3", "triangle@0.5 0.3\n"},
        {"octave@3 0.2", "octave@3 0.2\n"},
        {"square@2 0.5\nsquare 1\ntri 1\nfifth 1", "soft_square@2 0.5\nsoft_square 1\ntriangle 1\nsine@1.5 1\n"},
        {"saw 0.5 duty 1", "saw 0.5 duty 1\n"},
        {"sine@1.0000001 1", "sine@1.0000001 1\n"},
        {"wave mine 0.4\nwave@2 square 0.4", "mine 0.4\nwave@2 square 0.4\n"},
        {"wave sub 1\nwave wave 1\nwave a@b 1", "wave sub 1\nwave wave 1\nwave a@b 1\n"},
        {"wave #w 1\nwave@2 #w 0.5", "wave #w 1\nwave@2 #w 0.5\n"},
        {"@steps +5", "@steps 5\n"},
        {"@steps 4294967295", "@steps 4294967295\n"},
        {"@voice female tilt 0.3 tilt -0.1 ensemble 3", "@voice female tilt 0.3 tilt -0.1 ensemble 3\n"},
        {"@voice female breathiness 0.2 ensemble 1", "@voice female breathiness 0.2\n"},
        {"@voice a vibrato 1\n@voice b formant-shift 2", "@voice b vibrato 1 formant-shift 2\n"},
        {"@vibrato 5 0.3 square", "@vibrato 5 0.3 soft_square\n"},
        {"@vibrato 5 0.3 sine", "@vibrato 5 0.3\n"},
        {"@tremolo 5 0.3 tri", "@tremolo 5 0.3 triangle\n"},
        {"@tremolo 5 0", ""},
        {"@attack 0.01 ease", "@attack 0.01\n"},
        {"@attack 0.01 linear", "@attack 0.01 linear\n"},
        {"@attack 0", ""},
        {"@sample \"kick.wav\" @36..48\n@sample \"kick.wav\" @ 36..48\n@sample \"a b.wav\"",
         "@sample \"kick.wav\" @ 36..48\n@sample \"kick.wav\" @ 36..48\n@sample \"a b.wav\"\n"},
        {"@filter 800", "@filter 800\n"},
        {"@filter 800 0 0.5", "@filter 800\n"},
        {"@filter 800 2 0.5 ease-in", "@filter 800 2 0.5 ease-in\n"},
        {"@slide 5 0", ""},
        {"@slide 5 0.04", "@slide 5 0.04\n"},
        {"@noise 0.5 0.7", "@noise 0.5\n"},
        {"@sustain 1.0000001", ""},
        {"@sustain 0.5\n@volume 0.4", "@sustain 0.5\n@volume 0.4\n"},
        {"@arpeggio 0 4 7 rate 8", "@arpeggio 0 4 7 rate 8\n"},
        {"@volume 0.3\n@duty_sweep 0.1\n@distortion 1.2\n@vol-jitter 0.1\n@detune 3\n@decay 0.5 ease-out\n@release 1\nsine 1",
         "sine 1\n@distortion 1.2\n@detune 3\n@vol-jitter 0.1\n@decay 0.5 ease-out\n@release 1\n@duty_sweep 0.1\n"
         "@volume 0.3\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(round_trip<Sound>(c.body), c.written) << c.body;
}

// The line number stands twice because the readers of single lines put it in their own message and
// parsing the section adds it again; called directly, as in the next test, a reader gives it once.
TEST(Sounds, every_error_text) {
    struct Case {
        const char* body;
        const char* message;
    };
    // The weight of a harmonic is read before its multiplier: "saw@x 0.5" complains about the
    // multiplier, but "saw@x y" about the weight. Counts may carry a plus sign, as "@steps +5"
    // does elsewhere, yet a sign alone is no number. A duty of exactly 1 is accepted, so 1.01 is
    // the row just beyond the range.
    const Case cases[] = {
        {"@bogus", "line 1: line 1: unknown sound directive 'bogus'"},
        {"@voice", "line 1: line 1: voice needs a preset name"},
        {"@voice f loud 1", "line 1: line 1: unknown voice parameter 'loud'"},
        {"@voice f tilt", "line 1: line 1: tilt needs a value"},
        {"@voice f tilt x", "line 1: line 1: invalid number for tilt: 'x'"},
        {"@voice f ensemble", "line 1: line 1: voice 'ensemble' needs a singer count"},
        {"@voice f ensemble -2", "line 1: line 1: invalid ensemble count '-2'"},
        // Each singer is synthesised on its own, so the count from a file is capped.
        {"@voice f ensemble 1000000", "line 1: line 1: ensemble of 1000000 singers is above the limit of 64"},
        {"@steps", "line 1: line 1: steps needs a value"},
        {"@steps -1", "line 1: line 1: invalid steps count '-1'"},
        {"@steps +", "line 1: line 1: invalid steps count '+'"},
        {"@steps 1.5", "line 1: line 1: invalid steps count '1.5'"},
        {"@steps 4294967296", "line 1: line 1: invalid steps count '4294967296'"},
        {"@attack", "line 1: line 1: attack needs a duration"},
        {"@decay", "line 1: line 1: decay needs a duration"},
        {"@release", "line 1: line 1: release needs a duration"},
        {"@attack x", "line 1: line 1: invalid number for duration: 'x'"},
        {"@attack 1 slow", "line 1: line 1: unknown curve 'slow' (expected linear, ease-in, ease-out or ease)"},
        {"@vibrato", "line 1: line 1: vibrato needs <rate> <depth>"},
        {"@vibrato 5", "line 1: line 1: vibrato needs <rate> <depth>"},
        {"@tremolo 5", "line 1: line 1: tremolo needs <rate> <depth>"},
        {"@vibrato x 1", "line 1: line 1: invalid number for vibrato: 'x'"},
        {"@sample kick.wav", "line 1: line 1: sample needs a quoted file: sample \"kick.wav\""},
        {"@sample", "line 1: line 1: sample needs a quoted file: sample \"kick.wav\""},
        {"@sample \"a.wav\" 36..48", "line 1: line 1: unexpected sample token '36..48'"},
        {"@sample \"a.wav\" @", "line 1: line 1: sample range needs '<low>..<high>' after '@'"},
        {"@sample \"a.wav\" @36", "line 1: line 1: sample range must be '<low>..<high>'"},
        {"@sample \"a.wav\" @x..4", "line 1: line 1: invalid number for sample range low: 'x'"},
        {"@sample \"a.wav\" @1..", "line 1: line 1: invalid number for sample range high: ''"},
        {"@sample \"a.wav", "line 1: line 1: unterminated note text (missing '\"')"},
        {"@arpeggio", "line 1: line 1: arpeggio needs offsets"},
        {"@arpeggio 0 4", "line 1: line 1: arpeggio needs 'rate <steps per second>'"},
        {"@filter", "line 1: line 1: filter cutoff needs a value"},
        {"@filter 1 x", "line 1: line 1: invalid number for filter env: 'x'"},
        {"@slide 5", "line 1: line 1: slide time needs a value"},
        {"@noise x", "line 1: line 1: invalid number for noise: 'x'"},
        {"\nsine", "line 2: line 2: missing weight for 'sine'"},
        {"saw@x 0.5", "line 1: line 1: invalid number for multiplier: 'x'"},
        {"saw@x y", "line 1: line 1: invalid number for saw@x: 'y'"},
        {"saw 0.5 duty 1.01", "line 1: line 1: duty must be within 0..1"},
        {"saw 0.5 duty", "line 1: line 1: duty needs a value"},
        {"saw 0.5 pulse", "line 1: line 1: unexpected harmonic token 'pulse' (only 'duty <width>')"},
        {"wave", "line 1: line 1: wave needs <name> <weight>"},
        {"wave mine", "line 1: line 1: wave weight needs a value"},
        {"wave@x mine 1", "line 1: line 1: invalid number for multiplier: 'x'"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_error<Sound>(c.body), c.message) << c.body;
}

// Parsing a sound skips blank lines, so its reader never sees an empty one that way. Calling the
// readers directly is what reaches these messages, and the number passed in is the one reported.
TEST(Sounds, empty_lines_handed_to_the_line_readers) {
    Sound sound;
    EXPECT_EQ(apply_harmonic_line(sound, "", 4).error().message(), "line 4: empty harmonic line");
    Tuning tuning;
    EXPECT_EQ(apply_tuning_line(tuning, "", 2).error().message(), "line 2: empty tuning line");
}

// Parsing keeps values that have no effect and only writing drops them. The filter keeps its
// duration of 0.5 although its envelope amount is 0, and the slide keeps its 5 although its time
// is 0; neither would survive a round trip.
TEST(Sounds, field_values) {
    auto s = Sound::parse(lines_of("@sample \"a.wav\"\n@filter 800 0 0.5\n@slide 5 0"));
    ASSERT_TRUE(s);
    // A sample without a range is open below: its low end is minus infinity rather than a lowest
    // pitch.
    EXPECT_TRUE(std::isinf(s->samples[0].low) && s->samples[0].low < 0);
    EXPECT_EQ(s->filter_env.duration, 0.5f);
    EXPECT_EQ(s->slide_amount, 5);
    auto renamed = Sound::parse(lines_of("wave mine 1\nsine 1"));
    ASSERT_TRUE(renamed);
    // Only names found in the map change, so the custom wave gets its prefix and the built-in
    // "sine" is left alone.
    renamed->rename_references(section_format::Renames{{"mine", "b::mine"}});
    EXPECT_EQ(renamed->harmonics[0].wave, "b::mine");
}

// Not every word accepted as a harmonic is also an instrument: "square" has no fallback, and names
// are case-sensitive, so "Sine" has none either.
TEST(Sounds, fallback_instruments) {
    EXPECT_FALSE(default_instrument("square"));
    EXPECT_FALSE(default_instrument("Sine"));
    auto hill = default_instrument("hill");
    ASSERT_TRUE(hill);
    EXPECT_EQ(hill->volume, 0.4f);
    EXPECT_EQ(hill->harmonics, (std::vector<Harmonic>{{"hill", 1, 1, 0}}));
    std::string out;
    hill->serialize(out);
    // The attack names its curve because linear is not the default; the decay uses the default
    // curve and so is written with the time alone.
    EXPECT_EQ(out, "hill 1\n@attack 0.004 linear\n@decay 0.04\n@volume 0.4\n");
}

// Values out of range are moved to the nearest limit rather than refused, and parameters left out
// get defaults that are then written in full. Only a missing required value, an unknown name or
// text that is no number is an error.
TEST(Effects, read_clamp_and_write) {
    struct Case {
        const char* text;
        // Either the formatted effect or, for a row that is refused, the message; the loop below
        // picks whichever the parse gave.
        const char* written;
    };
    // A reverb room of 2 becomes 1 and the omitted predelay is written as 0.01. Bits are cut to a
    // whole number and held within 1 to 16, so 7.9 gives 7 and 40 gives 16. A compressor ratio
    // below 1 is raised to 1. The two cutoffs of a bound lowpass keep their order even when the
    // first is the larger, so a knob can run downwards.
    const Case cases[] = {
        {"lowpass 800", "lowpass 800"},
        {"highpass 90 extra", "highpass 90"},
        {"lowpass param cutoff_knob 8000 400", "lowpass param cutoff_knob 8000 400"},
        {"reverb hall", "reverb hall"},
        {"reverb 2 0.5 0.3", "reverb 1 0.5 0.3 0.01"},
        {"reverb 0.5 0.5 0.5 -1", "reverb 0.5 0.5 0.5 0"},
        {"bitcrusher 0", "bitcrusher 1"},
        {"bitcrusher 40", "bitcrusher 16"},
        {"bitcrusher 7.9", "bitcrusher 7"},
        {"compressor 1.5 0.5", "compressor 1 1 0.005 0.1"},
        {"compressor 0.5 4 -1", "compressor 0.5 4 0 0.1"},
        {"eq 3 -2", "eq 3 -2 300 3000"},
        {"eq 3 -2 0.5", "eq 3 -2 1 3000"},
        {"echo 0.25 0.6 0.3", "echo 0.25 0.6 0.3"},
        {"delay_sync -1 0.5 0.5", "delay_sync 0 0.5 0.5"},
        {"tremolo 4 0.5", "tremolo 4 0.5"},
        {"", "line 3: effect needs a type"},
        {"Lowpass 1", "line 3: unknown effect 'Lowpass'"},
        {"lowpass", "line 3: effect 'lowpass' missing cutoff"},
        {"highpass", "line 3: effect 'highpass' missing cutoff"},
        {"lowpass x", "line 3: invalid number for cutoff: 'x'"},
        {"lowpass param", "line 3: effect 'lowpass param' needs a parameter name"},
        {"highpass param", "line 3: effect 'highpass param' needs a parameter name"},
        {"lowpass param knob 8000", "line 3: effect 'lowpass param' missing min cutoff"},
        {"reverb", "line 3: effect 'reverb' missing room_size"},
        {"reverb 0.5", "line 3: effect 'reverb' missing decay"},
        {"reverb 0.5 1 1 x", "line 3: invalid number for reverb predelay: 'x'"},
        {"echo 0.25 0.6", "line 3: effect 'echo' missing mix"},
        {"echo x", "line 3: invalid number for delay: 'x'"},
        {"compressor 1 2 x", "line 3: invalid number for compressor attack: 'x'"},
        {"eq 1 2 3 x", "line 3: invalid number for eq high_freq: 'x'"},
        {"bitcrusher", "line 3: effect 'bitcrusher' missing bits"},
    };
    for (const auto& c : cases) {
        auto e = parse_effect(c.text, 3);
        EXPECT_EQ(e ? format_effect(*e) : e.error().message(), c.written) << c.text;
    }
}

// Two vertices may share an x, which makes a vertical step: at 0.5 the wave goes from 1 to -1.
// Their order must therefore survive writing.
TEST(Waves, points_in_order) {
    EXPECT_EQ(round_trip<Wave>(""), "");
    EXPECT_EQ(round_trip<Wave>("0 0\n0.5 1 linear\n0.5 -1 ease-in\n1 0 ease-out"),
              "0 0\n0.5 1 linear\n0.5 -1 ease-in\n1 0 ease-out\n");
    EXPECT_EQ(parse_error<Wave>("0.75 0\n\n0.5 1"), "line 3: line 3: wave vertices must run in non-decreasing x");
}

// Ratios are divided by the first one, so "2 2.5 3" becomes "1 1.25 1.5". A first ratio of 0
// cannot divide, and that list stays as it is.
TEST(Tunings, read_and_write) {
    struct Case {
        const char* body;
        const char* written;
    };
    // The order of lines matters. In "equal 2" followed by "period 3" the steps were already made
    // from a period of 2, giving 2^(1/2) = 1.4142135, and the later line changes only the period.
    // With "equal 13" last, no period line is written.
    const Case cases[] = {
        {"equal 12", "equal 12\n"},
        {"equal 0", "1\n"},
        {"", "1\n"},
        {"1 9/8 5/4 4/3 3/2 5/3 15/8", "1 1.125 1.25 1.3333334 1.5 1.6666666 1.875\n"},
        {"2 2.5 3", "1 1.25 1.5\n"},
        {"period 3\nequal 13", "equal 13\n"},
        {"equal 2\nperiod 3", "period 3\n1 1.4142135\n"},
        {"0 1 2", "0 1 2\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(round_trip<Tuning>(c.body), c.written) << c.body;
    auto twelve = Tuning::parse(lines_of("equal 12"));
    ASSERT_TRUE(twelve);
    // This is exact equality of floats, so a change in how equal steps are computed that shifts
    // even the last bit fails here.
    EXPECT_EQ(*twelve, Tuning::standard());
    // A default-made tuning has the twelve steps, unlike an empty body, which parses to the single
    // ratio 1.
    EXPECT_EQ(Tuning{}, Tuning::standard());
    // The first step is 2^(1/12) and the last 2^(11/12); the octave itself is not stored, being
    // the period.
    EXPECT_EQ(Tuning::standard().ratios[1], 1.0594631f);
    EXPECT_EQ(Tuning::standard().ratios[11], 1.8877486f);
}

// Ratios are checked after the arithmetic as well as before it. In "1/1e30 1e20" both numbers fit
// a float, but dividing by the first gives 1e50, which does not. In "1 1e39/1e39" numerator and
// denominator each overflow to infinity, and their quotient is NaN instead of 1.
TEST(Tunings, errors) {
    struct Case {
        const char* body;
        const char* message;
    };
    const Case cases[] = {
        {"equal", "line 1: line 1: equal needs a step count"},
        {"equal -1", "line 1: line 1: invalid step count '-1'"},
        {"equal +", "line 1: line 1: invalid step count '+'"},
        {"period", "line 1: line 1: period needs a ratio"},
        {"period 1/0", "line 1: line 1: ratio has zero denominator"},
        {"1 x", "line 1: line 1: invalid number for ratio: 'x'"},
        {"NaN 1 2", "line 1: line 1: a tuning's ratios must be finite numbers"},
        {"1 99999999999999999999999999999999999999999 2", "line 1: line 1: a tuning's ratios must be finite numbers"},
        {"1 1e39/1e39", "line 1: line 1: a tuning's ratios must be finite numbers"},
        {"1/1e30 1e20", "line 1: line 1: a tuning's ratios must be finite numbers"},
        {"period inf", "line 1: line 1: a tuning's ratios must be finite numbers"},
        // One ratio is allocated per step, so a huge count from a file is refused.
        {"equal 1000000000000", "line 1: line 1: step count 1000000000000 is above the limit of 100000"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_error<Tuning>(c.body), c.message) << c.body;
}

// A step is split into whole periods and a place in the ratio list, and the period is raised to
// the first. Twelve steps up double the frequency and twelve down halve it.
TEST(Tunings, step_to_frequency) {
    const Tuning t = Tuning::standard();
    EXPECT_FLOAT_EQ(pitch_to_frequency_in(t, 0, 440), 440);
    EXPECT_FLOAT_EQ(pitch_to_frequency_in(t, 12, 440), 880);
    EXPECT_FLOAT_EQ(pitch_to_frequency_in(t, -12, 440), 220);
    // The division rounds down, so step -1 is the last step of the period below: 440 * 1.8877486 /
    // 2 is about 415.3.
    EXPECT_NEAR(pitch_to_frequency_in(t, -1, 440), 415.3, 0.05);
    // Fractions of a step are interpolated in pitch, not in frequency. Halfway between steps 12
    // and 13 is about 905.79, where a straight line between the two frequencies would give about
    // 906.16, well outside the tolerance.
    EXPECT_NEAR(pitch_to_frequency_in(t, 12.5f, 440), 440 * 2 * std::pow(2.0, 0.5 / 12), 1e-3);
    auto single = Tuning::parse(lines_of(""));
    ASSERT_TRUE(single);
    // With one ratio, each step is a whole period of 2, so 2.5 steps multiply by 2^2.5 and -3
    // steps divide by 8.
    EXPECT_FLOAT_EQ(pitch_to_frequency_in(*single, 2.5f, 100), 100 * std::pow(2.0f, 2.5f));
    EXPECT_FLOAT_EQ(pitch_to_frequency_in(*single, -3, 100), 12.5f);
}

} // namespace

namespace {

// A wave whose name starts with "#" keeps the custom-wave form, so no line of the written document
// begins with "#" inside a sound.
TEST(Sounds, a_wave_named_with_a_hash_survives_a_document_round_trip) {
    // The first harmonic is the critical one: with a plain name "wave mine 1" is shortened to
    // "mine 1", and the same shortening here would start the line with "#". The second has a
    // multiplier, so both written forms are covered.
    const std::string text = "# Sounds\n\n## s\nwave #w 1\nwave@2 #w 0.5\n\n# Waves\n\n## #w\n0 0\n1 1\n";
    auto doc = sulvane::TrackDocument::parse_with(text, false);
    ASSERT_TRUE(doc) << doc.error().message();
    // The checks below read this second parse, so they see only what made it into the written
    // text.
    auto again = sulvane::TrackDocument::parse_with(doc->serialize(), false);
    ASSERT_TRUE(again) << again.error().message() << "\n" << doc->serialize();
    // Both size checks stop the test before an element that may not exist is read. They print the
    // written document, which shows where a line was lost.
    ASSERT_EQ(again->sections.sounds.items.size(), 1u) << doc->serialize();
    const auto& harmonics = again->sections.sounds.items[0].value.harmonics;
    ASSERT_EQ(harmonics.size(), 2u) << doc->serialize();
    EXPECT_EQ(harmonics[0].wave, "#w");
    EXPECT_EQ(harmonics[1].wave, "#w");
    EXPECT_EQ(harmonics[1].multiplier, 2.0f);
}

} // namespace
