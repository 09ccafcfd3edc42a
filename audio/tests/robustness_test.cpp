// Random and mutated track documents must give a value or an error, never a crash, a hang or an
// unbounded allocation; what parses must print to a text that reads back and prints the same.
#include <gtest/gtest.h>
#include <random>

#include "audio/track/song_program.h"

namespace {

using namespace sulvane;

// Throws generated track texts at the parser and checks that each is either refused with a message
// or survives being printed and read again. Whole documents are made in two ways, by stacking
// lines from this list at random and by damaging one valid document, and both go through
// check_stable. A third test does the same for the body of each item type through its own parse
// and serialize. The generators have fixed seeds, so a failure can be repeated, and each test
// requires a minimum number of accepted texts, without which the round trip would hardly be
// tested.
const char* const seed_lines[] = {
    "# Songs", "# Layers", "# Sounds", "# Tunings", "# Waves", "# Subtitles", "# Motifs", "# Snapshots", "# Reverb",
    "# Meta", "# Other", "## a", "## b", "### c", "@import std:drums", "@import b.track as b", "@title T",
    "@tempo 90 180", "@tempo param speed 2", "@signature 6 8", "@seed 7", "@param energy 0.5", "@length 32",
    "@layer a", "@marker 4 chorus", "@jump b 4 tempo *1.5 via m sound s if plays >= 2", "@jump-at chorus b",
    "@volume 0.5 @pan -1 @mute on", "@loop 16 skip 4", "@loop 1e12", "@effect reverb 0.5 0.5 0.5",
    "@effect lowpass param k 8000 400", "@effect bitcrusher 1e30", "piano 0 60 1", "piano 1e9 60 1e9",
    "piano 0 60 1 \"la la\" glide 2 vol-ramp 0 arpeggio 0 4 rate 8 repeat 4294967295", "  pitch 0 0, 0.5 3, 1 0",
    "  volume 0 1, 1 0", "motif m 4 bass transpose -12", "subtrack a 0 kit", "  note 18446744073709551615 skip",
    "  note 1 text \"'x\" pitch-curve 0 0, 1 2", "  trim 5 18446744073709551615", "0 60 1 glide -2",
    "sine 1", "sub 0.3 duty 0.5", "wave mine 0.4", "wave sub 1", "wave@2 a@b 1", "wave wave@3 1", "@attack 0.01 linear", "@voice f tilt 1 ensemble 3",
    "@sample \"k.wav\" @36..48", "@filter 800 2 0.5 ease-in", "@vibrato 5 0.3 square", "equal 12",
    "equal 99999", "period 3/2", "1 9/8 5/4", "0 0", "0.5 1 linear", "1 0", "0 hello world", "energy 0.25",
    "room_size 2", "predelay -1", "lead: sine 1, volume 0.4", "", "   ", "nan inf -0 +1e-45",
};

// Fragments for insertion into a valid text: delimiters that open or unbalance something, awkward
// numbers, keywords, and bytes such as 0xff that are not valid UTF-8.
const char* const noise_tokens[] = {"@", "#", "##", "\"", "'", ",", ":", "..", "/", "x", "1e39", "-", "+", "nan",
                                    "\t", " ", "\xc3\x97", "\xff", "\x85", "rate", "skip", "if", "@x", "0"};

// Every text that reads must print to a text that reads back and prints the same again.
// Returns whether the text read.
bool check_stable(std::string_view text) {
    auto doc = TrackDocument::parse_with(text, false);
    if (!doc) {
        // Being refused is a fine outcome, but not without a message.
        EXPECT_FALSE(doc.error().message().empty());
        return false;
    }
    // The first print may differ from the input in spacing or number style, so the input is never
    // compared. What must hold is that printing the text read back changes nothing more.
    std::string first = doc->serialize();
    auto again = TrackDocument::parse_with(first, false);
    EXPECT_TRUE(again) << "written text does not read back: " << again.error().message() << "\n--- input\n"
                       << text << "\n--- written\n"
                       << first;
    // The input itself did read, so this still counts as parsed; the failure is already recorded
    // and stops the caller's loop.
    if (!again) return true;
    EXPECT_EQ(again->serialize(), first) << "--- input\n" << text;
    // Texts that parse are also built into a song program. A value or an error will do, so the
    // result is dropped; the call only has to return.
    const std::vector<std::pair<std::string, std::string>> sources = {{"m", std::string(text)}};
    (void)SongProgram::from_sources("m", sources);
    return true;
}

TEST(TrackRobustness, random_documents_from_valid_and_broken_lines) {
    std::mt19937 rng(20261215);
    std::uniform_int_distribution<std::size_t> pick_line(0, std::size(seed_lines) - 1);
    int parsed = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        int lines = 1 + static_cast<int>(rng() % 30);
        for (int i = 0; i < lines; ++i) {
            text += seed_lines[pick_line(rng)];
            text += '\n';
        }
        parsed += check_stable(text);
        // Stopping at the first bad document keeps the report to one input instead of thousands.
        if (HasFailure()) return;
    }
    // Enough documents must read for the print-and-read-back half to be exercised at all.
    EXPECT_GT(parsed, 1000) << parsed;
}

