/*
 * Checks how an editor tab and its file on disk stay in step through opening, editing, saving,
 * sharing between tabs and changes made outside. Each test builds a temporary folder and its own
 * document store, and hands that store to the tab when it opens or saves a file. Edits run as
 * commands on the tab's document, and the outcome is read back from the document value, the
 * modified flag or the bytes on disk.
 */
#include "text_tools/header/tab.h"

#include "text_tools/header/tests/env.h"

#include <gtest/gtest.h>

namespace {

using header_editor::editor::Tab;
using header_editor::testing::TempConfig;
namespace command = header_editor::editor::command;

// The command runs on the document reference that doc.change passes in. The tests count on this
// path to turn is_modified true and to let a second tab of the same file see the text.
void edit(Tab& tab, const header_editor::editor::Command& c) {
    tab.doc.change([&](header_editor::document::Document& d) { Tab::run(d, c); });
}

TEST(TabOpen, missing_file_is_an_empty_bound_document) {
    TempConfig config;
    pellock::store::DocumentStore store;
    // Nothing creates new.cfg, so opening has to succeed without a file on disk.
    auto tab = Tab::open_with(config.file("new.cfg"), store);
    ASSERT_TRUE(tab);
    EXPECT_TRUE(tab->bound());
    EXPECT_EQ(tab->title(), "new.cfg");
    EXPECT_EQ(tab->doc.value(), header_editor::document::Document{});
    EXPECT_FALSE(tab->is_modified());
}

TEST(TabOpen, unreadable_or_invalid_file_is_refused_and_kept) {
    TempConfig config;
    pellock::store::DocumentStore store;
    const auto latin1 = config.file("latin1.cfg");
    // In UTF-8 the byte E9 starts a three-byte sequence, but a line feed follows it here. The file
    // can be read yet not parsed, which the error text must tell apart from a failed read.
    TempConfig::write(latin1, "name Jos\xe9\n");
    auto refused = Tab::open_with(latin1, store);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "failed to open " + latin1.string() + ": could not parse file");
    EXPECT_EQ(TempConfig::read(latin1), "name Jos\xe9\n");

    // A folder stands at this path, so something exists that cannot be read as a file. That must
    // give an error, not the empty document a missing path gives.
    const auto folder = config.file("folder.cfg");
    std::filesystem::create_directories(folder);
    auto unreadable = Tab::open_with(folder, store);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error(), "failed to open " + folder.string() + ": could not read file");
}

TEST(TabOpen, takes_the_schema_of_its_extension) {
    TempConfig config;
    // The name is the extension of a.cfg without its dot, which is how the opened tab finds the
    // schema.
    config.schema("cfg", "tint color\n");
    pellock::store::DocumentStore store;
    auto tab = Tab::open_with(config.file("a.cfg"), store);
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->schema.value_type("tint").kind, header_editor::schema::ValueKind::Color);
    // A tab without a file has no extension to choose a schema by.
    EXPECT_TRUE(Tab().schema.types.empty());
    EXPECT_EQ(Tab().title(), "untitled");
}

TEST(TabShare, two_tabs_of_one_file_share_published_text) {
    TempConfig config;
    const auto file = config.file("a.cfg");
    TempConfig::write(file, "k v\n");
    pellock::store::DocumentStore store;
    auto a = Tab::open_with(file, store);
    // Both opens use one store and one path. No save is called below, so b can learn of a's edit
    // only through what the two tabs share.
    auto b = Tab::open_with(file, store);
    ASSERT_TRUE(a && b);
    // Entry 0 is the "k" line, so the shared text goes from "k v" to "k w".
    edit(*a, command::SetValue{{}, 0, "w"});
    // The clean tab takes the other's text on its next poll.
    b->poll();
    EXPECT_FALSE(b->changed_elsewhere());
    EXPECT_EQ(b->doc.value().to_string(), "k w\n");
    EXPECT_FALSE(b->is_modified());
}

