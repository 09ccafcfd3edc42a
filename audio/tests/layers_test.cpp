/*
 * Parses layer and motif text, prints it again and compares the result with hand-written text, or
 * compares the message when the text is refused. Further tests cover renaming, the sharing of
 * parts between notes and copies, and the length of a layer in frames at a fixed tempo. The last
 * group prints a layer twice, first with the note lines it kept from reading and then after
 * dropping them, so the kept form has to be printed before the reset. Random bodies come from a
 * fixed seed and are shown on failure.
 */
#include <gtest/gtest.h>

#include "audio/song/layer.h"
#include "audio/tests/test_util.h"
#include "audio/track/track_sections.h"

namespace {

using namespace sulvane;
using track_test::lines_of;
using track_test::parse_error;
using track_test::round_trip;

// The printed form is a normal form, so many rows expect text that differs from their input.
// Directives come first on one line in a fixed order, then notes by start, then motifs, then
// subtracks. Notes with equal starts stay in the order read: the two at beat 4 print as "a" and
// then "b", after the one at beat 0.
TEST(Layers, round_trips) {
    struct Case {
        const char* body;
        const char* written;
    };
    // A value equal to its default prints nothing, which is why "@root 440" gives no text and
    // "@loop 8 skip 0" loses its skip. A later @volume replaces an earlier one in either
    // direction, number or param. Effects are a list instead: the repeated lowpass stays, in its
    // place after the echo.
    const Case cases[] = {
        {"", ""},
        {"@volume 0.8 @pan -0.25", "@volume 0.8 @pan -0.25\n"},
        {"@mute", ""},
        {"@mute on", "@mute true\n"},
        {"@solo yes", "@solo true\n"},
        {"@volume param intensity", "@volume param intensity\n"},
        {"@volume param intensity 0.5", "@volume param intensity 0.5\n"},
        {"@volume 0.5 loud", "@volume 0.5\n"},
        {"@volume 0.3\n@volume param intensity", "@volume param intensity\n"},
        {"@volume param intensity\n@volume 0.3", "@volume 0.3\n"},
        {"@loop 8", "@loop 8\n"},
        {"@loop 8 skip 0", "@loop 8\n"},
        {"@loop 16 skip 4", "@loop 16 skip 4\n"},
        {"@root 440", ""},
        {"@root 432 @tuning just", "@tuning just @root 432\n"},
        {"@effect lowpass 800\n@effect echo 0.25 0.5 0.3\n@effect lowpass 800",
         "@effect lowpass 800 @effect echo 0.25 0.5 0.3 @effect lowpass 800\n"},
        {"p 4 60 1 \"a\"\np 0 62 1\np 4 64 1 \"b\"", "p 0 62 1\np 4 60 1 \"a\"\np 4 64 1 \"b\"\n"},
        {"subtrack d 0\nmotif m 2 bass\n  note 1 skip\n  trim 0 4\np 0 60 1\n@pan 1",
         "@pan 1\np 0 60 1\nmotif m 2 bass\n  note 1 skip\n  trim 0 4\nsubtrack d 0\n"},
        {"p 0 60 1\n@volume 0.5\n  pitch 0 0, 0.5 3, 1 0", "@volume 0.5\np 0 60 1\n  pitch 0 0, 0.5 3, 1 0 linear\n"},
        {"subtrack d 0 kit\n  note 0 volume 0.5", "subtrack d 0 kit\n  note 0 volume 0.5\n"},
        {"  @mute true", "@mute true\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(round_trip<Layer>(c.body), c.written) << c.body;
}

TEST(Layers, errors_carry_the_body_line_twice) {
    struct Case {
        const char* body;
        const char* message;
    };
    const Case cases[] = {
        {"@x", "line 1: line 1: unknown layer directive 'x'"},
        {"@Volume 1", "line 1: line 1: unknown layer directive 'Volume'"},
        {"@volume", "line 1: line 1: @volume needs a value or 'param <name>'"},
        {"@volume param", "line 1: line 1: @volume param needs a parameter name"},
        {"@volume x", "line 1: line 1: invalid number for volume: 'x'"},
        {"@volume param p x", "line 1: line 1: invalid number for volume scale: 'x'"},
        {"@pan 0.5 left", "line 1: line 1: invalid number for pan: '0.5 left'"},
        {"@root x", "line 1: line 1: invalid number for root: 'x'"},
        {"@mute maybe", "line 1: line 1: invalid bool for mute: 'maybe'"},
        {"@solo 2", "line 1: line 1: invalid bool for solo: '2'"},
        {"@loop", "line 1: line 1: loop needs a length"},
        {"@loop x", "line 1: line 1: invalid number for loop: 'x'"},
        {"@loop 8 again", "line 1: line 1: unexpected loop token 'again'"},
        {"@loop 8 skip", "line 1: line 1: loop skip needs a value"},
        {"@loop 8 skip x", "line 1: line 1: invalid number for skip: 'x'"},
        {"@loop 8 skip 2 3", "line 1: line 1: extra tokens after loop skip"},
        {"@effect", "line 1: line 1: effect needs a type"},
        {"motif m 0 s\n  pitch 0 0", "line 2: indented pitch/volume curve without a preceding note"},
        {"p 0 60 1\n  note 0 skip", "line 2: indented override without a preceding motif or subtrack instance"},
        {"  volume 0 1", "line 1: indented pitch/volume curve without a preceding note"},
        {"  note 0 skip", "line 1: indented override without a preceding motif or subtrack instance"},
        {"\np 0 60 1\n\n  pitch", "line 4: line 4: note curve needs points"},
        {"motif m 0 s\n  note", "line 2: line 2: note override needs an index"},
        {"p 0 x 1", "line 1: line 1: invalid number for pitch: 'x'"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_error<Layer>(c.body), c.message) << c.body;
}

TEST(Layers, a_layer_error_shows_the_document_line_first) {
    auto doc = TrackDocument::parse_with("# Layers\n\n## a\np 0 60 1\n\n## b\n\np 0 60 1\n@pan 1\n@x\n", false);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().message(), "line 10: line 3: unknown layer directive 'x'");
}

TEST(Layers, block_name_becomes_the_layer_name) {
    auto doc = TrackDocument::parse_with("# Layers\n\n## lead\np 0 60 1\n", false);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->sections.layers.items.at(0).value.name, "lead");
}

// A song holds a layer per line of music: only layers with a bound level, a loop, placed layers,
// effects or a tuning keep a block for them, and renaming in a layer without one makes none.
TEST(Layers, only_layers_that_carry_parts_hold_a_block) {
    struct Case {
        const char* body;
        bool held;
    };
    // The row that binds the volume to a parameter and then sets 0.5 expects no block, since the
    // plain number replaces the binding and nothing else needs one. Plain volume, pan, root and
    // mute values do not need it either, nor do motif instances, while a subtrack does.
    for (const Case& c : {Case{"p 0 60 1\nmotif riff 0 p", false}, Case{"@volume 0.5 @pan 0.2 @root 432 @mute true", false},
                          Case{"@volume param p 2\n@volume 0.5", false}, Case{"@volume param p 2", true},
                          Case{"@loop 4", true}, Case{"@effect echo 0.3 0.4 0.3", true}, Case{"@tuning just", true},
                          Case{"subtrack drums 8", true}}) {
        auto layer = Layer::parse(lines_of(c.body));
        ASSERT_TRUE(layer) << c.body;
        // Both names in the map occur in the rows, as a tuning, as a sound and as a parameter. The
        // rename therefore really visits the layers without a block, and the check below would
        // catch one created merely by looking for a tuning or an effect to rename.
        layer->rename_references(section_format::Renames{{"just", "b::just"}, {"p", "b::p"}});
        EXPECT_EQ(layer->held_parts.held(), c.held) << c.body;
    }
}

// Notes that follow one another with the same lyric or ramp hold one block of parts, as copies do:
// an edit of one leaves the others as read, and a ramp to -0 is not one to 0.
TEST(Layers, notes_read_with_the_same_parts_share_them) {
    // Notes 0, 1 and 4 carry the same lyric and note 2 a different one. Notes 3 and 5 carry the
    // same ramp, note 6 differs from them in the sign of its target and note 7 in its curve. Note
    // 8 has both a lyric and a ramp, and note 9 has neither.
    auto layer = Layer::parse(lines_of("p 0 60 1 \"la\"\np 1 60 1 \"la\"\np 2 60 1 \"'la\"\np 3 60 1 vol-ramp 0 ease-out\n"
                                       "p 4 60 1 \"la\"\np 5 60 1 vol-ramp 0 ease-out\np 6 60 1 vol-ramp -0 ease-out\n"
                                       "p 7 60 1 vol-ramp 0\np 8 60 1 \"la\" vol-ramp 0\np 9 60 1"));
    ASSERT_TRUE(layer);
    const auto& n = layer->notes;
    ASSERT_EQ(n.size(), 10u);
    EXPECT_TRUE(n[0].held_parts.shares(n[1].held_parts));
    EXPECT_FALSE(n[1].held_parts.shares(n[2].held_parts));
    // The leading apostrophe is not part of the sung text: it marks a syllable that continues the
    // word before it. Two lyrics that differ in nothing but this mark must not share a block.
    EXPECT_TRUE(n[2].parts().continues_word);
    // Note 4 stands between these two with a lyric and does not break the sharing of the ramp.
    // Lyrics and ramps are thus matched separately, while note 4 itself misses note 0 because the
    // different lyric of note 2 came in between.
    EXPECT_TRUE(n[3].held_parts.shares(n[5].held_parts));
    EXPECT_FALSE(n[4].held_parts.shares(n[0].held_parts)) << "another lyric came between";
    EXPECT_EQ(n[4].parts(), n[0].parts());
    // The floats -0 and 0 compare equal, so matching ramps by value alone would join notes 5 and 6
    // and lose the sign. The next check asks for the sign bit for the same reason, as an equality
    // test would pass with either zero.
    EXPECT_FALSE(n[6].held_parts.shares(n[5].held_parts));
    EXPECT_TRUE(std::signbit(n[6].parts().volume_curve[1].y));
    EXPECT_FALSE(n[7].held_parts.shares(n[5].held_parts));
    // A ramp is held as a two-point volume curve: the first point carries the shape of the move
    // and the second the target. With no shape named it is the plain ease, which differs from the
    // ease-out of notes 3 and 5.
    EXPECT_EQ(n[7].parts().volume_curve[0].curve, CurveKind::ease());
    EXPECT_EQ(n[8].parts().text, "la");
    EXPECT_EQ(n[8].parts().volume_curve.size(), 2u);
    EXPECT_FALSE(n[9].held_parts.held());
    // Each reads as the general reader reads its line alone.
    const auto read_alone = Layer::parse(lines_of("p 5 60 1 vol-ramp 0 ease-out"));
    ASSERT_TRUE(read_alone);
    EXPECT_EQ(n[5], read_alone->notes[0]);

    Layer edited = *layer;
    // Before this call the block is held by notes 0 and 1 of both the original and the copy. The
    // edit has to give this one note a block of its own first, otherwise "lo" would show up in the
    // other three places checked below.
    edited.notes[1].edit_parts().text = "lo";
    EXPECT_EQ(edited.notes[0].parts().text, "la");
    EXPECT_EQ(edited.notes[1].parts().text, "lo");
    EXPECT_EQ(layer->notes[1].parts().text, "la");
    std::string out;
    edited.serialize(out);
    // Note 6 prints its target as 0 although it holds -0, so the sign does not survive a save. The
    // text could not reveal notes 5 and 6 being joined by mistake, which is why sharing is checked
    // on the notes above.
    EXPECT_EQ(out, "p 0 60 1 \"la\"\np 1 60 1 \"lo\"\np 2 60 1 \"'la\"\np 3 60 1 vol-ramp 0 ease-out\np 4 60 1 \"la\"\n"
                   "p 5 60 1 vol-ramp 0 ease-out\np 6 60 1 vol-ramp 0 ease-out\np 7 60 1 vol-ramp 0\n"
                   "p 8 60 1 \"la\" vol-ramp 0\np 9 60 1\n");
}

TEST(Layers, renames_every_item_reference) {
    // The same word is used as tuning, reverb preset, sound, motif, subtrack, layer name and
    // volume parameter. Parameters are not items of the document, so "@volume param lead" must
    // come out unchanged while the other uses gain the prefix.
    auto layer = Layer::parse(lines_of("@tuning lead @effect reverb lead\nlead 0 60 1\nmotif lead 0 lead tuning lead\n"
                                       "subtrack lead 1 lead tuning lead\n@volume param lead"));
    ASSERT_TRUE(layer);
    layer->name = "lead";
    layer->rename_references(section_format::Renames{{"lead", "b::lead"}});
    std::string out;
    layer->serialize(out);
    EXPECT_EQ(layer->name, "b::lead");
    EXPECT_EQ(out, "@volume param lead @tuning b::lead @effect reverb b::lead\nb::lead 0 60 1\n"
                   "motif b::lead 0 b::lead tuning b::lead\nsubtrack b::lead 1 b::lead tuning b::lead\n");
}

TEST(Layers, a_preset_reverb_naming_no_preset_is_left_out_so_the_file_reads_back) {
    auto layer = Layer::parse(lines_of("@effect echo 0.3 0.4 0.3\np 0 60 1\n"));
    ASSERT_TRUE(layer);
    auto& effects = layer->edit_parts().effects;
    // The default-made reverb goes in front of the echo, so leaving it out also has to leave the
    // effect after it intact. A reverb printed without a name would spoil the saved text, which
    // the last check guards by reading the output again.
    effects.insert(effects.begin(), effects::NamedReverb{});
    std::string out;
    layer->serialize(out);
    EXPECT_EQ(out, "@effect echo 0.3 0.4 0.3\np 0 60 1\n");
    EXPECT_TRUE(Layer::parse(lines_of(out)));
}

TEST(Motifs, round_trips_and_errors) {
    EXPECT_EQ(round_trip<Motif>(""), "");
    // A motif prints its notes in the order written, so the starts stay 2, 0, 1, whereas a layer
    // would sort them. Its lines also have no sound name in front: the start is the first word.
    EXPECT_EQ(round_trip<Motif>("2 60 1\n0 62 1 glide 2\n1 64 1"), "2 60 1\n0 62 1 glide 2\n1 64 1\n");
    // The pitch curve gains a closing "linear" and the volume curve does not. The shape assumed
    // for a last point left unnamed differs between the two kinds, so the printer spells it out
    // for pitch.
    EXPECT_EQ(round_trip<Motif>("0 60 1\n  pitch 0 0, 0.5 2, 1 0\n  volume 0 1, 0.5 0, 1 1\n1 60 1\n"),
              "0 60 1\n  pitch 0 0, 0.5 2, 1 0 linear\n  volume 0 1, 0.5 0, 1 1\n1 60 1\n");
    EXPECT_EQ(parse_error<Motif>("  pitch 0 0"), "line 1: indented curve without a preceding motif note");
    EXPECT_EQ(parse_error<Motif>("0 60 1\n  0 60 1"), "line 2: indented motif line must be a 'pitch'/'volume' curve");
    EXPECT_EQ(parse_error<Motif>("0 60 1\n  @x"), "line 2: indented motif line must be a 'pitch'/'volume' curve");
    // Motifs know no directives, so "@x" is taken for the first field of a note and fails as a
    // start. An indented "@x" fails earlier, for not being a curve.
    EXPECT_EQ(parse_error<Motif>("\n@x"), "line 2: line 2: invalid number for start: '@x'");
}

TEST(Motifs, curve_lines_attach_to_the_last_note) {
    // The second point names its own shape and still counts as one point, which makes three. The
    // first note must stay without a curve, since the indented line belongs to the note directly
    // above it.
    auto motif = Motif::parse(lines_of("0 60 1\n1 60 1\n  volume 0 1, 1 0.5 linear, 1 1"));
    ASSERT_TRUE(motif);
    EXPECT_TRUE(motif->notes[0].parts().volume_curve.empty());
    EXPECT_EQ(motif->notes[1].parts().volume_curve.size(), 3u);
}

} // namespace

#include "audio/song/extent.h"

namespace {

TEST(Extent, numbers_that_would_make_a_render_unbounded_are_refused) {
    using namespace sulvane;
    const Tempo tempo{120, 1, 16};
    // Returns the frame count as text, or the message of whichever step failed, so that one
    // comparison serves both outcomes. The name is set by hand because the body has no heading to
    // take it from and the refusal quotes it.
    auto frames_of = [&](const char* body) -> std::string {
        auto layer = Layer::parse(track_test::lines_of(body));
        if (!layer) return layer.error().message();
        layer->name = "l";
        auto f = layer_frames(*layer, tempo);
        return f ? std::to_string(*f) : f.error().message();
    };
    // At 120 beats a minute a beat lasts half a second, or 22050 frames at 44100 a second, so four
    // beats give 88200. The loop of 8 beats is 176400 frames long and counts twice, giving 352800.
    // The note at -8 ends at beat -7, before the song begins, and needs none.
    EXPECT_EQ(frames_of("p 0 60 4"), "88200");
    EXPECT_EQ(frames_of("@loop 8"), "352800");
    EXPECT_EQ(frames_of("p -8 60 1"), "0");
    // The odd digits come from float rounding: 1e12 is held as 999999995904, and two passes at
    // 22050 frames a beat make 44099999819366400. In the next case the note's one beat vanishes
    // beside 1e9, leaving exactly 1e9 times 22050. The limit of 952560000 frames is six hours at
    // 44100 a second.
    EXPECT_EQ(frames_of("@loop 1e12"),
              "layer 'l' would need 44099999819366400 frames, more than the 952560000 a render may hold");
    EXPECT_EQ(frames_of("p 1e9 60 1"),
              "layer 'l' would need 22050000000000 frames, more than the 952560000 a render may hold");
    // Converting a double that does not fit, or a NaN, to an integer is undefined in C++. The
    // function therefore has to settle these values before the cast: too large becomes the highest
    // count and NaN becomes 0.
    EXPECT_EQ(frame_at(1e300), UINT64_MAX);
    EXPECT_EQ(frame_at(std::nan("")), 0u);
}

} // namespace

#include <bit>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "audio/track/tokens.h"

namespace {

using namespace sulvane;
using track_test::lines_of;

// The text a document prints, and the text it prints once no layer keeps its note lines: a layer
// read from a file prints its untouched note lines from their bytes, and must print what the
// writer would.
struct Prints {
    std::string kept, fresh;
    std::size_t layers_keeping = 0;
};

Prints prints_of(std::string_view text) {
    auto doc = TrackDocument::parse_with(text, false);
    // A text that fails to parse gives unequal strings and a count of 0, so the caller's checks
    // fail and show the message instead of passing on two empty results.
    if (!doc) return {"error: " + doc.error().message(), "", 0};
    Prints p;
    p.kept = doc->serialize();
    for (auto& item : doc->sections.layers.items) {
        // Counts the layers whose lines were really kept. Without this number the comparison could
        // pass with nothing kept at all, both prints then coming from the writer.
        p.layers_keeping += item.value.kept_lines.held();
        item.value.kept_lines.reset();
    }
    p.fresh = doc->serialize();
    return p;
}

TEST(KeptNoteLines, a_read_layer_prints_what_the_writer_prints) {
    std::vector<std::pair<std::string, std::string>> texts = {
        // Lines as the writer prints them, then each way of writing a note line otherwise.
        {"written", "# Layers\n\n## a\n@volume 0.8\np 0 60 0.25\np 0.5 -12 1 \"la\" glide -2 ease-in volume 0.5 vol-ramp 0 "
                    "linear\np 1 3.5 0.125 \"'a\" glide 7\nmotif m 2 p\np 1234.567 9999999 0.000001\n"},
        {"spacing", "# Layers\n\n## a\np  0 60 1\np\t1 60 1\np 2 60 1 \np 3 60 1  volume 0.5\np 4 60 1 volume\t0.5\nq 5 60 1\n"},
        {"numbers", "# Layers\n\n## a\np 0 +1 1\np 1 .5 1\np 2 60 2.\np 3 -0 1\np 4 060 1\np 5 60 1.50\np 6 60 "
                    "-0.0\np 7 60 12345678\np 8 60 0.0000001\np 9 1e2 1\np +10 60 1\nq 11 60 1\n"},
        {"options", "# Layers\n\n## a\np 0 60 1 glide 0\np 1 60 1 glide 2 ease\np 2 60 1 volume 1\np 3 60 1 vol-ramp 1\n"
                    "p 4 60 1 \"\"\np 5 60 1 volume 0.5 \"la\"\np 6 60 1 volume 0.5 volume 0.6\np 7 60 0 glide 2\np 8 60 "
                    "-1 glide 2\np 9 60 1 vol-ramp 0.5 ease\np 10 60 1 arpeggio 0 4 rate 8\np 11 60 1 repeat 3\n"
                    "p 12 60 1 \"two words\"\np 13 60 1 glide 1.0000001\np 14 60 1 volume 1.0000001\nq 15 60 1\n"},
        {"curves", "# Layers\n\n## a\np 0 60 1\n  pitch 0 0, 0.5 3, 1 0 linear\np 1 60 1\n  volume 0 1, 1 0 linear\n"
                   "p 2 60 1\n\n  pitch 0 0, 1 2\np 3 60 1 glide 2\n  pitch 0 0, 1 5\nq 4 60 1\n"},
        {"order", "# Layers\n\n## a\np 1 60 1\np 0 60 1\n\n## b\np 0 60 1\n@pan 0.5\np 0 62 1\nmotif m 1 p\n"
                  "  note 0 skip\np 2 60 1\np 3 60 1\n"},
        {"line ends", "# Layers\r\n\r\n## a\r\np 0 60 1\r\np 1 60 1\r\n\r\n## b\np 0 60 1"},
    };
    // The example game's songs.
    const std::filesystem::path examples = std::filesystem::path(QUORLIN_SOURCE_DIR) / "examples";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(examples)) {
        if (entry.path().extension() != ".track") continue;
        // Binary mode keeps the line ends as they are in the file, so that the text tested is byte
        // for byte what the reader would get.
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        texts.emplace_back(entry.path().filename().string(), bytes.str());
    }
    // Seven texts are written out above, so more than seven means that the examples folder
    // supplied at least one song.
    ASSERT_GT(texts.size(), 7u);
    for (const auto& [name, text] : texts) {
        const Prints p = prints_of(text);
        EXPECT_EQ(p.kept, p.fresh) << name;
        EXPECT_GT(p.layers_keeping, 0u) << name;
        // A save reads back to itself.
        EXPECT_EQ(prints_of(p.kept).kept, p.kept) << name;
    }
}

// Note lines written every way the reader takes them, with numbers at and past the short form's
// seven digits: each layer prints what the writer prints for its notes.
TEST(KeptNoteLines, any_note_line_prints_what_the_writer_prints) {
    std::mt19937 rng(7);
    // Takes one word at random. Repeating a word in the list makes it likelier: a gap is a single
    // space in six cases out of eight, which leaves a fair number of lines in the form the writer
    // uses.
    auto pick = [&](std::initializer_list<const char*> words) { return *(words.begin() + rng() % words.size()); };
    auto number = [&] {
        if (rng() % 16 == 0) return std::string(pick({".5", "-.5", "5.", "+0"}));
        return std::string(pick({"", "", "", "", "-", "+"})) + pick({"0", "1", "12", "007", "9999999", "1234567", "3"}) +
               pick({"", "", "", ".5", ".25", ".", ".50", ".000001", ".1234567"});
    };
    auto gap = [&] { return std::string(pick({" ", " ", " ", " ", " ", " ", "  ", "\t"})); };
    std::size_t keeping = 0, compared = 0;
    for (int layer = 0; layer < 2000; ++layer) {
        std::string body;
        for (int n = 0; n < 6; ++n) {
            // Starts in order, written every way, so that the reader keeps the notes as read.
            std::string line = std::string(pick({"lead", "p"})) + gap() + pick({"", "", "+"}) + std::to_string(n) +
                               pick({"", "", ".", ".0", ".5", ".50"});
            for (int i = 0; i < 2; ++i) line += gap() + number();
            // Adds up to three options, and the same one may come twice. Lyrics take no number,
            // and a curve name can follow just glide and vol-ramp, since volume has no shape.
            for (int o = rng() % 4; o > 0; --o) {
                const std::string option = pick({"\"la\"", "\"'\"", "\"\"", "glide", "volume", "vol-ramp"});
                line += gap() + option;
                if (option[0] != '"') line += gap() + number();
                if (option[0] == 'g' || option == "vol-ramp") {
                    if (rng() % 2 == 0) line += gap() + pick({"ease", "ease-in", "ease-out", "linear"});
                }
            }
            body += line + pick({"", "", "", "", " "}) + "\n";
            if (rng() % 8 == 0) body += "  pitch 0 0, 1 2\n";
        }
        auto read = Layer::parse(lines_of(body));
        // Some random bodies are refused, and those have nothing to print. The two bounds at the
        // end make sure that enough bodies were read, and that enough of them kept their lines,
        // for the comparison to mean something.
        if (!read) continue;
        std::string kept, fresh;
        read->serialize(kept);
        keeping += read->kept_lines.held();
        read->kept_lines.reset();
        read->serialize(fresh);
        EXPECT_EQ(kept, fresh) << body;
        ++compared;
    }
    EXPECT_GT(compared, 1000u);
    EXPECT_GT(keeping, 40u) << compared;
}

TEST(KeptNoteLines, an_edited_layer_prints_its_edit) {
    const std::string_view body = "p 0 60 1\np 1 62 0.5 \"la\"\np 2 64 1 vol-ramp 0 ease-out\n";
    struct Case {
        const char* edit;
        void (*apply)(Layer&);
        const char* written;
    };
    // Each row changes one thing and expects the other lines untouched. The added copy of the
    // first note prints second, behind its equal start, although it was appended last. The moved
    // note goes from last to second because its start of 0.5 lies between 0 and 1.
    const Case cases[] = {
        {"pitch", [](Layer& l) { l.notes[1].pitch = 63; }, "p 0 60 1\np 1 63 0.5 \"la\"\np 2 64 1 vol-ramp 0 ease-out\n"},
        {"length", [](Layer& l) { l.notes[0].last_segment.length = 2; },
         "p 0 60 2\np 1 62 0.5 \"la\"\np 2 64 1 vol-ramp 0 ease-out\n"},
        {"sound", [](Layer& l) { l.notes[2].sound = "q"; }, "p 0 60 1\np 1 62 0.5 \"la\"\nq 2 64 1 vol-ramp 0 ease-out\n"},
        {"lyric", [](Layer& l) { l.notes[1].edit_parts().text = "lo"; },
         "p 0 60 1\np 1 62 0.5 \"lo\"\np 2 64 1 vol-ramp 0 ease-out\n"},
        {"ramp", [](Layer& l) { l.notes[2].edit_parts().volume_curve.edit()[1].y = 0.5f; },
         "p 0 60 1\np 1 62 0.5 \"la\"\np 2 64 1 vol-ramp 0.5 ease-out\n"},
        {"glide", [](Layer& l) { l.notes[0].last_segment.delta = 3; }, "p 0 60 1 glide 3\np 1 62 0.5 \"la\"\np 2 64 1 vol-ramp 0 ease-out\n"},
        {"added", [](Layer& l) { l.notes.push_back(l.notes[0]); },
         "p 0 60 1\np 0 60 1\np 1 62 0.5 \"la\"\np 2 64 1 vol-ramp 0 ease-out\n"},
        {"removed", [](Layer& l) { l.notes.erase(l.notes.begin()); }, "p 1 62 0.5 \"la\"\np 2 64 1 vol-ramp 0 ease-out\n"},
        {"moved", [](Layer& l) { l.notes[2].start = 0.5f; },
         "p 0 60 1\np 0.5 64 1 vol-ramp 0 ease-out\np 1 62 0.5 \"la\"\n"},
    };
    for (const Case& c : cases) {
        auto layer = Layer::parse(lines_of(body));
        ASSERT_TRUE(layer);
        // Without kept lines the layer would be printed from its notes anyway, and the edits below
        // would prove nothing about stale text.
        ASSERT_TRUE(layer->kept_lines.held());
        Layer copy = *layer;
        c.apply(copy);
        std::string out;
        copy.serialize(out);
        EXPECT_EQ(out, c.written) << c.edit;
        // The layer it was copied from still prints as read.
        std::string original;
        layer->serialize(original);
        EXPECT_EQ(original, body) << c.edit;
    }
}

// The short form and the writer agree at the edges: the text is the writer's exactly when it is
// what write_number prints for the value read.
TEST(KeptNoteLines, a_number_is_the_writers_form_exactly_when_it_prints_so) {
    for (const char* text : {"0", "-1", "9999999", "-9999999", "1234567", "0.000001", "-0.000001", "1.000001",
                             "9.999999", "8191.999", "999999.9", "0.5", "0.125", "0.0078125", "+1", ".5", "-.5", "5.",
                             "-0", "-0.0", "00", "01", "1.50", "1.0", "0.1000000", "12345678", "0.0000001", "1e2", "-"}) {
        const std::string_view t(text);
        float value = 0, plain = 0;
        bool form = true;
        const char* end = scan_short_decimal_form(t.data(), t.data() + t.size(), value, form);
        const char* plain_end = scan_short_decimal(t.data(), t.data() + t.size(), plain);
        // The scanner that also reports the form must accept and refuse the same texts as the
        // plain one. Where both refuse there is no value to compare, so the loop moves on.
        ASSERT_EQ(end != nullptr, plain_end != nullptr) << text;
        if (!end) continue;
        // Comparing the bits tells -0 from 0 and catches a difference in the last place. For the
        // form flag, "1.50" reads as 1.5 and prints shorter, so it must be false, while "0.5"
        // prints as itself.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(plain)) << text;
        EXPECT_EQ(form, format_number(value) == t) << text;
    }
}

// Lines that begin as common note lines and are not keep the reader's own words.
TEST(KeptNoteLines, a_line_that_is_no_common_note_keeps_its_error) {
    struct Case {
        const char* body;
        const char* message;
    };
    // Most of these rows start like a plain note and go wrong later on: a missing length, an open
    // quote, or a number that runs into a letter after its eighth digit. A quick reading of such a
    // line must not replace the precise message.
    const Case cases[] = {
        {"p 0 60", "line 1: line 1: note needs duration"},
        {"p 0 60 1 glide", "line 1: line 1: glide needs an offset"},
        {"p 0 60 1 \"la", "line 1: line 1: unterminated note text (missing '\"')"},
        {"p 0 60 1 volume x", "line 1: line 1: invalid number for volume: 'x'"},
        {"p 0 60 1 bogus", "line 1: line 1: unexpected note token 'bogus'"},
        {"p 0 60 1\n#p 0 60 1", "line 2: line 2: a layer's line cannot begin with '#'"},
        {"p 0 60 1 vol-ramp", "line 1: line 1: vol-ramp needs a target factor"},
        {"p 0 12345678x 1", "line 1: line 1: invalid number for pitch: '12345678x'"},
        {"x.wav 0 60 1", "line 1: line 1: audio clips were replaced by sampler sounds: define '<name>: sample \"x.wav\"' "
                         "under '# Sounds' and place it as a note"},
    };
    for (const auto& c : cases) EXPECT_EQ(track_test::parse_error<Layer>(c.body), c.message) << c.body;
}

} // namespace
