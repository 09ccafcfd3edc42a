/*
 * Parses whole documents into the fixture's section set and checks the printed text, the parsed
 * values and the exact error messages. The round-trip table covers section order, blank lines and
 * the handling of unknown sections, and the meta tests cover the "# Meta" block from reading to
 * printing. The remaining tests follow errors and nested blocks through the item types, where line
 * numbers must come out relative to the whole document. The flag given to parse_with turns on
 * strict checking of the preamble.
 */
#include "section_format/document.h"

#include <gtest/gtest.h>

#include "section_format/tests/fixture.h"

namespace section_format::testing {
namespace {

struct RoundTrip {
    const char* name;
    std::string text;
    std::string printed;
};

TEST(Document, prints_documents_in_the_fixed_order_with_the_fixed_blank_lines) {
    // Each row holds the input and its one accepted printed form. Repeated titles join into a
    // single list, with the free lines of both parts ahead of the items, and known sections move
    // to the order in which TestSections prints them, with unknown ones after them.
    const std::vector<RoundTrip> cases = {
        {"empty", "", ""},
        {"preamble only", "@import a\n\nstray", "@import a\n\nstray\n"},
        {"one item", "# Notes\n## a\nx\n", "# Notes\n\n## a\nx\n"},
        {"blank edges dropped", "# Notes\n\n\n## a\n\nx\n\ny\n\n\n", "# Notes\n\n## a\nx\n\ny\n"},
        {"free lines", "# Notes\np\n\nq\n## a\n1\n## b\n", "# Notes\n\np\n\nq\n\n## a\n1\n\n## b\n"},
        {"empty list prints nothing", "# Notes\n", ""},
        {"known sections in fixed order, unknown last in reading order",
         "# Zeta\nz\n# Scenes\n## s\no\n# Alpha\n## x\n# Notes\n## n\n",
         "# Notes\n\n## n\n\n# Scenes\n\n## s\no\n\n# Zeta\n\nz\n\n# Alpha\n\n## x\n"},
        {"a title met twice makes one list", "# Notes\nf1\n## a\n# Other\n# Notes\nf2\n## b\n",
         "# Notes\n\nf1\nf2\n\n## a\n\n## b\n\n# Other\n"},
        {"duplicate item names are both kept", "# Notes\n## a\n1\n## a\n2\n", "# Notes\n\n## a\n1\n\n## a\n2\n"},
        {"meta moves after the preamble", "@import x\n# Notes\n## a\n# Meta\n@title  Two  words \n@author me\n",
         "@import x\n\n# Meta\n\n@title Two  words\n@author me\n\n# Notes\n\n## a\n"},
        {"lower-case meta is an unknown section", "# meta\n@title x\n", "# meta\n\n@title x\n"},
        {"unknown section with children only", "# U\n## a\n1\n### b\n2\n", "# U\n\n## a\n1\n\n### b\n2\n"},
        {"blocks nested under a default item are kept", "# Notes\n## a\n1\n### deep\n2\n#### deeper\n3\n## b\n",
         "# Notes\n\n## a\n1\n\n### deep\n2\n\n#### deeper\n3\n\n## b\n"},
        {"blocks nested under an item with its own from_block are kept too",
         "# Tagged\n## t\nbody\n### note\nkeep me\n", "# Tagged\n\n## t\nbody\n\n### note\nkeep me\n"},
        {"crlf input prints lf", "# Notes\r\n## a\r\nx\r\n", "# Notes\n\n## a\nx\n"},
        {"empty names", "#\n##\nx\n", "# \n\n## \nx\n"},
    };
    for (const auto& c : cases) {
        auto doc = TestDocument::parse_with(c.text, false);
        ASSERT_TRUE(doc) << c.name << ": " << doc.error().message();
        const std::string printed = doc->serialize();
        EXPECT_EQ(printed, c.printed) << c.name;
        // Printed text must be a fixed point: reading and printing it again may not change a byte.
        // This catches output that looks right but reads back differently, such as a blank line
        // that grows on each round.
        auto again = TestDocument::parse_with(printed, false);
        ASSERT_TRUE(again) << c.name;
        EXPECT_EQ(again->serialize(), printed) << c.name << " (second round)";
    }
}

TEST(Document, meta_block_reading) {
    // The second @title wins, with its ends trimmed and its inner blanks kept. Tags are trimmed
    // one by one and blank lines between them dropped, while the description keeps its inner blank
    // line and its indentation. The "###" block under it adds nothing to the text.
    auto doc = TestDocument::parse_with("# Meta\n@title a\n@title  b  c \n\n## Tags\n one \n\n  two\n"
                                        "## Description\nfirst\n\n  indented\n### ignored\nx\n",
                                        false);
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_EQ(doc->meta.title, "b  c");
    EXPECT_FALSE(doc->meta.author);
    EXPECT_EQ(doc->meta.tags, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(doc->meta.description, "first\n\n  indented");
}

TEST(Document, the_last_meta_block_replaces_earlier_ones_whole) {
    // Blocks are not merged field by field: the author and the tags of the first block are gone
    // although the second one does not mention them.
    auto doc = TestDocument::parse_with("# Meta\n@author x\n## Tags\nt\n# Meta\n@title y\n", false);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->meta.title, "y");
    EXPECT_FALSE(doc->meta.author);
    EXPECT_TRUE(doc->meta.tags.empty());
}

TEST(Document, meta_errors_carry_their_fixed_texts) {
    // A missing value is reported before an unknown name, so "@colour" alone complains about the
    // value and "@colour red" about the directive. Names are case-sensitive, for directives and
    // for subsections alike.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"# Meta\n@title\n", "meta '@title' needs a value"},
        {"# Meta\n@title   \n", "meta '@title' needs a value"},
        {"# Meta\n@colour red\n", "unknown meta directive '@colour'"},
        {"# Meta\n@colour\n", "meta '@colour' needs a value"},
        {"# Meta\n@ value\n", "unknown meta directive '@'"},
        {"# Meta\n@\n", "meta '@' needs a value"},
        {"# Meta\n@TITLE x\n", "unknown meta directive '@TITLE'"},
        {"# Meta\n  just text  \n", "expected a '@directive value' line, got 'just text'"},
        {"# Meta\n## tags\nx\n", "unknown meta subsection '## tags'"},
    };
    for (const auto& [text, message] : cases) {
        auto doc = TestDocument::parse_with(text, false);
        ASSERT_FALSE(doc) << text;
        EXPECT_EQ(doc.error().message(), message) << text;
        // The meta error sits boxed inside an InSection error, which adds no line number to the
        // message. unbox gives it back by type, or null if the box holds something else.
        const auto* in_section = doc.error().as<ParseError::InSection>();
        ASSERT_NE(in_section, nullptr) << text;
        EXPECT_NE(unbox<meta::MetaError>(in_section->error), nullptr);
    }
}

TEST(Meta, prints_only_what_is_present) {
    struct Case {
        meta::Meta meta;
        std::string printed;
    };
    // The optional fields tell absent from empty: an empty description still prints its heading,
    // and must come back as an empty string, not as nullopt.
    const std::vector<Case> cases = {
        {{}, ""},
        {{std::nullopt, std::nullopt, std::nullopt, {"a", "b"}}, "# Meta\n\n## Tags\n\na\nb\n"},
        // A tag that starts with "#" gets a blank before it, so it does not read as a heading.
        {{std::nullopt, std::nullopt, std::nullopt, {"#x"}}, "# Meta\n\n## Tags\n\n #x\n"},
        {{std::nullopt, std::nullopt, std::string(), {}}, "# Meta\n\n## Description\n\n\n"},
        {{"T", "A", std::string("l1\n\n  l3"), {"x"}},
         "# Meta\n\n@title T\n@author A\n\n## Description\n\nl1\n\n  l3\n\n## Tags\n\nx\n"},
    };
    for (const auto& c : cases) {
        std::string out;
        c.meta.serialize(out);
        EXPECT_EQ(out, c.printed);
        // Reading back undoes the blank put before "#x", because tags are trimmed, so the
        // comparison sees the original tag.
        auto back = TestDocument::parse_with(out, false);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->meta, c.meta) << out;
    }
}

