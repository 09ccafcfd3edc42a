/*
 * Tests the text form of clips: note, motif and subtrack lines, curve lines and placement
 * overrides are read, changed and written back, and the results are compared with expected text,
 * values or error messages. Several tests hold two ways of doing one job against each other: the
 * layer's line reader against parse_track_line, a curve line's reader against parse_wave_points, a
 * layer's writer against append_note_line. Some of these run over random input from generators
 * with a constant seed, so a failure comes back on the next run. Pitch is checked as it is stored,
 * in segments of offset and length that last_segment closes, whose lengths add up to the note's
 * duration.
 */
#include <cmath>
#include <cstring>
#include <random>
#include <span>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "audio/song/layer.h"
#include "audio/track/clips.h"

namespace {

using namespace sulvane;

// Reads a layer clip line that must be a note and writes it back.
std::string note_round_trip(std::string_view line) {
    // A line that fails to parse comes back as text with "error: " in front, so the caller's
    // comparison fails and shows the reason. A motif or subtrack line would make std::get throw.
    auto clip = parse_track_line(line, 1);
    if (!clip) return "error: " + clip.error().message();
    return format_note(std::get<Note>(*clip));
}

std::string clip_error(std::string_view line) {
    auto clip = parse_track_line(line, 7);
    return clip ? "parsed" : clip.error().message();
}

TEST(Clips, plain_note_has_default_fields) {
    auto clip = parse_track_line("piano 0 60 1", 1);
    ASSERT_TRUE(clip);
    const Note& n = std::get<Note>(*clip);
    EXPECT_EQ(n.sound, "piano");
    EXPECT_TRUE(n.segments.empty());
    // With no glide the whole duration sits in last_segment: offset 0, length 1, and ease as the
    // curve that is taken when none is named.
    EXPECT_EQ(n.last_segment, (PitchSegment{0, 1, CurveKind::ease()}));
    EXPECT_EQ(n.volume, 1);
    EXPECT_EQ(n.parts().arpeggio, Arpeggio{});
    EXPECT_EQ(n.parts().pitch_repeat, 0u);
}

// The second column is the canonical text rather than a copy of the input: runs of blanks shrink
// to one, 2.0 becomes 2, and options that say what a bare note already has are left out.
TEST(Clips, note_lines_round_trip) {
    struct Case {
        const char* line;
        const char* written;
    };
    // A later option replaces an earlier one, so "glide 2 glide 0" ends as no glide. Options come
    // out in a fixed order, with volume ahead of arpeggio. As a float, 1.0000001 is one step above
    // 1 and is still dropped as a volume, while 1.001 is kept.
    const Case cases[] = {
        {"piano 0 60 1", "piano 0 60 1"},
        {"piano  0.5\t60.25 1.5", "piano 0.5 60.25 1.5"},
        {"piano 2.0 60 1", "piano 2 60 1"},
        {"v 0 60 1 glide 2", "v 0 60 1 glide 2"},
        {"v 0 60 1 glide 2 linear", "v 0 60 1 glide 2 linear"},
        {"v 0 60 1 glide 2 glide 0", "v 0 60 1"},
        {"v 0 60 1 glide 2 volume 0.5", "v 0 60 1 glide 2 volume 0.5"},
        {"v 0 60 1 vol-ramp 1", "v 0 60 1"},
        {"v 0 60 1 vol-ramp 0 ease-out", "v 0 60 1 vol-ramp 0 ease-out"},
        {"v 0 60 1 arpeggio 0 4 7 rate 8 volume 0.5", "v 0 60 1 volume 0.5 arpeggio 0 4 7 rate 8"},
        {"v 0 60 1 repeat 3", "v 0 60 1 repeat 3"},
        {"v 0 60 1 repeat +1", "v 0 60 1"},
        {"v 0 60 1 \"'la\"", "v 0 60 1 \"'la\""},
        {"v 0 60 1 \"'\"", "v 0 60 1 \"'\""},
        {"v 0 60 1 \"la  di   da\"", "v 0 60 1 \"la di da\""},
        {"v 0 60 1 \"\"", "v 0 60 1"},
        {"v 0 60 1 volume 1.0000001", "v 0 60 1"},
        {"v 0 60 1 volume 1.001", "v 0 60 1 volume 1.001"},
    };
    for (const auto& c : cases) EXPECT_EQ(note_round_trip(c.line), c.written) << c.line;
}

TEST(Clips, a_curve_on_a_note_of_no_length_keeps_the_length) {
    // Points of a curve sit at fractions of the note's length, which a zero, negative or NaN length
    // cannot place: the length must still read back as written, and the written layer as itself.
    auto read = [](const std::string& text) {
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < text.size();) {
            // After the last line find gives npos, and the minimum brings it down to the text's
            // size. Without that, end + 1 would wrap to 0 and the loop would start over without
            // end.
            std::size_t end = std::min(text.find('\n', at), text.size());
            lines.emplace_back(text.substr(at, end - at));
            at = end + 1;
        }
        return Layer::parse(std::span<const std::string>(lines));
    };
    // The lengths are -0.5, 0, -1 and NaN. The third body sets its curve on an indented line below
    // the note, the others through glide.
    for (const char* body : {"v 0.25 -3 -.5 glide 2", "v 0 60 0 glide 2", "v 0 60 -1\n  pitch 0 1, 0.5 3, 1 0",
                             "v 0 60 nan glide 2"}) {
        auto first = read(body);
        ASSERT_TRUE(first && first->notes.size() == 1) << body;
        std::string written;
        first->serialize(written);
        auto again = read(written);
        ASSERT_TRUE(again && again->notes.size() == 1) << written;
        const float before = first->notes[0].duration(), after = again->notes[0].duration();
        // NaN is unequal to itself, so two NaN lengths need a test of their own to count as kept.
        EXPECT_TRUE(before == after || (std::isnan(before) && std::isnan(after))) << body << " -> " << written;
        std::string rewritten;
        again->serialize(rewritten);
        // Writing what was read back must give the same text again: the first writing is already
        // in its final form.
        EXPECT_EQ(rewritten, written) << body;
    }
}

