/*
 * Checks the layers that turn text into nested blocks and back: classifying single lines, cutting
 * text into lines, building the block tree, and printing it with fixed blank lines. The header
 * parser holds a path of open headers that each accepted header shortens and extends, and the
 * nesting tests check the same level rule on whole documents. Other tests fix the line numbers
 * that blocks carry, since item errors are shifted by them. The last one covers ParseError, which
 * combines a message with a line, a section or an import.
 */
#include "section_format/grammar.h"

#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "section_format/header_lines.h"
#include "section_format/tests/fixture.h"

namespace section_format::testing {
namespace {

using Lines = std::vector<std::string>;

TEST(HeaderLines, classifies_headers_and_content_and_keeps_the_path) {
    header_lines::Parser parser;
    // Folds the three outcomes into one number: -2 for an error, -1 for content, otherwise the
    // header's level counted from zero. The parser is captured by reference, so the calls below
    // build on each other and their order matters.
    auto header_index = [&](std::string_view line) -> long {
        auto kind = parser.line(line);
        if (!kind) return -2;
        if (auto* h = std::get_if<header_lines::Header>(&*kind)) return static_cast<long>(h->index);
        return -1;
    };
    EXPECT_EQ(header_index("plain"), -1);
    EXPECT_EQ(header_index(" # not a header"), -1);
    EXPECT_EQ(header_index("##skip"), -2); // a level-2 header before any level-1 header
    EXPECT_TRUE(parser.path.empty());
    EXPECT_EQ(header_index("#  A  "), 0);
    EXPECT_EQ(header_index("##B"), 1);
    EXPECT_EQ(header_index("###\tC\u00a0"), 2);
    EXPECT_EQ(parser.path, (Lines{"A", "B", "C"}));
    // A level-2 header replaces "B" and drops "C" beneath it, leaving "A" and the new name.
    EXPECT_EQ(header_index("##D"), 1);
    EXPECT_EQ(parser.path, (Lines{"A", "D"}));
    // With two headers open, the next level may be at most three. The failed line must leave the
    // path as it was.
    EXPECT_EQ(header_index("####"), -2);
    EXPECT_EQ(parser.path, (Lines{"A", "D"}));
    // A bare "#" is a real header with an empty name, so the path holds one empty string and is
    // not itself empty.
    EXPECT_EQ(header_index("#"), 0);
    EXPECT_EQ(parser.path, (Lines{""}));
}

TEST(HeaderLines, parse_header_prepares_without_changing_the_path) {
    std::vector<std::string> path{"A", "B", "C"};
    auto change = header_lines::parse_header(path, "## X");
    // The result has two layers, and both must hold before drop_count and name can be read.
    ASSERT_TRUE(change && *change);
    // A level-2 header keeps one of the three open names, so "B" and "C" are dropped. apply() then
    // adds "X" and returns its zero-based index, 1.
    EXPECT_EQ((*change)->drop_count, 2u);
    EXPECT_EQ((*change)->name, "X");
    EXPECT_EQ(path.size(), 3u);
    EXPECT_EQ(std::move(**change).apply(), 1u);
    EXPECT_EQ(path, (Lines{"A", "X"}));
}

TEST(SplitLines, cuts_at_lf_and_drops_the_crs_before_it) {
    EXPECT_TRUE(split_lines("").empty());
    // The last piece counts as a line even without an LF, and loses its CR too.
    EXPECT_EQ(split_lines("a\r\nb\nc\r"), (std::vector<std::string_view>{"a", "b", "c"}));
    // Only CRs at the end of a line are dropped; the two before "b" stay part of its text.
    EXPECT_EQ(split_lines("a\r\r\n\r\rb\r\r"), (std::vector<std::string_view>{"a", "\r\rb"}));
    // A final LF ends the last line and does not open an empty one after it.
    EXPECT_EQ(split_lines("a\n").size(), 1u);
    EXPECT_EQ(split_lines("\n\n").size(), 2u);
}

// The parse finds its lines 16 bytes at a time; every split, whatever falls on a 16-byte edge,
// must be the line cursor's.
TEST(SplitDocument, cuts_lines_like_split_lines_at_every_length) {
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    // LF appears twice to make line breaks more frequent. There is no "#", so no header can form
    // and the whole text must end up in the preamble.
    const char pieces[] = {'a', ' ', '\n', '\r', '\n'};
    // Lengths 0 to 79 cover every remainder after whole 16-byte groups, from none to four full
    // groups, with 20 random texts for each.
    for (std::size_t length = 0; length < 80; ++length) {
        for (int round = 0; round < 20; ++round) {
            std::string text;
            for (std::size_t i = 0; i < length; ++i) text += pieces[rng() % std::size(pieces)];
            auto doc = split_document(text);
            ASSERT_TRUE(doc);
            const std::vector<std::string_view> expected = split_lines(text);
            EXPECT_EQ(doc->preamble, Lines(expected.begin(), expected.end()))
                << ::testing::PrintToString(text);
        }
    }
}

TEST(SplitDocument, empty_texts_and_preambles) {
    auto empty = split_document("");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->preamble.empty());
    EXPECT_TRUE(empty->blocks.empty());

