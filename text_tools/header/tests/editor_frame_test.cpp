// Headless frames of the Header Editor: the whole panel drawn over real files in a throwaway folder.
#include "text_tools/header/editor.h"
#include "text_tools/header/panel.h"
#include "text_tools/header/tests/env.h"

#include "platform/gui/testing.h"

#include <gtest/gtest.h>
#include "platform/gui/toolkit_internal.h"

#include <chrono>
#include <fmt/format.h>
#include <thread>

namespace {

using header_editor::editor::EditorApp;
using header_editor::editor::Pending;
using header_editor::editor::Tab;
using header_editor::testing::TempConfig;
namespace command = header_editor::editor::command;

class EditorFrames : public testing::Test {
  protected:
    void frames(EditorApp& app, int count = 1) {
        for (int i = 0; i < count; ++i) harness.frame([&](gui::Ui& ui) { header_editor::panel::Main(app).ui(ui); });
    }
    // The editor is the active area once the pointer is over it and nothing was pressed yet.
    void hover(EditorApp& app) {
        harness.pointer_move({400, 300});
        frames(app, 2);
    }
    void shortcut(EditorApp& app, gui::Key key, bool shift = false) {
        harness.key_tap(key, gui::Modifiers{true, shift, false, false});
        frames(app, 3);
    }
    static bool text_field_active() {
        const ImGuiContext& g = *GImGui;
        return g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId;
    }
    // Clicks down the column of key fields until one takes the keyboard.
    bool focus_first_key_field(EditorApp& app) {
        // Steps wider than the double-click distance, so no click selects a word.
        for (float y = 20; y < 300; y += 7) {
            harness.click({70, y});
            frames(app, 2);
            key_row_y = y;
            if (text_field_active()) return true;
        }
        return false;
    }
    // Frames until `done`, giving the file watcher's thread time to see a change.
    template <class F> bool frames_until(EditorApp& app, F done) {
        for (int i = 0; i < 500 && !done(); ++i) {
            frames(app);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }
    // Pressed on the slider of the row at height `y`, right of its key field, and dragged over many
    // frames.
    void drag_slider(EditorApp& app, float y) {
    harness.pointer_move({260, y});
    frames(app);
    harness.button_down();
    frames(app);
    for (float x = 262; x < 330; x += 6) {
        harness.pointer_move({x, y});
        frames(app);
    }
    harness.button_up();
    frames(app, 3);
    }
    static void edit(EditorApp& app, const header_editor::editor::Command& c) {
        auto& tab = app.tabs[app.active];
        tab.doc.change([&](header_editor::document::Document& d) { header_editor::editor::Tab::run(d, c); });
    }

    TempConfig config;
    gui::testing::Harness harness;
    // The height of the row whose key field took the keyboard last.
    float key_row_y = 0;
};

TEST_F(EditorFrames, draws_every_value_type_and_the_tab_keys_work) {
    config.schema("look", "tint color\nalpha color\nsize number\nmix slider 0 1\nnotes multiline\nimage path\n");
    const auto file = config.file("a.look");
    TempConfig::write(file, "tint #ff8800\nalpha 11223344\nsize 2\n# Part\n\nmix 0.5\nnotes two\n## Child\n\n"
                            "image missing.png\nname x\n");
    TempConfig::write(config.file("picture.png"), "not really a png");
    EditorApp app;
    app.hosted = true;
    EXPECT_EQ(app.tabs.size(), 1u);
    EXPECT_EQ(app.tabs[0].title(), "untitled");
    hover(app);
    app.open(file);
    ASSERT_EQ(app.tabs.size(), 2u);
    EXPECT_EQ(app.active, 1u);
    frames(app, 3);
    EXPECT_FALSE(app.is_modified()); // drawing alone changes nothing
    // Nor does it stand for a new value: what is kept over the version (the tree's rows) stays.
    const std::uint64_t version = app.tabs[1].doc.version();
    frames(app, 3);
    EXPECT_EQ(app.tabs[1].doc.version(), version);
    app.open(file);
    EXPECT_EQ(app.tabs.size(), 2u);
    const auto latin1 = config.file("latin1.look");
    TempConfig::write(latin1, "name Jos\xe9\n");
    app.open(latin1); // reported, never bound
    EXPECT_EQ(app.tabs.size(), 2u);
    EXPECT_EQ(app.active, 1u);

    shortcut(app, gui::Key::T);
    EXPECT_EQ(app.tabs.size(), 3u);
    EXPECT_EQ(app.active, 2u);
    shortcut(app, gui::Key::W);
    EXPECT_EQ(app.tabs.size(), 2u);
    shortcut(app, gui::Key::S); // an untitled tab's Save goes to the host
    app.active = 0;
    frames(app);
    shortcut(app, gui::Key::S);
    EXPECT_TRUE(app.save_as_requested);
}

TEST_F(EditorFrames, typing_a_key_publishes_to_the_other_tab_and_commits_on_leaving) {
    const auto file = config.file("a.cfg");
    TempConfig::write(file, "k v\n");
    EditorApp app({file, file});
    ASSERT_EQ(app.tabs.size(), 2u);
    hover(app);
    ASSERT_TRUE(focus_first_key_field(app)); // the scan may pass the tab bar and pick either tab
    const std::size_t typed = app.active;
    const std::size_t other = 1 - typed;
    harness.text("x");
    frames(app, 2);
    EXPECT_EQ(app.tabs[typed].doc.value().entries.at(0).key(), "kx");
    EXPECT_TRUE(app.tabs[typed].is_modified());
    // The other tab had no edits: it follows silently.
    EXPECT_EQ(app.tabs[other].doc.value().entries.at(0).key(), "kx");
    EXPECT_FALSE(app.tabs[other].changed_elsewhere());
    EXPECT_FALSE(app.tabs[other].is_modified());
    // Not an undo step yet: the field still holds the keyboard.
    EXPECT_EQ(app.tabs[typed].doc.document().history.current().entries.at(0).key(), "k");
    harness.click({790, 590}); // empty space: the field lets go of the keyboard
    frames(app, 3);
    EXPECT_FALSE(text_field_active());
    EXPECT_EQ(app.tabs[typed].doc.document().history.current().entries.at(0).key(), "kx");
    EXPECT_TRUE(app.tabs[typed].is_modified());
}

TEST_F(EditorFrames, a_pending_question_takes_no_typing) {
    const auto file = config.file("a.cfg");
    TempConfig::write(file, "k v\n");
    EditorApp app({file});
    hover(app);
    ASSERT_TRUE(focus_first_key_field(app));
    edit(app, command::AddEntry{{}});
    app.perform(header_editor::editor::EditorAction::QuitEditor);
    ASSERT_EQ(app.pending, (Pending{Pending::Kind::ConfirmQuit, 0}));
    // A letter typed on answers nothing; Alt with it does, and the letter goes nowhere.
    harness.text("s");
    harness.key_tap(gui::Key::S);
    frames(app, 4);
    EXPECT_TRUE(app.pending);
    harness.key_tap(gui::Key::S, gui::Modifiers{.alt = true});
    frames(app, 4);
    // The answer saved the document as it was, without the letter.
    EXPECT_FALSE(app.pending);
    EXPECT_TRUE(app.quit_requested);
    EXPECT_EQ(TempConfig::read(file), "k v\nkey\n");
}

// A tab that changed "a" while another program changed "c" of the same file.
class ConflictFrames : public EditorFrames {
  protected:
    void SetUp() override {
        TempConfig::write(file, "a 1\nb 2\nc 3\n");
        app.emplace(std::vector<std::filesystem::path>{file});
        app->hosted = true;
        hover(*app);
        edit(*app, command::SetValue{{}, 0, "9"});
        TempConfig::write(file, "a 1\nb 2\nc 7\n");
        ASSERT_TRUE(frames_until(*app, [&] { return app->tabs[0].disk_conflict().has_value(); }));
    }
    const std::filesystem::path file = config.file("a.cfg");
    std::optional<EditorApp> app;
};

TEST_F(ConflictFrames, saving_is_blocked_until_overwrite) {
    EXPECT_EQ(app->tabs[0].disk_conflict(), true); // the trial merge would succeed
    EXPECT_EQ(app->tabs[0].doc.value().to_string(), "a 9\nb 2\nc 3\n");

    EXPECT_FALSE(app->save(file)); // the host's Ctrl+S
    shortcut(*app, gui::Key::S);   // the tool's own
    EXPECT_EQ(TempConfig::read(file), "a 1\nb 2\nc 7\n");
    EXPECT_TRUE(app->tabs[0].disk_conflict());
    EXPECT_FALSE(app->own_save) << "a refused save is no save";

    harness.key_tap(gui::Key::O, gui::Modifiers{.alt = true});
    frames(*app, 3);
    EXPECT_FALSE(app->tabs[0].disk_conflict());
    EXPECT_EQ(TempConfig::read(file), "a 9\nb 2\nc 3\n");
    EXPECT_FALSE(app->is_modified());
    // The host's status must hear of this save.
    ASSERT_TRUE(app->own_save);
    EXPECT_EQ(app->own_save->path, file);
    EXPECT_TRUE(app->own_save->saved);
}

TEST_F(ConflictFrames, merge_both_takes_the_other_programs_change) {
    harness.key_tap(gui::Key::M, gui::Modifiers{.alt = true});
    frames(*app, 3);
    EXPECT_FALSE(app->tabs[0].disk_conflict());
    EXPECT_EQ(app->tabs[0].doc.value().to_string(), "a 9\nb 2\nc 7\n");
    EXPECT_TRUE(app->is_modified());
}

TEST_F(ConflictFrames, save_as_elsewhere_goes_ahead_and_ends_the_conflict) {
    const auto other = config.file("b.cfg");
    EXPECT_TRUE(app->save(other));
    EXPECT_EQ(TempConfig::read(other), "a 9\nb 2\nc 3\n");
    EXPECT_FALSE(app->tabs[0].disk_conflict());
    EXPECT_EQ(app->tabs[0].title(), "b.cfg");
}

TEST_F(EditorFrames, a_clean_tab_follows_the_disk_silently) {
    const auto file = config.file("a.cfg");
    TempConfig::write(file, "a 1\n");
    EditorApp app({file});
    hover(app);
    TempConfig::write(file, "a 2\n");
    ASSERT_TRUE(frames_until(app, [&] { return app.tabs[0].doc.value().to_string() == "a 2\n"; }));
    EXPECT_FALSE(app.tabs[0].disk_conflict());
    EXPECT_FALSE(app.is_modified());
}

TEST_F(EditorFrames, a_slider_drag_is_one_undo_step) {
    config.schema("look", "mix slider 0 1\n");
    const auto file = config.file("a.look");
    TempConfig::write(file, "mix 0.5\n");
    EditorApp app({file});
    hover(app);
    ASSERT_TRUE(focus_first_key_field(app)); // finds the row
    const float y = key_row_y;
    harness.click({790, 590});
    frames(app, 2);
    drag_slider(app, y);
    const std::string dragged = app.tabs[0].doc.value().to_string();
    ASSERT_NE(dragged, "mix 0.5\n") << "the drag moved nothing";
    EXPECT_TRUE(app.is_modified());
    ASSERT_TRUE(app.tabs[0].doc.undo());
    EXPECT_EQ(app.tabs[0].doc.value().to_string(), "mix 0.5\n") << "one undo takes back the whole drag";
    EXPECT_FALSE(app.is_modified());
}

// Typing in a field and then pressing straight on a slider and dragging it are two gestures: the
// first undo takes back the drag alone, the second the typing.
TEST_F(EditorFrames, typing_then_dragging_a_slider_at_once_are_two_undo_steps) {
    config.schema("look", "mix slider 0 1\n");
    const auto file = config.file("a.look");
    TempConfig::write(file, "name v\nmix 0.5\n");
    EditorApp app({file});
    hover(app);
    ASSERT_TRUE(focus_first_key_field(app));
    harness.text("x");
    frames(app, 2);
    harness.context().make_current();
    const float y = key_row_y + ImGui::GetFrameHeight() + 1.0f; // the slider's row, below
    drag_slider(app, y);
    const std::string dragged = app.tabs[0].doc.value().to_string();
    ASSERT_EQ(dragged.rfind("namex v\nmix ", 0), 0u) << dragged;
    ASSERT_NE(dragged, "namex v\nmix 0.5\n") << "the drag moved nothing";
    ASSERT_TRUE(app.tabs[0].doc.undo());
    EXPECT_EQ(app.tabs[0].doc.value().to_string(), "namex v\nmix 0.5\n") << "the first undo took more than the drag";
    ASSERT_TRUE(app.tabs[0].doc.undo());
    EXPECT_EQ(app.tabs[0].doc.value().to_string(), "name v\nmix 0.5\n");
}

// The Files tool's rename, move and trash reach a tab whichever store holds it: the editor's own
// (a file opened with its Open) or the window's (a file opened from Files).
TEST_F(EditorFrames, a_renamed_moved_or_trashed_file_is_followed) {
    for (const bool window : {false, true}) {
        SCOPED_TRACE(window ? "window's store" : "editor's own store");
        TempConfig here;
        const auto file = here.file("a.cfg");
        TempConfig::write(file, "k v\n");
        std::filesystem::create_directories(here.file("sub"));
        pellock::store::DocumentStore store;
        EditorApp app;
        app.hosted = true;
        if (window) app.use_store(store);
        app.open(file);
        ASSERT_EQ(app.tabs.size(), 2u);
        hover(app);
        edit(app, command::SetValue{{}, 0, "w"});
        auto relocate = [&](const std::filesystem::path& from, const std::optional<std::filesystem::path>& to) {
            if (to) std::filesystem::rename(from, *to);
            else std::filesystem::remove(from);
            const pellock::store::Relocation change{from, to};
            store.relocated(change); // as the workspace does for the window's store
            app.relocated(change);
            frames(app, 2);
        };
        relocate(file, here.file("sub/b.cfg"));
        EXPECT_EQ(app.tabs[1].title(), "b.cfg");
        ASSERT_EQ(app.save_path(), here.file("sub/b.cfg"));
        ASSERT_TRUE(app.save(*app.save_path()));
        EXPECT_EQ(TempConfig::read(here.file("sub/b.cfg")), "k w\n");
        EXPECT_FALSE(std::filesystem::exists(file));
        // Trashed: still open, modified, and its next save asks where.
        edit(app, command::SetValue{{}, 0, "x"});
        relocate(here.file("sub/b.cfg"), std::nullopt);
        EXPECT_TRUE(app.tabs[1].removed());
        EXPECT_TRUE(app.is_modified());
        EXPECT_FALSE(app.save_path());
        shortcut(app, gui::Key::S);
        EXPECT_TRUE(app.save_as_requested);
        EXPECT_FALSE(std::filesystem::exists(here.file("sub/b.cfg")));
    }
}

TEST_F(EditorFrames, a_file_that_does_not_read_says_why_until_a_file_opens) {
    const auto cut = config.file("cut.cfg");
    TempConfig::write(cut, "k Jos\xc3");
    const auto file = config.file("a.cfg");
    TempConfig::write(file, "k v\n");
    EditorApp app;
    app.open(cut);
    EXPECT_EQ(app.open_refusal, "failed to open " + cut.string() + ": could not parse file");
    EXPECT_EQ(app.tabs.size(), 1u) << "no tab for it";
    frames(app, 2);
    EXPECT_TRUE(app.open_refusal) << "drawing keeps it";
    app.open(file);
    EXPECT_FALSE(app.open_refusal);
    EXPECT_EQ(TempConfig::read(cut), "k Jos\xc3");
}

// A large file is read on a worker: the editor keeps drawing, and the tab comes when it is read,
// bound as a file opened at once would be, or over another tab's unsaved text of it; a large file
// that does not read is refused as any other.
TEST_F(EditorFrames, a_large_file_opens_on_a_worker) {
    std::string text;
    for (int i = 0; text.size() < header_editor::editor::worker_open_bytes; ++i)
        text += fmt::format("# s{}\n\nk{} v\n", i, i); // as the editor prints it
    const auto big = config.file("big.cfg");
    TempConfig::write(big, text);
    EditorApp app;
    app.open(big);
    app.open(big); // asked twice while it reads: one tab
    EXPECT_EQ(app.tabs.size(), 1u);
    ASSERT_TRUE(frames_until(app, [&] { return app.openings.empty(); }));
    ASSERT_EQ(app.tabs.size(), 2u);
    EXPECT_EQ(app.active, 1u);
    Tab& tab = app.tabs[1];
    EXPECT_TRUE(tab.bound());
    EXPECT_FALSE(tab.is_modified());
    EXPECT_TRUE(tab.doc.value().to_string() == text);
    pellock::store::DocumentStore apart;
    auto at_once = Tab::open_with(big, apart);
    ASSERT_TRUE(at_once);
    EXPECT_EQ(tab.doc.document().file_is_stored_value(), at_once->doc.document().file_is_stored_value());
    EXPECT_EQ(tab.doc.document().saved_bytes(), at_once->doc.document().saved_bytes());

    // A second editor tab on the same store, opened while the first has unsaved edits.
    edit(app, command::SetValue{{0}, 0, "changed"});
    app.tabs[1].doc.commit();
    app.openings.push_back(EditorApp::Opening{big, &app.store(),
        decltype(EditorApp::Opening::worker)::start([&] { return header_editor::editor::read_header(big); })});
    ASSERT_TRUE(frames_until(app, [&] { return app.openings.empty(); }));
    ASSERT_EQ(app.tabs.size(), 3u);
    EXPECT_EQ(app.tabs[2].doc.value().sections[0].entries.at(0).value(), "changed");

    std::string latin1 = text + "k Jos\xe9\n";
    const auto cut = config.file("cut.cfg");
    TempConfig::write(cut, latin1);
    app.open(cut);
    ASSERT_TRUE(frames_until(app, [&] { return app.openings.empty(); }));
    EXPECT_EQ(app.tabs.size(), 3u) << "no tab for it";
    EXPECT_EQ(app.open_refusal, "failed to open " + cut.string() + ": could not parse file");
}

// The refusal names the path, however long: it is drawn a line at a time, not in one draw the
// toolkit's 16-bit vertex count aborts on.
TEST_F(EditorFrames, a_refusal_naming_a_path_longer_than_one_draw_takes_is_drawn) {
    const auto path = config.file(std::string(20'000, 'y') + ".cfg");
    EditorApp app;
    app.open(path);
    ASSERT_TRUE(app.open_refusal);
    EXPECT_EQ(app.open_refusal->find("failed to open "), 0u);
    frames(app, 2);
    EXPECT_TRUE(app.open_refusal) << "drawing keeps it";
}

TEST_F(EditorFrames, a_file_that_no_longer_reads_asks_and_is_not_saved_over) {
    const auto file = config.file("a.cfg");
    TempConfig::write(file, "k v\n");
    EditorApp app({file});
    hover(app);
    TempConfig::write(file, "k Jos\xe9\n");
    ASSERT_TRUE(frames_until(app, [&] { return app.tabs[0].disk_conflict().has_value(); }));
    EXPECT_EQ(app.tabs[0].disk_conflict(), false) << "nothing to merge";
    EXPECT_TRUE(app.tabs[0].doc.refusal());
    EXPECT_EQ(app.tabs[0].doc.value().to_string(), "k v\n");
    edit(app, command::SetValue{{}, 0, "w"});
    EXPECT_FALSE(app.save(file));
    shortcut(app, gui::Key::S);
    EXPECT_EQ(TempConfig::read(file), "k Jos\xe9\n");
    harness.key_tap(gui::Key::O, gui::Modifiers{.alt = true});
    frames(app, 3);
    EXPECT_EQ(TempConfig::read(file), "k w\n");
    EXPECT_FALSE(app.tabs[0].disk_conflict());
}

// Another tab's edits and another program's change of the same file hold together: both banners
// are up, and keeping this tab over the other tab still leaves the file's change to answer.
TEST_F(EditorFrames, another_tabs_edit_and_an_outside_change_both_ask) {
    const auto file = config.file("a.cfg");
    TempConfig::write(file, "a 1\nb 2\n");
    EditorApp app({file, file});
    ASSERT_EQ(app.tabs.size(), 2u);
    app.active = 0;
    hover(app);
    edit(app, command::SetValue{{}, 0, "9"});
    frames(app, 2);
    app.active = 1;
    edit(app, command::SetValue{{}, 1, "8"});
    frames(app, 2);
    TempConfig::write(file, "a 1\nb 2\nc 3\n");
    ASSERT_TRUE(frames_until(app, [&] { return app.tabs[0].disk_conflict().has_value(); }));
    EXPECT_TRUE(app.tabs[0].changed_elsewhere());

    app.tabs[0].doc.keep_mine_over_panes();
    frames(app, 2);
    EXPECT_FALSE(app.tabs[0].changed_elsewhere());
    EXPECT_TRUE(app.tabs[0].disk_conflict());
    app.active = 0;
    EXPECT_FALSE(app.save(file));
    EXPECT_EQ(TempConfig::read(file), "a 1\nb 2\nc 3\n");
}

// Hosted, a Reload over unsaved edits asks nothing itself: it hands the file to the workspace,
// whose answer reads that tab again and leaves the other tabs as they are.
TEST_F(EditorFrames, a_hosted_reload_over_edits_is_the_workspaces_to_ask) {
    const auto a = config.file("a.cfg"), b = config.file("b.cfg");
    TempConfig::write(a, "k v\n");
    TempConfig::write(b, "k v\n");
    EditorApp app({a, b});
    app.hosted = true;
    for (std::size_t i : {0u, 1u}) {
        app.active = i;
        edit(app, command::SetValue{{}, 0, "w"});
    }
    app.perform(header_editor::editor::EditorAction::ReloadTab);
    EXPECT_FALSE(app.pending);
    ASSERT_TRUE(app.open_request);
    EXPECT_EQ(app.open_request->path, b);
    EXPECT_TRUE(app.open_request->reload);
    EXPECT_TRUE(app.tabs[1].is_modified());
    app.active = 0;
    app.reload_file(b);
    EXPECT_EQ(app.active, 1u);
    EXPECT_FALSE(app.tabs[1].is_modified());
    EXPECT_EQ(app.tabs[1].doc.value().to_string(), "k v\n");
    EXPECT_TRUE(app.tabs[0].is_modified());
}

// The workspace's close question saves exactly the modified tabs, each to its own file.
TEST_F(EditorFrames, saving_the_unsaved_tabs_writes_only_the_modified_one) {
    const auto a = config.file("a.cfg"), b = config.file("b.cfg");
    TempConfig::write(a, "k v\n");
    TempConfig::write(b, "k v\n");
    EditorApp app({a, b});
    app.active = 0;
    edit(app, command::SetValue{{}, 0, "w"});
    app.active = 1;
    const auto listed = app.unsaved();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "a.cfg");
    const auto b_time = std::filesystem::last_write_time(b);
    const auto saved = app.save_unsaved();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], std::make_pair(a, true));
    EXPECT_EQ(TempConfig::read(a), "k w\n");
    EXPECT_EQ(std::filesystem::last_write_time(b), b_time);
    EXPECT_FALSE(app.is_modified());
}

} // namespace
