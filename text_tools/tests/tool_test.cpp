#include "text_tools/gui/document.h"
#include "text_tools/gui/workspace.h"

#include "base/files.h"
#include "base/paths.h"
#include "documents/store.h"
#include "text_tools/tests/fixture.h"
#include "platform/gui/testing.h"
#include "platform/gui/toolkit_internal.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include "platform/gui/toolkit.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

using praxel::document::Document;
using praxel::document::Prompt;
using praxel::workspace::Workspace;
using text_tools_test::ConfigHome;

struct ToolTest : ::testing::Test {
    ConfigHome home; // no options file or syntax definitions of the user's leak in
};

using DocumentOpen = ToolTest;

TEST_F(DocumentOpen, missing_file_is_an_empty_clean_view_bound_to_its_path) {
    const auto path = home.folder.path() / "new.txt";
    Document view = Document::create(path, 1);
    EXPECT_EQ(view.path(), path);
    EXPECT_EQ(view.text(), "");
    EXPECT_FALSE(view.is_modified());
    EXPECT_TRUE(view.save(path));
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(DocumentOpen, unreadable_or_non_utf8_file_is_refused_and_never_written) {
    const auto latin1 = home.folder.write("latin1.txt", "caf\xe9");
    const auto folder = home.folder.path() / "folder.txt";
    std::filesystem::create_directory(folder);
    struct Case {
        std::filesystem::path path;
        std::string reason, refusal;
    } cases[] = {
        {latin1, "could not parse file", "Not a text file: " + base::display(latin1)},
        {folder, "could not read file", "Could not read " + base::display(folder) + ": not a regular file"}};
    pellock::store::DocumentStore store;
    for (const Case& c : cases) {
        // Bound to the window's store or not, a refused view takes no entry its empty text could reach.
        for (pellock::store::DocumentStore* window :
             {static_cast<pellock::store::DocumentStore*>(nullptr), &store}) {
            ::testing::internal::CaptureStderr();
            Document view = Document::create(c.path, 2, window);
            const std::string err = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(err, "failed to open " + base::display(c.path) + ": " + c.reason + "\n");
            EXPECT_EQ(view.refused(), c.path);
            EXPECT_EQ(view.refusal(), c.refusal);
            // Neither onto the file nor elsewhere: the view holds nothing of the file to write.
            ::testing::internal::CaptureStderr();
            EXPECT_FALSE(view.save(latin1));
            EXPECT_FALSE(view.save(home.folder.path() / "copy.txt"));
            view.save_current();
            (void)::testing::internal::GetCapturedStderr();
            EXPECT_FALSE(store.keeps_own_text(c.path));
        }
    }
    EXPECT_EQ(base::read_file(latin1).value(), "caf\xe9");
    EXPECT_FALSE(std::filesystem::exists(home.folder.path() / "copy.txt"));
}

TEST_F(DocumentOpen, a_failed_host_save_is_reported_and_leaves_the_view_modified) {
    Document view = Document::create(std::nullopt, 3);
    view.shared_doc->change([&](praxel::document::PlainText& t) { t.text = "x"; });
    const auto target = home.folder.path() / "missing" / "a.txt";
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(view.save(target));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "failed to save " + base::display(target) + ": could not write file\n");
    EXPECT_TRUE(view.is_modified());
    EXPECT_FALSE(view.path());
}

using DocumentEdit = ToolTest;

