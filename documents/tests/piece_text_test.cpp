#include "documents/piece_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using pellock::PieceText;
using pellock::history::TextStep;

constexpr std::size_t cut = PieceText::cut;

std::string sample(std::size_t n) {
    std::string text;
    for (std::size_t i = 0; text.size() < n; ++i) text += "line " + std::to_string(i) + "\n";
    text.resize(n);
    return text;
}

// Each edit is made on a piece text and on a plain string; they must agree, and a copy taken
// before the edit (an undo snapshot sharing its pieces) must be left as it was.
TEST(PieceText, edits_agree_with_a_string_and_leave_copies_alone) {
    struct Case {
        const char* name;
        std::size_t pos, count;
        std::string with;
    };
    const std::vector<Case> cases{
        {"typed in a piece", 10, 0, "x"},
        {"typed before a boundary", cut - 1, 0, "x"},
        {"typed at a boundary", cut, 0, "yz"},
        {"deleted across a boundary", cut - 2, 4, ""},
        {"replaced across two boundaries", cut / 2, 2 * cut, "joined"},
        {"pasted larger than a piece", cut + 3, 0, std::string(3 * PieceText::most + 5, 'p')},
        {"appended", std::string::npos, 0, "end\n"},
        {"first byte removed", 0, 1, ""},
        {"past the end clamps", std::string::npos, 10, "!"},
        {"everything removed", 0, std::string::npos, ""},
        {"into an empty text", 0, 0, "again"},
    };
    std::string plain = sample(3 * cut + 100);
    PieceText text(plain);
    for (const Case& c : cases) {
        const PieceText before = text;
        const std::string before_plain = plain;
        const std::size_t pos = std::min(c.pos, plain.size());
        plain.replace(pos, std::min(c.count, plain.size() - pos), c.with);
        text.replace(c.pos, c.count, c.with);
        EXPECT_EQ(text.str(), plain) << c.name;
        EXPECT_EQ(text.size(), plain.size()) << c.name;
        EXPECT_TRUE(text == plain) << c.name;
        EXPECT_EQ(before.str(), before_plain) << c.name;
    }
}

// The common ends of two texts, found piece by piece (shared pieces by address), are those of
// their flat bytes, with and without known ends, against a piece text or a flat one.
TEST(PieceText, common_ends_match_the_flat_search_under_random_edits) {
    std::mt19937 random(7);
    std::string plain = sample(5 * cut);
    PieceText text(plain);
    for (int round = 0; round < 300; ++round) {
        const PieceText old = text;
        const std::string old_plain = plain;
        const std::size_t pos = random() % (plain.size() + 1);
        const std::size_t count = random() % 3 == 0 ? random() % (2 * cut) : random() % 4;
        // Multi-byte characters and line endings land on piece boundaries too.
        static const std::string inserts[] = {"", "a", "\r\n", "é", "😀", std::string(cut + 7, 'q')};
        const std::string& with = inserts[random() % 6];
        plain.replace(pos, std::min(count, plain.size() - pos), with);
        text.replace(pos, count, with);
        ASSERT_EQ(text.str(), plain) << round;
        const TextStep::Span flat = TextStep::span(old_plain, plain);
        const TextStep::Span pieces = PieceText::common_ends(old, text);
        ASSERT_EQ(pieces.prefix, flat.prefix) << round;
        ASSERT_EQ(pieces.suffix, flat.suffix) << round;
        const TextStep::Span against_flat = PieceText::common_ends(old, plain);
        ASSERT_EQ(against_flat.prefix, flat.prefix) << round;
        ASSERT_EQ(against_flat.suffix, flat.suffix) << round;
        // What the editor knows: the bytes before the edit and after what it inserted are kept.
        const std::size_t at = std::min(pos, old_plain.size());
        const TextStep::Span known{at, plain.size() - at - with.size()};
        const TextStep::Span hinted = PieceText::common_ends(old, text, known);
        const TextStep::Span flat_hinted = TextStep::span_within(old_plain, plain, known);
        ASSERT_EQ(hinted.prefix, flat_hinted.prefix) << round;
        ASSERT_EQ(hinted.suffix, flat_hinted.suffix) << round;
        EXPECT_EQ(old == text, old_plain == plain) << round;
    }
    // Deletions join small pieces again: the count stays near the size over a piece.
    EXPECT_LE(text.piece_count(), 2 + 16 * (text.size() / cut + 1));
}

TEST(PieceText, step_between_texts_undoes_and_redoes_the_edit) {
    const std::string plain = sample(2 * cut + 9);
    const PieceText from(plain);
    PieceText to = from;
    to.replace(cut - 1, 3, "é\r\n");
    const TextStep step = TextStep::make(from, to);
    EXPECT_EQ(step.prefix, cut - 1);
    PieceText value = from;
    step.forward(value);
    EXPECT_EQ(value, to);
    step.backward(value);
    EXPECT_EQ(value.str(), plain);
}

} // namespace