// A layer reads its common note lines by a one-pass path of its own; every line must give the
// note (or the error) that the clip-line reader gives.
TEST(Clips, layer_note_reader_agrees_with_the_clip_line_reader) {
    // A hex escape takes in as many hex digits as follow it, so the literals are split after \xa0
    // and \x80 where a digit comes next. The bytes are UTF-8 for a no-break space and an
    // ideographic space, which test what counts as a blank, next to tabs, \v and \r.
    const char* lines[] = {
        "piano 0 60 1", "piano\t0.25  60\t\t1.5 glide 2", "piano 0\xc2\xa0" "60 1", "piano 0 60\xe3\x80\x80" "1",
        "piano 0 60 1\xc2\xa0volume 0.5", "piano 0 60 1\vvolume 0.5", "\xc3\xa9t\xc3\xa9 0 60 1", "p +.5 -0 5.",
        "p 12345678 60 1", "p 1e3 60 1", "p 0x1 60 1", "p 0 60", "p 0 x 1", "p . 60 1", "p 0 60 1 loud",
        "p 0 60 1 \"la", "p 0 60 1 \"la di\" vol-ramp 0 ease-out repeat 2", "kick.WAV 0 60 1", "motif m 0 s",
        "p\x7f 0 60 1", "p 0 60 1 ", "p\xc2\xa0" "0 60 1 2", "p 1.2.3 60 1", "p 1..2 60 1", "p 00000001 60 1",
        "p 0.0000001 60 1", "p -.5 -60. 1", "p - 60 1", "p 1a 60 1", "p 1 60 .", "p 1 60 1\t", "p 1 60 1\r",
        "p.flac 0 60 1", "p.x.ogg 0 60 1", "p.mp3x 0 60 1", "ogg 0 60 1", "p 0 60 0.5\tglide -3 ease-in",
    };
    // Also with the sounds a body has named kept between its lines, among them names that share
    // their ends and length and so their place there.
    const char* more[] = {"pxxo 0 60 1", "pyyo 0 60 1", "pxxo 1 60 1", "po 0 60 1", "pyyo 2 60 1 \"la\"", "pzzo 0 60 1"};
    RecentReads recent;
    // The first pass keeps nothing between lines. The second uses one RecentReads for both groups,
    // so sounds from the first group are still held when names such as pxxo and pyyo arrive. The
    // cast gives both list elements one type, which the braced list needs.
    for (RecentReads* kept : {static_cast<RecentReads*>(nullptr), &recent}) {
        for (auto group : {std::span<const char* const>(lines), std::span<const char* const>(more)}) {
            for (const char* line : group) {
                // A new layer for each line, so that its note count speaks for this line alone.
                Layer layer;
                auto kind = add_clip_line(layer, line, 3, kept);
                auto clip = parse_track_line(line, 3);
                // An assertion, since the code below reads an error or a value from both results,
                // and that is valid only if they agree on which one they hold.
                ASSERT_EQ(kind.has_value(), clip.has_value()) << line;
                if (!clip) {
                    EXPECT_EQ(kind.error(), clip.error()) << line;
                    // A line that fails must not leave a half-read note in the layer.
                    EXPECT_TRUE(layer.notes.empty()) << line;
                } else if (const Note* note = std::get_if<Note>(&*clip)) {
                    // Reached for notes only. For a motif line such as "motif m 0 s" the test
                    // stops at both readers accepting it.
                    ASSERT_EQ(layer.notes.size(), 1u) << line;
                    EXPECT_EQ(layer.notes[0], *note) << line;
                }
            }
        }
    }
    // Options in any order and number, repeated ones included (the later wins), well formed or not.
    const char* options[] = {" \"la\"",        " \"'ka\"",      " \"\"",           " \"'\"",         " \"a\"b\"",
                             " glide 2",       " glide 0",      " glide -1.5 linear", " glide 3 ease-in", " glide 1e3",
                             " vol-ramp 0 ease-out", " vol-ramp 1", " vol-ramp .5",    " volume 0.5",      " volume 1",
                             " volume",        " glide",        " vol-ramp x",     " \"a b\"",        " repeat 2",
                             " \"la",          " loud",         "\t",              " glide 2 ease",    " glide\t4\tease-out"};
    std::mt19937 rng(5);
    for (int round = 0; round < 4000; ++round) {
        // Rounds alternate between a length of 1.5 and a length of 0, because a glide has to work
        // on a note of no length as well.
        std::string line = round % 2 ? "p 0 60 1.5" : "p 2 48 0";
        // Adds none to four options, drawn with repetition, so the same option can come twice and
        // a malformed one can stand before or after good ones.
        for (int n = static_cast<int>(rng() % 5); n > 0; --n) line += options[rng() % std::size(options)];
        Layer layer;
        auto kind = add_clip_line(layer, line, 3);
        auto clip = parse_track_line(line, 3);
        ASSERT_EQ(kind.has_value(), clip.has_value()) << line;
        if (!clip) {
            ASSERT_EQ(kind.error(), clip.error()) << line;
            ASSERT_TRUE(layer.notes.empty()) << line;
            continue;
        }
        ASSERT_EQ(layer.notes.size(), 1u) << line;
        ASSERT_EQ(layer.notes[0], std::get<Note>(*clip)) << line;
        // Equality does not see whether a parts block is held, since an emptied block equals none.
        // This line checks that both readers also agree on holding one, for example after a lyric
        // that a later empty one replaces.
        ASSERT_EQ(layer.notes[0].held_parts.held(), std::get<Note>(*clip).held_parts.held()) << line;
    }
}