TEST_F(DocumentEdit, go_to_line_entries) {
    Document view = Document::create(std::nullopt, 4);
    view.shared_doc->edit([](praxel::document::PlainText& t) { t.text = "l1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\n"; });
    struct Case {
        std::string entry;
        std::optional<std::size_t> pos;
    } cases[] = {{"0", 0}, {"1", 0},        {" 7 ", 18},          {"+5", 12},          {"", std::nullopt},
                 {"+", std::nullopt}, {"-", std::nullopt}, {"-5", std::nullopt}, {"5a", std::nullopt}, {"99", 24}};
    for (const Case& c : cases) {
        view.text_widget.pending_selection.reset();
        view.show_goto = true;
        view.goto_text = c.entry;
        view.go_to_line();
        EXPECT_FALSE(view.show_goto);
        if (c.pos)
            EXPECT_EQ(view.text_widget.pending_selection, (std::pair{*c.pos, *c.pos})) << c.entry;
        else
            EXPECT_FALSE(view.text_widget.pending_selection) << c.entry;
    }
}

TEST_F(DocumentEdit, undo_selects_the_changed_range_and_split_views_share_history) {
    Document a = Document::create(std::nullopt, 5);
    a.shared_doc->edit([&](praxel::document::PlainText& t) { t.text = "abc"; });
    Document b = a.split(6);
    b.shared_doc->edit([&](praxel::document::PlainText& t) { t.text = "abXc"; });
    EXPECT_EQ(a.text(), "abXc");
    a.undo();
    EXPECT_EQ(b.text(), "abc");
    EXPECT_EQ(a.text_widget.pending_selection, (std::pair<std::size_t, std::size_t>{2, 2}));
    b.redo();
    EXPECT_EQ(a.text(), "abXc");
    EXPECT_EQ(b.text_widget.pending_selection, (std::pair<std::size_t, std::size_t>{3, 2}));
}

using WorkspaceTest = ToolTest;

void edit(Document& view, const std::string& text) {
    view.shared_doc->edit([&](praxel::document::PlainText& t) { t.text = text; });
}

TEST_F(WorkspaceTest, closing_views_untitled_dropped_modified_kept_and_reopened) {
    Workspace w = Workspace::create(std::nullopt);
    ASSERT_EQ(w.docs.size(), 1u);
    w.close_active(); // clean and untitled: gone for good
    EXPECT_TRUE(w.docs.empty());
    EXPECT_TRUE(w.closed_docs.empty());
    w.reopen();
    EXPECT_TRUE(w.docs.empty());
    EXPECT_EQ(w.open(std::nullopt), 1u);
    edit(w.docs[0], "draft");
    w.close_active(); // modified and alone: asks first
    ASSERT_EQ(w.docs.size(), 1u);
    EXPECT_EQ(w.docs[0].prompt, Prompt::ConfirmClose);
    w.docs[0].prompt.reset();
    w.remove(0);
    EXPECT_FALSE(w.is_modified()); // closed views do not count
    w.reopen();
    ASSERT_EQ(w.docs.size(), 1u);
    EXPECT_EQ(w.docs[0].text(), "draft");
    EXPECT_TRUE(w.is_modified());
}

TEST_F(WorkspaceTest, the_last_open_view_of_a_modified_file_always_asks) {
    Workspace w = Workspace::create(std::nullopt);
    edit(w.docs[0], "unsaved");
    w.split_view();
    ASSERT_EQ(w.docs.size(), 2u);
    EXPECT_EQ(w.active_index, 1u);
    w.close_active(); // another open view shares the document: closes at once
    ASSERT_EQ(w.docs.size(), 1u);
    ASSERT_EQ(w.closed_docs.size(), 1u);
    w.close_active(); // the closed view still holds the document, but it is no open view
    ASSERT_EQ(w.docs.size(), 1u);
    EXPECT_EQ(w.docs[0].prompt, Prompt::ConfirmClose);
}

