/*
 * Pins down the text format of character definitions: how a single line is classified, which error
 * a bad text gives and at which line, and how a definition is written back. Reading turns text
 * into layers with their variants; writing gives a normal form without comments and stray blanks.
 * The tests rest on a round-trip rule: what parses must, once written, parse again to an equal
 * definition.
 */
#include <random>

#include <gtest/gtest.h>

#include "characters/sprite_layers/definition.h"

namespace {

using namespace mirrel;

// The first colon splits name from value, so the one in C:\art\c.png stays in the path, and a #
// cuts the line even inside a word. A layer without a colon has no display name, while body: has
// an empty one.
TEST(MirrelFormat, classify) {
    using L = Line;
    const struct {
        std::string_view line;
        Line expected;
    } cases[] = {
        {"", {L::Blank{}}},
        {"  # only a comment", {L::Blank{}}},
        {"\u00a0\u3000", {L::Blank{}}},
        {"body", {L::Layer{"body", std::nullopt}}},
        {" body : Body parts ", {L::Layer{"body", "Body parts"}}},
        {"body:", {L::Layer{"body", ""}}},
        {":x", {L::Layer{"", "x"}}},
        {"-", {L::Variant{"", ""}}},
        {"- a:", {L::Variant{"a", ""}}},
        {"  - a : img/a.png # note", {L::Variant{"a", "img/a.png"}}},
        {"-plain name", {L::Variant{"plain name", ""}}},
        {"- c: C:\\art\\c.png", {L::Variant{"c", "C:\\art\\c.png"}}},
        {"hair#: cut", {L::Layer{"hair", std::nullopt}}},
    };
    for (const auto& c : cases) EXPECT_EQ(classify(c.line), c.expected) << c.line;
}

TEST(MirrelFormat, reading_errors_name_their_lines) {
    const struct {
        std::string_view text;
        ParseError error;
    } cases[] = {
        {"# c\n\n- a: a.png\n", {ParseError::Kind::VariantBeforeLayer, 3, ""}},
        {"a\n- x\n: shown\n", {ParseError::Kind::UnnamedLayer, 3, ""}},
        {"a\n- x\nb\nc\n- y\n", {ParseError::Kind::EmptyLayer, 3, ""}},
        {"a\n- x\nb\n", {ParseError::Kind::EmptyLayer, 3, ""}},
        {"a\n- x\na: again\n- y\n", {ParseError::Kind::DuplicateLayer, 3, "a"}},
    };
    for (const auto& c : cases) {
        auto definition = CharacterDefinition::try_parse(c.text);
        ASSERT_FALSE(definition) << c.text;
        EXPECT_EQ(definition.error(), c.error) << c.text;
    }
    EXPECT_EQ((ParseError{ParseError::Kind::VariantBeforeLayer, 3, ""}.message()),
              "line 3: variant declared before any layer");
    EXPECT_EQ((ParseError{ParseError::Kind::UnnamedLayer, 1, ""}.message()), "line 1: layer without internal name");
    EXPECT_EQ((ParseError{ParseError::Kind::EmptyLayer, 3, ""}.message()), "line 3: layer has no variants");
    EXPECT_EQ((ParseError{ParseError::Kind::DuplicateLayer, 3, "a"}.message()), "line 3: duplicate layer name 'a'");
}

TEST(MirrelFormat, reads_and_writes) {
    // The input mixes CRLF and LF and has no line end after its last line. Layer names are
    // case-sensitive, so hair and Hair may stand together.
    auto definition = CharacterDefinition::try_parse("# hero\r\nbody: Body\r\n- pale: body/pale.png\r\n-  dark :body/dark.png\r\n"
                                                     "\r\nhair:\n- none\n- long: hair/long.png\nHair\n- x");
    ASSERT_TRUE(definition);
    EXPECT_EQ(definition->layers,
              (std::vector<LayerGroup>{{"body", "Body", {{"pale", "body/pale.png"}, {"dark", "body/dark.png"}}},
                                       {"hair", "", {{"none", ""}, {"long", "hair/long.png"}}},
                                       {"Hair", std::nullopt, {{"x", ""}}}}));
    const std::string text = definition->to_string();
    EXPECT_EQ(text, "body: Body\n- pale: body/pale.png\n- dark: body/dark.png\n\nhair: \n- none\n- long: hair/long.png\n"
                    "\nHair\n- x\n");
    // The empty display name is written as a colon and a blank, and so stays apart from Hair,
    // which has none.
    EXPECT_EQ(CharacterDefinition::try_parse(text), definition);

    auto empty = CharacterDefinition::try_parse("\n# nothing\n  \n");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->layers.empty());
    EXPECT_EQ(empty->to_string(), "");
}

TEST(MirrelFormat, random_truncated_and_mutated_texts) {
    const std::string sample = "body: Body\n- pale: body/pale.png\n\nhair:\n- none\n- long: hair/long.png # x\n";
    const std::string_view pieces[] = {"\n", "\r\n", "-", ":", "#", " ", "a", "b", "body", "\xe2\x80\x83", "\xff"};
    // The seed is fixed and the standard fixes the sequence of mt19937, so a failure can be
    // repeated.
    std::mt19937 rng(15101);
    // A refused text is fine here; an accepted one must survive being written and read again.
    auto read = [](const std::string& text) {
        if (auto d = CharacterDefinition::try_parse(text)) {
            EXPECT_EQ(CharacterDefinition::try_parse(d->to_string()), d);
        }
    };
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        for (int i = 0, n = static_cast<int>(rng() % 40); i < n; ++i) text += pieces[rng() % std::size(pieces)];
        read(text);
        read(sample.substr(0, rng() % (sample.size() + 1)));
        std::string mutated = sample;
        mutated[rng() % mutated.size()] = static_cast<char>(rng() % 256);
        read(mutated);
    }
}

} // namespace