// A glide is set as the one segment its ramp makes, without building the trajectory: for every
// length it must be the trajectory the ramp's points give.
TEST(Clips, a_glide_is_the_trajectory_of_its_ramp) {
    // Compares the bytes, which tells -0 from 0 and lets a NaN match a NaN of the same bits. With
    // == the first difference would be missed and the second would fail.
    auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    // Besides ordinary lengths these are both zeros, a negative, NaN, the infinities, 1e-40, which
    // is below the smallest normal float, and 3e38, which is close to the largest.
    for (const char* length : {"1", "0.25", "0", "-0", "-1", "nan", "inf", "-inf", "1e30", "1e-40", "3e38"}) {
        for (const char* glide : {"2", "-3", "-0", "0.001", "nan", "1e38"}) {
            for (const char* curve : {"", " linear", " ease-in"}) {
                // The curve words carry their leading space, so the empty one adds nothing to the
                // line.
                const std::string line = fmt::format("v 0 60 {} glide {}{}", length, glide, curve);
                auto clip = parse_track_line(line, 1);
                // The same note without its glide; the ramp is set on it below to make the
                // expected trajectory.
                auto plain = parse_track_line(fmt::format("v 0 60 {}", length), 1);
                ASSERT_TRUE(clip && plain) << line;
                const Note& got = std::get<Note>(*clip);
                Note want = std::get<Note>(*plain);
                // Read by the parser's own number reader, so that the ramp's end has the same bits
                // as the glide in the line. The result is used unchecked because each glide in the
                // list is a number.
                const float to = *parse_float(glide, 1, "glide");
                // The + 1 steps over the leading space. A glide that names no curve takes ease.
                const CurveKind kind = *curve ? *parse_curve(std::string_view(curve + 1), 1) : CurveKind::ease();
                // A glide of 0 leaves the plain note as it is, and -0 compares equal to 0 and does
                // the same. NaN compares unequal to 0 and goes through the ramp.
                if (to != 0) {
                    // A segment takes its curve from the point it starts at, so the glide's curve
                    // belongs on the first point; the linear on the last point shapes no segment.
                    const WavePoint ramp[] = {{0, 0, kind}, {1, to, CurveKind::linear()}};
                    want.set_pitch_curve(ramp);
                }
                // Has to stop the test on a mismatch, because the loop below indexes both lists by
                // the size of one.
                ASSERT_EQ(got.segments.size(), want.segments.size()) << line;
                for (std::size_t i = 0; i < got.segments.size(); ++i) {
                    EXPECT_TRUE(same(got.segments[i].delta, want.segments[i].delta) &&
                                same(got.segments[i].length, want.segments[i].length) &&
                                got.segments[i].curve == want.segments[i].curve)
                        << line;
                }
                EXPECT_TRUE(same(got.last_segment.delta, want.last_segment.delta) &&
                            same(got.last_segment.length, want.last_segment.length) &&
                            got.last_segment.curve == want.last_segment.curve)
                    << line << ": " << got.last_segment.delta << " " << got.last_segment.length;
            }
        }
    }
}

// Curve lines are read by a one-pass path of their own; every curve must give the points (or the
// error) that the general point reader gives.
TEST(Clips, curve_line_reader_agrees_with_the_point_reader) {
    const char* numbers[] = {"0", "1", "0.5", "-2", "+.25", "12.", "1234567", "12345678", "1e3", "nan", ".", "x", "1,"};
    const char* words[] = {"linear", "ease-in", "ease-out", "ease", "Linear", "bend", "ease-in,"};
    // The empty gap runs two tokens together and the \v and no-break space test the blanks; in the
    // list below, the empty comma joins two points and the double one leaves an empty point
    // between them.
    const char* gaps[] = {" ", "\t", "  ", " \t", "\v", "\xc2\xa0", ""};
    const char* commas[] = {",", ", ", " ,", ",\t", ",,", ""};
    std::mt19937 rng(7);
    auto pick = [&](const auto& list) { return std::string(list[rng() % std::size(list)]); };
    // Takes the usual piece three times out of four and a random one otherwise. With odd pieces
    // throughout, hardly a text would parse and the points themselves would go uncompared.
    auto mostly = [&](const auto& list, const char* usual) { return rng() % 4 == 0 ? pick(list) : std::string(usual); };
    int fast_ones = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // One to ten points, so the texts fall on both sides of the eight that the count below
        // looks for.
        for (int point = 0, points = 1 + static_cast<int>(rng() % 10); point < points; ++point) {
            if (point > 0) text += mostly(commas, ", ");
            text += mostly(numbers, rng() % 2 ? "0.5" : "3");
            text += mostly(gaps, " ");
            text += mostly(numbers, "1");
            if (rng() % 3 == 0) text += mostly(gaps, " ") + mostly(words, "linear");
            // Stray blanks after a point, which may stand before a comma or at the end of the
            // text.
            if (rng() % 8 == 0) text += pick(gaps);
        }
        auto want = parse_wave_points(text, 5);
        Note note;
        note.last_segment.length = 1;
        // The same text behind the word that names the curve. The line number 5 is the same in
        // both calls, since it is part of the error.
        auto got = apply_note_curve(note, "volume " + text, 5);
        ASSERT_EQ(got.has_value(), want.has_value()) << text;
        if (!want) {
            EXPECT_EQ(got.error(), want.error()) << text;
            continue;
        }
        // NaN is a point's number too: the two are compared bit for bit.
        const std::vector<WavePoint>& read = note.parts().volume_curve.list();
        ASSERT_EQ(read.size(), want->size()) << text;
        for (std::size_t i = 0; i < read.size(); ++i) {
            EXPECT_TRUE(std::memcmp(&read[i].x, &(*want)[i].x, sizeof(float)) == 0 &&
                        std::memcmp(&read[i].y, &(*want)[i].y, sizeof(float)) == 0 && read[i].curve == (*want)[i].curve)
                << text;
        }
        // Counts the curves of at most eight points that both readers accepted; the comparison
        // adds 1 or 0. Texts that failed have left the loop by continue before this.
        fast_ones += want->size() <= 8;
    }
    // Guards the test itself: if a change to the lists made nearly all texts fail, the loop would
    // pass while comparing errors only.
    EXPECT_GT(fast_ones, 1000);
}