TEST(Document, strict_mode_rejects_stray_preamble_text) {
    const std::string text = "@import a\nstray words\n# Notes\n";
    auto loose = TestDocument::parse_with(text, false);
    ASSERT_TRUE(loose);
    // Loose mode keeps the stray line in the preamble. "# Notes" disappears from the output
    // because its list is empty.
    EXPECT_EQ(loose->serialize(), "@import a\nstray words\n");
    auto strict = TestDocument::parse_with(text, true);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().message(), "line outside any section: stray words");
}

TEST(Document, item_errors_give_document_line_numbers) {
    // The third line of the second item is document line 8.
    auto doc = TestDocument::parse_with("# Notes\n## a\nok\n\n## b\n\nok\nok\nbad\n", false);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().message(), "line 9: bad line");
    // The error of a known section stops the parse, even after an unknown block.
    auto later = TestDocument::parse_with("# U\n# Notes\n## a\nbad\n# Meta\n@oops x\n", false);
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().message(), "line 4: bad line");
}

TEST(Document, custom_from_block_reads_nested_blocks_and_keeps_its_errors) {
    auto doc = TestDocument::parse_with("# Clips\n## walk\nignored\n### f1\n### f2\n", false);
    ASSERT_TRUE(doc);
    // Clip builds its frames from the nested blocks and skips the line "ignored". As it declares
    // that it reads nested blocks, none are also kept beside the value.
    ASSERT_EQ(doc->sections.clips.items.size(), 1u);
    EXPECT_EQ(doc->sections.clips.items[0].value.frames, (std::vector<std::string>{"f1", "f2"}));
    EXPECT_TRUE(doc->sections.clips.items[0].kept_blocks.empty());
    auto bad = TestDocument::parse_with("# Clips\n## walk\n### f1\n### broken\n\nx\n", false);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "line 6: frame"); // already absolute, not shifted again
}

TEST(Document, kept_blocks_stay_beside_the_value) {
    auto doc = TestDocument::parse_with("# Tagged\n## t\nbody\n### note\n\nkeep\n", false);
    ASSERT_TRUE(doc);
    const auto& item = doc->sections.tagged.items.at(0);
    // Tagged::parse leaves own_name empty; its from_block fills it in afterwards from the block's
    // name.
    EXPECT_EQ(item.value.own_name, "t");
    EXPECT_EQ(item.value.body, (std::vector<std::string>{"body"}));
    ASSERT_EQ(item.kept_blocks.size(), 1u);
    EXPECT_EQ(item.kept_blocks[0].name, "note");
    EXPECT_EQ(item.kept_blocks[0].first_line, 6u);
}

TEST(Document, subheader_error_comes_before_anything_else) {
    // "@bad" without a value would be a meta error by itself. The jump from "#" to "###" is found
    // while the text is split into blocks, before any section reads its lines.
    auto doc = TestDocument::parse_with("# Meta\n@bad\n### deep\n", false);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().message(), "subheader without an enclosing header");
}

} // namespace
} // namespace section_format::testing