TEST(TrackRobustness, mutated_documents) {
    const std::string base = "@import std:drums\n# Songs\n\n## a\n@tempo 90 180\n@layer l\n@jump b if random < 0.5\n\n"
                             "# Layers\n\n## l\n@volume 0.5 @effect echo 0.25 0.5 0.3\np 0 60 1 \"la\" glide 2\n"
                             "  pitch 0 0, 0.5 3, 1 0\nmotif m 4 p\n  note 0 skip\n  trim 0 4\n\n"
                             "# Sounds\n\n## p\nsine 1\n@decay 0.5 ease-out\n@sample \"a b.wav\" @1..2\n\n"
                             "# Tunings\n\n## t\n1 9/8 5/4\n\n# Waves\n\n## w\n0 0\n1 1 linear\n\n"
                             "# Motifs\n\n## m\n0 60 1 repeat 2\n\n# Reverb\n\n## r\nmix 0.5\n";
    // The undamaged text goes first, so trouble with it is not mistaken for the effect of an edit.
    check_stable(base);
    std::mt19937 rng(7);
    int parsed = 0;
    for (int round = 0; round < 4000; ++round) {
        // Every round starts again from the valid text. With edits piling up over the rounds, soon
        // hardly anything would parse.
        std::string text = base;
        int edits = 1 + static_cast<int>(rng() % 6);
        // An edit may leave the text empty, and the modulo by its size below would then divide by
        // zero.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            std::size_t at = rng() % text.size();
            switch (rng() % 4) {
            case 0: text[at] = static_cast<char>(rng() % 256); break;
            // erase stops at the end of the text by itself, so a length reaching past it is
            // allowed.
            case 1: text.erase(at, 1 + rng() % 8); break;
            case 2: text.insert(at, noise_tokens[rng() % std::size(noise_tokens)]); break;
            // Cuts the text off at a random place, often in the middle of a line or a quoted
            // string.
            default: text.resize(at); break;
            }
        }
        parsed += check_stable(text);
        if (HasFailure()) return;
    }
    EXPECT_GT(parsed, 800) << parsed;
}

