/*
 * Checks the working-tree functions on two levels. Parsing and hunk splitting get literal texts
 * and random junk, without git; reading status, diffing and applying hunks run the git program in
 * a scripted repository. Those tests follow the path of the data: raw status, parsed entries, the
 * hunks of one entry, then one hunk's patch handed back to git. Others cover error texts, the
 * zero-byte search and the rule that reads start no configured program.
 */
#include "project_tools/vastrel/core/git.h"
#include "project_tools/vastrel/core/worktree.h"
#include "project_tools/vastrel/core/tests/scripted_repo.h"

#include "platform/process/process.h"

#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace vastrel_core;
using diff::ChangeKind;
using diff::LineKind;
using worktree::Entry;

namespace {

// Each record is two status letters, a space and a path, ended by a zero byte. The first letter
// fills the staged list, the second the unstaged one.
TEST(Status, parse_records_into_staged_and_unstaged) {
    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::string text;
        std::vector<Entry> staged, unstaged;
    };
    // The `s` suffix keeps the zero bytes inside the texts; a plain literal would end at the first
    // one. A rename gives the new path first and its source as the next record.
    const Case cases[] = {
        {"both columns", "MM a.txt\0"s, {{"a.txt", "a.txt", ChangeKind::Modified}}, {{"a.txt", "a.txt", ChangeKind::Modified}}},
        {"a rename with its source", "R  new.txt\0old.txt\0"s, {{"old.txt \u2192 new.txt", "new.txt", ChangeKind::Renamed}}, {}},
        {"untracked", "?? dir/x\0"s, {}, {{"dir/x", "dir/x", ChangeKind::Untracked}}},
        {"ignored and empty", "!! junk\0\0ab\0"s, {}, {}},
        {"sorted by bytes", "M  b\0M  a/z\0A  a\0"s,
         {{"a", "a", ChangeKind::Added}, {"a/z", "a/z", ChangeKind::Modified}, {"b", "b", ChangeKind::Modified}}, {}},
        {"Y alone R consumes nothing", " R x\0 D y\0"s, {}, {{"x", "x", ChangeKind::Renamed}, {"y", "y", ChangeKind::Deleted}}},
        {"copy, type change, conflict", "C  c\0src\0 T t\0UU u\0"s,
         {{"src \u2192 c", "c", ChangeKind::Added}, {"u", "u", ChangeKind::Conflicted}},
         {{"t", "t", ChangeKind::Modified}, {"u", "u", ChangeKind::Conflicted}}},
        {"a rename at the very end", "R  lone\0"s, {{"lone", "lone", ChangeKind::Renamed}}, {}},
        {"nothing", "", {}, {}},
    };
    for (const auto& c : cases) {
        worktree::Changes got = worktree::parse(c.text);
        EXPECT_EQ(got.staged, c.staged) << c.what;
        EXPECT_EQ(got.unstaged, c.unstaged) << c.what;
    }
    // The seed is fixed, so each run sees the same junk. Nothing is compared; the calls only have
    // to return.
    std::mt19937 rng(3);
    for (int i = 0; i < 500; ++i) {
        std::string junk(rng() % 64, '\0');
        // Index 0 to 9 picks from the ten characters of the literal, the embedded zero byte
        // included, but not its terminator.
        for (char& ch : junk) ch = "RC?MADU \0x"[rng() % 10];
        (void)worktree::parse(junk);
        (void)worktree::split_hunks(junk);
    }
}

// Each hunk's patch must repeat the file header so that it can be applied alone. Displayed lines
// lose trailing whitespace, as "x  " does, while the patch keeps the text as it was.
TEST(Hunks, split_keeps_headers_for_each_patch) {
    const std::string header = "diff --git a/f b/f\nindex 1..2 100644\n--- a/f\n+++ b/f\n";
    const std::string text = header + "@@ -1,2 +1,2 @@ fn main\n-old\n+new\n \n@@ -9 +9 @@\n x  \n\\ No newline at end of file\n";
    auto hunks = worktree::split_hunks(text);
    ASSERT_EQ(hunks.size(), 2u);
    EXPECT_EQ(hunks[0].header, "@@ -1,2 +1,2 @@ fn main");
    EXPECT_EQ(hunks[0].lines, (std::vector<diff::Line>{{"old", LineKind::Removed}, {"new", LineKind::Added}, {"", LineKind::Context}}));
    EXPECT_EQ(*hunks[0].patch, header + "@@ -1,2 +1,2 @@ fn main\n-old\n+new\n \n");
    EXPECT_EQ(hunks[1].lines, (std::vector<diff::Line>{{"x", LineKind::Context}, {" No newline at end of file", LineKind::NoNewline}}));
    EXPECT_TRUE(hunks[1].patch->starts_with(header + "@@ -9 +9 @@\n"));
    // Text without an "@@" line has no hunks, however much header it holds.
    EXPECT_TRUE(worktree::split_hunks("Binary files a/x and b/x differ\n").empty());
}

class Repo : public ::testing::Test, public vastrel_test::ScriptedRepo {
  protected:
    // Both ends are included, so lines(1, 30) gives thirty lines.
    std::string lines(int from, int to) {
        std::string s;
        for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + "\n";
        return s;
    }
};