    auto two_lf = split_document("\n\n");
    ASSERT_TRUE(two_lf);
    EXPECT_EQ(two_lf->preamble, (Lines{"", ""}));
    EXPECT_TRUE(two_lf->blocks.empty());

    auto pre = split_document("@import x\n\n  stray  \n# A\n");
    ASSERT_TRUE(pre);
    EXPECT_EQ(pre->preamble, (Lines{"@import x", "", "  stray  "}));
}

TEST(SplitDocument, header_names) {
    auto doc = split_document("#\n#Meta\n#   Songs   \n # Not\n");
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->blocks.size(), 3u);
    EXPECT_EQ(doc->blocks[0].name, "");
    EXPECT_EQ(doc->blocks[1].name, "Meta");
    EXPECT_EQ(doc->blocks[2].name, "Songs");
    // The leading blank makes " # Not" plain content, kept with its blank in the block that is
    // open.
    EXPECT_EQ(doc->blocks[2].lines, (Lines{" # Not"}));
}

TEST(SplitDocument, nesting_follows_levels) {
    // "## D" closes both "B" and "C" and becomes a sibling of "B"; "# E" closes everything, so "F"
    // belongs to "E".
    auto doc = split_document("# A\n## B\n### C\n## D\n# E\n## F\n");
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->blocks.size(), 2u);
    const auto& a = doc->blocks[0];
    ASSERT_EQ(a.children.size(), 2u);
    EXPECT_EQ(a.children[0].name, "B");
    ASSERT_EQ(a.children[0].children.size(), 1u);
    EXPECT_EQ(a.children[0].children[0].name, "C");
    EXPECT_EQ(a.children[1].name, "D");
    ASSERT_EQ(doc->blocks[1].children.size(), 1u);
    EXPECT_EQ(doc->blocks[1].children[0].name, "F");
}

TEST(SplitDocument, skipped_levels_fail_without_a_line_number) {
    // Preamble text opens no level, and depth may grow by just one header at a time, wherever in
    // the document the jump occurs.
    for (const char* text : {"## B\n", "x\n## B\n", "# A\n### C\n", "# A\n## B\n#### D\n"}) {
        auto doc = split_document(text);
        ASSERT_FALSE(doc) << text;
        EXPECT_EQ(doc.error().message(), "subheader without an enclosing header");
    }
}

TEST(SplitDocument, first_line_counts_past_blank_lines) {
    auto doc = split_document("# A\n## B\n\n  \nx\n");
    ASSERT_TRUE(doc);
    const auto& b = doc->blocks[0].children[0];
    EXPECT_EQ(b.first_line, 5u);
    EXPECT_EQ(b.lines, (Lines{"x"}));

    auto empty = split_document("# A\n## B\n\n\n## C\n");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->blocks[0].children[0].lines.empty());
    // A block without content points just past its blank lines: 5 for "B", where the next header
    // stands, and 6 for "C", one past the end of the text.
    EXPECT_EQ(empty->blocks[0].children[0].first_line, 5u);
    EXPECT_EQ(empty->blocks[0].children[1].first_line, 6u);
}

TEST(SplitDocument, blank_edges_go_inner_blanks_stay_and_crlf_reads_like_lf) {
    const std::string lf = "# A\n\nfree\n\nmore\n\n## B\n\ny\n\nz\n   \n";
    std::string crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    auto a = split_document(lf);
    auto b = split_document(crlf);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->blocks, b->blocks);
    EXPECT_EQ(a->blocks[0].lines, (Lines{"free", "", "more"}));
    EXPECT_EQ(a->blocks[0].children[0].lines, (Lines{"y", "", "z"}));
    EXPECT_EQ(a->blocks[0].children[0].first_line, 9u);

    auto cr_only = split_document("# A\nx\n\r\n\r");
    ASSERT_TRUE(cr_only);
    EXPECT_EQ(cr_only->blocks[0].lines, (Lines{"x"})); // a lone CR is a blank line
}

