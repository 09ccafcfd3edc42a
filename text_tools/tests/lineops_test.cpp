/*
 * Checks the editing commands that work on plain text: moving lines, paragraphs and sections,
 * swapping words, indenting and breaking lines, and finding what an edit changed. The functions
 * take a text with a caret or selection and return the new text with the new position, so most
 * checks compare both at once. In the move and swap tests an empty optional means that the command
 * does not apply.
 */
#include "text_tools/core/edits.h"
#include "text_tools/core/lineops.h"
#include "text_tools/core/wordops.h"

#include <gtest/gtest.h>

namespace {

using namespace brennic_core;
using Moved = std::optional<std::pair<std::string, std::size_t>>;

// The segment kinds that move_segment takes as plain integers.
constexpr int line = 0, paragraph = 1, section = 2;

TEST(HeadingLevel, needs_hashes_then_a_space_at_the_line_start) {
    EXPECT_EQ(lineops::heading_level("## Two"), 2u);
    EXPECT_EQ(lineops::heading_level("# "), 1u);
    EXPECT_FALSE(lineops::heading_level("#word"));
    EXPECT_FALSE(lineops::heading_level("###"));
    EXPECT_FALSE(lineops::heading_level(" # x"));
}

TEST(MoveSegment, lines) {
    // The caret keeps its column in the moved line: in "one\ntwo" caret 1 becomes 4 + 1 = 5. The
    // empty line after a final line feed counts as a line, so "two" can still move below it.
    struct Case {
        std::string text;
        std::size_t cursor;
        bool down;
        Moved want;
    } cases[] = {
        {"only", 2, true, std::nullopt},
        {"a\nb", 0, false, std::nullopt},
        {"a\nb", 2, true, std::nullopt},
        {"one\ntwo", 1, true, Moved{{"two\none", 5}}},
        {"one\ntwo\n", 5, true, Moved{{"one\n\ntwo", 6}}},
        {"abcdef\nxy", 9, false, Moved{{"xy\nabcdef", 2}}},
        {"abcdef\nx", 5, true, Moved{{"x\nabcdef", 7}}},
    };
    for (const Case& c : cases) EXPECT_EQ(lineops::move_segment(c.text, c.cursor, line, c.down), c.want) << c.text;
}

TEST(MoveSegment, paragraphs_keep_the_blank_lines_between_them) {
    // Four line feeds make three blank lines, and these stay in place while the paragraphs trade
    // sides. "a1" then starts at 6, which takes caret 1 to 7.
    const std::string text = "a1\na2\n\n\n\nb1";
    EXPECT_EQ(lineops::move_segment(text, 1, paragraph, true), (Moved{{"b1\n\n\n\na1\na2", 7}}));
    EXPECT_EQ(lineops::move_segment(text, 10, paragraph, false), (Moved{{"b1\n\n\n\na1\na2", 1}}));
    EXPECT_FALSE(lineops::move_segment(text, 6, paragraph, true)); // caret on a blank line
    EXPECT_FALSE(lineops::move_segment(text, 1, paragraph, false));
}

TEST(MoveSegment, sections_move_past_siblings_with_their_subsections) {
    // Section B passes "# A" together with its subsection. Stopping between "# A" and "## A1"
    // would put A1 under B.
    EXPECT_EQ(lineops::move_segment("# A\n## A1\n# B", 10, section, false), (Moved{{"# B\n# A\n## A1", 0}}));
    EXPECT_EQ(lineops::move_segment("# B\n# A\n## A1", 1, section, true), (Moved{{"# A\n## A1\n# B", 11}}));
    EXPECT_FALSE(lineops::move_segment("# A\n## A1\n# B", 5, section, true)); // next heading is the parent's level
    EXPECT_FALSE(lineops::move_segment("intro\n# A\n# B", 1, section, true)); // above the first heading
    EXPECT_FALSE(lineops::move_segment("# A\n## A1\n## A2", 5, section, false)); // up hits the parent heading
}

TEST(WordSwap, word_at_caret_or_selection_with_next_or_previous_word) {
    using Swapped = std::optional<std::tuple<std::string, std::size_t, std::size_t>>;
    // A caret right after a word still counts as on it. "foo" moves to position 4, so the caret
    // goes from 3 to 7.
    EXPECT_EQ(wordops::swap("foo bar", 3, 3, true), (Swapped{{"bar foo", 7, 7}}));
    EXPECT_EQ(wordops::swap("foo bar", 1, 1, true), (Swapped{{"bar foo", 5, 5}}));
    EXPECT_EQ(wordops::swap("foo bar", 0, 0, false), Swapped{});
    // The caret has a blank on both sides and touches no word.
    EXPECT_EQ(wordops::swap("a  b", 2, 2, true), Swapped{});
    EXPECT_EQ(wordops::swap("foo bar", 5, 5, false), (Swapped{{"bar foo", 1, 1}}));
    // A selection of punctuation moves as one block.
    EXPECT_EQ(wordops::swap("x, y", 1, 2, true), (Swapped{{"xy ,", 3, 4}}));
    // The selection is given backwards, 2 to 1, and comes back in rising order.
    EXPECT_EQ(wordops::swap("x, y", 2, 1, false), (Swapped{{",x y", 0, 1}}));
}

TEST(Edits, indent_dedent_and_newline_keep_the_line_shape) {
    using edits::Edit;
    // The spaces go to the start of the line, not to the caret, which moves along by four.
    EXPECT_EQ(edits::indent_line("a\nbcd", 4, 4), (Edit{"a\n    bcd", 8}));
    // Only spaces are removed, so a leading tab stays.
    EXPECT_EQ(edits::dedent_line("\tx", 1, 4), (Edit{"\tx", 1}));
    // Fewer spaces than the width are there, so just those two go and the caret moves back by two.
    EXPECT_EQ(edits::dedent_line("a\n  x", 5, 4), (Edit{"a\nx", 3}));
    EXPECT_EQ(edits::dedent_line("      x", 2, 4), (Edit{"  x", 0})); // caret inside the removed spaces
    EXPECT_EQ(edits::dedent_line("  x", 2, 0), (Edit{"  x", 2}));
    // The break copies the tab and both spaces, so the caret lands at 4 + 1 + 3 = 8.
    EXPECT_EQ(edits::newline_indent("\t  ab", 4), (Edit{"\t  a\n\t  b", 8}));
    EXPECT_EQ(edits::newline_indent("  ab", 1), (Edit{" \n   ab", 4})); // whole indentation copied
    // A new line takes the text's own line ending.
    EXPECT_EQ(edits::newline_indent("a\r\n  bc\r\n", 6), (Edit{"a\r\n  b\r\n  c\r\n", 10}));
    // With mixed line ends the first one in the text decides, here a plain line feed.
    EXPECT_EQ(edits::newline_indent("a\nb\r\n", 1), (Edit{"a\n\nb\r\n", 2}));
    EXPECT_EQ(edits::line_ending("no line end"), "\n");
    EXPECT_EQ(edits::line_ending("\r\n"), "\r\n");
    // A carriage return without a line feed is no line end and stays as it is.
    EXPECT_EQ(edits::with_line_ending("a\nb\r\nc\r", "\r\n"), "a\r\nb\r\nc\r");
    EXPECT_EQ(edits::with_line_ending("a\r\nb\n", "\n"), "a\nb\n");
    EXPECT_EQ(edits::insert("ab", 9, "\u00e9"), (Edit{"ab\u00e9", 10}));
}

TEST(Edits, changed_range) {
    using R = std::pair<std::size_t, std::size_t>;
    // The range lies in the new text, between the start and the end that both texts share: "ab"
    // and "c" match, which leaves the X at 2 to 3.
    EXPECT_EQ(edits::changed_range("abc", "abXc"), (R{2, 3}));
    // The shared end may not overlap the shared start. Both letters already count as start, so the
    // range is empty at 2, the place of the deletion.
    EXPECT_EQ(edits::changed_range("aaa", "aa"), (R{2, 2}));
    EXPECT_EQ(edits::changed_range("abXc", "abc"), (R{2, 2}));
    EXPECT_EQ(edits::changed_range("same", "same"), (R{4, 4}));
    EXPECT_EQ(edits::changed_range("", "new"), (R{0, 3}));
}

TEST(CursorAt, counts_line_feeds_and_adds_the_column_unchanged) {
    const std::vector<std::string> lines{"ab", "\u00e9", ""};
    EXPECT_EQ(lineops::cursor_at(lines, 1, 0), 3u);
    EXPECT_EQ(lineops::cursor_at(lines, 2, 5), 10u);
    // A line past the end counts all three lines with a line feed each: 3 + 2 + 1 = 6.
    EXPECT_EQ(lineops::cursor_at(lines, 9, 0), 6u);
}

} // namespace
