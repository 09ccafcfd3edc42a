// Random and mutated track documents must give a value or an error, never a crash, a hang or an
// unbounded allocation; what parses must print to a text that reads back and prints the same.
#include <gtest/gtest.h>
#include <random>

#include "audio/track/song_program.h"

namespace {

using namespace sulvane;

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

const char* const noise_tokens[] = {"@", "#", "##", "\"", "'", ",", ":", "..", "/", "x", "1e39", "-", "+", "nan",
                                    "\t", " ", "\xc3\x97", "\xff", "\x85", "rate", "skip", "if", "@x", "0"};

// Every text that reads must print to a text that reads back. The first print may still
// normalise (a stray carriage return in the preamble is kept once); from then on the text is a
// fixed point.
void check_stable(std::string_view text) {
    auto doc = TrackDocument::parse_with(text, false);
    if (!doc) {
        EXPECT_FALSE(doc.error().message().empty());
        return;
    }
    std::string first = doc->serialize();
    auto again = TrackDocument::parse_with(first, false);
    ASSERT_TRUE(again) << "written text does not read back: " << again.error().message() << "\n--- input\n"
                       << text << "\n--- written\n"
                       << first;
    std::string second = again->serialize();
    auto third = TrackDocument::parse_with(second, false);
    ASSERT_TRUE(third) << second;
    EXPECT_EQ(third->serialize(), second) << "--- input\n" << text;
    const std::vector<std::pair<std::string, std::string>> sources = {{"m", std::string(text)}};
    (void)SongProgram::from_sources("m", sources);
}

TEST(TrackRobustness, random_documents_from_valid_and_broken_lines) {
    std::mt19937 rng(20261215);
    std::uniform_int_distribution<std::size_t> pick_line(0, std::size(seed_lines) - 1);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        int lines = 1 + static_cast<int>(rng() % 30);
        for (int i = 0; i < lines; ++i) {
            text += seed_lines[pick_line(rng)];
            text += '\n';
        }
        check_stable(text);
        if (HasFailure()) return;
    }
}

TEST(TrackRobustness, mutated_documents) {
    const std::string base = "@import std:drums\n# Songs\n\n## a\n@tempo 90 180\n@layer l\n@jump b if random < 0.5\n\n"
                             "# Layers\n\n## l\n@volume 0.5 @effect echo 0.25 0.5 0.3\np 0 60 1 \"la\" glide 2\n"
                             "  pitch 0 0, 0.5 3, 1 0\nmotif m 4 p\n  note 0 skip\n  trim 0 4\n\n"
                             "# Sounds\n\n## p\nsine 1\n@decay 0.5 ease-out\n@sample \"a b.wav\" @1..2\n\n"
                             "# Tunings\n\n## t\n1 9/8 5/4\n\n# Waves\n\n## w\n0 0\n1 1 linear\n\n"
                             "# Motifs\n\n## m\n0 60 1 repeat 2\n\n# Reverb\n\n## r\nmix 0.5\n";
    check_stable(base);
    std::mt19937 rng(7);
    for (int round = 0; round < 4000; ++round) {
        std::string text = base;
        int edits = 1 + static_cast<int>(rng() % 6);
        for (int e = 0; e < edits && !text.empty(); ++e) {
            std::size_t at = rng() % text.size();
            switch (rng() % 4) {
            case 0: text[at] = static_cast<char>(rng() % 256); break;
            case 1: text.erase(at, 1 + rng() % 8); break;
            case 2: text.insert(at, noise_tokens[rng() % std::size(noise_tokens)]); break;
            default: text.resize(at); break;
            }
        }
        check_stable(text);
        if (HasFailure()) return;
    }
}

} // namespace