// A layer writes its note lines through a buffer of its own: the text must be the lines one by
// one, across the buffer's edges and with the lines that go past it (long sounds, options).
TEST(Clips, a_layer_writes_its_note_lines_as_they_are_one_by_one) {
    std::mt19937 rng(5);
    // Lengths on both sides of 64 characters and one far past it, to take names through the
    // writer's short and long cases.
    const std::string sounds[] = {"p", "lead", std::string(64, 's'), std::string(65, 'l'), std::string(300, 'x')};
    Layer layer;
    // A long run of plain lines fills the buffer; the last lines are plain ones too, which only the
    // writer's end puts in the text.
    for (int i = 0; i < 3000; ++i) {
        // The reference stays good for the whole pass, as nothing else is added to the vector
        // before the next one.
        Note& note = layer.notes.emplace_back();
        // Notes 1000 to 1999 and 2901 to 2999 are plain; the others may take options.
        const bool plain = i > 2900 || (i >= 1000 && i < 2000);
        // Plain notes alternate between the two short names. The others take a short name six
        // times out of eight and otherwise one of the whole list, which may again be short.
        note.sound = sounds[plain ? i % 2 : rng() % 8 < 6 ? rng() % 2 : rng() % std::size(sounds)];
        // Quarters up to 749.75 are exact in a float, so the starts bring in no rounding; the
        // lengths below, such as 1/3 and 1/7, bring in long decimals.
        note.start = static_cast<float>(i) * 0.25f;
        note.pitch = static_cast<float>(rng() % 100) - 20;
        note.last_segment = {0, 1.0f / static_cast<float>(1 + rng() % 7), CurveKind::ease()};
        if (plain) continue;
        // Options of every kind, with the longest numbers a note prints and a lyric longer than
        // the buffer.
        const float odd[] = {2, -1e-45f, 1.0f / 3.0f, -3e38f, 0.5f};
        auto number = [&] { return odd[rng() % std::size(odd)]; };
        if (rng() % 5 == 0) note.edit_parts().text = i == 500 ? std::string(9000, 'a') : "la";
        if (rng() % 9 == 0) note.edit_parts().continues_word = true;
        if (rng() % 7 == 0) note.last_segment.delta = number();
        if (rng() % 9 == 0) note.segments = {{number(), 0.5f, CurveKind::linear()}, {number(), number(), CurveKind::ease_in_only()}};
        if (rng() % 7 == 0) note.volume = number();
        if (rng() % 7 == 0) note.edit_parts().volume_curve = {{0, 1, CurveKind::ease_out_only()}, {1, number(), CurveKind::linear()}};
        if (rng() % 9 == 0) note.edit_parts().volume_curve = {{0, number(), CurveKind::ease()}, {number(), 1, CurveKind::linear()}, {1, 0, CurveKind::ease()}};
        if (rng() % 11 == 0) note.edit_parts().arpeggio = Arpeggio{{number(), 4, number()}, number()};
        // Above the largest signed 32-bit value, so a writer that went through a signed int would
        // print it wrong.
        if (rng() % 11 == 0) note.edit_parts().pitch_repeat = 4000000000u;
    }
    std::string want;
    for (const Note& note : layer.notes) append_note_line(want, note);
    // Text that is there beforehand: serialize must add to the string and leave what it holds
    // alone.
    std::string got = "head\n";
    layer.serialize(got);
    EXPECT_EQ(got, "head\n" + want);
}

// A song holds tens of thousands of notes: only those with a lyric, volume curve, arpeggio or
// repeat keep a block for them, and copies share it.
TEST(Clips, only_notes_that_carry_parts_hold_a_block) {
    struct Case {
        const char* line;
        bool held;
    };
    // Glide and volume live in the note itself and need no block. Options that spell out the
    // default, such as "repeat 0", an empty lyric or a volume ramp to 1, must not make one either.
    // A lone apostrophe does, because it marks a continued word even without text.
    for (const Case& c : {Case{"v 0 60 1", false}, Case{"v 0 60 1 glide 2 volume 0.5", false},
                          Case{"v 0 60 1 \"\"", false}, Case{"v 0 60 1 vol-ramp 1", false},
                          Case{"v 0 60 1 repeat 0", false}, Case{"v 0 60 1 \"la\"", true},
                          Case{"v 0 60 1 \"'\"", true}, Case{"v 0 60 1 vol-ramp 0", true},
                          Case{"v 0 60 1 arpeggio 0 4 rate 8", true}, Case{"v 0 60 1 repeat 2", true}}) {
        auto clip = parse_track_line(c.line, 1);
        ASSERT_TRUE(clip) << c.line;
        const Note& note = std::get<Note>(*clip);
        EXPECT_EQ(note.held_parts.held(), c.held) << c.line;
        const Note copy = note;
        // A copy shares the block if there is one. Two notes without a block do not count as
        // sharing, so the expected value is the same as for holding.
        EXPECT_EQ(copy.held_parts.shares(note.held_parts), c.held) << c.line;
    }
    // Parts emptied by an edit read as none at all.
    Note note;
    // The edit makes a block and the clear leaves it empty. Equality must look at what the block
    // says and not at whether it exists.
    note.edit_parts().text = "la";
    note.edit_parts().text.clear();
    EXPECT_EQ(note, Note{});
}