// Item bodies built from grammar words and numbers, read by each item type directly: whatever
// reads must print a body that reads back to the same printed text.
template <class T> int fuzz_item(std::mt19937& rng, const std::vector<std::string>& heads) {
    static const char* const words[] = {"0", "1", "-1", "0.5", "1e9", "1e39", "nan", "inf", "+3", "4294967296",
                                        "x", "\"", "\"la", "la\"", "'", ",", "@", "..", "1/2", "2/0", "@1..2",
                                        "rate", "skip", "linear", "ease", "ease-out", "if", "via", "sound", "tempo",
                                        "param", "duty", "\u00d72", "*2", "<", ">=", "plays", "random", "glide",
                                        "volume", "repeat", "arpeggio", "text", "pitch", "trim", "note", "motif",
                                        "subtrack", "transpose", "tuning", "equal", "period", "wave", "sine@2"};
    int parsed = 0;
    for (int round = 0; round < 1500; ++round) {
        std::vector<std::string> lines;
        int count = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < count; ++i) {
            // About a quarter of the lines are indented, as the lines that modify the note or
            // motif above them are.
            std::string line = rng() % 4 == 0 ? "  " : "";
            line += heads[rng() % heads.size()];
            // Half the lines get no extra words outright and the rest get 0 to 3, so about five in
            // eight stay a bare head. That keeps enough bodies valid.
            int n = rng() % 2 ? 0 : static_cast<int>(rng() % 4);
            for (int k = 0; k < n; ++k) {
                line += ' ';
                line += words[rng() % std::size(words)];
            }
            lines.push_back(std::move(line));
        }
        // T needs a static parse over a list of lines and a serialize that writes into a string;
        // any item type with these two can be tested here.
        auto value = T::parse(lines);
        if (!value) {
            EXPECT_FALSE(value.error().message().empty());
            continue;
        }
        ++parsed;
        std::string first;
        value->serialize(first);
        std::vector<std::string> back;
        for (auto l : section_format::split_lines(first)) back.emplace_back(l);
        auto again = T::parse(back);
        EXPECT_TRUE(again) << "written body does not read back: " << again.error().message() << "\n" << first;
        // Returns the count so far, so an early failure can also trip the caller's minimum; the
        // first message is the one to look at.
        if (!again) return parsed;
        std::string second;
        again->serialize(second);
        EXPECT_EQ(second, first);
        if (second != first) return parsed;
    }
    return parsed;
}

TEST(TrackRobustness, random_item_bodies) {
    // One generator runs through all nine calls, so adding, removing or reordering a call changes
    // the bodies that later ones get.
    std::mt19937 rng(99);
    const std::vector<std::string> song_heads = {"@tempo 90", "@signature 3", "@seed 1", "@param a", "@length 4",
                                                 "@layer", "@marker 4 c", "@jump b", "@jump-at 4 b", "@jump b if",
                                                 "@tempo param"};
    // Some heads, such as "pitch", "note" and "trim", belong under a note or motif line, so their
    // place and indentation decide whether a body reads.
    const std::vector<std::string> layer_heads = {"@volume 1", "@pan 0", "@mute", "@loop 4", "@root 432",
                                                  "@effect reverb", "@effect lowpass 1", "@effect eq 1 1",
                                                  "@tuning", "p 0 60 1", "p 1 60 1", "motif m 0 s", "subtrack l 0",
                                                  "pitch 0 0, 1 1", "volume 0 1, 1 0", "note 0", "trim 1 2"};
    const std::vector<std::string> sound_heads = {"sine 1", "sub 1", "wave w 1", "wave@2 w 1", "saw@0.5 1",
                                                  "@voice f", "@steps 1", "@attack 1", "@sample \"a.wav\"",
                                                  "@filter 1", "@vibrato 1 1", "@arpeggio 0 rate 1", "@slide 1 1",
                                                  "@volume 1", "@sustain 1"};
    const std::vector<std::string> motif_heads = {"0 60 1", "1 62 0.5", "pitch 0 0, 1 2", "volume 0 1, 1 0"};
    const std::vector<std::string> wave_heads = {"0 0", "0.5 1", "1 0", "0.25 -1 linear"};
    // Four item types share this list. Each finds some lines it accepts, and the others show how
    // it refuses a foreign line.
    const std::vector<std::string> value_heads = {"a 1", "b 0.5", "mix 0.5", "decay 1", "predelay 0", "4 hello",
                                                  "0", "equal 5", "period 3/2", "1 5/4"};
    // The bar is low, 50 of 1,500 bodies, because random words break most of them.
    EXPECT_GT(fuzz_item<Song>(rng, song_heads), 50);
    EXPECT_GT(fuzz_item<Layer>(rng, layer_heads), 50);
    EXPECT_GT(fuzz_item<Sound>(rng, sound_heads), 50);
    EXPECT_GT(fuzz_item<Motif>(rng, motif_heads), 50);
    EXPECT_GT(fuzz_item<Tuning>(rng, value_heads), 50);
    EXPECT_GT(fuzz_item<Wave>(rng, wave_heads), 50);
    EXPECT_GT(fuzz_item<Snapshot>(rng, value_heads), 50);
    EXPECT_GT(fuzz_item<SubtitleTrack>(rng, value_heads), 50);
    EXPECT_GT(fuzz_item<ReverbPreset>(rng, value_heads), 50);
}

} // namespace
