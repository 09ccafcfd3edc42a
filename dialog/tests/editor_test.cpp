#include "dialog/dialog_editor/editor.h"
#include "dialog/novel_settings/report.h"

#include "base/files.h"
#include "documents/store.h"
#include "documents/write_atomic.h"
#include "platform/gui/testing.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using dialog_editor::DialogEditor;
using A = dialog_editor::actions::Action;

class DialogTool : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("dialog_tool_" + std::to_string(::getpid()) + "_" +
                                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        previous = novel_settings::set_report_sink([](std::string_view) {});
    }
    void TearDown() override {
        novel_settings::set_report_sink(std::move(previous));
        std::filesystem::remove_all(dir);
    }
    std::string read(const std::filesystem::path& p) { return base::read_file(p).value_or("<none>"); }
    std::filesystem::path dir;
    novel_settings::ReportSink previous;
    pellock::store::DocumentStore store;
};

TEST_F(DialogTool, OnlyAMissingFileOpensEmpty) {
    ASSERT_TRUE(pellock::write_atomic(dir / "good.pk", "Ann: hi\n"));
    ASSERT_TRUE(pellock::write_atomic(dir / "latin.pk", "Ann: caf\xe9\n"));
    DialogEditor editor;
    editor.hosted = true;
    editor.open(dir / "good.pk", store);
    EXPECT_EQ(editor.document.value().store(), "Ann: hi\n");
    editor.open(dir / "latin.pk", store);
    EXPECT_EQ(editor.status.value_or("").rfind("Open failed: ", 0), 0u);
    EXPECT_EQ(editor.document.value().store(), "Ann: hi\n"); // the previous document stays
    editor.open(dir / "new.pk", store);
    EXPECT_TRUE(editor.document.value().lines.empty());
    EXPECT_EQ(editor.save_path(), dir / "new.pk");
    EXPECT_EQ(read(dir / "latin.pk"), "Ann: caf\xe9\n");
}

// A script of a megabyte is read on a worker: until a frame takes it the tab notes the open, and
// then it is bound to its file and entry, clean, and its edits are undo steps as in any other.
TEST_F(DialogTool, ALargeScriptIsReadOnAWorkerAndTakenWhenRead) {
    std::string text;
    for (int i = 0; text.size() < (std::size_t{1} << 20); ++i)
        text += "# Part " + std::to_string(i) + "\n\nAnn: A line.\n" + std::string(400, 'x') + "\n\n";
    ASSERT_TRUE(pellock::write_atomic(dir / "large.pk", text));
    DialogEditor editor;
    editor.hosted = true;
    editor.open(dir / "large.pk", store);
    ASSERT_TRUE(editor.opening());
    EXPECT_EQ(editor.status.value_or(""), "Opening large.pk\u2026");
    editor.finish_opening(true);
    EXPECT_FALSE(editor.opening());
    EXPECT_EQ(editor.document.value().store(), text);
    EXPECT_EQ(editor.save_path(), dir / "large.pk");
    EXPECT_FALSE(editor.is_modified());
    ASSERT_TRUE(editor.document.handle());
    EXPECT_FALSE(editor.document.changed_elsewhere());
    editor.apply({A::SetContent{{7}, 0, 0, "Changed."}});
    EXPECT_TRUE(editor.is_modified());
    ASSERT_TRUE(editor.document.undo());
    EXPECT_EQ(editor.document.value().store(), text);
}

