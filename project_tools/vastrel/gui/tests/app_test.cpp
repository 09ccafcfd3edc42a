#include "project_tools/vastrel/gui/app.h"

#include "platform/gui/testing.h"
#include "project_tools/vastrel/core/tests/scripted_repo.h"

#include <gtest/gtest.h>
#include "platform/gui/toolkit_internal.h"

namespace fs = std::filesystem;
using namespace vastrel::app;
using vastrel_core::session::CommitRow;
using vastrel_core::session::Selected;
using vastrel_core::session::WorkTreeFile;
using vastrel_core::session::WorkTreeRow;

namespace {

TEST(RowGeometry, lanes_past_twelve_are_not_drawn) {
    struct Case {
        std::size_t column, width, node_lane;
        float text_start;
    };
    for (auto c : {Case{0, 1, 0, 28.0f}, Case{13, 15, 11, 14.0f * 13}, Case{11, 12, 11, 14.0f * 13},
                   Case{3, 5, 3, 14.0f * 6}}) {
        vastrel_core::history::Row row;
        row.column = c.column;
        row.width = c.width;
        const RowGeometry g = row_geometry(row);
        EXPECT_EQ(g.node_lane, c.node_lane) << c.column;
        EXPECT_EQ(g.text_start, c.text_start) << c.width;
    }
}

TEST(FitText, cuts_with_an_ellipsis_only_what_does_not_fit) {
    gui::testing::Harness h;
    h.frame([&](gui::Ui&) {
        const ImFont* font = ImGui::GetFont();
        const Fitted fits = fit_text(font, 13.0f, "short", 500.0f);
        EXPECT_EQ(fits.text, "short");
        EXPECT_FALSE(fits.cut);
        const std::string long_text(200, 'x');
        const Fitted cut = fit_text(font, 13.0f, long_text + "\u00e9", 100.0f);
        EXPECT_TRUE(cut.cut);
        EXPECT_TRUE(cut.text.ends_with("\u2026"));
        EXPECT_LE(font->CalcTextSizeA(13.0f, FLT_MAX, 0, cut.text.c_str()).x, 100.0f);
        EXPECT_GT(cut.text.size(), 4u);
        EXPECT_EQ(fit_text(font, 13.0f, "\u00e9\u00e9\u00e9", 0.0f).text, "\u2026");
    });
}

TEST(SwitchTarget, a_remote_branch_switches_by_its_own_name) {
    EXPECT_EQ(switch_target("origin/feat", true), "feat");
    EXPECT_EQ(switch_target("origin/team/feat", true), "team/feat");
    EXPECT_EQ(switch_target("team/feat", false), "team/feat");
    EXPECT_EQ(switch_target("main", false), "main");
}

// What git makes of the switch the tool asks for: a local branch that tracks the remote one.
TEST(SwitchTarget, git_makes_a_tracking_branch_for_it) {
    vastrel_test::ScriptedRepo origin;
    origin.write("a", "1\n");
    origin.commit("one");
    origin.git({"branch", "feature"});
    const fs::path clone = vastrel_test::temp_folder("vastrel-clone");
    origin.git({"clone", "-q", origin.dir.string(), clone.string()});
    auto session = vastrel_core::session::Session::make(clone);
    ASSERT_TRUE(session) << session.error();
    session->switch_to(switch_target("origin/feature", true));
    EXPECT_EQ(session->branches.current, "feature") << session->status;
    EXPECT_EQ(origin.git({"rev-parse", "--abbrev-ref", "feature@{upstream}"}, clone), "origin/feature\n");
    fs::remove_all(clone);
}

class Tool : public ::testing::Test, public vastrel_test::ScriptedRepo {
  protected:
    void SetUp() override {
        write("a", "1\n");
        commit("first commit");
        write("a", "2\n");
        write("b", "1\n");
        commit("second commit with a summary far too long to fit in the history row beside its author and date");
        write("a", "3\n");
        write("b", "2\n");
        auto made = GitApp::make(dir / "");
        ASSERT_TRUE(made) << made.error();
        app.emplace(std::move(*made));
    }
    // The tab covers the display but its lower right corner, where the pointer can be outside it.
    void frame() {
        h.frame([&](gui::Ui& root) {
            root.scope("tab", gui::Rect{{0, 0}, {760, 580}}, [&](gui::Ui& tab) { app->git_ui(tab); });
        });
    }
    void frames(int n = 3) {
        for (int i = 0; i < n; ++i) frame();
    }
    static bool tooltip_shown() {
        ImGuiWindow* w = ImGui::FindWindowByName("##Tooltip_00");
        return w && w->Active;
    }