TEST_F(Repo, hunks_of_tracked_and_untracked_files_and_applying_one_hunk) {
    write("f.txt", lines(1, 30));
    commit("one");
    std::string changed = lines(1, 30);
    changed.replace(changed.find("line 2\n"), 7, "TWO\n");
    changed.replace(changed.find("line 28\n"), 8, "TWENTY-EIGHT\n");
    write("f.txt", changed);
    write("new.txt", "hello\n");
    // The explicit length of 5 keeps the zero byte and what follows it in the file.
    write("blob.bin", std::string("ab\0cd", 5));

    auto status = worktree::raw_status(dir, {});
    ASSERT_TRUE(status) << status.error();
    auto changes = worktree::parse(*status);
    EXPECT_EQ(changes.unstaged, (std::vector<Entry>{{"blob.bin", "blob.bin", ChangeKind::Untracked},
                                                    {"f.txt", "f.txt", ChangeKind::Modified},
                                                    {"new.txt", "new.txt", ChangeKind::Untracked}}));

    auto binary = worktree::patch(dir, changes.unstaged[0], true);
    ASSERT_TRUE(binary);
    EXPECT_EQ(*binary, (std::vector<diff::Hunk>{{"binary file", {}, std::nullopt}}));
    auto untracked = worktree::patch(dir, changes.unstaged[2], true);
    ASSERT_TRUE(untracked) << untracked.error();
    ASSERT_EQ(untracked->size(), 1u);
    // An untracked file's hunks carry no patch, so they can be shown but not staged one by one.
    EXPECT_FALSE((*untracked)[0].patch);
    EXPECT_EQ((*untracked)[0].lines, (std::vector<diff::Line>{{"hello", LineKind::Added}}));

    auto hunks = worktree::patch(dir, changes.unstaged[1], true);
    ASSERT_TRUE(hunks) << hunks.error();
    ASSERT_EQ(hunks->size(), 2u);
    ASSERT_TRUE(worktree::apply_hunk(dir, *(*hunks)[1].patch, true));
    auto staged = worktree::patch(dir, {"f.txt", "f.txt", ChangeKind::Modified}, false);
    ASSERT_TRUE(staged);
    ASSERT_EQ(staged->size(), 1u);
    EXPECT_TRUE((*staged)[0].header.starts_with("@@ -25,")) << (*staged)[0].header;
    auto still = worktree::patch(dir, {"f.txt", "f.txt", ChangeKind::Modified}, true);
    ASSERT_EQ(still->size(), 1u);
    EXPECT_TRUE((*still)[0].header.starts_with("@@ -1,")) << (*still)[0].header;

    ASSERT_TRUE(worktree::apply_hunk(dir, *(*staged)[0].patch, false)); // unstaged again
    auto none = worktree::patch(dir, {"f.txt", "f.txt", ChangeKind::Modified}, false);
    EXPECT_TRUE(none->empty());

    auto broken = worktree::apply_hunk(dir, "not a patch\n", true);
    ASSERT_FALSE(broken);
    EXPECT_FALSE(broken.error().empty());
    // Cleaning the message a second time gives the same text, so it had already been trimmed.
    EXPECT_EQ(broken.error(), vastrel_core::git::error_text(broken.error() + "\n"));
}

// The repository's own configuration names programs; the tool's reads must never run them.
TEST_F(Repo, reads_run_no_program_the_repository_configures) {
    write("a.txt", "a\n");
    commit("one");
    // The script creates this file when it runs, so its absence proves that no read started it.
    const fs::path mark = dir / "ran";
    write("monitor.sh", "#!/bin/sh\ntouch '" + mark.string() + "'\n");
    fs::permissions(dir / "monitor.sh", fs::perms::owner_all);
    write(".gitattributes", "*.txt diff=shout\n");
    // Two settings point at the script: one that status would run to find changes, and one that
    // diff would run to convert .txt files through the attribute above.
    git({"config", "core.fsmonitor", (dir / "monitor.sh").string()});
    git({"config", "diff.shout.textconv", (dir / "monitor.sh").string()});
    write("a.txt", "b\n");
    ASSERT_TRUE(worktree::raw_status(dir, {}));
    ASSERT_TRUE(worktree::patch(dir, {"a.txt", "a.txt", ChangeKind::Modified}, true));
    // An untracked file is diffed by a separate command line, so it needs its own check.
    ASSERT_TRUE(worktree::patch(dir, {"monitor.sh", "monitor.sh", ChangeKind::Untracked}, true));
    EXPECT_FALSE(fs::exists(mark));
    // The same status through git's defaults does run it, so the check above can fail.
    ASSERT_TRUE(process::run({"git", "-C", dir.string(), "status", "--porcelain"}).has_value());
    EXPECT_TRUE(fs::exists(mark));
}

TEST_F(Repo, errors_carry_trimmed_standard_error) {
    // An unknown name makes git fail, and its standard error comes back without the closing line
    // break.
    auto r = git::run(dir, {"rev-parse", "--verify", "no-such-ref"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "fatal: Needed a single revision");
    auto missing = git::run("/nonexistent-folder", {"status"});
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("fatal: cannot change to")) << missing.error();
    // Whitespace goes at both ends, and the byte ff, which is not valid UTF-8, becomes the
    // replacement character.
    EXPECT_EQ(git::error_text(" \n oops \xff\n"), "oops \xef\xbf\xbd");
}

TEST(ZeroByte, is_found_in_any_block) {
    fs::path d = vastrel_test::temp_folder("vastrel-zero");
    // The reader takes at most 65536 bytes at a time, so a zero byte at offset 200000 lies beyond
    // the first three blocks, which end at 196608.
    std::ofstream(d / "late", std::ios::binary) << std::string(200000, 'a') << '\0';
    std::ofstream(d / "text") << "plain\n";
    EXPECT_EQ(worktree::has_zero_byte(d / "late"), true);
    EXPECT_EQ(worktree::has_zero_byte(d / "text"), false);
    // This tests for an error, not for a false answer: a missing file gives no answer at all.
    EXPECT_FALSE(worktree::has_zero_byte(d / "missing"));
    fs::remove_all(d);
}

} // namespace
