/*
 * Pins down how the text of one song section becomes a Song and how a Song is written back. Tables
 * of bodies go through the shared helpers: round_trip gives the text written for a parsed body,
 * and parse_error gives the message of one that is refused. The remaining tests look at parsed
 * fields, at renaming across sections, at the jump clause writer on its own and at the time a beat
 * falls on under a tempo ramp. No state is shared between the tests.
 */
#include <cmath>
#include <gtest/gtest.h>

#include "audio/song/song.h"
#include "audio/tests/test_util.h"
#include "audio/track/multisong/directives.h"

namespace {

using namespace sulvane;
using track_test::lines_of;
using track_test::parse_error;
using track_test::round_trip;

// The written column is the one normal form of a song, so different inputs may share it. The tempo
// is written even when the body is empty, while a signature of 4 4 is left out because it is the
// default. Extra words after a complete tempo are dropped.
TEST(Songs, round_trips) {
    struct Case {
        const char* body;
        const char* written;
    };
    // Parameters come out in byte order, so "B" precedes "a", and a repeated name keeps its last
    // default: "@param a 2" then "@param a 3" gives one line with 3. Markers are sorted by beat,
    // 16, 4, 8 becoming 4, 8, 16. An end tempo is kept as a ratio to the start tempo, so it is
    // dropped when the start is 0 or negative.
    const Case cases[] = {
        {"", "@tempo 120\n"},
        {"@tempo 90 180", "@tempo 90 180\n"},
        {"@tempo 0 180", "@tempo 0\n"},
        {"@tempo -5 180", "@tempo -5\n"},
        {"@tempo 90 180 extra", "@tempo 90 180\n"},
        {"@tempo 90\n@tempo param speed", "@tempo param speed\n"},
        {"@tempo param speed 0.5", "@tempo param speed 0.5\n"},
        {"@tempo param speed\n@tempo 100", "@tempo 100\n"},
        {"@signature 3", "@tempo 120\n@signature 3 4\n"},
        {"@signature 4 4", "@tempo 120\n"},
        {"@seed 0", "@tempo 120\n@seed 0\n"},
        {"@param volume\n@param a 2\n@param a 3\n@param B 1", "@tempo 120\n@param B 1\n@param a 3\n@param volume 0\n"},
        {"@length 16.5", "@tempo 120\n@length 16.5\n"},
        {"@layer\n@layer lead vox", "@tempo 120\n@layer \n@layer lead vox\n"},
        {"@marker 16 c\n@marker 4 a\n@marker 8 b", "@tempo 120\n@marker 4 a\n@marker 8 b\n@marker 16 c\n"},
        {"@jump b", "@tempo 120\n@jump b\n"},
        {"@jump b 4 tempo \xC3\x97" "1.5 via fill sound snare if plays >= 2",
         "@tempo 120\n@jump b 4 tempo \xC3\x97" "1.5 via fill sound snare if plays >= 2\n"},
        {"@jump b tempo *2", "@tempo 120\n@jump b tempo \xC3\x97" "2\n"},
        {"@jump b tempo 90 if random < 0.5", "@tempo 120\n@jump b tempo 90 if random < 0.5\n"},
        {"@jump b if energy != 0.25", "@tempo 120\n@jump b if energy != 0.25\n"},
        {"@jump-at 16 b\n@jump-at chorus c 2", "@tempo 120\n@jump-at 16 b\n@jump-at chorus c 2\n"},
    };
    // The body is streamed after the comparison so that a failure names the row it came from.
    for (const auto& c : cases) EXPECT_EQ(round_trip<Song>(c.body), c.written) << c.body;
}

// A later "@tempo param" adds the binding and leaves the numbers of the earlier tempo line in the
// fields, although only the binding is written.
TEST(Songs, fields_read_from_directives) {
    auto song = Song::parse(lines_of("@tempo 90 180\n@tempo param speed\n@jump-at chorus b\n@marker 2 x\n@marker -0 y"));
    ASSERT_TRUE(song);
    EXPECT_EQ(song->bpm, 90);
    // The ramp is stored as end over start: 180 / 90 = 2.
    EXPECT_EQ(song->ramp_ratio, 2);
    ASSERT_TRUE(song->tempo_param);
    EXPECT_EQ(song->tempo_param->name, "speed");
    // "chorus" does not read as a number, so it is taken as a marker name; a number in the same
    // place would be a beat.
    EXPECT_EQ(song->jump_ats[0].at.kind, SongPosition::Kind::Marker);
    EXPECT_EQ(song->jump_ats[0].at.marker, "chorus");
    // Parsing already sorts the markers: "-0 y" stands second in the text but comes before beat 2.
    EXPECT_EQ(song->markers[0].name, "y");
}

TEST(Songs, every_error_text) {
    struct Case {
        const char* body;
        const char* message;
    };
    // The clauses after a jump target have a fixed order: skip, tempo, via, if. Once one has been
    // read, an earlier one is no longer accepted, so "tempo 90" after "via" fails where "if" is
    // expected, and in "@jump b 4 5" the 4 is the skip and the 5 is out of place. Seeds end at
    // 4294967295, so one more is refused.
    const Case cases[] = {
        {"tempo 120", "line 1: expected an '@' directive, got 'tempo'"},
        {"@Tempo 120", "line 1: unknown global directive 'Tempo'"},
        {"@import x", "line 1: '@import' belongs in the document header, not inside a song"},
        {"@tempo", "line 1: @tempo needs a value or 'param <name>'"},
        {"@tempo param", "line 1: @tempo param needs a parameter name"},
        {"@tempo 90 fast", "line 1: invalid number for end tempo: 'fast'"},
        // An end tempo that no printed form could carry back.
        {"@tempo 1e39 5", "line 1: @tempo with an end tempo needs a finite tempo and a number as end tempo"},
        {"@tempo 90 nan", "line 1: @tempo with an end tempo needs a finite tempo and a number as end tempo"},
        {"@tempo x", "line 1: invalid number for tempo: 'x'"},
        {"@tempo param s x", "line 1: invalid number for tempo scale: 'x'"},
        {"@length 4 5", "line 1: invalid number for length: '4 5'"},
        {"@param a x", "line 1: invalid number for param default: 'x'"},
        {"@signature", "line 1: @signature needs <beats_per_bar> [beat_unit]"},
        {"@signature 0 4", "line 1: invalid positive integer for beats_per_bar: '0'"},
        {"@signature 4 x", "line 1: invalid positive integer for beat_unit: 'x'"},
        {"@signature 6 8 2", "line 1: @signature takes only <beats_per_bar> [beat_unit]"},
        {"@seed 12 34", "line 1: invalid seed '12 34'"},
        {"@seed", "line 1: invalid seed ''"},
        {"@seed -1", "line 1: invalid seed '-1'"},
        {"@seed 4294967296", "line 1: invalid seed '4294967296'"},
        {"@param", "line 1: @param needs a name"},
        {"@param a 1 2", "line 1: @param takes only <name> [default]"},
        {"@marker", "line 1: @marker needs a beat"},
        {"@marker 4", "line 1: @marker needs a name"},
        {"@marker x a", "line 1: invalid number for marker beat: 'x'"},
        {"@marker 4 16", "line 1: marker name '16' is a number, which a jump target could not tell apart from a beat"},
        {"@marker 4 inf", "line 1: marker name 'inf' is a number, which a jump target could not tell apart from a beat"},
        {"@marker 4 nan", "line 1: marker name 'nan' is a number, which a jump target could not tell apart from a beat"},
        {"@marker 1 chorus\n@marker 2 chorus", "line 2: marker 'chorus' is defined twice in this song"},
        {"@jump", "line 1: @jump needs a target"},
        {"@jump b x", "line 1: invalid number for jump skip: 'x'"},
        {"@jump-at x b y", "line 1: invalid number for jump-at skip: 'y'"},
        {"@jump b tempo", "line 1: jump 'tempo' needs a value"},
        {"@jump b tempo x", "line 1: invalid number for jump tempo: 'x'"},
        {"@jump b tempo *x", "line 1: invalid number for jump tempo carry factor: 'x'"},
        {"@jump b via", "line 1: jump 'via' needs a motif name"},
        {"@jump b via fill", "line 1: jump 'via' needs 'sound <name>'"},
        {"@jump-at 4 b via fill", "line 1: jump-at 'via' needs 'sound <name>'"},
        {"@jump b via fill snare", "line 1: expected 'sound', got 'snare'"},
        {"@jump b via fill sound", "line 1: jump 'via sound' needs a sound name"},
        {"@jump b via fill sound snare tempo 90", "line 1: expected 'if', got 'tempo'"},
        {"@jump b 4 5", "line 1: expected 'if', got '5'"},
        {"@jump b if", "line 1: condition needs a source"},
        {"@jump b if plays", "line 1: condition needs a comparison"},
        {"@jump b if plays =<", "line 1: unknown comparison '=<'"},
        {"@jump b if plays >=", "line 1: condition needs a value"},
        {"@jump b if plays >= 1.5", "line 1: plays condition needs a whole number, got '1.5'"},
        {"@jump b if random < x", "line 1: invalid number for condition value: 'x'"},
        {"@jump b if random < 0.5 now", "line 1: extra tokens after condition"},
        {"@jump-at", "line 1: @jump-at needs a beat or marker name"},
        {"@jump-at 16", "line 1: @jump-at needs a target"},
        {"\n\n@tempo 1\n\nbad", "line 5: expected an '@' directive, got 'bad'"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_error<Song>(c.body), c.message) << c.body;
}

// The name "lead" stands in every role at once, so renaming one field too many or too few changes
// the output. The layer, the jump targets, the motif and the sound follow the rename; the tempo
// parameter, the marker and the position of a jump-at are names local to the song and stay.
TEST(Songs, renames_layers_targets_and_transitions_only) {
    auto song = Song::parse(lines_of("@tempo param lead\n@layer lead\n@marker 1 lead\n@jump lead via lead sound lead\n"
                                     "@jump-at lead lead"));
    ASSERT_TRUE(song);
    section_format::Renames renames{{"lead", "b::lead"}};
    song->rename_references(renames);
    std::string out;
    song->serialize(out);
    EXPECT_EQ(out, "@tempo param lead\n@layer b::lead\n@marker 1 lead\n@jump b::lead via b::lead sound b::lead\n"
                   "@jump-at lead b::lead\n");
}

// The value is held as a float but written as a whole 32-bit count, so it is clamped to the range
// first; converting an out-of-range float to an unsigned integer is undefined in C++. The
// condition is set by hand to reach values outside that range.
TEST(Songs, jump_clause_writer_saturates_plays_values) {
    Jump jump;
    jump.target = "b";
    jump.condition = JumpCondition{{ConditionSource::Kind::Plays, {}}, Comparison::Equal, -3.0f};
    std::string out;
    append_jump_clauses(out, jump);
    EXPECT_EQ(out, " if plays == 0");
    jump.condition->value = 1e12f;
    // The writer appends to the string it is given, so the first result has to be cleared away.
    out.clear();
    append_jump_clauses(out, jump);
    EXPECT_EQ(out, " if plays == 4294967295");
}

// The tempo fields are the starting bpm, the ratio reached and the beats the ramp takes. At a
// constant 120, 4 beats last 4 * 60 / 120 = 2 seconds.
TEST(Songs, seconds_of_a_beat) {
    EXPECT_FLOAT_EQ((Tempo{120, 1, 8}.seconds_at(4)), 2.0f);
    // The bpm grows linearly with the beat, so the time is the integral of 60 / (120 * (1 + b /
    // 8)), which is 4 * ln(1 + b / 8): about 2.77 seconds at beat 8 and 1.62 at beat 4.
    EXPECT_NEAR((Tempo{120, 2, 8}.seconds_at(8)), 4 * std::log(2.0), 1e-5);
    EXPECT_NEAR((Tempo{120, 2, 8}.seconds_at(4)), 4 * std::log(1.5), 1e-5);
    // A ratio this close to 1 is treated as constant. The exact integral would be about 1.999975,
    // too far from 2 for this comparison, but its formula divides by the ratio minus 1 and loses
    // precision there.
    EXPECT_FLOAT_EQ((Tempo{120, 1.00005f, 8}.seconds_at(4)), 2.0f);
    // Falling to half over 8 beats, the tempo reaches zero at beat 16. At beat 20 the logarithm
    // gets 1 - 0.5 * 20 / 8 = -0.25, hence NaN.
    EXPECT_TRUE(std::isnan(Tempo{120, 0.5f, 8}.seconds_at(20)));
}

} // namespace
