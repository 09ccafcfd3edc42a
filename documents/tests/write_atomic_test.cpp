#include "documents/write_atomic.h"

#include "documents/atomic_file.h"
#include "documents/tests/fixture.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace pellock {
namespace {

using namespace pellock::testing;

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
}

TEST(WriteAtomic, replaces_content_and_leaves_no_temporary_file) {
    TempDir dir;
    put(dir / "a.txt", "old");
    ASSERT_TRUE(write_atomic(dir / "a.txt", "new content"));
    EXPECT_EQ(get(dir / "a.txt"), "new content");
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"a.txt"});
}

TEST(WriteAtomic, keeps_mode_0600_and_new_files_get_the_umask_mode) {
    TempDir dir;
    put(dir / "secret", "x");
    ::chmod((dir / "secret").c_str(), 0600);
    ASSERT_TRUE(write_atomic(dir / "secret", "y"));
    EXPECT_EQ(mode_of(dir / "secret"), 0600u);

    mode_t old = ::umask(027);
    auto r = write_atomic(dir / "fresh", "z");
    ::umask(old);
    ASSERT_TRUE(r);
    EXPECT_EQ(mode_of(dir / "fresh"), 0640u);
}

TEST(WriteAtomic, a_link_target_becomes_a_regular_file_with_the_pointed_files_mode) {
    TempDir dir;
    put(dir / "real", "real content");
    ::chmod((dir / "real").c_str(), 0640);
    fs::create_symlink(dir / "real", dir / "link");
    ASSERT_TRUE(write_atomic(dir / "link", "through"));
    EXPECT_FALSE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(get(dir / "link"), "through");
    EXPECT_EQ(mode_of(dir / "link"), 0640u);
    EXPECT_EQ(get(dir / "real"), "real content");
}

TEST(WriteAtomic, a_users_own_new_file_is_untouched) {
    TempDir dir;
    put(dir / "x", "one");
    put(dir / "x.new", "the user's own file");
    ASSERT_TRUE(write_atomic(dir / "x", "two"));
    EXPECT_EQ(get(dir / "x"), "two");
    EXPECT_EQ(get(dir / "x.new"), "the user's own file");
}

TEST(WriteAtomic, planted_links_at_the_temporary_names_are_never_followed) {
    TempDir dir;
    put(dir / "victim1", "keep me");
    put(dir / "victim2", "keep me too");
    fs::create_symlink(dir / "victim1", dir / "x.new");
    fs::create_symlink(dir / "victim2", dir / "x.new.b");
    // A dangling link would make a plain O_CREAT create the file it names.
    fs::create_symlink(dir / "created-through-link", dir / "x.new.c");
    std::vector<std::string> names{"x.new", "x.new.b", "x.new.c", "x.new.d"};
    std::vector<std::string> tried;
    auto r = detail::replace_file(dir / "x", "document text", std::nullopt, [&](unsigned i) {
        tried.push_back(names.at(i));
        return names.at(i);
    });
    ASSERT_TRUE(r);
    EXPECT_EQ(tried, names);
    EXPECT_EQ(get(dir / "x"), "document text");
    EXPECT_EQ(get(dir / "victim1"), "keep me");
    EXPECT_EQ(get(dir / "victim2"), "keep me too");
    EXPECT_FALSE(fs::exists(dir / "created-through-link"));
    EXPECT_TRUE(fs::is_symlink(dir / "x.new"));
    EXPECT_FALSE(fs::exists(dir / "x.new.d"));
}

TEST(WriteAtomic, temporary_names_are_unique_and_fit_the_name_limit) {
    EXPECT_NE(detail::random_temp_name("a.txt"), detail::random_temp_name("a.txt"));
    EXPECT_TRUE(detail::random_temp_name("a.txt").starts_with("a.txt.new."));
    std::string long_name(250, 'n');
    EXPECT_LE(detail::random_temp_name(long_name).size(), 255u);
}

TEST(WriteAtomic, failures_leave_the_target_and_no_partial_file) {
    TempDir dir;
    // Missing folder: the create fails.
    EXPECT_FALSE(write_atomic(dir / "missing" / "a.txt", "x"));
    EXPECT_FALSE(fs::exists(dir / "missing"));

    // A folder in the way: the rename fails after the write.
    fs::create_directories(dir / "folder" / "inside");
    auto r = write_atomic(dir / "folder", "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"folder"});
}

TEST(WriteAtomic, a_failed_write_keeps_the_old_file_whole) {
    TempDir dir;
    put(dir / "a.txt", "the old version");
    // The file size limit makes the write fail part way; done in a child so the limit stays there.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        auto r = write_atomic(dir / "a.txt", std::string(100000, 'z'));
        ::_exit(r ? 0 : (r.error() == std::errc::file_too_large ? 3 : 4));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(get(dir / "a.txt"), "the old version");
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"a.txt"});
}

TEST(NormalisedAbsolute, lexical_forms) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (Case c :
         {Case{"/a/./b/../c", "/a/c"}, Case{"/a/b/..", "/a"}, Case{"", ""}, Case{"/a//b/", "/a/b"}}) {
        EXPECT_EQ(normalised_absolute(c.in).native(), c.out) << c.in;
    }
    EXPECT_EQ(normalised_absolute("b/c"), fs::current_path() / "b/c");
}

} // namespace
} // namespace pellock
