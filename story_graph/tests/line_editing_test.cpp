// Editing one name by character index: word moves, and the single-blank typing rules.
#include <gtest/gtest.h>

#include "story_graph/line_editing/line_editing.h"
#include "story_graph/spaced_line_editing/spaced_line_editing.h"

namespace {

using line_editing::TextLine;
using spaced_line_editing::SingleWhitespaceEditAction;

TEST(TextLine, offsets_follow_non_ascii_text) {
    auto line = TextLine::from_string("cafe");
    // Pure ASCII text keeps no offsets, as character and byte positions agree there.
    EXPECT_TRUE(line.offsets().empty());
    std::uint64_t cursor = 4;
    line.add_char(cursor, U'\u00e9');
    EXPECT_EQ(line.text(), "cafe\xc3\xa9");
    EXPECT_EQ(line.length(), 5u);
    EXPECT_EQ(line.offsets().size(), 5u);
    line.insert(0, U'x');
    EXPECT_EQ(line.char_at(5), U'\u00e9');
    // Taking out the only character of several bytes leaves "xcafe", so the offsets must be
    // dropped again.
    EXPECT_EQ(line.remove(5), U'\u00e9');
    EXPECT_TRUE(line.offsets().empty());
    EXPECT_EQ(line.length(), 5u);
    EXPECT_EQ(TextLine::from_string("caf\xc3\xa9 au lait, longer").length(), 20u);
}

// A copy is a line of its own: editing either leaves the other as it was.
TEST(TextLine, copies_are_lines_of_their_own) {
    auto line = TextLine::from_string("\u00e9t\u00e9");
    TextLine copy = line;
    TextLine assigned = TextLine::from_string("plain");
    assigned = line;
    line.insert(1, U'\u00e0');
    EXPECT_EQ(line.length(), 4u);
    for (const TextLine* other : {&copy, &assigned}) {
        EXPECT_EQ(other->length(), 3u);
        EXPECT_EQ(other->char_at(2), U'\u00e9');
        // Each entry counts the extra bytes up to and including that character. The last one
        // therefore starts at its index plus the entry before it: 2 + 1 = byte 3.
        EXPECT_EQ(other->offsets(), (std::vector<std::uint64_t>{1, 1, 2}));
    }
    // Assigning ASCII text must also clear the offsets left from the earlier text.
    assigned = TextLine::from_string("ascii");
    EXPECT_TRUE(assigned.offsets().empty());
    EXPECT_EQ(copy.length(), 3u);
}

// A line keeps 15 bytes in place and more on the heap: edits, copies and moves across that bound
// keep the text exact, a character of several bytes included.
TEST(TextLine, edits_across_the_in_place_bound) {
    const std::string fifteen(15, 'a');
    struct Case {
        std::string start;
        std::uint64_t at;
        bool insert;
        std::string want;
    } cases[] = {
        {fifteen, 15, true, fifteen + "z"},
        {fifteen + "z", 15, false, fifteen},
        {std::string(14, 'a'), 0, true, "z" + std::string(14, 'a')},
        {std::string(13, 'a') + "\u00e9", 14, true, std::string(13, 'a') + "\u00e9z"},
        {std::string(13, 'a') + "\u00e9z", 13, false, std::string(13, 'a') + "z"},
        {"", 0, true, "z"},
        {"z", 0, false, ""},
    };
    for (const auto& c : cases) {
        auto line = TextLine::from_string(c.start);
        if (c.insert) line.insert(c.at, U'z');
        else line.remove(c.at);
        EXPECT_EQ(line.text(), c.want) << c.start;
        // Declarators are initialised from left to right, so the copy is taken before the line is
        // moved from.
        TextLine copy = line, moved = std::move(line), assigned;
        assigned = copy;
        for (const TextLine* other : {&copy, &moved, &assigned}) EXPECT_EQ(other->text(), c.want) << c.start;
        // Overwriting the moved line would show in the copy if the two shared storage.
        moved = TextLine::from_string(std::string(40, 'b'));
        EXPECT_EQ(copy.text(), c.want);
    }
    auto line = TextLine::from_string(std::string(20, 'c'));
    // The end is exclusive: characters 2 to 17 go, leaving 4 of 20.
    line.remove_range(2, 18);
    EXPECT_EQ(line.text(), "cccc");
}

TEST(TextLine, word_moves) {
    auto line = TextLine::from_string("foo.bar baz");
    struct Case {
        bool forward;
        std::uint64_t from, to;
    } cases[] = {{true, 0, 3}, {true, 3, 4}, {true, 4, 7}, {true, 7, 11},
                 {false, 11, 8}, {false, 8, 4}, {false, 4, 3}, {false, 3, 0}};
    // The dot at 3 is a stop of its own, while a blank is passed together with the word beyond it:
    // forward from 7 ends at 11, and backward from 8 ends at 4.
    for (const auto& c : cases) {
        std::uint64_t cursor = c.from;
        EXPECT_TRUE(c.forward ? line.skip_forward(cursor) : line.skip_backward(cursor));
        EXPECT_EQ(cursor, c.to) << c.from;
    }
    auto blanks = TextLine::from_string("   ");
    std::uint64_t cursor = 0;
    // False means that no word was found, not that the cursor stayed: it still runs to the end of
    // the blanks.
    EXPECT_FALSE(blanks.skip_forward(cursor));
    EXPECT_EQ(cursor, 3u);
    EXPECT_FALSE(blanks.skip_backward(cursor));
    EXPECT_EQ(cursor, 0u);
}

// Types each character (with the word modifier or not) at the cursor.
std::pair<std::string, std::uint64_t> typed(std::string text, std::uint64_t cursor, std::u32string keys,
                                            bool skip = false) {
    auto line = TextLine::from_string(std::move(text));
    // The cursor left by one key is where the next one acts.
    for (char32_t k : keys) SingleWhitespaceEditAction::make(k, skip).apply(line, cursor);
    return {std::string(line.text()), cursor};
}

TEST(SpacedEditing, typing_rules) {
    using R = std::pair<std::string, std::uint64_t>;
    // A blank is refused at the start of the line and right after another blank. Right before one,
    // the cursor steps over it instead of adding a second.
    EXPECT_EQ(typed("ab", 0, U" "), (R{"ab", 0}));
    EXPECT_EQ(typed("a b", 2, U" "), (R{"a b", 2}));
    EXPECT_EQ(typed("a b", 1, U" "), (R{"a b", 2}));
    EXPECT_EQ(typed("ab", 1, U"\t\n"), (R{"ab", 1}));
    // A no-break space is stored as a plain blank.
    EXPECT_EQ(typed("ab", 1, U"\u00a0"), (R{"a b", 2}));
    EXPECT_EQ(typed("ab", 2, U"c"), (R{"abc", 3}));
    // With the word modifier held, a letter is not typed.
    EXPECT_EQ(typed("ab", 2, U"c", true), (R{"ab", 2}));
    // Deleting "a" would leave a leading blank, so that blank goes as well.
    EXPECT_EQ(typed("a b", 1, U"\b"), (R{"b", 0}));
    // Deleting the word "w" would leave two blanks side by side, so one of them is removed.
    EXPECT_EQ(typed("x w y", 2, U"\x7f", true), (R{"x y", 2}));
    // A trailing blank may stay, ready for the next word.
    EXPECT_EQ(typed("one two", 7, U"\b", true), (R{"one ", 4}));
    EXPECT_EQ(typed("ab", 2, U"\x7f"), (R{"ab", 2}));
    EXPECT_EQ(typed("ab", 0, U"\b"), (R{"ab", 0}));
}

} // namespace
