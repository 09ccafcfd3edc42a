/*
 * Tests the caret, selection and editing logic of a text area without drawing anything.
 * layout_rows splits decoded text into rows, the motion functions use those rows to turn a key or
 * a click into a position, and the edit functions change a UTF-8 string and its selection
 * together. Positions are characters throughout, even where the text is stored as bytes. Rows
 * describe one text and one width, so they must be laid out again when either changes.
 */
#include "text_tools/core/text_area.h"

#include "text_tools/core/chars.h"

#include <gtest/gtest.h>

namespace {

using namespace brennic_core::text_area;
using brennic_core::to_chars;

// With every character one unit wide, an x position equals a column number.
const Advance unit = [](char32_t) { return 1.0f; };

TEST(LayoutRows, hard_lines_and_soft_wrapping_at_white_space) {
    EXPECT_EQ(layout_rows(to_chars(""), 0, unit), (std::vector<Row>{{0, 0}}));
    // Width 0 turns wrapping off. A row leaves out its newline, and a newline at the end opens one
    // more empty row, {7, 7}, where the caret can stand.
    EXPECT_EQ(layout_rows(to_chars("ab\n\ncd\n"), 0, unit), (std::vector<Row>{{0, 2}, {3, 3}, {4, 6}, {7, 7}}));
    // "aaa bbb ccc" at width 8 breaks after the second space; a long word breaks inside.
    EXPECT_EQ(layout_rows(to_chars("aaa bbb ccc"), 8, unit), (std::vector<Row>{{0, 8}, {8, 11}}));
    EXPECT_EQ(layout_rows(to_chars("abcdefgh"), 3, unit), (std::vector<Row>{{0, 3}, {3, 6}, {6, 8}}));
}

struct MoveCase {
    std::size_t from;
    Motion motion;
    std::size_t to;
};

// Lays the text out unwrapped, so line motions here go by hard lines.
void expect_moves(const std::u32string& text, std::initializer_list<MoveCase> cases) {
    const auto rows = layout_rows(text, 0, unit);
    for (const MoveCase& c : cases)
        EXPECT_EQ(motion_target(text, rows, c.from, c.motion), c.to) << c.from << " " << int(c.motion);
}

TEST(Moves, by_character_word_line_and_text) {
    // The underscore joins "foo_bar" into one word ending at 7. From there a word step skips the
    // comma and space and stops at 12, the end of "baz"; the next crosses the newline to 16.
    expect_moves(to_chars("foo_bar, baz\nqu\u00e9"), {
        {0, Motion::Left, 0},      {0, Motion::Right, 1},        {16, Motion::Right, 16},
        {0, Motion::WordRight, 7}, {7, Motion::WordRight, 12},   {12, Motion::WordRight, 16},
        {12, Motion::WordLeft, 9}, {9, Motion::WordLeft, 0},     {5, Motion::LineEnd, 12},
        {14, Motion::LineStart, 13}, {14, Motion::TextEnd, 16},  {14, Motion::TextStart, 0},
    });
}

TEST(Moves, left_and_right_collapse_a_selection_and_shift_extends) {
    const std::u32string text = to_chars("abcdef");
    const auto rows = layout_rows(text, 0, unit);
    // The cursor comes first, then the anchor. Left goes to the lower end, 1, without taking a
    // further step.
    Selection sel{4, 1};
    move(text, rows, sel, Motion::Left, false);
    EXPECT_EQ(sel, (Selection{1, 1}));
    sel = {1, 4};
    move(text, rows, sel, Motion::Right, false);
    EXPECT_EQ(sel, (Selection{4, 4}));
    // Extending moves the cursor and leaves the anchor at 4.
    move(text, rows, sel, Motion::WordRight, true);
    EXPECT_EQ(sel, (Selection{6, 4}));
}

TEST(Moves, up_and_down_keep_the_column_and_clamp_at_the_ends) {
    const std::u32string text = to_chars("abcdef\nxy\nlonger");
    const auto rows = layout_rows(text, 0, unit);
    Selection sel{4, 4};
    // The caller passes the wanted x each time, so column 4 outlives the short row: 9 is the end
    // of "xy", yet the next step reaches 14, column 4 of "longer".
    move_rows(text, rows, sel, 1, x_of(text, rows[0], 4, unit), false, unit);
    EXPECT_EQ(sel.cursor, 9u); // end of "xy"
    move_rows(text, rows, sel, 1, 4, false, unit);
    EXPECT_EQ(sel.cursor, 14u);
    // Down from the last row goes to the end of the text rather than staying put.
    move_rows(text, rows, sel, 1, 4, true, unit);
    EXPECT_EQ(sel, (Selection{16, 14}));
    move_rows(text, rows, sel, -5, 0, false, unit);
    EXPECT_EQ(sel, (Selection{0, 0}));
}

TEST(Moves, the_caret_at_a_soft_wrap_shows_on_the_next_row) {
    const std::u32string text = to_chars("aaa bbb");
    const auto rows = layout_rows(text, 4, unit);
    ASSERT_EQ(rows, (std::vector<Row>{{0, 4}, {4, 7}}));
    EXPECT_EQ(row_of(rows, 4), 1u);
    // Position 4 ends the first row but is shown on the second, so End and a click far to the
    // right stop at 3, before the space.
    EXPECT_EQ(motion_target(text, rows, 1, Motion::LineEnd), 3u);
    EXPECT_EQ(pos_at_x(text, rows[0], 99, unit), 3u);
}

TEST(Edits, typing_replaces_the_selection_and_deletes_by_char_or_word) {
    std::string text = "h\u00e9llo world";
    Selection sel{1, 5};
    replace_selection(text, sel, "\u00e9y");
    // Characters 1 to 5 go and two come in, so the caret lands at 3, although the inserted text is
    // three bytes long.
    EXPECT_EQ(text, "h\u00e9y world");
    EXPECT_EQ(sel, (Selection{3, 3}));
    EXPECT_TRUE(erase_backward(text, sel, false));
    EXPECT_EQ(text, "h\u00e9 world");
    sel = {8, 8};
    EXPECT_TRUE(erase_backward(text, sel, true));
    EXPECT_EQ(text, "h\u00e9 ");
    // With nothing before the caret and no selection, the call returns false.
    sel = {0, 0};
    EXPECT_FALSE(erase_backward(text, sel, false));
    EXPECT_TRUE(erase_forward(text, sel, true));
    EXPECT_EQ(text, " ");
    sel = {1, 1};
    EXPECT_FALSE(erase_forward(text, sel, false));
    text = "one two";
    select_all(text, sel);
    EXPECT_EQ(selected_text(text, sel), "one two");
    // The word under position 5 spans 4 to 7, with the cursor at its end.
    EXPECT_EQ(word_at(to_chars(text), 5), (Selection{7, 4}));
}

// A carriage return and its line feed are one line end: the caret stands before or after the pair,
// never between them, and deleting takes both.
TEST(Moves, a_carriage_return_and_line_feed_are_one_step) {
    // The line ends are the pairs at 8, 18 and 20, and "end" covers 22 to 25.
    const std::u32string text = to_chars("line one\r\nline two\r\n\r\nend");
    expect_moves(text, {
        {0, Motion::LineEnd, 8},    {12, Motion::LineEnd, 18},  {20, Motion::LineEnd, 20}, // End stops before CR
        {8, Motion::Right, 10},     {10, Motion::Left, 8},      {18, Motion::Right, 20},
        {20, Motion::Right, 22},    {22, Motion::Left, 20},     {9, Motion::Left, 8},
        {5, Motion::WordRight, 8},  {10, Motion::WordLeft, 5},  {18, Motion::WordRight, 25},
    });
    const auto rows = layout_rows(text, 0, unit);
    // Clicking far right of a line, or moving down into it, lands before its CR.
    EXPECT_EQ(pos_at_x(text, rows[1], 100, unit), 18u);
    Selection sel{8, 8};
    move_rows(text, rows, sel, 1, 100, false, unit);
    EXPECT_EQ(sel.cursor, 18u);
    EXPECT_FALSE(between_cr_and_lf(text, 8));
    EXPECT_TRUE(between_cr_and_lf(text, 9));
    // A position inside the pair is moved back to stand before it.
    EXPECT_EQ(off_line_ending(text, 9), 8u);

    std::string bytes = "a\r\nb";
    // The caret stands after the line feed; one deletion takes two characters and leaves it at 1.
    sel = {3, 3};
    EXPECT_TRUE(erase_backward(bytes, sel, false));
    EXPECT_EQ(bytes, "ab");
    EXPECT_EQ(sel, (Selection{1, 1}));
    bytes = "a\r\nb";
    sel = {1, 1};
    EXPECT_TRUE(erase_forward(bytes, sel, false));
    EXPECT_EQ(bytes, "ab");
    // A lone carriage return is a character like any other.
    bytes = "a\rb";
    sel = {2, 2};
    EXPECT_TRUE(erase_backward(bytes, sel, false));
    EXPECT_EQ(bytes, "ab");
}

} // namespace