// The leading apostrophe is taken off the lyric and kept as a flag, so code that shows the text
// does not have to strip it.
TEST(Clips, apostrophe_marks_a_continued_word) {
    auto clip = parse_track_line("v 0 60 1 \"'la\"", 1);
    ASSERT_TRUE(clip);
    EXPECT_EQ(std::get<Note>(*clip).parts().text, "la");
    EXPECT_TRUE(std::get<Note>(*clip).parts().continues_word);
}

// A glide can say one ramp from the note's start to its end. The pitch curve here has a middle
// point, so it is written on an indented line below the note, and the volume curve likewise.
TEST(Clips, curves_that_are_not_ramps_go_on_their_own_lines) {
    auto clip = parse_track_line("v 0 60 2 repeat 2", 1);
    ASSERT_TRUE(clip);
    Note note = std::get<Note>(*clip);
    ASSERT_TRUE(apply_note_curve(note, "pitch 0 0, 0.5 2 linear, 1 2 linear", 2));
    ASSERT_TRUE(apply_note_curve(note, "volume 0 1, 0.5 0.2, 1 1", 3));
    // On a length of 2 the point at 0.5 falls 1 after the start: the first segment rises by 2 over
    // a length of 1, with ease because the first point names no curve. The rest is level, offset 0
    // over the remaining 1, linear from the middle point.
    EXPECT_EQ(note.segments, (std::vector<PitchSegment>{{2, 1, CurveKind::ease()}}));
    EXPECT_EQ(note.last_segment, (PitchSegment{0, 1, CurveKind::linear()}));
    std::string text = format_note(note);
    EXPECT_EQ(text, "v 0 60 2 repeat 2\n  pitch 0 0, 0.5 2 linear, 1 2 linear\n  volume 0 1, 0.5 0.2, 1 1");
}

TEST(Clips, clip_line_errors) {
    struct Case {
        const char* line;
        const char* message;
    };
    // The cases fix which error wins. Before "rate" each arpeggio token is read as an offset, so
    // "volume" there is a bad number and not a new option. A rate of 0 gets the same message as a
    // missing rate. The count 4294967296 is 2^32, one more than 32 bits hold.
    const Case cases[] = {
        {"", "line 7: empty track line"},
        {"kick.WAV 0 1 1",
         "line 7: audio clips were replaced by sampler sounds: define '<name>: sample \"kick.WAV\"' under '# Sounds' "
         "and place it as a note"},
        {"piano", "line 7: note needs start"},
        {"piano 0", "line 7: note needs pitch"},
        {"piano 0 60", "line 7: note needs duration"},
        {"piano 0 x 1", "line 7: invalid number for pitch: 'x'"},
        {"piano 0 60 1 loud", "line 7: unexpected note token 'loud'"},
        {"piano 0 60 1 \"la", "line 7: unterminated note text (missing '\"')"},
        {"piano 0 60 1 glide", "line 7: glide needs an offset"},
        {"piano 0 60 1 volume", "line 7: volume needs a value"},
        {"piano 0 60 1 vol-ramp", "line 7: vol-ramp needs a target factor"},
        {"piano 0 60 1 arpeggio", "line 7: arpeggio needs an offset"},
        {"piano 0 60 1 arpeggio 0 4 7", "line 7: arpeggio needs 'rate <steps per second>'"},
        {"piano 0 60 1 arpeggio 0 rate 0", "line 7: arpeggio needs 'rate <steps per second>'"},
        {"piano 0 60 1 arpeggio 0 rate", "line 7: arpeggio rate needs a value"},
        {"piano 0 60 1 arpeggio 0 4 volume 0.5", "line 7: invalid number for arpeggio offset: 'volume'"},
        {"piano 0 60 1 repeat", "line 7: repeat needs a count"},
        {"piano 0 60 1 repeat -1", "line 7: invalid repeat count '-1'"},
        {"piano 0 60 1 repeat 1.5", "line 7: invalid repeat count '1.5'"},
        {"piano 0 60 1 repeat 4294967296", "line 7: invalid repeat count '4294967296'"},
        {"motif", "line 7: motif needs a name"},
        {"motif riff", "line 7: motif needs start"},
        {"motif riff 4", "line 7: motif needs a sound"},
        {"motif riff 4 bass transpose", "line 7: transpose needs a value"},
        {"motif riff 4 bass tuning", "line 7: tuning needs a name"},
        {"motif riff 4 bass loud", "line 7: unexpected motif token 'loud'"},
        {"subtrack", "line 7: subtrack needs a name"},
        {"subtrack drums", "line 7: subtrack needs start"},
        {"subtrack drums 8 tuning just kit", "line 7: unexpected subtrack token 'kit'"},
    };
    // A layer reads its note lines in place: the same errors, and no note left behind.
    Layer layer;
    // Puts one good note in first, so that the count of 1 below shows both that a failing line
    // adds nothing and that it takes nothing away.
    ASSERT_TRUE(add_clip_line(layer, "piano 0 60 1", 6));
    for (const auto& c : cases) {
        EXPECT_EQ(clip_error(c.line), c.message) << c.line;
        auto added = add_clip_line(layer, c.line, 7);
        ASSERT_FALSE(added) << c.line;
        EXPECT_EQ(added.error().message(), c.message) << c.line;
        EXPECT_EQ(layer.notes.size(), 1u) << c.line;
    }
    // Written at the start of its line, it would read back as a heading.
    for (const char* heading : {"# 3 2 2", "\r## piano 0 60 1"}) {
        // The second heading has a carriage return before its '#', so the check must look past
        // leading blanks and not just at the first byte.
        auto added = add_clip_line(layer, heading, 7);
        ASSERT_FALSE(added) << heading;
        EXPECT_EQ(added.error().message(), "line 7: a layer's line cannot begin with '#'");
    }
    // The failing motif and subtrack lines went through the same layer, and they must not have
    // left a placement behind.
    EXPECT_TRUE(layer.motif_instances.empty());
    EXPECT_TRUE(layer.parts().subtrack_instances.empty());
}

