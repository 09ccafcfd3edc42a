/*
 * Checks how header documents are read, printed and merged, and how commands edit their tree. The
 * table cases print a parsed text and read the print again, expecting the same document and the
 * same text. The tree cases run one command on a small fixed tree and compare its shape, written
 * as a string. The closing tests feed in pseudo-random texts and bytes from fixed seeds, so a
 * failing round comes back on the next run.
 */
#include "text_tools/header/command.h"
#include "text_tools/header/document.h"

#include "base/unicode.h"

#include <gtest/gtest.h>

namespace {

using header_editor::document::Document;
using header_editor::document::Entry;
using header_editor::document::Section;
namespace command = header_editor::editor::command;

// `name` becomes part of the test's name, so it must be unique within the table and made of
// letters, digits and underscores.
struct PrintCase {
    const char* name;
    std::string_view text;
    std::string_view printed;
};

class ReadWrite : public testing::TestWithParam<PrintCase> {};

// The trees are compared as well as the texts, since two different documents could print alike.
TEST_P(ReadWrite, prints_exactly_and_reads_back_stable) {
    const PrintCase& c = GetParam();
    Document doc = Document::from_string(c.text);
    EXPECT_EQ(doc.to_string(), c.printed);
    Document again = Document::from_string(doc.to_string());
    EXPECT_EQ(again, doc);
    EXPECT_EQ(again.to_string(), c.printed);
}

// The printer puts a blank line after a header even when its section is empty, hence "# Spaced
// out\n\n". A header more than one level below the open section is dropped while its entries stay:
// in "# A\n### C\nk v\n" level 3 cannot follow level 1, so "k v" lands in A. With no section open,
// the entry under "## Deep" goes to the document itself.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReadWrite,
    testing::Values(
        PrintCase{"empty", "", ""},
        PrintCase{"worked_example", "title Demo\n# Player\n\nspeed 3.5\nflag\n## Sprite\n\npath a.png\n",
                  "title Demo\n# Player\n\nspeed 3.5\nflag\n## Sprite\n\npath a.png\n"},
        PrintCase{"crlf_becomes_lf", "a 1\r\n# S\r\nb 2\r\n", "a 1\n# S\n\nb 2\n"},
        PrintCase{"blank_and_white_lines_dropped", "\n  \na 1\n\t\n\n# S\n\n\nb 2\n\n", "a 1\n# S\n\nb 2\n"},
        PrintCase{"no_space_after_hash", "#Name\nk v\n##Child\n", "# Name\n\nk v\n## Child\n\n"},
        PrintCase{"name_trimmed", "#   Spaced out  \n", "# Spaced out\n\n"},
        PrintCase{"lone_hash_is_empty_name", "#\nk v\n", "# \n\nk v\n"},
        PrintCase{"last_line_without_newline", "a 1\nb", "a 1\nb\n"},
        PrintCase{"crs_at_line_ends_all_go", "a 1\r\r\nb 2\r", "a 1\nb 2\n"},
        PrintCase{"trailing_space_of_empty_value_dropped", "word \n", "word\n"},
        PrintCase{"value_keeps_inner_spacing", "k  two  spaces \n", "k  two  spaces \n"},
        PrintCase{"leading_spaces_give_empty_key", "   a b\n", "   a b\n"},
        PrintCase{"tab_does_not_split", "a\tb\n", "a\tb\n"},
        PrintCase{"indented_hash_is_content", " # not a header\n", " # not a header\n"},
        PrintCase{"first_header_too_deep_is_dropped", "## Deep\nk v\n", "k v\n"},
        PrintCase{"skipped_level_keeps_entries_in_open_section", "# A\n### C\nk v\n", "# A\n\nk v\n"},
        PrintCase{"shallower_header_closes_deeper", "# A\n## B\n# C\n", "# A\n\n## B\n\n# C\n\n"}),
    [](const testing::TestParamInfo<PrintCase>& info) { return info.param.name; });

TEST(ReadDocument, builds_the_tree_of_the_worked_example) {
    Document doc = Document::from_string("title Demo\n# Player\n\nspeed 3.5\nflag\n## Sprite\n\npath a.png\n");
    Document expected;
    expected.entries = {{"title", "Demo"}};
    expected.sections = {Section{"Player", {{"speed", "3.5"}, {"flag", ""}}, {Section{"Sprite", {{"path", "a.png"}}, {}}}}};
    EXPECT_EQ(doc, expected);
}