// While a script is read, the workspace saves the one it names, the script shown before: that is
// what its file gets, never the script being read; the read one is taken after.
TEST_F(DialogTool, ASaveWhileAScriptIsReadWritesTheShownScriptToItsFile) {
    std::string text;
    for (int i = 0; text.size() < (std::size_t{1} << 20); ++i)
        text += "# Part " + std::to_string(i) + "\n\nAnn: A line.\n" + std::string(400, 'x') + "\n\n";
    ASSERT_TRUE(pellock::write_atomic(dir / "large.pk", text));
    ASSERT_TRUE(pellock::write_atomic(dir / "small.pk", "# Start\n\nAnn: hi\n"));
    DialogEditor editor;
    editor.hosted = true;
    editor.open(dir / "small.pk", store);
    editor.apply({A::SetContent{{0}, 0, 0, "Bye."}});
    const std::string shown = editor.document.value().store();
    ASSERT_EQ(shown, "# Start\n\nAnn: Bye.\n");
    editor.open(dir / "large.pk", store);
    ASSERT_TRUE(editor.opening());
    ASSERT_EQ(editor.save_path(), dir / "small.pk");
    ASSERT_TRUE(editor.save_with_store(*editor.save_path(), store));
    EXPECT_EQ(read(dir / "small.pk"), shown);
    EXPECT_EQ(read(dir / "large.pk"), text);
    EXPECT_EQ(editor.opening_note(), "Opening large.pk\u2026");
    editor.finish_opening(true);
    EXPECT_EQ(editor.document.value().store(), text);
    EXPECT_FALSE(editor.is_modified());
}

// The read and its checks are the worker's too: a large file that is not UTF-8 keeps the previous
// document, and a pane's unsaved text in the entry wins over the file as it does for a small one.
TEST_F(DialogTool, ALargeScriptsFailureOrAPanesTextIsTakenWhenRead) {
    std::string text;
    for (int i = 0; text.size() < (std::size_t{1} << 20); ++i)
        text += "# Part " + std::to_string(i) + "\n\nAnn: A line.\n" + std::string(400, 'x') + "\n\n";
    ASSERT_TRUE(pellock::write_atomic(dir / "large.pk", text));
    ASSERT_TRUE(pellock::write_atomic(dir / "latin.pk", text + "caf\xe9\n"));
    DialogEditor first, second;
    first.hosted = second.hosted = true;
    first.open(dir / "latin.pk", store);
    ASSERT_TRUE(first.opening());
    first.finish_opening(true);
    EXPECT_EQ(first.status.value_or(""), "Open failed: the file is not UTF-8 text");
    EXPECT_TRUE(first.document.value().lines.empty());
    EXPECT_FALSE(first.save_path());

    first.open(dir / "large.pk", store);
    first.finish_opening(true);
    first.apply({A::SetContent{{7}, 0, 0, "Changed."}});
    second.open(dir / "large.pk", store);
    ASSERT_TRUE(second.opening());
    second.finish_opening(true);
    EXPECT_FALSE(second.opening());
    EXPECT_EQ(second.document.value().store(), first.document.value().store());
    EXPECT_NE(second.document.value().store(), text);
}

TEST_F(DialogTool, EachActionIsAnUndoStepAndSavingReportsTheReader) {
    ASSERT_TRUE(pellock::write_atomic(dir / "a.pk", "Ann: hi\n"));
    DialogEditor editor;
    editor.hosted = true;
    editor.open(dir / "a.pk", store);
    editor.apply({A::InsertContentLine{{}, 0, 1, "more"}});
    editor.apply({A::InsertEventLine{{}, 0, 2, "Bogus:x 1", 0}});
    EXPECT_EQ(editor.document.document().history.size(), 3u);
    EXPECT_EQ(editor.unknown_event_lines, (std::set<std::uint64_t>{2}));
    EXPECT_TRUE(editor.is_modified());
    ASSERT_TRUE(editor.save_with_store(dir / "a.pk", store));
    EXPECT_EQ(read(dir / "a.pk"), "Ann: hi\nmore\n- Bogus:x 1\n");
    EXPECT_EQ(editor.status, "Saved.");
    editor.apply({A::SetContent{{}, 0, 2, "reset! 1"}});
    ASSERT_TRUE(editor.save_with_store(dir / "a.pk", store));
    EXPECT_EQ(editor.status, "Saved, but spokel reports: Default parameters cannot have a value supplied");
    editor.undo();
    EXPECT_EQ(editor.status, "Undo");
    EXPECT_TRUE(editor.is_modified());
}