TEST_F(WorkspaceTest, move_and_next_tab_wrap_in_docs_and_dock) {
    Workspace w = Workspace::create(std::nullopt);
    w.open(std::nullopt);
    w.open(std::nullopt);
    const auto a = w.docs[0].view_id, b = w.docs[1].view_id, c = w.docs[2].view_id;
    ASSERT_EQ(w.active_index, 2u);
    w.move_tab(true);
    EXPECT_EQ(w.docs[0].view_id, c);
    EXPECT_EQ(w.docs[1].view_id, a);
    EXPECT_EQ(w.docs[2].view_id, b);
    std::vector<std::uint64_t> order;
    praxel::workspace::gather(w.tab_dock.tree.tiles, *w.tab_dock.tree.root, order);
    EXPECT_EQ(order, (std::vector<std::uint64_t>{c, a, b}));
    w.next_tab(false);
    EXPECT_EQ(w.active_index, 2u);
    w.next_tab(true);
    EXPECT_EQ(w.active_index, 0u);
}

// A second copy of an open file would have each save put the other's lines in question: opening
// it again, by any spelling of its path, shows the tab that has it, edits and all.
TEST_F(WorkspaceTest, opening_a_file_a_tab_shows_shows_that_tab) {
    const auto path = home.folder.write("notes.txt", "one\n");
    Workspace w = Workspace::create(std::nullopt);
    w.open(path);
    const auto shown = w.docs[1].view_id;
    edit(w.docs[1], "one\ntwo\n");
    w.open(std::nullopt);
    ASSERT_EQ(w.active_index, 2u);
    EXPECT_EQ(w.open(path.parent_path() / "." / "notes.txt"), 3u);
    ASSERT_EQ(w.docs.size(), 3u);
    EXPECT_EQ(w.docs[w.active_index].view_id, shown);
    EXPECT_EQ(w.docs[w.active_index].text(), "one\ntwo\n");
}

TEST_F(WorkspaceTest, save_active_writes_and_binds_the_view) {
    Workspace w = Workspace::create(std::nullopt);
    w.set_hosted();
    EXPECT_EQ(w.docs[0].host_save_as, false);
    edit(w.docs[0], "body");
    const auto path = home.folder.path() / "saved.txt";
    EXPECT_TRUE(w.save_active(path));
    EXPECT_EQ(w.active_path(), path);
    EXPECT_FALSE(w.is_modified());
    EXPECT_EQ(base::read_file(path).value(), "body");
    w.remove(0);
    EXPECT_FALSE(w.save_active(path));
}

// Frames of the whole tool through the headless harness.
struct ToolFrames : ToolTest {
    gui::testing::Harness harness;
    praxel::workspace::TextTool tool;

    void frames(int n = 8) {
        for (int i = 0; i < n; ++i) harness.frame([&](gui::Ui& ui) { tool.panel_ui(ui); });
    }
};

TEST_F(ToolFrames, typing_into_the_view_marks_the_tool_modified_one_snapshot_per_frame) {
    frames(2);
    harness.click({400, 300}); // inside the view's body: its pane becomes the active area
    frames();
    harness.text("a");
    frames(2);
    harness.text("b");
    frames(2);
    Workspace& w = tool.workspace();
    ASSERT_EQ(w.docs.size(), 1u);
    EXPECT_EQ(w.docs[0].text(), "ab");
    EXPECT_TRUE(tool.is_modified());
    EXPECT_EQ(w.docs[0].shared_doc->document().history.size(), 3u);
    harness.key_tap(gui::Key::Z, {.ctrl = true});
    frames();
    EXPECT_EQ(w.docs[0].text(), "a");
    harness.key_tap(gui::Key::Z, {.ctrl = true});
    frames();
    EXPECT_EQ(w.docs[0].text(), "");
}