TEST(TabSave, save_to_writes_and_binds_the_new_path) {
    TempConfig config;
    config.schema("two", "k number\n");
    pellock::store::DocumentStore store;
    Tab tab;
    // The added entry has the key "key" and no value, which is why the saved file reads "key" and
    // a line feed.
    edit(tab, command::AddEntry{{}});
    EXPECT_TRUE(tab.is_modified());
    const auto file = config.file("out.two");
    ASSERT_TRUE(tab.save_to(file, store));
    EXPECT_EQ(TempConfig::read(file), "key\n");
    EXPECT_FALSE(tab.is_modified());
    EXPECT_TRUE(tab.bound());
    EXPECT_EQ(tab.title(), "out.two");
    EXPECT_EQ(tab.schema.value_type("k").kind, header_editor::schema::ValueKind::Number);
    // The parent folders do not exist. save_to reports failure and does not create them.
    EXPECT_FALSE(tab.save_to(config.file("no/such/folder/x.two"), store));
}

TEST(TabDisk, trial_merge_keeps_the_value_and_reload_takes_the_disk) {
    TempConfig config;
    const auto file = config.file("a.cfg");
    TempConfig::write(file, "a 1\nb 2\nc 3\n");
    pellock::store::DocumentStore store;
    auto tab = Tab::open_with(file, store);
    ASSERT_TRUE(tab);
    edit(*tab, command::SetValue{{}, 0, "9"});
    // The tab changed line a and the disk changed line c, with b untouched between them, so both
    // changes can be merged. Weighing only tries the merge: the document must still show 9 and 3
    // afterwards.
    TempConfig::write(file, "a 1\nb 2\nc 7\n");
    EXPECT_TRUE(tab->weigh_conflict());
    EXPECT_EQ(tab->doc.value().to_string(), "a 9\nb 2\nc 3\n");
    // Now both sides changed line a, to 9 here and to 5 on disk, so no merge is possible.
    TempConfig::write(file, "a 5\nb 2\nc 3\n");
    EXPECT_FALSE(tab->weigh_conflict());
    // Reloading gives up the unsaved 9, takes the disk text as it is and ends the conflict.
    tab->reload();
    EXPECT_FALSE(tab->disk_conflict());
    EXPECT_EQ(tab->doc.value().to_string(), "a 5\nb 2\nc 3\n");
    EXPECT_FALSE(tab->is_modified());
}

// A file in another form than this editor prints (CRLF line ends, a heading without its blank, no
// final line end) is no outside change: Ctrl+S saves, nothing is asked, and a CRLF file keeps CRLF
// on every line, the edited one too, and still merges an outside change far from the edit.
TEST(TabDisk, a_file_not_in_the_written_form_saves_without_a_question) {
    struct Case {
        const char* name;
        // The bytes on disk before the tab opens, and those expected once entry 0 is set to "9"
        // and saved.
        std::string file, written;
    };
    const Case cases[] = {
        {"crlf", "title Hero\r\nsize 4\r\n# Walk\r\n\r\nspeed 2\r\n",
         "title 9\r\nsize 4\r\n# Walk\r\n\r\nspeed 2\r\n"},
        {"a heading without its blank", "title Hero\n#Walk\nspeed 2\n", "title 9\n# Walk\n\nspeed 2\n"},
        {"no final line end", "title Hero", "title 9\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempConfig config;
        const auto file = config.file("a.look");
        TempConfig::write(file, c.file);
        pellock::store::DocumentStore store;
        auto tab = Tab::open_with(file, store);
        ASSERT_TRUE(tab);
        // Polling before the edit gives the tab a chance to mistake its own file for an outside
        // change.
        tab->poll();
        edit(*tab, command::SetValue{{}, 0, "9"});
        ASSERT_TRUE(tab->doc.save()) << "its own file counted as changed on disk";
        EXPECT_EQ(tab->doc.question(), std::nullopt);
        EXPECT_EQ(TempConfig::read(file), c.written);
    }
    TempConfig config;
    const auto file = config.file("b.look");
    TempConfig::write(file, "a 1\r\nb 2\r\nc 3\r\n");
    pellock::store::DocumentStore store;
    auto tab = Tab::open_with(file, store);
    ASSERT_TRUE(tab);
    // The same edit and outside change as in the line feed test above. If the CRLF ends made every
    // line look changed, the two changes would collide and the merge would fail.
    edit(*tab, command::SetValue{{}, 0, "9"});
    TempConfig::write(file, "a 1\r\nb 2\r\nc 7\r\n");
    EXPECT_TRUE(tab->weigh_conflict());
}

} // namespace
