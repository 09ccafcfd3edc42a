/*
 * Covers text search on its own and the find bar built on it. The free functions find and replace
 * without regard to case, counting in characters. In Search, jump_to_match looks for last_query,
 * while apply acts on the query field, records it as last_query, edits the text in place and
 * reports whether it changed and what to select next.
 */
#include "text_tools/core/search.h"
#include "text_tools/core/search_bar.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace brennic_core::search;
using brennic_core::widget::search::BarActions;
using brennic_core::widget::search::Search;
using Sel = std::pair<std::size_t, std::size_t>;

// The bar open on `query`; given a replacement, in replace mode.
Search open_bar(std::string query, std::optional<std::string> replacement = std::nullopt) {
    Search s;
    s.open = true;
    s.query = std::move(query);
    // An empty replacement still means replace mode; only an absent one leaves it off.
    s.replace_mode = replacement.has_value();
    s.replacement = replacement.value_or("");
    return s;
}

TEST(FindMatches, case_insensitive_overlapping_and_by_character) {
    struct Case {
        std::string text, query;
        std::vector<std::size_t> found;
    } cases[] = {
        {"xABab", "ab", {1, 3}},
        {"aaaa", "aa", {0, 1, 2}},
        {"abc", "", {}},
        {"ab", "abc", {}},
        {"\u00c9t\u00c9 \u00e9t\u00e9", "\u00e9T\u00e9", {0, 4}},
        // U+0130 lowers to two characters, so it matches only itself, never a plain i.
        {"i\u0130", "\u0130", {1}},
        {"\u03a3\u03c3", "\u03c3", {0, 1}},
    };
    // Overlapping hits count, so "aa" is found three times in "aaaa". Offsets are characters: the
    // second accented word starts at 4, although it is byte 6.
    for (const Case& c : cases) EXPECT_EQ(find_matches(c.text, c.query), c.found) << c.text << " / " << c.query;
}

TEST(ReplaceAll, left_to_right_without_overlap) {
    EXPECT_EQ(replace_all("aaaa", "aa", "b"), (std::pair<std::string, std::size_t>{"bb", 2}));
    // Replacement resumes after each match, taking those at 0 and 2 and leaving the fifth letter.
    EXPECT_EQ(replace_all("aaaaa", "aa", "b"), (std::pair<std::string, std::size_t>{"bba", 2}));
    EXPECT_EQ(replace_all("Foo foo", "FOO", ""), (std::pair<std::string, std::size_t>{" ", 2}));
    EXPECT_EQ(replace_all("abc", "x", "y"), (std::pair<std::string, std::size_t>{"abc", 0}));
    // The third argument is a count, not an end: three characters go from position 1. A count or
    // start past the end is cut to the text, so the next two calls replace the tail and append.
    EXPECT_EQ(replace_range("h\u00e9llo", 1, 3, "E"), "hEo");
    EXPECT_EQ(replace_range("abc", 2, 99, "Z"), "abZ");
    EXPECT_EQ(replace_range("abc", 7, 1, "Z"), "abcZ");
}

TEST(JumpToMatch, wraps_both_ways_and_backward_uses_the_selection_start) {
    Search s;
    const std::string text = "ab ab ab";
    EXPECT_FALSE(s.jump_to_match(text, 0, 0, true).has_value()); // no last query yet
    s.last_query = "AB";
    // The match at the caret itself is passed over; otherwise repeating the search would stay in
    // place.
    EXPECT_EQ(s.jump_to_match(text, 0, 0, true), (Sel{3, 5}));
    EXPECT_EQ(s.jump_to_match(text, 7, 7, true), (Sel{0, 2}));
    EXPECT_EQ(s.jump_to_match(text, 0, 0, false), (Sel{6, 8}));
    EXPECT_EQ(s.jump_to_match(text, 3, 5, false), (Sel{0, 2})); // selection covers a match
    s.last_query = "zz";
    EXPECT_FALSE(s.jump_to_match(text, 0, 0, true).has_value());
}

TEST(SearchBar, enter_in_replace_mode_selects_first_then_replaces_and_moves_on) {
    Search s = open_bar("ab", "X");
    std::string text = "ab ab";
    // The caret selects nothing, so the first Enter only picks a match. The second finds that
    // match selected and replaces it.
    auto out = s.apply(text, 0, 0, {.enter = true});
    EXPECT_FALSE(out.changed);
    ASSERT_TRUE(out.selection);
    EXPECT_EQ(*out.selection, (Sel{3, 5}));
    out = s.apply(text, out.selection->first, out.selection->second, {.enter = true});
    EXPECT_TRUE(out.changed);
    EXPECT_EQ(text, "ab X");
    EXPECT_EQ(*out.selection, (Sel{0, 2})); // wrapped to the next match
}

TEST(SearchBar, replace_uses_the_query_length_at_the_selection_start) {
    Search s = open_bar("ab", "-");
    std::string text = "abcd";
    // The selection runs backward from 4 to 0. Its lower end holds a match, so two characters are
    // replaced, not all four selected. With no match left, the caret goes after the replacement.
    auto out = s.apply(text, 4, 0, {.enter = true});
    EXPECT_TRUE(out.changed);
    EXPECT_EQ(text, "-cd");
    EXPECT_EQ(*out.selection, (Sel{1, 1}));
}

TEST(SearchBar, replace_all_closes_the_bar_whatever_the_count) {
    Search s = open_bar("o");
    std::string text = "foo boo";
    auto out = s.apply(text, 7, 7, {.replace_all = true});
    EXPECT_TRUE(out.changed);
    EXPECT_EQ(text, "f b");
    // The caret at 7 lies beyond the shortened text and comes back as its length, 3.
    EXPECT_EQ(*out.selection, (Sel{3, 3}));
    EXPECT_FALSE(s.open);

    s.open = true;
    out = s.apply(text, 0, 0, {.replace_all = true});
    EXPECT_FALSE(out.changed);
    EXPECT_FALSE(s.open);
}

TEST(SearchBar, tab_steps_through_matches_of_the_field_and_sets_last_query) {
    Search s = open_bar("x");
    std::string text = "x.x.x";
    auto out = s.apply(text, 0, 0, {.next = true});
    EXPECT_EQ(*out.selection, (Sel{2, 3}));
    EXPECT_EQ(s.last_query, "x");
    out = s.apply(text, 2, 3, {.previous = true});
    EXPECT_EQ(*out.selection, (Sel{0, 1}));
    // Clearing the field also clears last_query on the next action, so an old search does not
    // linger.
    s.query.clear();
    out = s.apply(text, 0, 0, {.enter = true});
    EXPECT_FALSE(out.selection);
    EXPECT_EQ(s.last_query, "");
}

} // namespace
