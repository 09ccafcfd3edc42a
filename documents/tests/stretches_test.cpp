/*
 * Checks that the differences between two texts, held as stretches, rebuild the second text byte
 * for byte, and that texts too unlike each other yield none. One helper generates the repetitive
 * scene text both tests start from, another puts a from/to pair through the exactness checks. A
 * table fixes which pairs must be held or refused, then seeded random edits try pairs nobody
 * picked by hand.
 */
#include "documents/stretches.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using pellock::Stretches;

std::string blocks(std::size_t n, const char* after_name) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
        text += "@object Rock" + std::to_string(i) + "\n" + after_name + "@at " + std::to_string(i) +
                " 1 0\n@material stone\n@mesh Rock" + std::to_string(i) + "\n";
    return text;
}

// Whatever stretches are made give back the file's bytes exactly, and only them.
void expect_exact(const Stretches& s, const std::string& from, const std::string& to) {
    EXPECT_EQ(s.applied(from), to);
    EXPECT_TRUE(s.gives(from, to));
    std::string other = to;
    if (!other.empty()) {
        // One flipped bit keeps the length equal, so only a comparison of the bytes can reject it.
        other[other.size() / 2] ^= 1;
        EXPECT_FALSE(s.gives(from, other));
        other.pop_back();
        EXPECT_FALSE(s.gives(from, other));
    }
    EXPECT_FALSE(s.gives(from, to + "x"));
    EXPECT_EQ(s.empty(), from == to);
}

TEST(Stretches, many_small_differences_are_held_as_what_differs) {
    const std::string printed = blocks(2000, "");
    struct Case {
        const char* name;
        std::string from, to;
        bool held;
    };
    std::string respaced = printed;
    // The step of 6 passes the 4 characters found and the 2 spaces added; without it the same "@at
    // " would match forever.
    for (std::size_t at = 0; (at = respaced.find("@at ", at)) != std::string::npos; at += 6) respaced.insert(at + 3, "  ");
    const std::vector<Case> cases{
        {"alike", printed, printed, true},
        {"a blank line after every name", printed, blocks(2000, "\n"), true},
        {"lines left out", blocks(2000, "\n"), printed, true},
        {"spacing of its own", printed, respaced, true},
        {"blank lines at the end", printed, printed + "\n\n", true},
        {"a stretch at the start", printed, "# Scenes\n\n" + printed, true},
        {"a few bytes against nothing", "", "abc", true},
        {"nothing against a few bytes", "abc", "", true},
        {"a long run of other bytes", printed, printed.substr(0, 100) + std::string(printed.size() / 3, 'x'), false},
        {"nothing alike", printed, std::string(printed.size(), 'q'), false},
        {"other lines throughout", printed, blocks(2000, "@scale 2\n@rotate 0 0 0.25\n"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The floor of 32 lets tiny texts through: for "abc" a quarter of the size is 0.
        auto s = Stretches::make(c.from, c.to, std::max<std::size_t>(c.to.size() / 4, 32));
        ASSERT_EQ(s.has_value(), c.held);
        if (!s) continue;
        expect_exact(*s, c.from, c.to);
        // Held at a small part of the file's bytes.
        if (c.to.size() > 1000) {
            // Tighter than the quarter passed to make().
            EXPECT_LT(s->held(), c.to.size() / 5);
        }
    }
}

// Random edits of a text: stretches made for them, whenever they are made, give the edited text.
TEST(Stretches, random_edits_come_back_exactly) {
    std::mt19937 random(7);
    const std::string base = blocks(300, "");
    std::size_t made = 0;
    for (int round = 0; round < 200; ++round) {
        std::string edited = base;
        const int edits = 1 + int(random() % 40);
        for (int e = 0; e < edits; ++e) {
            // The + 1 lets an edit land at the very end, as an append.
            const std::size_t at = random() % (edited.size() + 1);
            const std::size_t cut = std::min<std::size_t>(random() % 12, edited.size() - at);
            edited.replace(at, cut, std::string(random() % 12, char('a' + random() % 26)));
        }
        // The limit here is the whole edited size, so few rounds should be refused.
        auto s = Stretches::make(base, edited, edited.size());
        if (!s) continue;
        ++made;
        expect_exact(*s, base, edited);
    }
    // Refused rounds are skipped above, so without this count the test could pass having checked
    // nothing.
    EXPECT_GT(made, 150u);
}

} // namespace
