/*
 * Follows a text from raw bytes through editing and back to disk. PlainText::load checks the
 * encoding and keeps the bytes, Document wraps the value with undo history and a modified state,
 * and open_path and save tie that document to a file. Failures come back as values whose wording
 * the tests compare.
 */
#include "text_tools/core/files.h"
#include "text_tools/gui/plain_text.h"

#include "base/files.h"
#include "base/paths.h"
#include "text_tools/tests/fixture.h"

#include <gtest/gtest.h>

namespace {

using praxel::document::PlainText;
using text_tools_test::TempFolder;

TEST(PlainText, keeps_bytes_exactly_and_rejects_invalid_utf8) {
    // The second string needs an explicit length because it holds a null. Its 14 written
    // characters plus the literal's closing null make 15, so a null at the very end is covered
    // too.
    for (const std::string& bytes : {std::string("\xEF\xBB\xBFline\r\nnext"), std::string("nul\0one\x01\x1b[0m\x7f\n", 15)}) {
        auto loaded = PlainText::load(bytes, std::nullopt);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->store(), bytes);
    }
    auto bad = PlainText::load("ok\xff", std::nullopt);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().bytes, "ok\xff");
}

TEST(PlainText, merges_separate_changes_and_gives_nothing_on_conflict) {
    EXPECT_EQ(PlainText::merge("a\nb\nc\n", "A\nb\nc\n", "a\nb\nC\n", std::nullopt), (PlainText{"A\nb\nC\n"}));
    EXPECT_FALSE(PlainText::merge("a\n", "x\n", "y\n", std::nullopt));
    // One side equals the base, so there is no conflict here; the invalid byte alone makes the
    // merge give nothing.
    EXPECT_FALSE(PlainText::merge("a\n", "a\n", "\xff\n", std::nullopt));
}

// A file of CRLF lines and multi-byte characters, larger than a piece of the text: keystrokes made
// through the hinted path at and across piece boundaries undo and redo to the exact bytes.
TEST(PlainText, edits_at_piece_boundaries_undo_and_redo_to_the_exact_bytes) {
    std::string bytes;
    while (bytes.size() < 3 * pellock::PieceText::cut) bytes += "caf\xC3\xA9 \xF0\x9F\x98\x80 line\r\n";
    auto loaded = PlainText::load(bytes, std::nullopt);
    ASSERT_TRUE(loaded);
    pellock::Document<PlainText> doc(std::move(*loaded));
    struct Keystroke {
        std::size_t at, removed;
        std::string inserted;
    };
    const std::size_t cut = pellock::PieceText::cut;
    // Positions are bytes in the text as the earlier keystrokes left it. The second one starts at
    // cut, on the trailing byte of the two-byte character that the first put at cut - 1. The last
    // removes two whole pieces' worth of text.
    const std::vector<Keystroke> keys{
        {cut - 1, 0, "\xC3\xA9"}, {cut, 2, "\r\n"}, {2 * cut - 3, 6, ""}, {1, 0, "x"}, {cut / 2, 2 * cut, "\xF0\x9F\x98\x80"}};
    std::vector<std::string> states{bytes};
    for (const Keystroke& k : keys) {
        const std::size_t size = doc.value.text.size();
        // The span gives the lengths of the untouched head and tail. With 100 bytes, an edit at 40
        // that removes 5 gives {40, 55}. The size must be read before the replace changes it.
        doc.change_at(pellock::history::TextStep::Span{k.at, size - k.at - k.removed});
        doc.value.text.replace(k.at, k.removed, k.inserted);
        doc.commit();
        // A plain string receives the same edit and serves as the reference, with one saved state
        // per keystroke.
        states.push_back(states.back());
        states.back().replace(k.at, k.removed, k.inserted);
        ASSERT_EQ(doc.value.store(), states.back());
    }
    // Five keystrokes leave six states, so i runs from 4 down to 0 and ends on the loaded bytes.
    for (std::size_t i = states.size() - 1; i-- > 0;) {
        ASSERT_TRUE(doc.undo());
        EXPECT_EQ(doc.value.store(), states[i]) << i;
    }
    EXPECT_FALSE(doc.is_modified());
    for (std::size_t i = 1; i < states.size(); ++i) {
        ASSERT_TRUE(doc.redo());
        EXPECT_EQ(doc.value.store(), states[i]) << i;
    }
}

TEST(FilesOpenPath, reports_unreadable_and_non_utf8_files) {
    TempFolder tmp;
    const auto folder = tmp.path() / "folder";
    std::filesystem::create_directory(folder);
    const auto latin1 = tmp.write("latin1.txt", "caf\xe9");
    const auto good = tmp.write("good.txt", "hello");

    auto a = brennic_core::files::open_path<PlainText>(folder);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error(), "failed to open " + base::display(folder) + ": could not read file");
    auto b = brennic_core::files::open_path<PlainText>(latin1);
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error(), "failed to open " + base::display(latin1) + ": could not parse file");
    auto c = brennic_core::files::open_path<PlainText>(good);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->value.text, "hello");
    EXPECT_FALSE(c->is_modified());
    EXPECT_EQ(c->path, good);
}

TEST(FilesSave, writes_to_the_path_and_reports_the_system_error) {
    TempFolder tmp;
    pellock::Document<PlainText> doc(PlainText{"x"});
    doc.path = tmp.path() / "out.txt";
    doc.value.text = "changed";
    // The text was assigned directly, so the test marks the edit as pending by hand.
    doc.pending_edit = true;
    ASSERT_TRUE(brennic_core::files::save(doc));
    EXPECT_FALSE(doc.is_modified());
    EXPECT_EQ(base::read_file(tmp.path() / "out.txt").value(), "changed");

    doc.path = tmp.path() / "no" / "such" / "out.txt";
    auto failed = brennic_core::files::save(doc);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("failed to save: ")) << failed.error();
    // The bare generic message would mean that the system's own reason had been lost.
    EXPECT_NE(failed.error(), "failed to save: could not write file");
}

} // namespace