// The match ignores case and looks at what follows the last dot, so "a.b.Mp3" counts and
// "a.wav.bak" does not. The dot is required, which rules out "wav" and "aflac", but nothing has to
// stand before it.
TEST(Clips, audio_file_names) {
    EXPECT_TRUE(is_audio_filename("a.WAV"));
    EXPECT_TRUE(is_audio_filename("a.flac"));
    EXPECT_FALSE(is_audio_filename("a.txt"));
    EXPECT_FALSE(is_audio_filename("wav"));
    EXPECT_FALSE(is_audio_filename("a.wav.bak"));
    EXPECT_TRUE(is_audio_filename(".ogg"));
    EXPECT_TRUE(is_audio_filename("a.b.Mp3"));
    EXPECT_FALSE(is_audio_filename("a.flac."));
    EXPECT_FALSE(is_audio_filename("a.ogg1"));
    EXPECT_FALSE(is_audio_filename("aflac"));
}

// The first argument is the rest of the token after the opening quote. If it has no closing quote,
// tokens are taken from the stream and joined by one space until one ends the text.
TEST(Clips, quoted_text_spans_tokens) {
    TokenStream a("x");
    EXPECT_EQ(read_quoted("la\"", a, 1), "la");
    // The quote closed within the first piece, so the stream must still have its token.
    EXPECT_EQ(a.peek(), "x");
    TokenStream b("di   da\"");
    EXPECT_EQ(read_quoted("la", b, 1), "la di da");
    TokenStream c("");
    // The stream ran out before a closing quote, which is an error and not the text so far.
    EXPECT_FALSE(read_quoted("la", c, 1));
    TokenStream d("la\"");
    // An empty first piece still counts as a piece, so the joining space stays at the front: a
    // quote followed by a blank gives " la".
    EXPECT_EQ(read_quoted("", d, 1), " la");
    TokenStream e("");
    EXPECT_EQ(read_quoted("\"", e, 1), "");
}

TEST(Clips, indices) {
    EXPECT_EQ(parse_index("0", "i", 1), 0u);
    EXPECT_EQ(parse_index("+7", "i", 1), 7u);
    // The largest 64-bit value is accepted, and one more, in the list below, is refused instead of
    // wrapping to 0. A plus sign is allowed but needs digits after it.
    EXPECT_EQ(parse_index("18446744073709551615", "i", 1), 18446744073709551615ull);
    for (const char* bad : {"+", "-1", "1.0", "18446744073709551616"}) {
        EXPECT_EQ(parse_index(bad, "note index", 2).error().message(),
                  fmt::format("line 2: invalid index for note index: '{}'", bad));
    }
}

TEST(Clips, curve_keywords) {
    TokenStream a("0.5");
    EXPECT_EQ(curve_token(a), std::nullopt);
    // A token that is no curve word has to stay in the stream, because it may be the next number
    // or option; a word that matches is consumed.
    EXPECT_EQ(a.peek(), "0.5");
    TokenStream b("ease-out");
    EXPECT_EQ(curve_token(b), CurveKind::ease_out_only());
    EXPECT_TRUE(b.empty());
    // Curve words are case-sensitive, unlike audio file endings.
    EXPECT_EQ(parse_curve("Ease", 3).error().message(),
              "line 3: unknown curve 'Ease' (expected linear, ease-in, ease-out or ease)");
}

TEST(Clips, pitch_curve_and_trajectory) {
    // Sets the points on a note of the given length, checks the stored segments, then reads the
    // curve back. The last argument can differ from the first, as a curve is filled out to run
    // from 0 to 1.
    auto check = [](std::vector<WavePoint> points, float length, std::vector<PitchSegment> segments, PitchSegment last,
                    std::vector<WavePoint> back) {
        Note n;
        n.last_segment = {0, length, CurveKind::ease()};
        n.set_pitch_curve(points);
        EXPECT_EQ(n.segments, segments);
        EXPECT_EQ(n.last_segment, last);
        EXPECT_EQ(n.pitch_curve(), back);
    };
    const auto E = CurveKind::ease(), L = CurveKind::linear();
    check({{0, 0, E}, {1, 2, L}}, 1, {}, {2, 1, E}, {{0, 0, E}, {1, 2, L}});
    // Places are scaled by the length: 0.5 of 2 is 1, so the rise of 2 takes a segment of length 1
    // and the level part the other 1.
    check({{0, 0, E}, {0.5, 2, L}, {1, 2, L}}, 2, {{2, 1, E}}, {0, 1, L}, {{0, 0, E}, {0.5, 2, L}, {1, 2, L}});
    // A single point at 0 with pitch 3 becomes a jump, a segment of length 0 with offset 3,
    // followed by a level last segment over the full length. Read back, it has gained an end point
    // at 1 with the same pitch.
    check({{0, 3, E}}, 1, {{3, 0, L}}, {0, 1, E}, {{0, 3, E}, {1, 3, L}});
    // A first point at 0.25 on a length of 4 leaves a gap of 1, which a level segment fills. The
    // last segment covers the other 3, and reading back gives an added point at 0.
    check({{0.25, 0, E}, {1, 1, L}}, 4, {{0, 1, E}}, {1, 3, E}, {{0, 0, E}, {0.25, 0, E}, {1, 1, L}});
    Note n;
    n.segments = {{1, 0.25f, E}, {1, 0.5f, E}};
    n.last_segment = {0, 0.25f, E};
    // 0.25 + 0.5 + 0.25 is 1; the last segment counts like the others.
    EXPECT_EQ(n.duration(), 1);
}

