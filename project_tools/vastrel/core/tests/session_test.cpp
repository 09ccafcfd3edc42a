/*
 * Drives a session against real git repositories scripted in temporary folders and checks what it
 * shows after each step: the selection, the open file, its hunks, the staged and unstaged lists
 * and the status text. Tests change the folder with `write`, `git` and the fixture's own `commit`,
 * outside the session, then use `select`, `reload_changes` or a poll to let it catch up. Within a
 * test the order of calls matters, since list positions and expected texts follow from the state
 * the earlier calls left.
 */
#include "project_tools/vastrel/core/session.h"
#include "project_tools/vastrel/core/tests/scripted_repo.h"

#include <gtest/gtest.h>

#include <thread>

namespace fs = std::filesystem;
using namespace vastrel_core;
using namespace vastrel_core::session;

namespace {

// The test framework builds a new fixture for each test, so no repository is shared between tests.
// A session local to a test body is gone before the base class removes the folder.
class SessionRepo : public ::testing::Test, public vastrel_test::ScriptedRepo {
  protected:
    // The check is an EXPECT because an ASSERT returns without a value and would not compile in a
    // function that returns one.
    Session make() {
        auto s = Session::make(dir);
        EXPECT_TRUE(s) << s.error();
        return std::move(*s);
    }
    // Leaves out label and kind, so a comparison covers which files are listed and in what order.
    std::vector<std::string> paths(const std::vector<worktree::Entry>& list) {
        std::vector<std::string> out;
        for (const auto& e : list) out.push_back(e.path);
        return out;
    }
};

// Covers opening and stepping through history: a folder without a repository is refused with a
// message, and a subfolder leads to the root of its working tree.
TEST_F(SessionRepo, opens_from_a_subfolder_and_counts_commits) {
    const fs::path outside = vastrel_test::temp_folder("vastrel-outside");
    auto none = Session::make(outside);
    ASSERT_FALSE(none);
    EXPECT_NE(none.error().find("could not find repository"), std::string::npos) << none.error();
    fs::remove_all(outside);

    for (int i = 0; i < 5; ++i) {
        write("sub/f", std::to_string(i));
        // With i from 0 to 4 the dates run from 2024-01-01 to 2024-01-05, so the commits have
        // distinct, rising times and row 0 is "c4".
        commit("c" + std::to_string(i), "2024-01-0" + std::to_string(i + 1) + "T00:00:00+0000");
    }
    auto s = Session::make(dir / "sub");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->status, "5 commits");
    EXPECT_FALSE(s->selected);
    EXPECT_EQ(s->workdir, dir);

    // Down from nothing picks the newest commit, with its files open; up from it is the working tree.
    s->step(Direction::Down);
    EXPECT_EQ(s->selected, Selected{CommitRow{0}});
    ASSERT_TRUE(s->details);
    // Each commit rewrites the single line of sub/f and touches nothing else, hence one changed
    // file with one hunk.
    EXPECT_EQ(s->changes.size(), 1u);
    EXPECT_EQ(s->file, FileRef{CommitFile{0}});
    EXPECT_EQ(s->hunks.size(), 1u);
    s->step(Direction::Down);
    EXPECT_EQ(s->selected, Selected{CommitRow{1}});
    s->step(Direction::Up);
    s->step(Direction::Up);
    EXPECT_EQ(s->selected, Selected{WorkTreeRow{}});
    EXPECT_FALSE(s->details);
    EXPECT_FALSE(s->file) << "a clean tree opens no file";
    EXPECT_TRUE(s->hunks.empty());
    // The working-tree row is the top of the list, so another step up stays there and does not
    // wrap around.
    s->step(Direction::Up);
    EXPECT_EQ(s->selected, Selected{WorkTreeRow{}});

    // With a filter the count names it.
    Session filtered(std::move(s->repo), {dir / "sub"});
    // The filter is passed as an absolute path but shown relative to the root. All five commits
    // touch sub/f, so filtering leaves the count at 5.
    EXPECT_EQ(filtered.status, "5 commits touching sub");
}

