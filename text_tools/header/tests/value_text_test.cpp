#include "text_tools/header/value_text.h"

#include <gtest/gtest.h>

namespace {

using namespace header_editor::value;
using simple_color::Color;

TEST(NumberText, thousandths_in_shortest_form) {
    EXPECT_EQ(number_text(2.0), "2");
    EXPECT_EQ(number_text(0.1), "0.1");
    EXPECT_EQ(number_text(1.23456), "1.235");
    EXPECT_EQ(number_text(-0.3334), "-0.333");
    EXPECT_EQ(number_text(0.0005), "0.001");
}

TEST(ParseColor, forms) {
    auto hex = parse_color("  #Ff8800 ");
    ASSERT_TRUE(hex);
    EXPECT_EQ(hex->color, (Color{255, 136, 0, 255}));
    EXPECT_EQ(hex->form, ColorForm::Hex);
    EXPECT_TRUE(hex->hash);
    EXPECT_TRUE(hex->upper);
    EXPECT_EQ(hex->digits, 6u);
    EXPECT_FALSE(hex->edits_alpha());
    EXPECT_TRUE(parse_color("11223344")->edits_alpha());
    EXPECT_TRUE(parse_color("#1234")->edits_alpha());

    auto name = parse_color("red");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->color, (Color{255, 0, 0, 255}));
    EXPECT_EQ(name->digits, 3u);

    auto unit = parse_color("0.5 0.5 0.5");
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->form, ColorForm::Unit);
    EXPECT_EQ(unit->color, (Color{128, 128, 128, 255}));

    auto bytes = parse_color("128 64.9 -3");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->form, ColorForm::Bytes);
    EXPECT_EQ(bytes->color, (Color{128, 64, 0, 255}));
    EXPECT_EQ(parse_color("300 x 1 0")->color, (Color{255, 1, 0, 255})); // words that are no numbers drop out

    EXPECT_FALSE(parse_color("0.5 0.5"));
    EXPECT_FALSE(parse_color("1 2 3 4"));
    EXPECT_FALSE(parse_color(""));
    EXPECT_FALSE(parse_color("#"));
    EXPECT_FALSE(parse_color("orange"));
    EXPECT_FALSE(parse_color("12345"));
}

struct Rewrite {
    std::string_view old_value;
    Color picked;
    std::string_view written;
};

TEST(RewriteColor, keeps_the_written_form) {
    const Rewrite cases[] = {
        // Six lower-case digits keep their "#" and case.
        {"#ff8800", {0x12, 0x34, 0x56, 255}, "#123456"},
        {"#ff8800", {0x11, 0x22, 0x33, 255}, "#112233"},
        // Three upper-case digits: short when the colour allows, else six.
        {"F80", {0xAA, 0xBB, 0xCC, 255}, "ABC"},
        {"F80", {0xAB, 0xBB, 0xCC, 255}, "ABBBCC"},
        // Four digits keep alpha; a short colour stays four digits.
        {"#f80c", {0x11, 0x22, 0x33, 0x44}, "#1234"},
        {"#f80c", {0x11, 0x22, 0x33, 0x45}, "#11223345"},
        {"f80c", {0x11, 0x22, 0x33, 255}, "123f"},
        {"f80", {0x11, 0x22, 0x33, 255}, "123"},
        // Eight digits stay eight, also when opaque.
        {"ff880080", {0x12, 0x34, 0x56, 0x78}, "12345678"},
        {"ff880080", {0x12, 0x34, 0x56, 255}, "123456ff"},
        // Greys of one or two digits.
        {"7", {0x55, 0x55, 0x55, 255}, "5"},
        {"7", {0x56, 0x56, 0x56, 255}, "56"},
        {"77", {5, 5, 5, 255}, "05"},
        {"77", {0x55, 0x55, 0x55, 255}, "55"},
        {"77", {0x11, 0x22, 0x33, 255}, "123"},
        {"77", {0x12, 0x22, 0x33, 255}, "122233"},
        // A translucent pick from a short value.
        {"7", {0x11, 0x22, 0x33, 0x44}, "1234"},
        {"black", {0x11, 0x22, 0x33, 255}, "112233"},
        // Names count as three-digit hex.
        {"red", {0x00, 0xff, 0x00, 255}, "0f0"},
        {"Red", {0x00, 0xff, 0x01, 255}, "00FF01"},
        // Unit and byte forms.
        {"0.5 0.5 0.5", {255, 128, 0, 255}, "1 0.502 0"},
        {"128 64 0", {255, 128, 0, 255}, "255 128 0"},
    };
    for (const Rewrite& c : cases) {
        auto old = parse_color(c.old_value);
        ASSERT_TRUE(old) << c.old_value;
        EXPECT_EQ(rewrite_color(*old, c.picked), c.written) << c.old_value;
    }
}

} // namespace