// End, typing, Enter and a paste in a file with CR LF line endings, then Ctrl+S: the file keeps its
// line endings byte for byte, and nothing goes between a line's CR and its LF.
TEST_F(ToolFrames, a_crlf_file_edited_at_line_ends_saves_with_its_own_line_endings) {
    const auto path = home.folder.write("crlf.txt", "line one\r\nline two\r\nline three\r\n");
    tool.open(path);
    frames(2);
    harness.click({400, 300});
    frames();
    const auto tap = [&](gui::Key key, gui::Modifiers modifiers = {}) {
        harness.key_tap(key, modifiers);
        frames(2);
    };
    const auto type = [&](std::string_view text) {
        harness.text(text);
        frames(2);
    };
    tap(gui::Key::Home, {.ctrl = true});
    tap(gui::Key::ArrowDown);
    tap(gui::Key::End);
    type(" EDITED");
    tap(gui::Key::Enter);
    type("inserted");
    harness.context().set_clipboard_text("pasted\nlines");
    tap(gui::Key::V, {.ctrl = true});
    tap(gui::Key::ArrowRight);
    tap(gui::Key::Backspace);
    Workspace& w = tool.workspace();
    ASSERT_FALSE(w.docs.empty());
    EXPECT_EQ(w.docs.back().path(), path);
    EXPECT_EQ(w.docs.back().text(), "line one\r\nline two EDITED\r\ninsertedpasted\r\nlinesline three\r\n");
    ASSERT_TRUE(tool.save(path));
    std::ifstream in(path, std::ios::binary);
    const std::string saved{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(saved, "line one\r\nline two EDITED\r\ninsertedpasted\r\nlinesline three\r\n");
}

TEST_F(ToolFrames, a_visible_view_leaves_the_keyboard_to_the_area_the_user_pressed) {
    Workspace& w = tool.workspace();
    auto split = [&] {
        harness.frame([&](gui::Ui& ui) {
            ui.child("left", gui::Rect{{0, 0}, {400, 600}}, [&](gui::Ui& left) { tool.panel_ui(left); });
            ui.child("right", gui::Rect{{400, 0}, {800, 600}}, [&](gui::Ui& right) { (void)editor_panels::is_active(right); });
        });
    };
    for (int i = 0; i < 3; ++i) split();
    harness.click({600, 300}); // another pane becomes the active area
    for (int i = 0; i < 6; ++i) split();
    EXPECT_FALSE(w.docs[0].text_widget.has_focus(harness.context()));
    harness.text("x");
    for (int i = 0; i < 4; ++i) split();
    EXPECT_EQ(w.docs[0].text(), "");
    harness.click({200, 300}); // back into the view
    for (int i = 0; i < 4; ++i) split();
    EXPECT_TRUE(w.docs[0].text_widget.has_focus(harness.context()));
}

TEST_F(ToolFrames, a_press_on_a_tab_makes_its_view_the_one_that_saves_and_takes_typing) {
    const auto first = home.folder.write("a.txt", "a\n");
    const auto second = home.folder.write("b.txt", "b\n");
    tool.open(first);
    tool.open(second);
    frames(2);
    harness.click({400, 300}); // into the body of b.txt, the view shown
    frames();
    ASSERT_EQ(tool.save_path(), second);
    harness.click({110, 37}); // the tab of a.txt, after "Untitled"
    frames();
    EXPECT_EQ(tool.save_path(), first);
    harness.text("x");
    frames(2);
    Workspace& w = tool.workspace();
    EXPECT_EQ(w.docs[1].text(), "xa\n");
    EXPECT_EQ(w.docs[2].text(), "b\n");
    EXPECT_TRUE(tool.save(*tool.save_path()));
    EXPECT_EQ(base::read_file(first).value(), "xa\n");
    EXPECT_EQ(base::read_file(second).value(), "b\n");
}

TEST_F(ToolFrames, every_view_whose_close_was_settled_is_removed) {
    Workspace& w = tool.workspace();
    w.open(std::nullopt);
    frames(2);
    w.docs[0].ready_to_close = true; // settled while the other view is active
    w.active_index = 1;
    const auto survivor = w.docs[1].view_id;
    frames(1);
    ASSERT_EQ(w.docs.size(), 1u);
    EXPECT_EQ(w.docs[0].view_id, survivor);
    EXPECT_EQ(w.active_index, 0u);
}

TEST_F(ToolFrames, hosted_views_raise_save_as_requests_instead_of_dialogs) {
    Workspace& w = tool.workspace();
    EXPECT_FALSE(tool.take_save_as_request());
    w.docs[0].save_current(); // no path: only the request
    EXPECT_EQ(w.docs[0].host_save_as, true);
    EXPECT_TRUE(tool.take_save_as_request());
    EXPECT_FALSE(tool.take_save_as_request());
    w.open(std::nullopt);
    EXPECT_EQ(w.docs[1].host_save_as, false); // views opened later are hosted too
    w.docs[1].save_as();
    EXPECT_TRUE(tool.take_save_as_request());
}

// Frames until `done` holds, for at most two seconds: the watcher reports from its own thread.
template <class F>
bool frames_until(ToolFrames& t, F done) {
    for (int i = 0; i < 200; ++i) {
        t.frames(1);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A merge that cannot be made keeps the question up and says why, so the user chooses again.
TEST_F(ToolFrames, a_failed_merge_keeps_the_question_and_says_why) {
    const auto path = home.folder.write("clash.txt", "one\ntwo\n");
    tool.open(path);
    Workspace& w = tool.workspace();
    frames(2);
    harness.click({400, 300});
    frames();
    edit(w.docs[1], "ours\ntwo\n");
    std::filesystem::rename(home.folder.write("clash.txt.new", "theirs\ntwo\n"), path);
    ASSERT_TRUE(frames_until(*this, [&] { return w.docs[1].asking(); }));
    harness.key_tap(gui::Key::M, {.alt = true});
    frames(4);
    EXPECT_TRUE(w.docs[1].asking()) << "the question went away";
    ASSERT_TRUE(w.docs[1].merge_failed());
    EXPECT_NE(w.docs[1].merge_failed()->find("same lines"), std::string::npos);
    EXPECT_EQ(w.docs[1].text(), "ours\ntwo\n");
    EXPECT_EQ(base::read_file(path).value(), "theirs\ntwo\n");
}

TEST_F(ToolFrames, outside_changes_reload_a_clean_view_and_ask_a_modified_one) {
    const auto path = home.folder.write("watched.txt", "one\ntwo\nthree\n");
    // As an editor saves: the new text replaces the file at once. A truncate and a write would be
    // two changes, and the second could raise the question again after it was answered.
    const auto change_outside = [&](const std::string& text) {
        std::filesystem::rename(home.folder.write("watched.txt.new", text), path);
    };
    tool.open(path);
    Workspace& w = tool.workspace();
    frames(2);
    change_outside("one\ntwo\nTHREE\n");
    ASSERT_TRUE(frames_until(*this, [&] { return w.docs[1].text() == "one\ntwo\nTHREE\n"; }));
    EXPECT_FALSE(w.docs[1].prompt);

    harness.click({400, 300}); // the view's text area holds the keyboard
    frames();
    ASSERT_TRUE(w.docs[1].text_widget.has_focus(harness.context()));
    edit(w.docs[1], "ONE\ntwo\nTHREE\n");
    change_outside("one\ntwo\nTHREE\nfour\n");
    ASSERT_TRUE(frames_until(*this, [&] { return w.docs[1].asking(); }));
    // The workspace's Ctrl+S and the menu's Save write nothing over it while the question is up.
    EXPECT_FALSE(tool.save(path));
    w.docs[1].save_current();
    EXPECT_EQ(base::read_file(path).value(), "one\ntwo\nTHREE\nfour\n");
    // Tab moves the keyboard to the question; then the answer as a keyboard gives it: the press,
    // its typed character, the release.
    harness.key_tap(gui::Key::Tab);
    frames(2);
    harness.key_down(gui::Key::M);
    harness.text("m");
    harness.key_up(gui::Key::M);
    frames(6);
    EXPECT_FALSE(w.docs[1].prompt);
    EXPECT_EQ(w.docs[1].text(), "ONE\ntwo\nTHREE\nfour\n");
    EXPECT_TRUE(w.docs[1].is_modified());
    harness.text("z"); // typing goes on once the answer key is up
    frames(2);
    EXPECT_NE(w.docs[1].text().str().find('z'), std::string::npos);
}

// Two Text tools of one window on one file: each sees the other's unsaved edits, as every tool
// bound to the window's store does, and the one that takes them stays clean.
TEST_F(ToolFrames, two_text_tools_on_one_file_see_each_others_edits) {
    pellock::store::DocumentStore store;
    praxel::workspace::TextTool other;
    tool.use_store(store);
    other.use_store(store);
    const auto path = home.folder.write("shared.txt", "one\n");
    tool.open(path);
    other.open(path);
    const auto both = [&](int n) {
        for (int i = 0; i < n; ++i) {
            frames(1);
            harness.frame([&](gui::Ui& ui) { other.panel_ui(ui); });
        }
    };
    both(2);
    Document& mine = tool.workspace().docs[1];
    Document& theirs = other.workspace().docs[1];
    edit(mine, "one\ntwo\n");
    both(2);
    EXPECT_EQ(theirs.text(), "one\ntwo\n");
    EXPECT_TRUE(mine.is_modified());
    EXPECT_FALSE(theirs.is_modified());
    EXPECT_TRUE(tool.save(path));
    both(2);
    edit(theirs, "one\ntwo\nthree\n");
    both(2);
    EXPECT_EQ(mine.text(), "one\ntwo\nthree\n");
    EXPECT_FALSE(mine.is_modified());
    EXPECT_TRUE(other.is_modified());
    EXPECT_EQ(base::read_file(path).value(), "one\ntwo\n");
}

TEST_F(ToolFrames, the_menus_sit_side_by_side_in_a_bar) {
    auto any_menu_open = [&] {
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(harness.context().imgui());
        const bool open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
        ImGui::SetCurrentContext(previous);
        return open;
    };
    frames(2);
    harness.click({700, 10}); // the empty end of the bar
    frames(4);
    EXPECT_FALSE(any_menu_open());
    harness.click({16, 10}); // "File"
    frames(4);
    ASSERT_TRUE(any_menu_open());
    Workspace& w = tool.workspace();
    const std::size_t views = w.docs.size();
    // "New tab", the first item, opens below the bar.
    harness.click({40, 38});
    frames(4);
    EXPECT_EQ(w.docs.size(), views + 1);
}

TEST_F(ToolFrames, titles_follow_the_path) {
    Workspace& w = tool.workspace();
    praxel::workspace::Editors editors(w.docs);
    EXPECT_EQ(editors.title(w.docs[0].view_id), "Untitled");
    w.save_active(home.folder.path() / "notes.md");
    EXPECT_EQ(editors.title(w.docs[0].view_id), "notes.md");
    EXPECT_EQ(editors.title(999999), "Untitled");
    // Unsaved changes show on the tab.
    w.docs[0].shared_doc->change([&](praxel::document::PlainText& t) { t.text = "edited"; });
    EXPECT_EQ(editors.title(w.docs[0].view_id), "* notes.md");
}

TEST_F(ToolFrames, a_tab_follows_its_file_renamed_by_another_tool) {
    Workspace& w = tool.workspace();
    const auto folder = home.folder.path();
    std::ofstream(folder / "old.txt") << "text\n";
    w.open(folder / "old.txt");
    w.docs[1].shared_doc->change([&](praxel::document::PlainText& t) { t.text = "edited\n"; });
    std::filesystem::rename(folder / "old.txt", folder / "new.txt");
    w.relocated({folder / "old.txt", folder / "new.txt"});
    praxel::workspace::Editors editors(w.docs);
    EXPECT_EQ(editors.title(w.docs[1].view_id), "* new.txt");
    const auto saved = w.save_unsaved();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(saved[0].second);
    std::ostringstream text;
    text << std::ifstream(folder / "new.txt").rdbuf();
    EXPECT_EQ(text.str(), "edited\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "old.txt"));
}

// A file trashed in the Files tool (or deleted by another program) stays open as modified, and its
// next save asks where instead of writing it back.
TEST_F(ToolFrames, a_tab_outlives_its_trashed_file_and_its_save_asks_where) {
    Workspace& w = tool.workspace();
    const auto path = home.folder.write("old.txt", "text\n");
    tool.open(path);
    frames(2);
    // Where the text's own region starts: the innermost region of the view.
    const auto text_top = [] {
        float top = -1.0f;
        std::ptrdiff_t depth = 0;
        for (const ImGuiWindow* window : GImGui->Windows) {
            const std::string_view name = window->Name;
            const std::ptrdiff_t d = std::count(name.begin(), name.end(), '/');
            if (window->Active && d > depth) {
                depth = d;
                top = window->Pos.y;
            }
        }
        return top;
    };
    const float shown_at = text_top();
    ASSERT_GE(shown_at, 0.0f);
    std::filesystem::remove(path);
    w.relocated({path, std::nullopt});
    praxel::workspace::Editors editors(w.docs);
    EXPECT_EQ(editors.title(w.docs[1].view_id), "* old.txt");
    EXPECT_TRUE(tool.is_modified());
    ASSERT_EQ(w.unsaved().size(), 1u);
    EXPECT_FALSE(w.unsaved()[0].path);
    EXPECT_TRUE(w.save_unsaved().empty());
    frames(2);
    w.docs[1].save_current();
    EXPECT_EQ(w.docs[1].host_save_as, true);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(w.docs[1].asking()) << "a removed file is no outside change to choose about";
    // The text moves down below the "removed" banner (at least 20 high), which covers none of its lines.
    EXPECT_GE(text_top(), shown_at + 20.0f) << "the banner covers the first lines";
}

// Content that no longer reads as text is asked about with the reader's error, never saved over.
TEST_F(ToolFrames, a_file_that_no_longer_reads_asks_and_is_not_saved_over) {
    const auto path = home.folder.write("watched.txt", "one\n");
    tool.open(path);
    Workspace& w = tool.workspace();
    frames(2);
    std::filesystem::rename(home.folder.write("watched.txt.new", "caf\xe9\n"), path);
    ASSERT_TRUE(frames_until(*this, [&] { return w.docs[1].asking(); }));
    EXPECT_EQ(w.docs[1].shared_doc->refusal(), "invalid UTF-8");
    EXPECT_EQ(w.docs[1].text(), "one\n");
    EXPECT_FALSE(tool.save(path));
    w.docs[1].save_current();
    EXPECT_EQ(base::read_file(path).value(), "caf\xe9\n");
}

// Reload (Ctrl+Shift+O, the menu's Reload) over unsaved edits asks first; Cancel keeps them and
// Discard reads the file.
TEST_F(ToolFrames, reload_over_unsaved_edits_asks_first) {
    const auto path = home.folder.write("notes.txt", "on disk\n");
    tool.open(path);
    Workspace& w = tool.workspace();
    frames(2);
    harness.click({400, 300}); // the view's body holds the keys
    frames();
    edit(w.docs[1], "mine\n");
    harness.key_tap(gui::Key::O, {.ctrl = true, .shift = true});
    frames(3);
    EXPECT_EQ(w.docs[1].prompt, Prompt::ConfirmReload);
    EXPECT_EQ(w.docs[1].text(), "mine\n");
    harness.key_tap(gui::Key::Escape);
    frames(3);
    EXPECT_FALSE(w.docs[1].prompt);
    EXPECT_EQ(w.docs[1].text(), "mine\n");
    harness.key_tap(gui::Key::O, {.ctrl = true, .shift = true});
    frames(3);
    ASSERT_EQ(w.docs[1].prompt, Prompt::ConfirmReload);
    // A letter answers once Tab moved the keyboard to the question.
    harness.key_tap(gui::Key::D);
    frames(3);
    ASSERT_EQ(w.docs[1].prompt, Prompt::ConfirmReload);
    harness.key_tap(gui::Key::Tab);
    frames(2);
    harness.key_tap(gui::Key::D);
    frames(3);
    EXPECT_FALSE(w.docs[1].prompt);
    EXPECT_EQ(w.docs[1].text(), "on disk\n");
    EXPECT_FALSE(w.docs[1].is_modified());
}

TEST_F(ToolFrames, saving_the_unsaved_files_saves_every_modified_tab_and_only_those) {
    Workspace& w = tool.workspace();
    const auto folder = home.folder.path();
    for (const char* name : {"notes.txt", "project.cfg", "clean.txt"}) {
        std::ofstream(folder / name) << name << "\n";
    }
    w.open(folder / "notes.txt");
    w.open(folder / "project.cfg");
    w.open(folder / "clean.txt");
    auto edit = [&](std::size_t i, const char* text) {
        w.docs[i].shared_doc->change([&](praxel::document::PlainText& t) { t.text = text; });
    };
    edit(1, "notes edited\n");
    edit(2, "cfg edited\n");
    // Another program adds a line to project.cfg while its tab is in the background.
    std::ofstream(folder / "project.cfg", std::ios::app) << "theirs\n";
    w.active_index = 3;
    const auto unsaved = w.unsaved();
    ASSERT_EQ(unsaved.size(), 2u);
    EXPECT_EQ(unsaved[0].name, "notes.txt");
    EXPECT_EQ(unsaved[1].name, "project.cfg");
    const auto saved = w.save_unsaved();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_TRUE(saved[0].second);
    EXPECT_FALSE(saved[1].second);
    std::ostringstream notes, cfg, clean;
    notes << std::ifstream(folder / "notes.txt").rdbuf();
    cfg << std::ifstream(folder / "project.cfg").rdbuf();
    clean << std::ifstream(folder / "clean.txt").rdbuf();
    EXPECT_EQ(notes.str(), "notes edited\n");
    EXPECT_EQ(cfg.str(), "project.cfg\ntheirs\n");
    EXPECT_EQ(clean.str(), "clean.txt\n");
    // The tab with the outside change is shown, asking.
    EXPECT_EQ(w.active_index, 2u);
    EXPECT_TRUE(w.docs[2].asking());
}

} // namespace

namespace {

// The help is made from the tool's key table and its field's: each key is listed once, so no key
// is said to do two things, and the field's keys are there with the tool's.
TEST(DocumentHelp, lists_the_tools_and_the_fields_keys_each_once) {
    const auto lines = praxel::document::help_lines();
    std::vector<std::string> chords;
    for (const auto& line : lines) {
        std::string_view keys = line.keys;
        for (std::size_t at = 0; at <= keys.size();) {
            const std::size_t end = std::min(keys.find(" / ", at), keys.size());
            chords.emplace_back(keys.substr(at, end - at));
            at = end + 3;
        }
    }
    std::vector<std::string> sorted = chords;
    std::ranges::sort(sorted);
    EXPECT_EQ(std::ranges::adjacent_find(sorted), sorted.end()) << "a key listed twice";
    const std::vector<editor_panels::shortcuts::Line> wanted = {
        {"Ctrl+S", "Save"},
        {"Ctrl+G / Ctrl+Shift+G", "Repeat last search"},
        {"Ctrl+Backspace", "Delete word backward"},
        {"Alt+← / Alt+→", "Swap word"},
        {"Esc", "Close this help"},
    };
    for (const auto& w : wanted)
        EXPECT_NE(std::ranges::find(lines, w), lines.end()) << w.keys << " " << w.what;
}

} // namespace
