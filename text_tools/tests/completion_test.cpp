/*
 * Checks word completion in two layers. The free functions find the word at a caret, count the
 * words of a text and pick candidates for a prefix; Suggest holds the resulting list with its
 * highlight and puts the chosen item into the text. Its refresh takes the new candidates and the
 * typed prefix and keeps the highlight usable, and accept then replaces the word at the caret.
 */
#include "text_tools/core/completion.h"
#include "text_tools/core/suggest.h"

#include <gtest/gtest.h>

namespace {

using namespace brennic_core::completion;
using brennic_core::widget::suggest::Suggest;

// The accented letter takes two bytes, so character 2 starts at byte 1 + 2 = 3. Index 10 stops at
// the length of 4 bytes.
TEST(Completion, char_to_byte_counts_utf8_and_clamps_past_the_end) {
    const std::string text = "a\u00e9b";
    EXPECT_EQ(char_to_byte(text, 0), 0u);
    EXPECT_EQ(char_to_byte(text, 2), 3u);
    EXPECT_EQ(char_to_byte(text, 10), 4u);
}

TEST(Completion, current_word_and_prefix_around_the_cursor) {
    // Cursor and word bounds count characters: the word in the third case spans characters 2 to 7,
    // though it is six bytes long. A caret between two blanks gives an empty range at the caret.
    struct Case {
        std::string text;
        std::size_t cursor;
        std::pair<std::size_t, std::size_t> word;
        std::string prefix;
    } cases[] = {
        {"foobar", 3, {0, 6}, "foo"},
        {"a  b", 2, {2, 2}, ""},
        {"x f\u00f6o_1 y", 4, {2, 7}, "f\u00f6"},
        {"abc", 99, {0, 3}, "abc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(current_word(c.text, c.cursor), c.word) << c.text;
        EXPECT_EQ(current_prefix(c.text, c.cursor), c.prefix) << c.text;
    }
}

TEST(Completion, collect_words_counts_long_words_and_sorts_by_count_then_bytes) {
    // "x1" and "ab" are left out as too short, while words of three characters count.
    EXPECT_EQ(collect_words("foo x1 bar_baz ab foo"), (std::vector<WordCount>{{"foo", 2}, {"bar_baz", 1}}));
    // With equal counts the byte order decides: digits, then capitals, then small letters, and
    // "alpha" before the longer "alphabet".
    EXPECT_EQ(collect_words("alphabet alpha Zeta 1024"),
              (std::vector<WordCount>{{"1024", 1}, {"Zeta", 1}, {"alpha", 1}, {"alphabet", 1}}));
    EXPECT_EQ(collect_words("\u00e9t\u00e9 \u00e9t\u00e9"), (std::vector<WordCount>{{"\u00e9t\u00e9", 2}}));
}

TEST(Completion, matches_needs_a_candidate_that_differs_from_the_prefix) {
    // The one candidate is already typed in full, so there is nothing to offer.
    const std::vector<WordCount> only_foo{{"foo", 1}};
    EXPECT_TRUE(matches(only_foo, "foo").empty());
    const std::vector<WordCount> two{{"foobar", 2}, {"foo", 1}};
    const auto m = matches(two, "foo");
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(*m[0].first, "foobar");
    EXPECT_EQ(*m[1].first, "foo");
    // Matching respects case, so "Fo" does not find "foobar".
    EXPECT_TRUE(matches(two, "Fo").empty());
}

TEST(Suggest, refresh_keeps_the_highlight_index_within_the_new_list) {
    Suggest s;
    s.refresh({"alpha", "albert", "alto"}, "al");
    ASSERT_TRUE(s.open);
    EXPECT_EQ(s.selected, 0u);
    s.selected = 2;
    s.refresh({"alpha", "albert", "alto", "alps"}, "al");
    EXPECT_EQ(s.selected, 2u);
    // Index 2 no longer exists in a list of two, so the highlight falls back to the last item.
    s.refresh({"alpha", "albert"}, "al");
    EXPECT_EQ(s.selected, 1u);
    // The only candidate equals the prefix, so the list closes and the two earlier items remain.
    s.refresh({"alpha"}, "alpha");
    EXPECT_FALSE(s.open);
    EXPECT_EQ(s.items.size(), 2u); // closing keeps the items
}

// The word being typed counts as a word of the text, often first: Tab must still complete it.
TEST(Suggest, the_highlight_is_the_first_candidate_longer_than_the_prefix) {
    Suggest s;
    s.refresh({"foo", "foobar", "food"}, "foo");
    ASSERT_TRUE(s.open);
    EXPECT_EQ(s.items[s.selected], "foobar");
    std::string text = "foo";
    ASSERT_TRUE(s.accept(text, 3));
    EXPECT_EQ(text, "foobar");

    // Typing on onto the highlighted word moves the highlight off it; a longer one stays.
    s.refresh({"foo", "foobar"}, "fo");
    EXPECT_EQ(s.items[s.selected], "foo");
    s.refresh({"foo", "foobar"}, "foo");
    EXPECT_EQ(s.items[s.selected], "foobar");
    // The item at index 1 equals the prefix, but the highlight is on "albert", which is longer and
    // so stays selected.
    s.refresh({"alpha", "al", "albert"}, "al");
    s.selected = 2;
    s.refresh({"alpha", "al", "albert"}, "al");
    EXPECT_EQ(s.items[s.selected], "albert");
}

TEST(Suggest, accept_replaces_the_whole_word_at_the_caret) {
    Suggest s;
    s.items = {"value"};
    s.open = true;
    std::string text = "x va";
    EXPECT_EQ(s.accept(text, 4), (std::pair<std::size_t, std::size_t>{7, 7}));
    EXPECT_EQ(text, "x value");
    EXPECT_FALSE(s.open);

    text = "vaXYZ!";
    // The caret stands after "va", yet the rest of the word, "XYZ", is replaced too. The "!" is no
    // word character and ends the range. The list was closed by the accept above, so accept
    // depends on the items and not on open.
    EXPECT_EQ(s.accept(text, 2), (std::pair<std::size_t, std::size_t>{5, 5}));
    EXPECT_EQ(text, "value!");

    s.items.clear();
    EXPECT_FALSE(s.accept(text, 0).has_value());
}

} // namespace
