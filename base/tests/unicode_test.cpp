/*
 * Checks the text helpers on small literals whose byte layout is known, mixing ASCII, which takes
 * the byte-wise paths, with two- to four-byte characters, which go through the decoder. Malformed
 * input is checked both for rejection and for how many replacement characters it yields. The cases
 * share no state and can run in any order.
 */
#include "base/unicode.h"

#include <gtest/gtest.h>

namespace {

TEST(Unicode, trims_every_white_space_character_but_not_others) {
    EXPECT_EQ(base::trim(" \t\n a b \r\n"), "a b");
    // U+00A0 takes two bytes and the other two spaces three, so both ends are trimmed by whole
    // characters.
    EXPECT_EQ(base::trim("\u00A0\u2003x\u3000"), "x");
    EXPECT_EQ(base::trim("\u200Bx"), "\u200Bx"); // zero-width space is not White_Space
    EXPECT_EQ(base::trim("   "), "");
    EXPECT_EQ(base::trim_start("  a "), "a ");
    EXPECT_EQ(base::trim_end("  a \u2028"), "  a");
}

TEST(Unicode, splits_on_runs_of_white_space) {
    auto parts = base::split_white_space("  a\u00A0 bb\tc  ");
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], "a");
    EXPECT_EQ(parts[1], "bb");
    EXPECT_EQ(parts[2], "c");
    EXPECT_TRUE(base::split_white_space(" \t ").empty());
    // The two spaces after the key go as one separator, while the spaces between later words stay
    // in the rest.
    auto once = base::split_first_white_space("key  value with spaces");
    EXPECT_EQ(once.head, "key");
    EXPECT_EQ(once.rest, "value with spaces");
    EXPECT_EQ(base::split_first_white_space("alone").rest, "");
}

TEST(Unicode, validates_and_decodes_lossily) {
    EXPECT_TRUE(base::is_valid_utf8("h\u00e9llo \U0001F3AC"));
    // U+FFFD written out in the input is valid text, though the decoder returns the same value for
    // a malformed sequence.
    EXPECT_TRUE(base::is_valid_utf8("\xEF\xBF\xBD"));
    EXPECT_FALSE(base::is_valid_utf8("\xC0\xAF"));          // overlong
    EXPECT_FALSE(base::is_valid_utf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(base::is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
    EXPECT_FALSE(base::is_valid_utf8("a\xE2\x82"));         // truncated
    // The literal is split because a hex escape takes in every hex digit that follows, and b is
    // one.
    EXPECT_EQ(base::to_utf8_lossy("a\xFF" "b"), "a\uFFFDb");
    EXPECT_EQ(base::to_utf8_lossy("a\xE2\x82" "b"), "a\uFFFDb"); // one per maximal subpart
    EXPECT_EQ(base::to_utf8_lossy("\xF0\x9F\x8E"), "\uFFFD");
}

TEST(Unicode, iterates_characters_both_ways) {
    std::string s = "a\u00e9\U0001F528";
    EXPECT_EQ(base::char_count(s), 3u);
    EXPECT_EQ(base::decode_utf8(s), U"a\u00e9\U0001F528");
    EXPECT_EQ(base::encode_utf8(U"a\u00e9\U0001F528"), s);
    // The characters start at bytes 0, 1 and 3 and the string ends at 7, so stepping back visits
    // 3, 1 and 0.
    EXPECT_EQ(base::prev_char_start(s, s.size()), 3u);
    EXPECT_EQ(base::prev_char_start(s, 3), 1u);
    EXPECT_EQ(base::prev_char_start(s, 1), 0u);
}

TEST(Unicode, classifies_through_unicode_properties) {
    EXPECT_TRUE(base::is_alphabetic(U'\u00e9'));
    EXPECT_TRUE(base::is_alphabetic(U'\u4e2d'));
    EXPECT_FALSE(base::is_alphabetic(U'5'));
    EXPECT_TRUE(base::is_numeric(U'\u0663')); // Arabic-Indic three
    EXPECT_TRUE(base::is_numeric(U'\u00bd')); // vulgar half (No)
    EXPECT_TRUE(base::is_alphanumeric(U'_') == false);
}

TEST(Unicode, lowercases_with_the_full_mapping) {
    EXPECT_EQ(base::to_lowercase("HeLLo"), "hello");
    EXPECT_EQ(base::to_lowercase("\u0130"), "i\u0307"); // dotted capital I becomes two characters
    EXPECT_EQ(base::to_lowercase("\u03a3\u0391\u03a3"), "\u03c3\u03b1\u03c2"); // final sigma
    EXPECT_EQ(base::to_uppercase("stra\u00dfe"), "STRASSE");
}

} // namespace

namespace {

TEST(Unicode, ascii_case_folds_letters_only) {
    EXPECT_TRUE(base::equals_ascii_ignore_case("FLaC", "flac"));
    EXPECT_TRUE(base::equals_ascii_ignore_case("inf", "INF"));
    EXPECT_FALSE(base::equals_ascii_ignore_case("\u00c9", "\u00e9")); // not ASCII: bytes as they are
    EXPECT_FALSE(base::equals_ascii_ignore_case("mp3", "mp"));
    EXPECT_EQ(base::ascii_lowercase("Song.TRACK \u00c9"), "song.track \u00c9");
}

} // namespace