// One file open in two hosted tools, as two tabs on one entry.
class OneEntryInTwoTools : public DialogTool {
  protected:
    void SetUp() override {
        DialogTool::SetUp();
        ASSERT_TRUE(pellock::write_atomic(dir / "a.pk", "Ann: hi\n"));
        first.hosted = second.hosted = true;
        first.open(dir / "a.pk", store);
        second.open(dir / "a.pk", store);
    }
    void frame(DialogEditor& editor) {
        harness.frame([&](gui::Ui& ui) { editor.dialog_editor_ui(ui); });
    }
    DialogEditor first, second;
    gui::testing::Harness harness;
};

TEST_F(OneEntryInTwoTools, FollowOrConflict) {
    first.apply({A::SetContent{{}, 0, 0, "hello"}});
    frame(second);
    EXPECT_EQ(second.document.value().store(), "Ann: hello\n");
    EXPECT_EQ(second.status, "Shows the unsaved edits of another tab");
    second.apply({A::SetContent{{}, 0, 0, "mine"}});
    // The first tool's next edit lands while the second has unsaved edits of its own.
    first.document.keep_mine_over_panes();
    first.apply({A::SetContent{{}, 0, 0, "theirs"}});
    frame(second);
    EXPECT_TRUE(second.conflict());
    EXPECT_FALSE(second.save_with_store(dir / "a.pk", store));
    second.save_interactive();
    EXPECT_EQ(second.status, "File changed on disk \u2014 reload or overwrite it before saving");
}

// The first tab's edit is discarded by opening another file there: the second tab, which showed
// it, goes back to the file and its save writes no discarded line.
TEST_F(OneEntryInTwoTools, AFollowerDropsAnEditDiscardedInTheOtherTab) {
    ASSERT_TRUE(pellock::write_atomic(dir / "b.pk", "Bo: yo\n"));
    first.apply({A::SetContent{{}, 0, 0, "hiW"}});
    frame(second);
    EXPECT_EQ(second.document.value().store(), "Ann: hiW\n");
    first.open(dir / "b.pk", store);
    frame(first);
    frame(second);
    EXPECT_EQ(second.document.value().store(), "Ann: hi\n");
    EXPECT_FALSE(second.is_modified());
    EXPECT_NE(second.status, "Reloaded from external change");
    second.save_interactive();
    EXPECT_EQ(read(dir / "a.pk"), "Ann: hi\n");
}

// Trashed in Files: the dialog stays open and modified under its name, and no save writes it back
// where it was.
TEST_F(DialogTool, ATrashedFileStaysModifiedWithoutAPlaceToSave) {
    ASSERT_TRUE(pellock::write_atomic(dir / "a.pk", "Ann: hi\n"));
    DialogEditor editor;
    editor.hosted = true;
    editor.open(dir / "a.pk", store);
    std::filesystem::remove(dir / "a.pk");
    store.removed(dir / "a.pk");
    gui::testing::Harness harness;
    harness.frame([&](gui::Ui& ui) { editor.dialog_editor_ui(ui); });
    EXPECT_FALSE(editor.conflict());
    EXPECT_TRUE(editor.is_modified());
    EXPECT_EQ(editor.save_path(), std::nullopt);
    // It keeps its name: the close question names it, and Save As starts at its folder and name.
    const auto unsaved = editor.unsaved();
    ASSERT_EQ(unsaved.size(), 1u);
    EXPECT_EQ(unsaved[0].name, "a.pk");
    EXPECT_EQ(editor.save_as_start(), dir / "a.pk");
    editor.save_interactive();
    EXPECT_TRUE(editor.save_as_requested);
    EXPECT_FALSE(std::filesystem::exists(dir / "a.pk"));
    ASSERT_TRUE(editor.save_with_store(dir / "kept.pk", store));
    EXPECT_FALSE(editor.is_modified());
    EXPECT_EQ(read(dir / "kept.pk"), "Ann: hi\n");
}

