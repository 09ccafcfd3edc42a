// Tokens, quoted names and the value readers of `.mesh` lines.
#include <gtest/gtest.h>

#include <cmath>
#include <fmt/format.h>
#include <string>
#include <vector>

#include "mesh/names.h"
#include "mesh/parse_error.h"
#include "mesh/values.h"

namespace {

using namespace game_mesh::parser;

// Exact checks on the pieces a `.mesh` line goes through: text is split into tokens, tokens are
// read as numbers, vectors, names or stages, and names are quoted again for writing. Readers
// receive the line number and what was expected, and put both into the ParseError they return.
// tokens_of and message reduce results to plain strings, so a mismatch prints readably. The last
// test checks how errors nest when an import fails.
std::vector<std::string> tokens_of(std::string_view text) {
    std::vector<std::string> out;
    const auto split = names::split_tokens(text);
    for (auto t : split.tokens)
        out.emplace_back(t);
    return out;
}

TEST(MeshTokens, split_at_unicode_white_space_with_quoted_runs) {
    struct Case {
        std::string text;
        std::vector<std::string> tokens;
    };
    // A closing quote ends a token even with no space after it, so "x"y gives x and y. A pair of
    // quotes is one empty token, while a blank line gives none. A quote that never closes is
    // ordinary text: in """x the first quote opens, the next two are a doubled quote, and no
    // closing one follows, so everything stays as written.
    const std::vector<Case> cases = {
        {"", {}},
        {" \t ", {}},
        {"a \"b c\" d", {"a", "b c", "d"}},
        {"\"x\"y", {"x", "y"}},
        {"\"\"", {""}},
        {"\"abc def", {"\"abc", "def"}},
        // Two quotes inside a quoted token stand for one.
        {"\"a \"\"b\"\"\" c", {"a \"b\"", "c"}},
        {"\"\"\"\" x", {"\"", "x"}},
        {"\"\"\"x", {"\"\"\"x"}},
        {"a\tb\u00a0c\u3000d", {"a", "b", "c", "d"}},
        {"  lead  trail  ", {"lead", "trail"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tokens_of(c.text), c.tokens) << c.text;
}

// Empty names, names with white space and names that begin with a quote need quoting; a quote
// further in does not. Inside the quotes each quote is doubled, so "q grows to three quotes, q and
// one closing quote.
TEST(MeshTokens, quoted_names_only_when_needed) {
    EXPECT_EQ(names::Quoted{""}.to_string(), "\"\"");
    EXPECT_EQ(names::Quoted{"big box"}.to_string(), "\"big box\"");
    EXPECT_EQ(names::Quoted{"a\u00a0b"}.to_string(), "\"a\u00a0b\"");
    EXPECT_EQ(names::Quoted{"\"q"}.to_string(), "\"\"\"q\"");
    EXPECT_EQ(names::Quoted{"\"q\""}.to_string(), "\"\"\"q\"\"\"");
    EXPECT_EQ(names::Quoted{"a\"b"}.to_string(), "a\"b");
    EXPECT_EQ(names::Quoted{"a-b"}.to_string(), "a-b");
}

std::string message(const ParseError& e) {
    return e.to_string();
}

TEST(MeshValues, readers_and_their_messages) {
    std::vector<std::string_view> none;
    std::vector<std::string_view> plus7 = {"+7"};
    // The reader shortens the list it is given by the token it used, which is why rest must be
    // empty afterwards.
    Args rest = plus7;
    EXPECT_EQ(next_u32(3, rest, "n").value(), 7u);
    EXPECT_TRUE(rest.empty());
    // 4294967296 is 2^32, one more than 32 bits hold. An empty token still counts as found, unlike
    // the empty list below.
    for (std::string_view bad : {"-1", "1.5", "4294967296", ""}) {
        std::vector<std::string_view> one = {bad};
        Args r = one;
        EXPECT_EQ(message(next_u32(3, r, "n").error()), fmt::format("line 3: expected n, found `{}`", bad));
    }
    Args empty = none;
    EXPECT_EQ(message(next_u32(2, empty, "n").error()), "line 2: expected n");

    std::vector<std::string_view> two = {"1", "2"};
    EXPECT_EQ(message(single_float(1, two, "@clump").error()),
              "line 1: @clump has unexpected extra arguments");
    EXPECT_EQ(message(single_float(1, none, "@clump").error()), "line 1: expected @clump");
    EXPECT_EQ(message(parse_name(4, none, "@parent").error()), "line 4: @parent expects a name");
    EXPECT_EQ(message(parse_name(4, two, "@parent").error()), "line 4: @parent expects a single name");

    std::vector<std::string_view> v12x = {"1", "2", "x"};
    EXPECT_EQ(message(parse_vector(5, v12x).error()), "line 5: expected a number, found `x`");
    EXPECT_EQ(message(parse_vector(5, two).error()), "line 5: expected 3 numbers");
    EXPECT_EQ(message(parse_position(5, two).error()), "line 5: vertex `v` expects 3 numbers");
    // A bad token is reported before a wrong count.
    std::vector<std::string_view> vx = {"x"};
    EXPECT_EQ(message(parse_position(5, vx).error()), "line 5: expected a number, found `x`");

    // 1e40 lies above the largest float, about 3.4e38, and reads as infinity instead of failing.
    std::vector<std::string_view> words = {"+1.5", "-2e3", "inf", "NaN", "1e40"};
    auto values = floats(1, words).value();
    EXPECT_EQ(values[0], 1.5f);
    EXPECT_EQ(values[1], -2000.0f);
    EXPECT_TRUE(std::isinf(values[2]));
    EXPECT_TRUE(std::isnan(values[3]));
    EXPECT_TRUE(std::isinf(values[4]));
    // C's strtof would take 0x10 and nan(1); this reader must refuse them.
    for (std::string_view bad : {"0x10", "1_000", "nan(1)", ""}) {
        std::vector<std::string_view> one = {bad};
        EXPECT_FALSE(floats(1, one)) << bad;
    }
    EXPECT_EQ(message(parse_stage(1, "later").error()),
              "line 1: expected a stage (import/build/runtime), found `later`");
    EXPECT_EQ(parse_stage(1, "import").value(), game_mesh::EvaluationStage::Import);
}

TEST(MeshParseError, display_and_debug_forms) {
    auto inner = ParseError::at_line(3, "bad");
    auto nested = ParseError::import("b.mesh", ParseError::import("a.mesh", inner));
    EXPECT_EQ(nested.to_string(),
              "failed to parse imported file `b.mesh`: failed to parse imported file `a.mesh`: line 3: bad");
    EXPECT_EQ(ParseError::at_line(0, "x").to_string(), "line 0: x");
    EXPECT_EQ(ParseError::non_utf8("c.mesh").to_string(), "imported file `c.mesh` is not valid UTF-8 text");
    // source() peels off one import layer; a plain line error has nothing beneath it and gives
    // null.
    EXPECT_EQ(nested.source()->to_string(), "failed to parse imported file `a.mesh`: line 3: bad");
    EXPECT_EQ(inner.source(), nullptr);
    EXPECT_EQ(ParseError::import("a.mesh", inner).debug_string(),
              "Import { path: \"a.mesh\", source: Line { line: 3, message: \"bad\" } }");
}

} // namespace