TEST(ReadDocument, special_lines) {
    Document doc = Document::from_string("   two words\na\tb\n# A\n## B\n# C\n");
    ASSERT_EQ(doc.entries.size(), 2u);
    // Only the first space splits a line: nothing stands before it here, so the key is empty and
    // the other two leading spaces stay in the value. A tab does not split, so "a\tb" is all key.
    EXPECT_EQ(doc.entries[0], (Entry{"", "  two words"}));
    EXPECT_EQ(doc.entries[1], (Entry{"a\tb", ""}));
    ASSERT_EQ(doc.sections.size(), 2u);
    EXPECT_EQ(doc.sections[0].children.size(), 1u);
    EXPECT_EQ(doc.sections[1].name, "C");
}

// Writes one header per level, one level more than allowed. The last must not open a section, so
// the chain ends at max_depth.
TEST(ReadDocument, refuses_nesting_beyond_the_limit) {
    std::string text;
    for (std::size_t level = 1; level <= header_editor::document::max_depth + 1; ++level)
        text += std::string(level, '#') + " s\n";
    Document doc = Document::from_string(text);
    std::size_t depth = 0;
    // Follows first children down to a section without any. `at` throws if no section was read,
    // where plain indexing would be undefined.
    for (const Section* s = &doc.sections.at(0);; s = &s->children[0]) {
        ++depth;
        if (s->children.empty()) break;
    }
    EXPECT_EQ(depth, header_editor::document::max_depth);
}

TEST(LoadDocument, refuses_invalid_utf8_and_merges) {
    EXPECT_FALSE(Document::load("a \xff\n", std::nullopt));
    // The first text is the common base. One side changes line one, the other line three, and the
    // untouched "b 2" lies between them, so both changes are kept. Below, both sides change the
    // same line differently and the merge fails.
    auto merged = Document::merge("a 1\nb 2\nc 3\n", "a 9\nb 2\nc 3\n", "a 1\nb 2\nc 7\n", std::nullopt);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->to_string(), "a 9\nb 2\nc 7\n");
    EXPECT_FALSE(Document::merge("a 1\n", "a 2\n", "a 3\n", std::nullopt));
}

// Stable reading back is promised for documents that came from text, not for edited ones. The
// empty entry prints as a blank line and vanishes, "two words" splits at its first space, and "#k
// v" reads as a header named "k v". That leaves one entry and two sections, the second with its
// name trimmed.
TEST(WriteDocument, edited_texts_that_do_not_read_back_as_typed) {
    Document doc;
    doc.entries = {{"", ""}, {"two words", "v"}, {"#k", "v"}};
    doc.sections = {Section{"  padded ", {}, {}}};
    Document back = Document::from_string(doc.to_string());
    ASSERT_EQ(back.entries.size(), 1u);
    EXPECT_EQ(back.entries[0], (Entry{"two", "words v"}));
    ASSERT_EQ(back.sections.size(), 2u);
    EXPECT_EQ(back.sections[0].name, "k v");
    EXPECT_EQ(back.sections[1].name, "padded");
}

// Top-level sections named by their names, children in brackets: "A[B] C".
std::string shape(const pellock::SharedList<Section>& sections) {
    std::string out;
    for (const Section& s : sections) {
        if (!out.empty()) out += ' ';
        out += s.name;
        if (!s.children.empty()) out += "[" + shape(s.children) + "]";
    }
    return out;
}

// Its shape is "A B[B1] C", so the paths are {0}, {1}, {1, 0} and {2}. Refused commands must leave
// exactly this shape.
Document three() { return Document::from_string("# A\n# B\n## B1\n# C\n"); }

struct MoveCase {
    const char* name;
    header_editor::editor::Command command;
    std::string_view shape;
};

class Structure : public testing::TestWithParam<MoveCase> {};

TEST_P(Structure, edits_the_tree) {
    Document doc = three();
    header_editor::editor::run(doc, GetParam().command);
    EXPECT_EQ(shape(doc.sections), GetParam().shape);
}

