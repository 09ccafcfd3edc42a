/*
 * Checks where a document's backups go and what rotating them keeps. The tests act out saves by
 * putting bytes in a file and calling rotate_backups, which copies what is on disk at that moment
 * to number 1 and shifts earlier copies up. The last group runs without a cache or home folder,
 * and checks the owner, mode and link handling of the folder used in their place.
 */
#include "documents/backups.h"

#include "documents/tests/fixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellock {
namespace {

using namespace pellock::testing;

// Each test gets its own cache folder.
struct Backups : ::testing::Test, FoldersWithCache {};

TEST_F(Backups, location_is_cache_pellock_fnv_hash_and_numbered_name) {
    EXPECT_EQ(backup_path("/a/b/notes.txt", 1), cache / "pellock/0c5d63dde45c0820/notes.txt.1");
    // Dots are resolved before hashing, so both spellings share a folder. The hash covers the file
    // name too: a link beside its target gets another folder in the next test.
    EXPECT_EQ(backup_path("/a/./x/../b/notes.txt", 7), cache / "pellock/0c5d63dde45c0820/notes.txt.7");
    // No last component: the number alone.
    EXPECT_EQ(backup_path("/a/b/..", 3), cache / "pellock/07d66707b49cd92d/3");
    EXPECT_EQ(backup_path(std::string("/a/bad\xff"), 1).filename().string(), "bad\xEF\xBF\xBD.1");
}

TEST_F(Backups, a_relative_path_shares_the_folder_of_its_absolute_form_and_a_link_gets_its_own) {
    put(dir / "real.txt", "x");
    fs::create_symlink(dir / "real.txt", dir / "link.txt");
    fs::path old = fs::current_path();
    fs::current_path(dir.path);
    fs::path relative = backup_path("real.txt", 1);
    fs::current_path(old);
    EXPECT_EQ(relative, backup_path(dir / "sub/../real.txt", 1));
    EXPECT_NE(backup_path(dir / "link.txt", 1).parent_path(), relative.parent_path());
}

TEST(CacheFolder, lookup_order) {
    TempDir temp;
    std::string uid = fmt::format("pellock-{}", ::geteuid());
    struct Case {
        std::optional<std::string> xdg, home, tmpdir;
        fs::path expected;
    };
    // An absolute XDG_CACHE_HOME wins, then .cache in an absolute HOME, then a folder named for
    // the effective user in TMPDIR or /tmp. Relative and empty values are passed over, as the
    // second and last rows show.
    for (const Case& c :
         {Case{"/x/cache", "/home/u", {}, "/x/cache"},
          Case{"relative/cache", "/home/u", {}, "/home/u/.cache"}, Case{{}, "/home/u", {}, "/home/u/.cache"},
          Case{{}, {}, temp.path.string(), temp.path / uid}, Case{"", "rel", {}, fs::path("/tmp") / uid}}) {
        ScopedEnv a("XDG_CACHE_HOME", c.xdg), b("HOME", c.home), t("TMPDIR", c.tmpdir);
        EXPECT_EQ(cache_folder(), c.expected);
    }
}

TEST_F(Backups, first_save_of_a_new_file_makes_no_backup_folder) {
    // Nothing was put at this path, so there is no earlier version to copy.
    rotate_backups(dir / "new.txt", 1);
    EXPECT_FALSE(fs::exists(cache / "pellock"));
}

TEST_F(Backups, keep_one_holds_the_version_before_the_last_save) {
    fs::path doc = dir / "a.txt";
    // Each round rotates after its put, so number 1 ends as v3, the bytes the next save would
    // replace.
    for (const char* version : {"v1", "v2", "v3"}) {
        put(doc, version);
        rotate_backups(doc, 1);
    }
    EXPECT_EQ(get(backup_path(doc, 1)), "v3");
    EXPECT_FALSE(fs::exists(backup_path(doc, 2)));
}

TEST_F(Backups, keep_three_shifts_what_exists_and_drops_the_oldest) {
    fs::path doc = dir / "a.txt";
    put(doc, "v1");
    rotate_backups(doc, 3);
    put(doc, "v2");
    rotate_backups(doc, 3);
    EXPECT_EQ(get(backup_path(doc, 1)), "v2");
    EXPECT_EQ(get(backup_path(doc, 2)), "v1");
    EXPECT_FALSE(fs::exists(backup_path(doc, 3)));
    // Numbers 1 to 3 go from v2, v1, none to v3, v2, v1 and then to v4, v3, v2; v1 falls off the
    // end.
    put(doc, "v3");
    rotate_backups(doc, 3);
    put(doc, "v4");
    rotate_backups(doc, 3);
    EXPECT_EQ(get(backup_path(doc, 1)), "v4");
    EXPECT_EQ(get(backup_path(doc, 2)), "v3");
    EXPECT_EQ(get(backup_path(doc, 3)), "v2");
}

TEST_F(Backups, a_save_of_the_bytes_already_on_disk_keeps_the_previous_version) {
    fs::path doc = dir / "a.txt";
    put(doc, "before");
    // The third argument is the text about to be saved. The file still holds other bytes here, so
    // they are copied.
    rotate_backups(doc, 1, "after");
    put(doc, "after");
    // The second, redundant save would otherwise copy "after" over the only backup of "before".
    rotate_backups(doc, 1, "after");
    EXPECT_EQ(get(backup_path(doc, 1)), "before");
}

TEST_F(Backups, the_copy_takes_the_files_mode_and_replaces_a_planted_link) {
    fs::path doc = dir / "a.txt";
    put(doc, "content");
    ::chmod(doc.c_str(), 0600);
    put(dir / "victim", "victim");
    ensure_backup_dir(doc);
    fs::create_symlink(dir / "victim", backup_path(doc, 1));
    rotate_backups(doc, 1);
    EXPECT_EQ(get(dir / "victim"), "victim");
    EXPECT_FALSE(fs::is_symlink(backup_path(doc, 1)));
    EXPECT_EQ(get(backup_path(doc, 1)), "content");
    struct stat st {};
    ::stat(backup_path(doc, 1).c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Without a cache or home folder the backups go to a folder of this user's own in the temporary
// folder, never into one that someone else made or pointed elsewhere.
struct SharedTempFallback : ::testing::Test {
    // Declared first because tmpdir and own are initialised from it, in member order.
    TempDir temp;
    TempDir dir;
    ScopedEnv xdg{"XDG_CACHE_HOME", std::nullopt};
    ScopedEnv home{"HOME", std::nullopt};
    ScopedEnv tmpdir{"TMPDIR", temp.path.string()};
    fs::path own = temp / fmt::format("pellock-{}", ::geteuid());
    fs::path doc = dir / "a.txt";
    void SetUp() override { put(doc, "content"); }
};

TEST_F(SharedTempFallback, creates_a_private_folder) {
    rotate_backups(doc, 1);
    struct stat st {};
    ASSERT_EQ(::lstat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(get(backup_path(doc, 1)), "content");
}

TEST_F(SharedTempFallback, narrows_an_open_folder_of_ours) {
    ::mkdir(own.c_str(), 0755);
    ::chmod(own.c_str(), 0755);
    // The chmod above sets exactly 0755, which mkdir alone would leave to the umask.
    rotate_backups(doc, 1);
    struct stat st {};
    ::lstat(own.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(SharedTempFallback, refuses_a_planted_link_or_a_foreign_folder) {
    TempDir elsewhere;
    fs::create_directory_symlink(elsewhere.path, own);
    rotate_backups(doc, 1);
    EXPECT_TRUE(fs::is_empty(elsewhere.path));
    // Removes the link itself, not the folder it points to, which frees the path for the mkdir
    // below.
    fs::remove(own);

    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    ::mkdir(own.c_str(), 0777);
    ASSERT_EQ(::chown(own.c_str(), 12345, 12345), 0);
    // Root could write here whatever the mode, so an empty folder shows it was refused for its
    // owner.
    rotate_backups(doc, 1);
    EXPECT_TRUE(fs::is_empty(own));
}

} // namespace
} // namespace pellock