// Another program writes the script and Ctrl+S comes before the next frame's poll: the save sees
// the change itself and asks, and neither side's lines are lost.
TEST_F(DialogTool, ASaveBeforeThePollAsksAboutAnOutsideChange) {
    ASSERT_TRUE(pellock::write_atomic(dir / "a.pk", "Ann: hi\n"));
    DialogEditor editor;
    editor.hosted = true;
    editor.open(dir / "a.pk", store);
    editor.apply({A::SetContent{{}, 0, 0, "mine"}});
    ASSERT_TRUE(pellock::write_atomic(dir / "a.pk", "Ann: theirs\n"));
    EXPECT_FALSE(editor.save_with_store(dir / "a.pk", store));
    EXPECT_EQ(read(dir / "a.pk"), "Ann: theirs\n");
    EXPECT_TRUE(editor.conflict());
    EXPECT_EQ(editor.document.value().store(), "Ann: mine\n");
    // Keeping mine lets the next save over the change.
    editor.document.keep_mine();
    EXPECT_TRUE(editor.save_with_store(dir / "a.pk", store));
    EXPECT_EQ(read(dir / "a.pk"), "Ann: mine\n");
}

// A script changed on disk under unsaved edits merges line by line: edits on other lines are both
// kept and saved; edits of the same line conflict and the question stays.
TEST_F(DialogTool, AnOutsideChangeMergesWithTheEditsOnOtherLines) {
    ASSERT_TRUE(pellock::write_atomic(dir / "a.pk", "Ann: hi\n\n# Two\nBob: yes\n"));
    DialogEditor editor;
    editor.hosted = true;
    editor.open(dir / "a.pk", store);
    editor.apply({A::SetContent{{}, 0, 0, "mine"}});
    ASSERT_TRUE(pellock::write_atomic(dir / "a.pk", "Ann: hi\n\n# Two\nBob: theirs\n"));
    EXPECT_FALSE(editor.save_with_store(dir / "a.pk", store));
    ASSERT_TRUE(editor.document.merge_outside());
    EXPECT_FALSE(editor.conflict());
    EXPECT_TRUE(editor.save_with_store(dir / "a.pk", store));
    EXPECT_EQ(read(dir / "a.pk"), "Ann: mine\n\n# Two\nBob: theirs\n");

    editor.apply({A::SetContent{{}, 0, 0, "again"}});
    ASSERT_TRUE(pellock::write_atomic(dir / "a.pk", "Ann: other\n\n# Two\nBob: theirs\n"));
    EXPECT_FALSE(editor.save_with_store(dir / "a.pk", store));
    EXPECT_FALSE(editor.document.merge_outside());
    EXPECT_TRUE(editor.conflict());
    EXPECT_EQ(read(dir / "a.pk"), "Ann: other\n\n# Two\nBob: theirs\n");
}

TEST_F(DialogTool, ShortcutsTakeTheirPresses) {
    ASSERT_TRUE(pellock::write_atomic(dir / "a.pk", "Ann: hi\n"));
    DialogEditor editor;
    editor.hosted = true;
    editor.open(dir / "a.pk", store);
    editor.apply({A::SetContent{{}, 0, 0, "changed"}});
    gui::testing::Harness harness;
    bool seen_after = false;
    harness.click(ImVec2(400, 300));
    harness.key_tap(gui::Key::Z, gui::Modifiers{.ctrl = true});
    for (int i = 0; i < 6; ++i) {
        harness.frame([&](gui::Ui& ui) {
            editor.dialog_editor_ui(ui);
            // Anything drawn after the tool no longer sees the press it answered.
            if (ui.input().key_pressed(gui::Key::Z, gui::Modifiers{.ctrl = true})) seen_after = true;
        });
    }
    EXPECT_EQ(editor.document.value().store(), "Ann: hi\n");
    EXPECT_FALSE(seen_after);
}

} // namespace
