/*
 * Checks the stored list of projects and the folder helpers beside it. Parsing, printing and
 * reordering work on values alone, while listing and cloning run on real folders. The fixture
 * gives each of its tests a new folder under /tmp and deletes it afterwards.
 */
#include "shell/settings.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using quorlin::projects::Known;

TEST(Projects, parse_reads_folder_and_recent_lines_only) {
    // The keyword must match in case and have a path after it, so "Folder /x" and a bare "recent"
    // add nothing. Blanks around a path and a trailing carriage return are dropped.
    Known k = quorlin::projects::parse("folder    /a/b\nrecent\nFolder /x\nrecent /p/one\r\n\n  recent /p/two  \nother z\n");
    EXPECT_EQ(k.folders, std::vector<fs::path>{"/a/b"});
    EXPECT_EQ(k.recent, (std::vector<fs::path>{"/p/one", "/p/two"}));
}

TEST(Projects, print_writes_folders_then_recent_and_skips_unstorable_paths) {
    // A path holding a newline would read back as a second entry, here "folder /evil", so it is
    // left out whole, as is the one with a byte that is not UTF-8.
    Known k{{"/w"}, {"/r1", "/bad\nfolder /evil", "/r\xFF", "/r2"}};
    EXPECT_EQ(quorlin::projects::print(k), "folder /w\nrecent /r1\nrecent /r2\n");
}

TEST(Projects, newest_first_moves_to_front_without_duplicates_and_keeps_eight) {
    Known k;
    for (int i = 0; i < 10; ++i) k.recent.push_back("/p" + std::to_string(i));
    // The trailing slash does not make this a new project: the old /p2 goes, ten entries remain
    // and the list is cut to eight.
    k.newest_first("/p2/");
    EXPECT_EQ(k.recent.size(), 8u);
    EXPECT_EQ(k.recent.front(), "/p2/");
    EXPECT_EQ(std::count(k.recent.begin(), k.recent.end(), fs::path("/p2")), 0);
    EXPECT_EQ(k.recent[1], "/p0");
}

class ProjectFolders : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/quorlin-projects-XXXXXX";
        root = mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(root); }
    void write(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    fs::path root;
};

TEST_F(ProjectFolders, in_folder_lists_visible_folders_sorted_bytewise) {
    for (auto n : {"alpha", "Beta", ".cache", "zeta"}) fs::create_directories(root / n);
    write(root / "notes.txt", "x");
    // Byte order puts "B" before "a".
    auto found = quorlin::projects::in_folder(root);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].filename(), "Beta");
    EXPECT_EQ(found[1].filename(), "alpha");
    EXPECT_EQ(found[2].filename(), "zeta");
    EXPECT_TRUE(quorlin::projects::in_folder(root / "missing").empty());
}

TEST_F(ProjectFolders, name_of_is_the_last_component_or_the_whole_path) {
    EXPECT_EQ(quorlin::projects::name_of("/games/hero"), "hero");
    EXPECT_EQ(quorlin::projects::name_of("/games/hero/"), "hero");
    EXPECT_EQ(quorlin::projects::name_of("/"), "/");
    EXPECT_EQ(quorlin::projects::name_of("/a/.."), "/a/..");
}

TEST_F(ProjectFolders, clone_skips_git_and_target_at_every_depth_and_survives_link_loops) {
    fs::path src = root / "src";
    write(src / "Cargo.toml", "[package]");
    write(src / ".git" / "HEAD", "ref");
    write(src / "target" / "debug" / "bin", "x");
    write(src / "assets" / "target" / "t", "x");
    write(src / "assets" / "a.track", "# song");
    // The link leads from src/assets back to src, so a copy that followed it would descend through
    // assets/up/assets/up without end.
    fs::create_directory_symlink("..", src / "assets" / "up");
    ASSERT_TRUE(quorlin::projects::clone_into(src, root / "copy"));
    EXPECT_TRUE(fs::exists(root / "copy" / "Cargo.toml"));
    EXPECT_TRUE(fs::exists(root / "copy" / "assets" / "a.track"));
    EXPECT_FALSE(fs::exists(root / "copy" / ".git"));
    EXPECT_FALSE(fs::exists(root / "copy" / "target"));
    EXPECT_FALSE(fs::exists(root / "copy" / "assets" / "target"));
}

TEST_F(ProjectFolders, clone_refuses_a_target_inside_the_source) {
    write(root / "src" / "a.txt", "x");
    EXPECT_FALSE(quorlin::projects::clone_into(root / "src", root / "src" / "copy"));
}

} // namespace