// Blocks share the parse's copy of the text: they must keep it alive wherever they go.
TEST(SplitDocument, blocks_outlive_the_split_and_the_text_they_were_read_from) {
    auto text = std::make_unique<std::string>("# A\nfree line\n## B\nfirst\n\nsecond\n### C\nthird\n");
    TopLevelBlock block;
    Instance copy;
    {
        auto doc = split_document(*text);
        ASSERT_TRUE(doc);
        // One block is copied and the other moved, so both ways of leaving the document are tried.
        // The document ends with this scope and the source string is freed right after it, so the
        // checks below read blocks that have outlived both.
        copy = doc->blocks[0].children[0];
        block = std::move(doc->blocks[0]);
    }
    text.reset();
    EXPECT_EQ(block.lines, (Lines{"free line"}));
    EXPECT_EQ(copy.lines, (Lines{"first", "", "second"}));
    EXPECT_EQ(copy, block.children[0]);
    std::string out = "# A\n";
    serialize_instance(out, copy, 0);
    EXPECT_EQ(out, "# A\n\n## B\nfirst\n\nsecond\n\n### C\nthird\n");
}

TEST(RejectStrayMeta, accepts_directives_and_blanks_and_names_the_first_stray_line) {
    // Blanks may precede "@", and a line holding just the ideographic space U+3000 counts as
    // blank.
    EXPECT_TRUE(reject_stray_meta(Lines{"", "  @import a", "\t@title x", " \u3000 "}));
    auto bad = reject_stray_meta(Lines{"@ok", "   hello there  ", "later"});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "line outside any section: hello there");
    ASSERT_NE(bad.error().as<ParseError::OutsideSection>(), nullptr);
}

TEST(Separate, writes_one_blank_line_between_blocks) {
    struct Case {
        std::string before, after;
    };
    // Empty output stays empty, so no document begins with a blank line. "a\n" gains one LF, and
    // text that already ends in a blank line is left alone.
    for (const auto& c : std::vector<Case>{{"", ""}, {"x", "x\n"}, {"a\n", "a\n\n"}, {"a\n\n", "a\n\n"}, {"ab", "ab\n"}}) {
        std::string out = c.before;
        separate(out);
        EXPECT_EQ(out, c.after) << c.before;
    }
}

TEST(SerializeInstance, writes_headers_by_depth_with_blank_lines_between) {
    Instance b{"B", {"1", "2"}, {Instance{"C", {"3"}, {}, 0}}, 0};
    std::string out = "# A\n";
    // Depth 0 writes "##", because the caller has already written the "#" line; each level of
    // children adds one more "#".
    serialize_instance(out, b, 0);
    EXPECT_EQ(out, "# A\n\n## B\n1\n2\n\n### C\n3\n");
    std::string unnamed;
    serialize_instance(unnamed, Instance{"", {}, {}, 0}, 1);
    // An empty name still leaves the blank after the hashes.
    EXPECT_EQ(unnamed, "### \n");
}

TEST(ParseError, texts_and_shifting) {
    auto at = ParseError::at_line(3, ItemError{"bad"});
    EXPECT_EQ(at.message(), "line 3: bad");
    EXPECT_EQ(ParseError::at_line(1, ItemError{"x"}).shifted(12).message(), "line 12: x");
    EXPECT_EQ(at.shifted(12).message(), "line 14: bad");
    // An error without a line number passes through a shift unchanged.
    EXPECT_EQ(ParseError::in_section(ItemError{"whole block"}).shifted(12).message(), "whole block");
    EXPECT_EQ(ParseError::subheader_without_header().shifted(5).message(), "subheader without an enclosing header");
    auto imported = ParseError::in_import("lib/a.track", at);
    EXPECT_EQ(imported.message(), "in import lib/a.track: line 3: bad");
    // The error inside an import is not shifted.
    EXPECT_EQ(imported.shifted(100).message(), "in import lib/a.track: line 3: bad");
    // A boxed error can be taken out by type.
    const auto* inner = unbox<ItemError>(at.as<ParseError::AtLine>()->error);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->text, "bad");
    // Asking for a type the box does not hold gives null, so callers can probe for one type after
    // another.
    EXPECT_EQ(unbox<TextError>(at.as<ParseError::AtLine>()->error), nullptr);
    EXPECT_EQ(fmt::format("{}", at), "line 3: bad");
}

} // namespace
} // namespace section_format::testing