// MoveSection takes the section's path, the new parent's path and a position, all counted before
// the section is taken out. Moving {0} to position 2 therefore lands before C and gives "B[B1] A
// C"; counted afterwards it would end up last. Positions past the end are clamped, as 9 and 5
// show. The empty path is the document itself: valid as a parent, but not as a section to rename
// or remove. Dissolving B puts its child B1 in B's place.
INSTANTIATE_TEST_SUITE_P(
    Edits, Structure,
    testing::Values(MoveCase{"move_first_into_third", command::MoveSection{{0}, {2}, 0}, "B[B1] C[A]"},
                    MoveCase{"move_later_in_own_parent", command::MoveSection{{0}, {}, 2}, "B[B1] A C"},
                    MoveCase{"move_to_end", command::MoveSection{{0}, {}, 9}, "B[B1] C A"},
                    MoveCase{"move_child_to_top", command::MoveSection{{1, 0}, {}, 0}, "B1 A B C"},
                    MoveCase{"move_into_itself_refused", command::MoveSection{{1}, {1, 0}, 0}, "A B[B1] C"},
                    MoveCase{"move_to_missing_target_refused", command::MoveSection{{0}, {7}, 0}, "A B[B1] C"},
                    MoveCase{"swap", command::SwapSections{{0}, {1}}, "B[B1] A C"},
                    MoveCase{"swap_with_own_child_refused", command::SwapSections{{1}, {1, 0}}, "A B[B1] C"},
                    MoveCase{"swap_across_levels", command::SwapSections{{0}, {1, 0}}, "B1 B[A] C"},
                    MoveCase{"dissolve", command::DissolveSection{{1}}, "A B1 C"},
                    MoveCase{"remove", command::RemoveSection{{1}}, "A C"},
                    MoveCase{"remove_root_does_nothing", command::RemoveSection{{}}, "A B[B1] C"},
                    MoveCase{"add_section_clamped", command::AddSection{{1}, 5}, "A B[B1 section] C"},
                    MoveCase{"add_at_top", command::AddSection{{}, 0}, "section A B[B1] C"},
                    MoveCase{"rename", command::RenameSection{{1, 0}, "Z"}, "A B[Z] C"},
                    MoveCase{"rename_root_does_nothing", command::RenameSection{{}, "Z"}, "A B[B1] C"}),
    [](const testing::TestParamInfo<MoveCase>& info) { return info.param.name; });

TEST(Commands, entry_edits_and_dissolved_entries) {
    Document doc = Document::from_string("top 1\n# A\n\na 1\nb 2\n## A1\n");
    using header_editor::editor::run;
    run(doc, command::SetKey{{0}, 1, "bee"});
    run(doc, command::SetValue{{0}, 0, "one"});
    // The new entry goes to the end of the document's own entries, with the key "key" and an empty
    // value, so it prints as "key" alone.
    run(doc, command::AddEntry{{}});
    run(doc, command::RemoveEntry{{0}, 5}); // past the end: nothing
    run(doc, command::SetKey{{4}, 0, "x"}); // no such section: nothing
    EXPECT_EQ(doc.to_string(), "top 1\nkey\n# A\n\na one\nbee 2\n## A1\n\n");
    run(doc, command::RemoveEntry{{}, 0});
    // A's entries join the end of the document's own, and A1 rises one level, so its "##" prints
    // as "#".
    run(doc, command::DissolveSection{{0}});
    EXPECT_EQ(doc.to_string(), "key\na one\nbee 2\n# A1\n\n");
}

} // namespace

namespace {

// Random texts from the pieces that matter to the reader: every one reads without failing, and its
// written form is a fixed point.
TEST(ReadDocument, random_texts_read_and_write_back_stably) {
    // "\r" stands apart from "\r\n" so that carriage returns also turn up in mid-line and in runs.
    // The last two pieces take several bytes in UTF-8, and U+2003 is white space outside ASCII.
    const std::string_view pieces[] = {"#", "##", "###", " ", "  ", "\t", "\n", "\r\n", "\r", "a", "key", "\u00e9", "\u2003"};
    std::uint64_t state = 0x9e3779b97f4a7c15u;
    auto next = [&] {
        // A xorshift step: the state must start non-zero, because zero would map to itself for
        // good.
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    // Keeps anything written to standard error while reading out of the test's output. GoogleTest
    // allows one capture at a time, so it must be ended before another begins.
    testing::internal::CaptureStderr();
    for (int round = 0; round < 500; ++round) {
        std::string text;
        // Gives 0 to 59 pieces, so the empty text can come up too.
        const std::size_t length = next() % 60;
        for (std::size_t i = 0; i < length; ++i) text += pieces[next() % std::size(pieces)];
        const Document doc = Document::from_string(text);
        const std::string written = doc.to_string();
        EXPECT_EQ(Document::from_string(written), doc) << text;
        EXPECT_EQ(Document::from_string(written).to_string(), written) << text;
    }
    (void)testing::internal::GetCapturedStderr();
}

TEST(LoadDocument, any_bytes_load_or_fail_cleanly) {
    std::uint64_t state = 12345;
    for (int round = 0; round < 500; ++round) {
        std::string bytes;
        for (int i = 0; i < 40; ++i) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            // Takes the top byte, because the low bits of such a generator repeat after short
            // periods. The unsigned multiplication wraps, which is well defined.
            bytes += static_cast<char>(state >> 56);
        }
        testing::internal::CaptureStderr();
        auto loaded = Document::load(bytes, std::nullopt);
        (void)testing::internal::GetCapturedStderr();
        // Checks both directions: invalid UTF-8 must be refused, and valid UTF-8 must load
        // whatever it contains.
        EXPECT_EQ(loaded.has_value(), base::is_valid_utf8(bytes));
    }
}

} // namespace
