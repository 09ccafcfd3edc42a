/*
 * Checks reading, printing, saturating conversion and ordering of numbers, mostly through tables
 * of inputs and wanted results. Values are compared exactly, with no tolerance, because reading
 * must round correctly and printing must lose nothing. Where == cannot tell the answer, as for NaN
 * and the sign of zero, the tests use isnan, signbit or the printed text.
 */
#include "base/numbers.h"

#include <cmath>
#include <gtest/gtest.h>

#include <string>
#include <limits>

namespace {

TEST(Numbers, reads_floats_in_the_formats_grammar) {
    struct Case {
        const char* text;
        std::optional<double> want;
    };
    const Case cases[] = {
        {"1", 1.0},      {"+1.5", 1.5},   {"-2e3", -2000.0}, {".5", 0.5},       {"5.", 5.0},
        {"1E+2", 100.0}, {"0.1", 0.1},    {"", std::nullopt}, {"+", std::nullopt}, {"1e", std::nullopt},
        {" 1", std::nullopt}, {"1 ", std::nullopt}, {"0x10", std::nullopt}, {"1,5", std::nullopt},
        {".", std::nullopt}, {"++1", std::nullopt}, {"1e400", std::numeric_limits<double>::infinity()},
        {"1e-400", 0.0},
    };
    for (const auto& c : cases) {
        // The optionals are compared whole, so a refused text differs from one read as 0: "1e-400"
        // is too small and gives 0.0, while "1e" gives none.
        EXPECT_EQ(base::parse_f64(c.text), c.want) << c.text;
    }
}

TEST(Numbers, reads_the_words_for_infinity_and_nan_in_any_case) {
    EXPECT_EQ(base::parse_f64("inf"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(base::parse_f64("-Infinity"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(base::parse_f64("+INF"), std::numeric_limits<double>::infinity());
    // NaN is unequal to itself, so EXPECT_EQ could not pass here.
    EXPECT_TRUE(std::isnan(*base::parse_f64("NaN")));
    EXPECT_TRUE(std::isnan(*base::parse_f64("nan")));
    // The word must match in full: "infin" is more than "inf" and less than "infinity".
    EXPECT_FALSE(base::parse_f64("infin"));
    EXPECT_FALSE(base::parse_f64("nana"));
}

TEST(Numbers, reads_subnormals_exactly) {
    EXPECT_EQ(base::parse_f64("5e-324"), std::numeric_limits<double>::denorm_min());
    // The smallest f32 is about 1.4e-45, and 1e-45 lies nearer to it than to 0.
    EXPECT_EQ(base::parse_f32("1e-45"), std::numeric_limits<float>::denorm_min());
}

// Whole numbers of up to seven digits are read without conversion; longer ones with it.
TEST(Numbers, reads_short_whole_numbers_as_the_conversion_would) {
    // The list has texts on both sides of the seven-digit limit: "9999999" is the largest below
    // it, "16777217" has eight digits.
    for (std::string_view text : {"0", "-0", "+7", "0012", "9999999", "-1234567", "16777217", "123456789"}) {
        auto f = base::parse_f32(text);
        auto d = base::parse_f64(text);
        ASSERT_TRUE(f && d) << text;
        // Whole numbers this small are exact as doubles, so the cast is the only rounding.
        EXPECT_EQ(*f, static_cast<float>(std::stod(std::string(text)))) << text;
        EXPECT_EQ(*d, std::stod(std::string(text))) << text;
        // -0 equals 0, so a lost sign would pass the comparisons above.
        EXPECT_EQ(std::signbit(*f), text.front() == '-') << text;
    }
    // 2^24 + 1 lies halfway between 16777216 and 16777218; the tie goes to the even significand.
    EXPECT_EQ(base::parse_f32("16777217"), 16777216.0f); // rounded to nearest
}

TEST(Numbers, reads_integers_with_plus_and_rejects_overflow) {
    EXPECT_EQ(base::parse_i64("+42"), 42);
    EXPECT_EQ(base::parse_i64("-42"), -42);
    EXPECT_EQ(base::parse_u64("18446744073709551615"), 18446744073709551615ULL);
    EXPECT_FALSE(base::parse_u64("18446744073709551616"));
    // Unsigned types take no '-', even where the value would fit.
    EXPECT_FALSE(base::parse_u64("-0"));
    EXPECT_FALSE(base::parse_u8("256"));
    EXPECT_EQ(base::parse_u8("+255"), 255);
    EXPECT_FALSE(base::parse_i32("1.0"));
    EXPECT_FALSE(base::parse_i32("-"));
    EXPECT_FALSE(base::parse_i32("+-1"));
    EXPECT_FALSE(base::parse_i32(""));
}

TEST(Numbers, prints_shortest_text_without_exponent) {
    struct Case {
        double value;
        const char* want;
    };
    const Case cases[] = {
        {1.0, "1"},           {0.1, "0.1"},         {1e20, "100000000000000000000"},
        {-0.0, "-0"},         {0.0, "0"},           {1.5e-7, "0.00000015"},
        {123.456, "123.456"}, {-2.5, "-2.5"},       {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {0.30000000000000004, "0.30000000000000004"},
    };
    for (const auto& c : cases) EXPECT_EQ(base::format_f64(c.value), c.want) << c.want;
}

TEST(Numbers, prints_f32_as_f32) {
    // Widened to double first, 0.1f would print as 0.10000000149011612.
    EXPECT_EQ(base::format_f32(0.1f), "0.1");
    EXPECT_EQ(base::format_f32(16777216.0f), "16777216");
    EXPECT_EQ(base::format_f32(1e-10f), "0.0000000001");
    EXPECT_EQ(base::format_f32(3.4028235e38f), "340282350000000000000000000000000000000");
}

TEST(Numbers, printed_floats_read_back_to_the_same_value) {
    const double values[] = {0.1, 1.0 / 3.0, 5e-324, 1.7976931348623157e308, 123456789.125, -1e-5};
    // The extremes also give the longest texts: 5e-324 prints as "0.", 323 zeros and a 5.
    for (double v : values) EXPECT_EQ(base::parse_f64(base::format_f64(v)), v) << v;
    const float fvalues[] = {0.1f, 1.0f / 3.0f, 1e-45f, 3.4028235e38f, -7.25f};
    for (float v : fvalues) EXPECT_EQ(base::parse_f32(base::format_f32(v)), v) << v;
}

TEST(Numbers, saturating_cast_clamps_and_maps_nan_to_zero) {
    EXPECT_EQ(base::saturating_cast<std::uint8_t>(300.0), 255);
    EXPECT_EQ(base::saturating_cast<std::uint8_t>(-1.0), 0);
    EXPECT_EQ(base::saturating_cast<std::int32_t>(std::nan("")), 0);
    EXPECT_EQ(base::saturating_cast<std::int64_t>(1e30), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(base::saturating_cast<std::int64_t>(-1e30), std::numeric_limits<std::int64_t>::min());
    // The value is 2^64, one more than the maximum; the maximum as a double rounds up to the same
    // number, so the >= test catches it.
    EXPECT_EQ(base::saturating_cast<std::uint64_t>(1.8446744073709552e19), std::numeric_limits<std::uint64_t>::max());
    // Truncated toward zero, where rounding down would give -3.
    EXPECT_EQ(base::saturating_cast<std::int32_t>(-2.9), -2);
}

TEST(Numbers, min_max_ignore_nan_and_total_order_sorts_everything) {
    double nan = std::nan("");
    EXPECT_EQ(base::min_ignore_nan(nan, 2.0), 2.0);
    EXPECT_EQ(base::max_ignore_nan(3.0, nan), 3.0);
    EXPECT_TRUE(base::total_order_less(-0.0, 0.0));
    EXPECT_FALSE(base::total_order_less(0.0, -0.0));
    EXPECT_TRUE(base::total_order_less(std::numeric_limits<double>::infinity(), nan));
    // The minus flips only the sign bit of the NaN, which moves it from the top of the order to
    // the bottom.
    EXPECT_TRUE(base::total_order_less(-nan, -std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(base::total_order_less(-2.0, -1.0));
    // The f suffixes select the float overload.
    EXPECT_TRUE(base::total_order_less(1.0f, 2.0f));
}

} // namespace
