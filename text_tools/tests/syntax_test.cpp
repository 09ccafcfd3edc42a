/*
 * Checks how text is coloured and how the definitions behind that are read and chosen.
 * Syntax::load turns a key-per-line file into a Syntax or an error, spans() cuts a text into
 * classified ranges, and for_path() goes through the definitions in directory() to find one for a
 * file's extension. The file cases create a ConfigHome so that the lookup stays inside its folder.
 */
#include "text_tools/core/syntax.h"

#include "text_tools/tests/fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace brennic_core::syntax;
using text_tools_test::ConfigHome;

Syntax c_like() {
    Syntax s;
    s.extensions = {"c"};
    s.line_comment = "//";
    s.block_comment = Block{"/*", "*/", true};
    s.quote = U'"';
    s.escape = U'\\';
    // "int" is listed here and under types as well, which lets the cases show that the keyword
    // wins.
    s.keywords = {"let", "int", "caf\u00e9"};
    s.types = {"int", "Foo"};
    return s;
}

TEST(Spans, classify_each_token_kind) {
    const Syntax s = c_like();
    struct Case {
        std::string text;
        std::vector<Span> want;
    } cases[] = {
        {"", {}},
        {"let x1 = 42;", {{0, 3, Class::Keyword}, {9, 11, Class::Number}}},
        {"a // b\nc", {{2, 6, Class::Comment}}},
        {"x// y", {{1, 5, Class::Comment}}},
        {"/* a /* b */ c */ d", {{0, 17, Class::Comment}}},
        {"/* open", {{0, 7, Class::Comment}}},
        {"\"a\\\"b\" c", {{0, 6, Class::String}}},
        {"\"ab\\", {{0, 4, Class::String}}},
        {"int Foo", {{0, 3, Class::Keyword}, {4, 7, Class::Type}}},
        {"0x1F 3.14 -2", {{0, 4, Class::Number}, {5, 6, Class::Number}, {7, 9, Class::Number}, {11, 12, Class::Number}}},
        {"caf\u00e9 cafe", {{0, 5, Class::Keyword}}},
    };
    // Offsets are bytes, so the accented keyword ends at 5, and text without a class gets no span.
    // The digit in "x1" belongs to the word. In "3.14" the two digit runs are separate numbers
    // with the dot left out, and the minus before 2 is left out too. Unclosed comments and strings
    // run to the end of the text.
    for (const Case& c : cases) EXPECT_EQ(s.spans(c.text), c.want) << c.text;
}

TEST(Spans, unnested_block_comment_ends_at_first_close) {
    Syntax s = c_like();
    s.block_comment->nested = false;
    // The inner opening marker no longer counts, so the comment ends at byte 12 and "let" is read
    // as code.
    EXPECT_EQ(s.spans("/* a /* b */ let */"), (std::vector<Span>{{0, 12, Class::Comment}, {13, 16, Class::Keyword}}));
}

TEST(SyntaxLoad, reads_keys_and_rejects_unusable_values) {
    ConfigHome home;
    const auto ok = home.folder.write("ok.brennic",
                                      "extensions c h\nline_comment  //\nblock_comment /* */ nested\n"
                                      "strings \" \\\nkeywords if else\ntypes int\n");
    auto s = Syntax::load(ok);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->extensions, (std::vector<std::string>{"c", "h"}));
    EXPECT_EQ(s->line_comment, "//");
    ASSERT_TRUE(s->block_comment);
    EXPECT_TRUE(s->block_comment->nested);
    EXPECT_EQ(s->quote, U'"');
    EXPECT_EQ(s->escape, U'\\');
    EXPECT_TRUE(s->keywords.contains("else"));

    // A block comment needs both markers, and the error names the key at fault.
    auto bad_block = Syntax::load(home.folder.write("b.brennic", "block_comment /*\n"));
    ASSERT_FALSE(bad_block);
    EXPECT_EQ(std::get<SyntaxError::Invalid>(bad_block.error().error).key, "block_comment");
    auto bad_strings = Syntax::load(home.folder.write("s.brennic", "strings   \n"));
    ASSERT_FALSE(bad_strings);
    EXPECT_EQ(std::get<SyntaxError::Invalid>(bad_strings.error().error).key, "strings");
    // A repeated key is an error rather than a merge or a last-one-wins.
    EXPECT_FALSE(Syntax::load(home.folder.write("d.brennic", "types a\ntypes b\n")));
    EXPECT_FALSE(Syntax::load(home.folder.path() / "missing.brennic"));
}

TEST(SyntaxLoad, empty_line_comment_never_stalls_the_scan) {
    ConfigHome home;
    // An empty marker would match everywhere without moving the scan forward, so loading succeeds
    // but the marker must not open a comment.
    auto s = Syntax::load(home.folder.write("e.brennic", "line_comment \nkeywords x\n"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->spans("a x"), (std::vector<Span>{{2, 3, Class::Keyword}}));
}

TEST(ForPath, picks_a_matching_definition_and_skips_broken_ones) {
    ConfigHome home;
    const auto dir = home.config() / "brennic" / "syntax";
    EXPECT_EQ(directory(), dir);
    // This definition also claims "rs", but its single block marker makes it fail to load, and the
    // search has to go on to the next one.
    home.folder.write("config/brennic/syntax/broken.brennic", "extensions rs\nblock_comment x\n");
    home.folder.write("config/brennic/syntax/rust.brennic", "extensions rs .py\nkeywords fn\n");
    home.folder.write("config/brennic/syntax/notes.txt", "extensions md\n");
    auto s = for_path("/x/main.rs");
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->keywords.contains("fn"));
    // Extensions match by exact case and are listed without a dot, so the ".py" entry does not
    // serve a.py. The notes.txt definition is passed over because of its own file name.
    EXPECT_FALSE(for_path("/x/MAIN.RS"));
    EXPECT_FALSE(for_path("/x/a.py"));
    EXPECT_FALSE(for_path("/x/a.md"));
    EXPECT_FALSE(for_path("/x/Makefile"));
}

TEST(Directory, takes_a_relative_xdg_value_and_none_without_variables) {
    {
        // Unlike the options path, which falls back to HOME, this folder uses a relative value as
        // it stands.
        text_tools_test::ScopedEnv xdg("XDG_CONFIG_HOME", "rel");
        EXPECT_EQ(directory(), std::filesystem::path("rel/brennic/syntax"));
    }
    text_tools_test::ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    text_tools_test::ScopedEnv home("HOME", std::nullopt);
    EXPECT_FALSE(directory());
    EXPECT_FALSE(for_path("a.rs"));
}

} // namespace