TEST(Clips, curve_and_wave_point_errors) {
    Note note;
    note.last_segment.length = 1;
    EXPECT_EQ(apply_note_curve(note, "pitch", 1).error().message(), "line 1: note curve needs points");
    // The trailing comma opens another point, which is empty and therefore an error.
    EXPECT_EQ(apply_note_curve(note, "pitch 0 0, 1 12,", 1).error().message(),
              "line 1: envelope point needs '<x> <y> [curve]'");
    EXPECT_EQ(apply_note_curve(note, "bend 0 0", 1).error().message(), "line 1: unknown note curve 'bend'");
    EXPECT_EQ(apply_note_curve(note, "pitch x 0", 1).error().message(), "line 1: invalid number for envelope x: 'x'");
    // 2e55 is beyond a float's range and gets the same answer as a written infinity. A place that
    // is not finite could not be turned into segment lengths.
    for (const char* endless : {"pitch 2e55 5", "pitch 0 0, inf 3", "pitch 0 0, nan 3"}) {
        const auto got = apply_note_curve(note, endless, 1);
        ASSERT_FALSE(got) << endless;
        EXPECT_EQ(got.error().message(), "line 1: a pitch curve's places must be finite numbers");
    }
    // Pitches have the same rule, as segments store differences: from infinity to infinity the
    // difference would be NaN. 3e39 is past the largest float, about 3.4e38.
    for (const char* endless : {"pitch 0 inf, 1 inf", "pitch 0 0, 1 -inf", "pitch 0 nan", "pitch 0 3e39"}) {
        const auto got = apply_note_curve(note, endless, 1);
        ASSERT_FALSE(got) << endless;
        EXPECT_EQ(got.error().message(), "line 1: a pitch curve's pitches must be finite numbers");
    }
    // The third place, 0.2, lies before the second, 5, which would need a segment of negative
    // length. Equal places are allowed, as the next case shows: they make a jump.
    const auto back = apply_note_curve(note, "pitch 0 0, 5 0, 0.2 3, 1 0", 1);
    ASSERT_FALSE(back);
    EXPECT_EQ(back.error().message(), "line 1: a pitch curve's places must not go back");
    Note stepped;
    stepped.last_segment.length = 1;
    EXPECT_TRUE(apply_note_curve(stepped, "pitch 0 0, 0.5 2, 0.5 4, 1 0", 1)) << "a step in place stands";
    // After all the refused curves the note must still have its length.
    EXPECT_EQ(note.last_segment.length, 1);
    EXPECT_TRUE(apply_note_curve(note, "pitch 0 0, 1 12", 1));
    EXPECT_EQ(note.last_segment, (PitchSegment{12, 1, CurveKind::ease()}));

    // The first argument is the x of the vertex before, or empty for the first one. An equal x
    // passes, so a wave can step in place.
    EXPECT_EQ(parse_wave_point(0.75f, "0.5 1", 4).error().message(), "line 4: wave vertices must run in non-decreasing x");
    EXPECT_TRUE(parse_wave_point(0.75f, "0.75 1", 4));
    EXPECT_EQ(parse_wave_point({}, "1.5 0", 4).error().message(), "line 4: wave x must be within 0..=1");
    // NaN fails each comparison, so a check written as "below 0 or above 1" would let it through;
    // it must be refused like 1.5.
    EXPECT_EQ(parse_wave_point({}, "nan 0", 4).error().message(), "line 4: wave x must be within 0..=1");
    EXPECT_EQ(parse_wave_point({}, "0.5", 4).error().message(),
              "line 4: wave vertex needs '<x> <y>' plus an optional curve");
    EXPECT_EQ(parse_wave_point({}, "0 y", 4).error().message(), "line 4: invalid number for wave y: 'y'");
}

TEST(Clips, placements_round_trip) {
    struct Case {
        const char* line;
        const char* written;
    };
    // A transpose of 0 is left out when written. On a subtrack line the name after the start is
    // optional, as the last two cases show.
    const Case cases[] = {
        {"motif riff 4 bass", "motif riff 4 bass"},
        {"motif riff 4 bass transpose -12 tuning just", "motif riff 4 bass transpose -12 tuning just"},
        {"motif riff 4 bass transpose 0", "motif riff 4 bass"},
        {"motif riff 4 bass transpose 0.5", "motif riff 4 bass transpose 0.5"},
        {"subtrack drums 8", "subtrack drums 8"},
        {"subtrack drums 8 kit transpose 2", "subtrack drums 8 kit transpose 2"},
    };
    for (const auto& c : cases) {
        auto clip = parse_track_line(c.line, 1);
        ASSERT_TRUE(clip) << c.line;
        // Picks the writer by the kind that was read. A line taken for a note would end in
        // std::get throwing, so a wrong kind cannot pass.
        std::string out = std::holds_alternative<MotifInstance>(*clip)
                              ? format_motif_instance(std::get<MotifInstance>(*clip))
                              : format_subtrack_instance(std::get<SubtrackInstance>(*clip));
        EXPECT_EQ(out, c.written);
    }
}