    gui::testing::Harness h;
    std::optional<GitApp> app;
    // Where the panels lie in a 760 × 580 tab: branches on the left up to 190, the history above 320
    // (the working-tree row first), the files from 190 to 470 below it.
    const ImVec2 first_commit{400, 37}, worktree_row{400, 15}, files{300, 400}, hunks{600, 400};
};

TEST_F(Tool, arrow_keys_follow_the_pointer_and_stay_inside_the_tab) {
    frames();
    h.pointer_move({790, 590}); // outside the tab
    h.key_tap(gui::Key::ArrowDown);
    frames();
    EXPECT_FALSE(app->session.selected);

    h.pointer_move(hunks);
    h.key_tap(gui::Key::ArrowDown);
    frames();
    EXPECT_EQ(app->session.selected, Selected{CommitRow{0}});

    h.click(worktree_row);
    frames();
    ASSERT_EQ(app->session.selected, Selected{WorkTreeRow{}});
    EXPECT_EQ(app->session.file, (vastrel_core::session::FileRef{WorkTreeFile{true, 0}}));
    h.pointer_move(files);
    h.key_tap(gui::Key::ArrowDown);
    frames();
    EXPECT_EQ(app->session.selected, Selected{WorkTreeRow{}}) << "over the files the arrows step through files";
    EXPECT_EQ(app->session.file, (vastrel_core::session::FileRef{WorkTreeFile{true, 1}}));
}

TEST_F(Tool, long_summaries_are_cut_with_a_tooltip) {
    frames();
    h.pointer_move(first_commit);
    frames();
    EXPECT_TRUE(tooltip_shown());
    h.pointer_move({first_commit.x, first_commit.y + 22}); // "first commit" fits
    frames();
    EXPECT_FALSE(tooltip_shown());
}

// A narrow history: the date and author give way, so the branch chip stays clear of the id and
// the summary shows.
TEST_F(Tool, a_narrow_history_keeps_the_chip_and_the_summary_in_view) {
    const float width = 420.0f;
    const auto narrow = [&] {
        h.frame([&](gui::Ui& root) {
            root.scope("tab", gui::Rect{{0, 0}, {width, 580}}, [&](gui::Ui& tab) { app->git_ui(tab); });
        });
    };
    for (int i = 0; i < 3; ++i) narrow();
    // Letters of the summary that neither the chip "main", the id, the author nor the date holds.
    std::size_t shown = 0;
    for (const std::u32string& row :
         gui::testing::drawn_rows(h.context(), U"ghjklopqrstuvwxyz", {150, first_commit.y - 10}, {width, first_commit.y + 10}))
        shown += row.size();
    EXPECT_GE(shown, 4u);
}

// The pane of the lower dock at its default size: a long error in the status bar, then a short
// status, and the commit box still takes typing.
TEST_F(Tool, the_status_gives_its_room_back_and_the_commit_box_takes_typing_in_a_short_pane) {
    const ImVec2 size{735, 261};
    const auto lower = [&](int n) {
        for (int i = 0; i < n; ++i)
            h.frame([&](gui::Ui& root) {
                root.scope("tab", gui::Rect{{0, 0}, size}, [&](gui::Ui& tab) { app->git_ui(tab); });
            });
    };
    app->session.status = "error: Author identity unknown\n\n*** Please tell me who you are.\n\nRun\n\n"
                          "  git config --global user.email\n  git config --global user.name\n\nto set it";
    lower(3);
    app->session.status = "Staged a";
    lower(3);
    h.click(worktree_row);
    lower(3);
    ASSERT_EQ(app->session.selected, Selected{WorkTreeRow{}});
    h.click({600, size.y - 60});
    lower(3);
    h.text("fix");
    lower(3);
    EXPECT_EQ(app->message, "fix");
}

TEST_F(Tool, commits_what_is_staged_and_keeps_a_refused_message) {
    frames();
    h.click(worktree_row);
    frames();
    ASSERT_EQ(app->session.worktree.unstaged.size(), 2u);

    // Nothing staged: the button is disabled, Ctrl+Enter still asks git, which refuses.
    app->message = "typed";
    h.pointer_move(hunks);
    h.key_tap(gui::Key::Enter, {.ctrl = true});
    frames();
    EXPECT_EQ(app->session.commits.size(), 2u);
    EXPECT_EQ(app->message, "typed") << "a refused commit leaves the message in the box";

    app->session.stage(true, 0);
    ASSERT_EQ(app->session.worktree.staged.size(), 1u);
    // While the message box has the keyboard, arrows do nothing but Ctrl+Enter commits.
    h.click({600, 500});
    frames();
    h.key_tap(gui::Key::ArrowDown);
    frames();
    EXPECT_EQ(app->session.selected, Selected{WorkTreeRow{}});
    h.key_tap(gui::Key::Enter, {.ctrl = true});
    frames();
    EXPECT_EQ(app->session.commits.size(), 3u);
    EXPECT_TRUE(app->message.empty());
    EXPECT_EQ(git({"log", "-1", "--format=%s"}), "typed\n");
}

TEST_F(Tool, clicks_on_one_spot_stage_one_file_after_another) {
    write("c", "1\n");
    write("d", "1\n");
    frames();
    h.click(worktree_row);
    frames();
    ASSERT_EQ(app->session.worktree.unstaged.size(), 4u);
    // The first row's Stage button: the first spot down the files panel's left edge that stages.
    std::optional<ImVec2> stage;
    for (float y = 325; y < 470 && !stage; y += 2) {
        h.click({200, y});
        frames();
        if (!app->session.worktree.staged.empty()) stage = ImVec2{200, y};
    }
    ASSERT_TRUE(stage);
    // Each stage moves a row between the lists; the next file's button stays under the pointer.
    for (std::size_t staged = 2; staged <= 4; ++staged) {
        h.click(*stage);
        frames();
        EXPECT_EQ(app->session.worktree.staged.size(), staged);
    }
}

} // namespace
