/*
 * Feeds random, truncated and damaged texts to the reader. Each text is read as plain shapes, then
 * as a file whose imports resolve to the text itself, and then as a file whose imports cannot be
 * found. The first two passes only have to end without crashing or hanging, while the last also
 * checks that saving is stable.
 */
#include <random>

#include <gtest/gtest.h>

#include "shapes/model/file.h"

namespace {

using namespace game_shapes;

// A document that uses most of the syntax at once, so that a small change lands inside a
// meaningful construct instead of in noise.
const std::string sample = "@import a.shapes as x\n# Points\na 1 2\nb right-3 top+4\nc center bottom\n"
                           "# Paths\n## P\nfill ff000080\nstroke 00f 2 cap butt join miter\ndraw M a L b Q a c C a b c Z\n"
                           "# Animations\n## walk\n### 0\nduration 0.5\nb right-1 top\n### 1\nduration 1\na 2 2\n"
                           "# Strokes\n## s\npasses 1\n";

// Fragments of syntax, joined at random, get further into the parser than random bytes would.
// Among them are a CRLF, a UTF-8 line separator and the byte 0xFF, which valid UTF-8 cannot
// contain.
const std::string_view pieces[] = {"#",   "# ",   "## ", "### ", "\n",       " ",    "\t",    "\r\n", "@import ",
                                   "a",   "b",    "P",   "-",    "+",        "1",    "nan",   "right", "top",
                                   "M",   "L",    "Q",   "C",    "Z",        "draw", "fill",  "stroke", "duration",
                                   "cap", "join", "butt", "0",   "Points",   "Paths", "Animations", "\xe2\x80\xa8",
                                   "\xff", "walk", "a.shapes", "as", "x::"};

// What a save writes reads back, and saving that again writes the same bytes.
void check_round_trip(const std::string& text) {
    const auto nothing = [](const std::filesystem::path&, bool) { return std::optional<std::string>(); };
    auto file = file::ShapesFile::parse(text, std::filesystem::path("/r"), nothing);
    // A rejected text has nothing to save, so it passes here.
    if (!file) return;
    const std::string saved = file->to_string();
    auto again = file::ShapesFile::parse(saved, std::filesystem::path("/r"), nothing);
    ASSERT_TRUE(again) << "saved from:\n" << text << "\nsaved:\n" << saved << "\n" << again.error().message();
    // The first save may differ from the input in spacing and number forms, so the two saves are
    // compared with each other.
    ASSERT_EQ(again->to_string(), saved) << "saved from:\n" << text;
}

// Reading must end in a value or an error for whatever comes, including a text that imports itself.
void read_all_ways(const std::string& text) {
    (void)Shapes::from_str(text);
    auto reader = [&](const std::filesystem::path&, bool) { return std::optional<std::string>(text); };
    if (auto file = file::ShapesFile::parse(text, std::filesystem::path("/r"), reader)) (void)file->to_string();
    check_round_trip(text);
}

TEST(ShapesRobustness, random_truncated_and_mutated_texts) {
    // The fixed seed makes a failure repeatable: the standard defines the exact output of mt19937.
    std::mt19937 rng(32);
    for (int round = 0; round < 1500; ++round) {
        std::string text;
        const int count = static_cast<int>(rng() % 60);
        for (int i = 0; i < count; ++i) text += pieces[rng() % std::size(pieces)];
        read_all_ways(text);

        // The + 1 lets the cut keep the whole sample as well as nothing.
        read_all_ways(sample.substr(0, rng() % (sample.size() + 1)));

        std::string mutated = sample;
        for (int m = 0; m < 3; ++m) {
            const std::size_t at = rng() % mutated.size();
            switch (rng() % 3) {
            case 0: mutated[at] = static_cast<char>(rng() % 256); break;
            case 1: mutated.erase(at, 1 + rng() % 4); break;
            default: mutated.insert(at, pieces[rng() % std::size(pieces)]); break;
            }
            // The next pass takes a remainder by the size, which is undefined for zero, so the
            // text must not stay empty.
            if (mutated.empty()) mutated = "#";
        }
        read_all_ways(mutated);
    }
    SUCCEED();
}

} // namespace