TEST(Clips, override_lines) {
    struct Case {
        const char* line;
        const char* written; // the override as written back, or the error
    };
    // Fields are written in a fixed order whatever order they came in. A pitch-curve takes the
    // rest of the line, so a "skip" after it is read as a curve word and refused. For "loudness x"
    // the number is read before the field's name is checked, so the bad number is what is
    // reported.
    const Case cases[] = {
        {"note 2 skip", "note 2 skip"},
        {"note 2 volume 0.5 pitch 64", "note 2 pitch 64 volume 0.5"},
        {"note 1 text \"'la la\"", "note 1 text \"la la\""},
        {"note 1 pitch-curve 0 0, 1 2", "note 1 pitch-curve 0 0, 1 2"},
        {"note 1 duration 2 glide -3 start 1", "note 1 start 1 duration 2 glide -3"},
        {"note 3", "note 3"},
        {"note 1 pitch-curve 0 0, 1 2 skip",
         "line 1: unknown curve 'skip' (expected linear, ease-in, ease-out or ease)"},
        {"note 1 volume", "line 1: override 'volume' needs a value"},
        {"note 1 loudness 2", "line 1: unknown override field 'loudness'"},
        {"note 1 loudness x", "line 1: invalid number for loudness: 'x'"},
        {"note 1 text la", "line 1: override text must be quoted"},
        {"note 1 text \"la", "line 1: unterminated note text (missing '\"')"},
        {"note", "line 1: note override needs an index"},
        {"note x", "line 1: invalid index for note index: 'x'"},
        {"", "line 1: empty placement override"},
        {"pitch 0 0", "line 1: placement override must be 'note' or 'trim', got 'pitch'"},
        {"trim 2", "line 1: trim needs <from> <count>"},
        {"trim 2 3 4", "line 1: trim takes only <from> <count>"},
        {"trim x 3", "line 1: invalid index for trim from: 'x'"},
    };
    for (const auto& c : cases) {
        std::vector<NoteOverride> overrides;
        std::optional<Trim> trim;
        auto ok = apply_placement_override(overrides, trim, c.line, 1);
        // at() throws if a line was accepted without adding an override, where an index would read
        // past the end.
        std::string got = ok ? format_note_override(overrides.at(0)) : ok.error().message();
        EXPECT_EQ(got, c.written) << c.line;
        if (!ok) {
            // A line that fails halfway must not leave a partly filled override behind.
            EXPECT_TRUE(overrides.empty());
        }
    }
}

TEST(Clips, placing_notes_honours_trim_and_first_override) {
    Note note;
    note.last_segment = {0, 1, CurveKind::ease()};
    note.set_pitch_curve(std::vector<WavePoint>{{0, 0, CurveKind::ease()}, {1, 4, CurveKind::linear()}});
    std::vector<NoteOverride> overrides;
    std::optional<Trim> trim;
    // Trim takes the first index kept and a count: from 2, three notes, so 2, 3 and 4 stay. Below,
    // 1 falls before them and 5 after, while 3 is inside but skipped by its override.
    ASSERT_TRUE(apply_placement_override(overrides, trim, "trim 2 3", 1));
    ASSERT_TRUE(apply_placement_override(overrides, trim, "note 3 skip", 1));
    ASSERT_TRUE(apply_placement_override(overrides, trim, "note 2 duration 2", 1));
    ASSERT_TRUE(apply_placement_override(overrides, trim, "note 2 pitch 9", 1));
    EXPECT_FALSE(placed_note(note, 1, trim, overrides));
    EXPECT_FALSE(placed_note(note, 3, trim, overrides));
    EXPECT_FALSE(placed_note(note, 5, trim, overrides));
    auto stretched = placed_note(note, 2, trim, overrides);
    ASSERT_TRUE(stretched);
    EXPECT_EQ(stretched->duration(), 2);
    EXPECT_EQ(stretched->pitch, 0); // the second override for index 2 never applies
    // The override changes the duration from 1 to 2. The glide keeps its offset of 4 and is
    // stretched over the new length.
    EXPECT_EQ(stretched->last_segment, (PitchSegment{4, 2, CurveKind::ease()}));
    // A count near the top of the range must not wrap around and drop every note.
    std::optional<Trim> wide = Trim{5, 18446744073709551615ull};
    // Adding 5 and the count would wrap to 4, and index 7 would seem to lie past the end.
    // Comparing the distance from the start, 7 - 5, with the count avoids the sum.
    EXPECT_TRUE(placed_note(note, 7, wide, {}));
    NoteOverride flat;
    // A glide of 0 is a value that was set, unlike a glide left out: it replaces the note's curve
    // by a level pitch and keeps the length of 1.
    flat.glide = 0;
    EXPECT_TRUE(note.apply_override(&flat).segments.empty());
    EXPECT_EQ(note.apply_override(&flat).last_segment, (PitchSegment{0, 1, CurveKind::ease()}));
}

TEST(Clips, motif_notes) {
    // A motif's note has no sound of its own, since the line that places the motif names one. The
    // first token is therefore the start, and the sound stays empty.
    auto n = parse_motif_note("0 60 1 glide 2", 1);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->sound, "");
    EXPECT_EQ(format_motif_note(*n), "0 60 1 glide 2");
    EXPECT_EQ(parse_motif_note("", 2).error().message(), "line 2: motif note needs start");
    EXPECT_EQ(parse_motif_note("0", 2).error().message(), "line 2: motif note needs pitch");
    EXPECT_EQ(parse_motif_note("0 1", 2).error().message(), "line 2: motif note needs duration");
    // With no sound in front, a stray word is taken for the start and reported as a bad number.
    EXPECT_EQ(parse_motif_note("@tempo 1 2", 2).error().message(), "line 2: invalid number for start: '@tempo'");
}

} // namespace