// Follows a position in the file lists through staging. In `WorkTreeFile` the first value is true
// for the unstaged list and false for the staged one; the second is the index in that list.
TEST_F(SessionRepo, staging_files_and_hunks_keeps_the_open_position) {
    write("a", "a\n");
    write("b", "b\n");
    write("c", "c\n");
    commit("one");
    write("a", "a2\n");
    write("b", "b2\n");
    write("c", "c2\n");
    auto s = make();
    s.select(WorkTreeRow{});
    EXPECT_EQ(paths(s.worktree.unstaged), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(s.file, FileRef{(WorkTreeFile{true, 0})});
    s.step_file(Direction::Up);
    EXPECT_EQ(s.file, FileRef{(WorkTreeFile{true, 0})}) << "up on the first file does nothing";
    s.step_file(Direction::Down);
    EXPECT_EQ(s.file, FileRef{(WorkTreeFile{true, 1})});

    // Index 1 of a, b, c is b. The unstaged list shrinks to a, c, so the open position 1 now holds
    // c.
    s.stage(true, 1);
    EXPECT_EQ(s.status, "staged b");
    EXPECT_EQ(paths(s.worktree.staged), (std::vector<std::string>{"b"}));
    EXPECT_EQ(s.file, FileRef{(WorkTreeFile{true, 1})}) << "the same position, now c";
    ASSERT_EQ(s.hunks.size(), 1u);
    EXPECT_EQ(s.hunks[0].lines.back().text, "c2");
    // The files order puts the staged list first.
    EXPECT_EQ(s.file_order(), (std::vector<FileRef>{WorkTreeFile{false, 0}, WorkTreeFile{true, 0}, WorkTreeFile{true, 1}}));
    s.step_file(Direction::Down);
    EXPECT_EQ(s.file, FileRef{(WorkTreeFile{true, 1})}) << "down on the last file does nothing";

    // Index 0 is used twice on purpose: the first call takes a out of a, c, and the second takes
    // c, which has moved up to 0.
    s.stage(true, 0);
    s.stage(true, 0);
    EXPECT_TRUE(s.worktree.unstaged.empty());
    EXPECT_EQ(s.file, FileRef{(WorkTreeFile{false, 0})}) << "with nothing unstaged the first staged file opens";
    // The staged list is a, b, c by path, so index 0 is a.
    s.stage(false, 0);
    EXPECT_EQ(s.status, "unstaged a");
    s.stage(true, 7); // a stale index does nothing
    EXPECT_EQ(s.status, "unstaged a");

    s.open_file(WorkTreeFile{true, 0});
    ASSERT_EQ(s.hunks.size(), 1u);
    // The file has one hunk, so staging it moves the whole file and empties the unstaged list.
    s.apply_hunk(true, *s.hunks[0].patch);
    EXPECT_EQ(s.status, "staged hunk");
    EXPECT_TRUE(s.worktree.unstaged.empty());
    // Text that is no patch must leave an error in place of the old status. Only the change is
    // checked, not the wording.
    s.apply_hunk(true, "garbage\n");
    EXPECT_NE(s.status, "staged hunk");
    EXPECT_FALSE(s.status.empty());
}

// Checks which file stays open when hunks are staged one at a time, first with a hunk left and
// then with none.
TEST_F(SessionRepo, staging_a_hunk_keeps_its_file_open) {
    std::string lines;
    // Thirty lines keep the edits at both ends far enough apart that git's context lines do not
    // join them into one hunk.
    for (int i = 0; i < 30; ++i) lines += std::to_string(i) + "\n";
    write("a", "a\n");
    write("b", lines);
    write("c", "c\n");
    commit("one");
    write("a", "a2\n");
    std::string two = lines;
    // Replaces the two characters "0\n", the whole first line.
    two.replace(0, 2, "zero\n");        // a hunk at the top
    two += "thirty\n";                  // and one at the end
    write("b", two);
    write("c", "c2\n");
    auto s = make();
    s.select(WorkTreeRow{});
    s.open_file(WorkTreeFile{true, 1});
    ASSERT_EQ(s.hunks.size(), 2u);
    s.apply_hunk(true, *s.hunks[0].patch);
    EXPECT_EQ(s.file, FileRef{(WorkTreeFile{true, 1})}) << "b keeps its place while a hunk is left";
    ASSERT_EQ(s.hunks.size(), 1u);
    EXPECT_EQ(s.hunks[0].lines.back().text, "thirty");
    // The hunks were read again after the first one was staged, so index 0 is now the one at the
    // end of the file.
    s.apply_hunk(true, *s.hunks[0].patch);
    EXPECT_EQ(paths(s.worktree.unstaged), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(s.file, FileRef{(WorkTreeFile{false, 0})}) << "b, all staged, is shown in the staged list";
    ASSERT_EQ(s.hunks.size(), 2u);
    // The staged view shows both hunks again. Taking back the second leaves the one at the top
    // staged, so b stays in that list.
    s.apply_hunk(false, *s.hunks[1].patch);
    EXPECT_EQ(s.file, FileRef{(WorkTreeFile{false, 0})}) << "unstaging one of two leaves b staged and shown";
}

TEST_F(SessionRepo, commits_branches_and_polls) {
    write("a", "1\n");
    commit("one");
    auto s = make();
    s.select(WorkTreeRow{});

    // A refusal says why: git's standard error (where hooks print too), else the first line of its
    // standard output (nothing staged), else a plain word.
    EXPECT_FALSE(s.commit("nothing"));
    // The tree is clean here, so git refuses and its explanation on standard output starts with
    // the branch line.
    EXPECT_EQ(s.status, "On branch main");
    // With b staged there is something to commit, so the refusals below come from the hook alone.
    write("b", "1\n");
    git({"add", "b"});
    struct Case {
        const char* hook;
        const char* status;
    } refusals[] = {{"echo 'no tabs here' >&2; exit 1", "no tabs here"},
                    {"printf '\\n  lint: 2 problems\\nsee above\\n'; exit 1", "lint: 2 problems\nsee above"},
                    {"exit 1", "commit failed"}};
    // In the second case the hook's output starts with an empty line and two spaces. The outer
    // whitespace is trimmed while the line break between the two messages stays.
    for (const auto& c : refusals) {
        write(".git/hooks/pre-commit", std::string("#!/bin/sh\n") + c.hook + "\n");
        // Git ignores a hook that is not executable, and the commit would then go through.
        fs::permissions(dir / ".git/hooks/pre-commit", fs::perms::owner_all);
        EXPECT_FALSE(s.commit("refused")) << c.hook;
        EXPECT_EQ(s.status, c.status) << c.hook;
    }
    fs::remove(dir / ".git/hooks/pre-commit");
    // Takes b out of the index before deleting it, so neither list mentions it when the next poll
    // is checked.
    git({"reset", "-q", "b"});
    fs::remove(dir / "b");

    write("a", "2\n");
    s.poll();
    EXPECT_EQ(paths(s.worktree.unstaged), (std::vector<std::string>{"a"}));
    EXPECT_EQ(s.file, FileRef{(WorkTreeFile{true, 0})}) << "the working-tree row follows outside changes";
    s.stage(true, 0);
    EXPECT_TRUE(s.commit("two"));
    EXPECT_TRUE(s.status.starts_with("[main ")) << s.status;
    EXPECT_EQ(s.commits.size(), 2u);
    EXPECT_EQ(s.selected, Selected{WorkTreeRow{}}) << "a commit keeps the selection";
    EXPECT_FALSE(s.file);

    // Nothing changed: poll leaves everything as it was.
    const std::string raw = s.raw_status;
    // A marker: a reload triggered by a poll writes a commit count into the status, so finding the
    // text intact shows that none happened.
    s.status = "kept";
    s.poll();
    EXPECT_EQ(s.status, "kept");
    EXPECT_EQ(s.selected, Selected{WorkTreeRow{}});
    EXPECT_EQ(s.raw_status, raw);

    s.create_branch("  feature  ");
    EXPECT_EQ(s.status, "created feature");
    EXPECT_EQ(s.branches.current, "feature");
    s.status = "kept";
    // A name that is blank once trimmed creates nothing and does not touch the status.
    s.create_branch("   ");
    EXPECT_EQ(s.status, "kept");

    s.select(CommitRow{1});
    s.switch_to("no-such-branch");
    EXPECT_TRUE(s.status.find("no-such-branch") != std::string::npos) << s.status;
    EXPECT_EQ(s.selected, Selected{CommitRow{1}}) << "a failed switch reloads nothing";
    s.switch_to("main");
    EXPECT_EQ(s.status, "on main");
    EXPECT_FALSE(s.selected);

    // A commit made outside the tool: the next poll reloads and drops the selection.
    s.select(CommitRow{0});
    // This is the fixture's `commit`, not the session's. It allows an empty commit, so history
    // grows although no file changed.
    commit("outside");
    s.poll();
    EXPECT_FALSE(s.selected);
    EXPECT_EQ(s.commits.size(), 3u);
}

// The window's poll: the reads run on a worker and their result is applied in a later frame.
TEST_F(SessionRepo, a_poll_on_a_worker_applies_its_result_once_done_and_drops_a_stale_one) {
    write("a", "1\n");
    commit("one");
    auto s = make();
    // Gives true as soon as a result has been applied, and false when polling ends without one,
    // which is how a dropped result shows.
    auto finish = [&] {
        while (s.polling())
            if (s.finish_poll()) return true;
        return false;
    };
    write("a", "2\n");
    s.start_poll();
    ASSERT_TRUE(finish());
    EXPECT_EQ(paths(s.worktree.unstaged), (std::vector<std::string>{"a"}));

    // A commit made outside: the same reload as `poll`, from the worker's reads.
    s.select(CommitRow{0});
    commit("two");
    s.start_poll();
    ASSERT_TRUE(finish());
    EXPECT_FALSE(s.selected);
    EXPECT_EQ(s.commits.size(), 2u);
    EXPECT_EQ(s.status, "2 commits");
    EXPECT_TRUE(s.worktree.unstaged.empty());

    // Read before the tool staged a file itself: applying it would show the file unstaged again.
    write("a", "3\n");
    // Brings a into the unstaged list first, so that index 0 exists for the `stage` call below.
    s.reload_changes();
    s.start_poll();
    // Waits until the reads are complete but does not apply them, so the result is certain to be
    // older than the staging that follows.
    while (!s.poll_done())
        std::this_thread::yield();
    s.stage(true, 0);
    EXPECT_FALSE(finish());
    EXPECT_EQ(paths(s.worktree.staged), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(s.worktree.unstaged.empty());
}

// Without a working tree the history can still be read, while staging and committing must do
// nothing.
TEST_F(SessionRepo, a_bare_repository_shows_history_and_changes_nothing) {
    write("a", "1\n");
    commit("one");
    write("a", "2\n");
    commit("two");
    const fs::path bare = vastrel_test::temp_folder("vastrel-bare");
    // The target folder already exists but is empty, which git clone accepts.
    git({"clone", "-q", "--bare", dir.string(), bare.string()});
    auto s = Session::make(bare);
    ASSERT_TRUE(s) << s.error();
    EXPECT_FALSE(s->workdir);
    EXPECT_EQ(s->status, "2 commits");
    s->step(Direction::Down);
    ASSERT_EQ(s->hunks.size(), 1u);
    // Both counts are written out here, although git's own diff text shortens a count of one to
    // "-1 +1".
    EXPECT_EQ(s->hunks[0].header, "@@ -1,1 +1,1 @@");
    s->step(Direction::Up);
    EXPECT_EQ(s->selected, Selected{CommitRow{0}}) << "no working-tree row";
    s->stage(true, 0);
    EXPECT_FALSE(s->commit("x"));
    s->open(dir);
    EXPECT_EQ(s->workdir, dir);
    // A failed open keeps the repository that was open before and reports the failure in the
    // status.
    s->open("/nonexistent-folder");
    EXPECT_EQ(s->workdir, dir);
    EXPECT_FALSE(s->status.empty());
    fs::remove_all(bare);
}

} // namespace
