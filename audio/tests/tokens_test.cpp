/*
 * Checks how the track format's text becomes values and how values become text again: numbers,
 * flags, counts, ratios, directives and white space. The first tests use tables of exact results,
 * including error messages that carry the line number and the field name passed in. The later ones
 * run the token stream and the quick number paths against slower general routines, which serve as
 * the reference. Their random inputs come from generators with fixed seeds, so a failure repeats
 * on the next run.
 */
#include "audio/track/tokens.h"

#include <cmath>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <cstring>
#include <limits>
#include <random>

#include "audio/track/text_scan.h"
#include "base/numbers.h"

namespace {

using namespace sulvane;

TEST(TrackTokens, floats_follow_the_format_rule) {
    struct Case {
        const char* token;
        std::optional<float> want;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // An empty `want` means the token must be refused. Numbers out of range are not errors: 1e39
    // becomes infinity and 1e-50 becomes 0. White space isn't trimmed, so a caller has to pass a
    // bare token.
    const Case cases[] = {
        {"1e3", 1000.0f}, {"-.5", -0.5f}, {"+2.", 2.0f},  {"INF", inf},          {"Infinity", inf},
        {"1e39", inf},    {"1e-50", 0.0f}, {" 1", {}},    {"1 ", {}},            {"1,5", {}},
        {"0x10", {}},     {"1_000", {}},   {"e5", {}},    {"", {}},              {".", {}},
    };
    for (const auto& c : cases) {
        auto got = parse_float(c.token, 4, "pitch");
        if (c.want) {
            ASSERT_TRUE(got.has_value()) << c.token;
            EXPECT_EQ(*got, *c.want) << c.token;
        } else {
            ASSERT_FALSE(got.has_value()) << c.token;
            EXPECT_EQ(got.error().message(), fmt::format("line 4: invalid number for pitch: '{}'", c.token));
        }
    }
    // Kept out of the table because NaN is not equal to itself, so the comparison there would
    // fail.
    EXPECT_TRUE(std::isnan(*parse_float("nan", 1, "x")));
}

TEST(TrackTokens, next_float_reports_a_missing_value) {
    TokenStream tokens("");
    // A stream with no token left gets a message of its own, unlike an empty token given to
    // parse_float, which is an invalid number.
    EXPECT_EQ(parse_next_float(tokens, 2, "noise").error().message(), "line 2: noise needs a value");
}

TEST(TrackTokens, flags_are_case_sensitive_and_empty_is_false) {
    EXPECT_EQ(parse_bool("", 1, "mute"), false);
    EXPECT_EQ(parse_bool("on", 1, "mute"), true);
    EXPECT_EQ(parse_bool("0", 1, "mute"), false);
    EXPECT_EQ(parse_bool("True", 1, "mute").error().message(), "line 1: invalid bool for mute: 'True'");
    EXPECT_FALSE(parse_bool("YES", 1, "solo").has_value());
}

TEST(TrackTokens, positive_counts) {
    EXPECT_EQ(parse_positive("+7", 1, "n"), 7u);
    EXPECT_EQ(parse_positive("007", 1, "n"), 7u);
    // 4294967296 is 2^32, one more than an unsigned 32-bit value can hold; it must be refused, not
    // wrapped round to 0.
    for (const char* bad : {"0", "-1", "4294967296", "1.0", "+", ""}) {
        auto got = parse_positive(bad, 3, "beats_per_bar");
        ASSERT_FALSE(got.has_value()) << bad;
        EXPECT_EQ(got.error().message(), fmt::format("line 3: invalid positive integer for beats_per_bar: '{}'", bad));
    }
}

TEST(TrackTokens, ratios) {
    EXPECT_EQ(parse_ratio("3/2", 1), 1.5f);
    EXPECT_EQ(parse_ratio("6/4", 1), 1.5f);
    EXPECT_EQ(parse_ratio("1.5", 1), 1.5f);
    EXPECT_EQ(parse_ratio("2/0", 1).error().message(), "line 1: ratio has zero denominator");
    // Negative zero compares equal to zero, so it is caught as well and doesn't yield minus
    // infinity.
    EXPECT_EQ(parse_ratio("1/-0", 1).error().message(), "line 1: ratio has zero denominator");
    EXPECT_EQ(parse_ratio("/2", 1).error().message(), "line 1: invalid number for ratio numerator: ''");
    // The split is at the first slash, so everything after it, "2/3", is read as the denominator.
    EXPECT_EQ(parse_ratio("1/2/3", 1).error().message(), "line 1: invalid number for ratio denominator: '2/3'");
    EXPECT_EQ(parse_ratio("x", 1).error().message(), "line 1: invalid number for ratio: 'x'");
}

TEST(TrackTokens, directives_split_at_an_at_sign_before_a_letter) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(split_directives("@mute on @solo off"), (V{"mute on", "solo off"}));
    EXPECT_EQ(split_directives("@a@b"), (V{"a", "b"}));
    // The at sign needs no space before it, and text ahead of the first directive is dropped.
    EXPECT_EQ(split_directives("mail@x"), (V{"x"}));
    // The first at sign is followed by another one, not a letter, so only the second starts a
    // directive.
    EXPECT_EQ(split_directives("@@ref"), (V{"ref"}));
    EXPECT_EQ(split_directives("x @2 @"), V{});
}

TEST(TrackTokens, the_two_printing_rules) {
    struct Case {
        float value;
        const char* plain;
        const char* whole;
    };
    // The columns differ in two rows. The whole-number rule goes through a 64-bit integer, so -0
    // loses its sign and 1e20 stops at the largest such integer, 2^63 - 1. The last value, 2^24 +
    // 1, doesn't fit a float and is already rounded to 16777216 before it is printed.
    const Case cases[] = {
        {120.0f, "120", "120"},
        {0.5f, "0.5", "0.5"},
        {0.1f, "0.1", "0.1"},
        {1.0f / 3.0f, "0.33333334", "0.33333334"},
        {1e-7f, "0.0000001", "0.0000001"},
        {-0.0f, "-0", "0"},
        {1e20f, "100000000000000000000", "9223372036854775807"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN", "NaN"},
        {std::numeric_limits<float>::infinity(), "inf", "inf"},
        {16777217.0f, "16777216", "16777216"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_plain(c.value), c.plain);
        EXPECT_EQ(format_number(c.value), c.whole);
    }
}

// The stream finds its tokens one at a time; they must be the ones a whole split gives, with
// multi-byte white space, bad bytes and white space at either end.
TEST(TrackTokens, the_stream_gives_the_tokens_of_a_whole_split) {
    // The pieces are joined with nothing between them, so an incomplete sequence such as a lone
    // \xc3 can stand right before white space, a letter or the end of the text.
    const char* const pieces[] = {"a", "bc", " ", "\t", "\r", "\xc2\xa0", "\xe3\x80\x80", "\xe2\x80\xa8",
                                  "\xc2\x85", "\xff", "\xc3", "\xc3\x97", "\"", "0.5"};
    std::mt19937 rng(3);
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        // Takes 0 to 8 pieces, so empty texts are covered too.
        for (int n = static_cast<int>(rng() % 9); n > 0; --n) text += pieces[rng() % std::size(pieces)];
        std::vector<std::string_view> got;
        TokenStream tokens(text);
        bool peeks_agree = true;
        // empty() has to look past white space: if it said false with only blanks left, next()
        // would have no token to give and the dereference below would be invalid.
        while (!tokens.empty()) {
            // Peeking must return the coming token without using it up, or the next call would
            // skip one.
            auto peeked = tokens.peek();
            auto token = tokens.next();
            peeks_agree = peeks_agree && peeked == token;
            got.push_back(*token);
        }
        ASSERT_EQ(got, split_ws(text)) << text;
        ASSERT_TRUE(peeks_agree) << text;
        ASSERT_FALSE(tokens.next()) << text;
        // The first stream is used up, so rest() is tried on a new one, where it must return every
        // token at once.
        TokenStream again(text);
        ASSERT_EQ(again.rest(), got) << text;
    }
}

// Short decimals are read and fractions printed by quick paths of their own; each must give
// exactly what the general reader and printer give.
TEST(TrackTokens, quick_number_paths_agree_with_the_general_ones) {
    std::mt19937 rng(11);
    // Compares bits rather than values, so 0 and -0 count as different and a lost sign is noticed.
    auto same_float = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (int round = 0; round < 200000; ++round) {
        std::string token = rng() % 3 == 0 ? "-" : rng() % 5 == 0 ? "+" : "";
        // The point is written before the digit with that index: 3 digits and point 1 give a form
        // like "4.27". An index at or past the digit count gives no point, and no digits at all
        // leave just the sign or an empty token.
        int digits = static_cast<int>(rng() % 9), point = static_cast<int>(rng() % 10);
        for (int i = 0; i < digits; ++i) {
            if (i == point) token += '.';
            token += static_cast<char>('0' + rng() % 10);
        }
        auto got = parse_float(token, 1, "x");
        auto want = base::parse_f32(token);
        ASSERT_EQ(got.has_value(), want.has_value()) << token;
        if (want) {
            ASSERT_TRUE(same_float(*got, *want)) << token;
        }
    }
    // Adds forms the loop above can't build, such as a trailing point, two points, exponents and
    // letters.
    for (const char* token : {"1.2.3",     "1..2",     "..",       ".",        "1.",  ".5",   "-",
                              "+",         "-.",       "+-1",      "1a",       "1e2", "1.2.", "00000001",
                              "0.0000001", "1234567.", ".1234567", "12345678", "-0",  "0x1",  "1,5"}) {
        auto got = parse_float(token, 1, "x");
        auto want = base::parse_f32(token);
        ASSERT_EQ(got.has_value(), want.has_value()) << token;
        if (want) {
            ASSERT_TRUE(same_float(*got, *want)) << token;
        }
    }
    for (int round = 0; round < 200000; ++round) {
        // Random bit patterns, and values with few decimal places, near and far from powers of two.
        float value;
        if (round % 2 == 0) {
            // Any 32 bits are allowed, so infinities, NaNs and the tiniest values turn up as well.
            std::uint32_t bits = static_cast<std::uint32_t>(rng());
            std::memcpy(&value, &bits, sizeof value);
        } else {
            value = static_cast<float>(static_cast<int>(rng() % 2000000) - 1000000) /
                    static_cast<float>(std::pow(10.0, static_cast<double>(rng() % 8)));
        }
        ASSERT_EQ(format_plain(value), base::format_f32(value)) << value;
        // Whole values are left out because format_number prints them by its integer rule.
        // Infinity and NaN do get in: the subtraction gives NaN, which is unequal to 0.
        if (value - std::trunc(value) != 0.0f) {
            ASSERT_EQ(format_number(value), base::format_f32(value)) << value;
        }
    }
    // Grid values (a few binary places), in every binade from tiny to 2^19: on both sides of where a
    // grid value's own digits stop being its shortest form.
    for (int places = 1; places <= 7; ++places) {
        for (int binade = -8; binade < 20; ++binade) {
            for (float steps : {1.0f, 3.0f}) {
                const float value = std::ldexp(1.0f, binade) + steps * std::ldexp(1.0f, -places);
                // Some sums are whole, such as 0.5 + 0.5, or become whole by rounding: near 2^19
                // floats are 1/16 apart, so adding 1/128 changes nothing.
                if (value - std::trunc(value) == 0.0f) continue;
                ASSERT_EQ(format_number(value), base::format_f32(value)) << value;
                ASSERT_EQ(format_number(-value), base::format_f32(-value)) << value;
            }
        }
    }
    // Every 128th below 2^9, then a stride through those below 2^17 (where beats are printed from
    // their 128ths): up to seven digits in all they are their own digits, past that the general form.
    for (std::uint32_t units = 1; units < (1u << 24); units += units < (1u << 16) ? 1 : 251) {
        const float value = static_cast<float>(units) / 128.0f;
        if (units % 128 == 0) continue;
        ASSERT_EQ(format_number(value), base::format_f32(value)) << value;
        ASSERT_EQ(format_number(-value), base::format_f32(-value)) << value;
    }
    // Whole values are printed as integers by the same quick path below 2^17, by the general one
    // above.
    for (std::int64_t whole = 0; whole < (std::int64_t{1} << 26); whole += whole < 300000 ? 1 : 997) {
        const auto value = static_cast<float>(whole);
        // Above 2^24 a float can't hold every integer, so the expected text comes from the rounded
        // value, not from `whole`. Negated zero must print as "0", which negating the integer
        // gives.
        ASSERT_EQ(format_number(value), fmt::format("{}", static_cast<std::int64_t>(value))) << whole;
        ASSERT_EQ(format_number(-value), fmt::format("{}", -static_cast<std::int64_t>(value))) << whole;
    }
    for (float value : {0.5f, 0.25f, 0.125f, 1.5f, 3.0517578125e-05f, 0.1f, 999999.94f, 1e6f - 0.0625f, 1e-7f, 1.5e-7f}) {
        EXPECT_EQ(format_plain(value), base::format_f32(value)) << value;
        EXPECT_EQ(format_plain(-value), base::format_f32(-value)) << value;
    }
}

} // namespace
