#include "text_tools/core/files.h"
#include "text_tools/gui/plain_text.h"

#include "base/files.h"
#include "base/paths.h"
#include "fixture.h"

#include <gtest/gtest.h>

namespace {

using praxel::document::PlainText;
using text_tools_test::TempFolder;

TEST(PlainText, keeps_bytes_exactly_and_rejects_invalid_utf8) {
    const std::string bytes = "\xEF\xBB\xBFline\r\nnext";
    auto loaded = PlainText::load(bytes, std::nullopt);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->store(), bytes);
    auto bad = PlainText::load("ok\xff", std::nullopt);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().bytes, "ok\xff");
}

TEST(PlainText, merges_separate_changes_and_gives_nothing_on_conflict) {
    EXPECT_EQ(PlainText::merge("a\nb\nc\n", "A\nb\nc\n", "a\nb\nC\n", std::nullopt), (PlainText{"A\nb\nC\n"}));
    EXPECT_FALSE(PlainText::merge("a\n", "x\n", "y\n", std::nullopt));
    EXPECT_FALSE(PlainText::merge("a\n", "a\n", "\xff\n", std::nullopt));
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
    doc.pending_edit = true;
    ASSERT_TRUE(brennic_core::files::save(doc));
    EXPECT_FALSE(doc.is_modified());
    EXPECT_EQ(base::read_file(tmp.path() / "out.txt").value(), "changed");

    doc.path = tmp.path() / "no" / "such" / "out.txt";
    auto failed = brennic_core::files::save(doc);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("failed to save: ")) << failed.error();
    EXPECT_NE(failed.error(), "failed to save: could not write file");
}

} // namespace
