#include "documents/write_atomic.h"
#include "documents/written.h"

#include "documents/atomic_file.h"
#include "documents/backups.h"
#include "documents/tests/fixture.h"

#include <chrono>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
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

TEST(WriteAtomic, the_written_files_are_told_once_and_only_the_latest_are_kept) {
    TempDir dir;
    (void)take_written();
    ASSERT_TRUE(write_atomic(dir / "a.txt", "a"));
    ASSERT_FALSE(write_atomic(dir / "no" / "such" / "b.txt", "b"));
    Written first = take_written();
    EXPECT_EQ(first.paths, std::vector<fs::path>{normalised_absolute(dir / "a.txt")});
    EXPECT_FALSE(first.dropped);
    EXPECT_TRUE(take_written().paths.empty());
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(write_atomic(dir / "c.txt", std::to_string(i)));
    Written many = take_written();
    EXPECT_EQ(many.paths.size(), 256u);
    EXPECT_TRUE(many.dropped);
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
    EXPECT_TRUE(detail::random_temp_name("a.txt").starts_with(".a.txt.new."));
    std::string long_name(250, 'n');
    EXPECT_LE(detail::random_temp_name(long_name).size(), 255u);
}

TEST(WriteAtomic, a_save_removes_what_crashed_saves_of_the_same_file_left) {
    TempDir dir;
    put(dir / "a.txt", "old");
    const std::string crashed = detail::random_temp_name("a.txt");
    put(dir / crashed, "half a save");
    put(dir / "a.txt.new.00112233445566ff", "left by an older version");
    // Not temporaries of a.txt: another document's, the user's own files, a link.
    const std::string other = detail::random_temp_name("b.txt");
    put(dir / other, "b's");
    put(dir / "a.txt.new", "user");
    put(dir / ".a.txt.new.notahexnumber00", "user");
    put(dir / "victim", "keep");
    fs::create_symlink(dir / "victim", dir / ".a.txt.new.0123456789abcdef");
    // One that a save in progress holds.
    const std::string busy = detail::random_temp_name("a.txt");
    put(dir / busy, "in progress");
    int held = ::open((dir / busy).c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    ASSERT_TRUE(write_atomic(dir / "a.txt", "new"));
    ::close(held);
    EXPECT_EQ(get(dir / "a.txt"), "new");
    std::vector<std::string> left{".a.txt.new.0123456789abcdef", ".a.txt.new.notahexnumber00", busy, other,
                                  "a.txt", "a.txt.new", "victim"};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(names_in(dir.path), left);
    EXPECT_EQ(get(dir / "victim"), "keep");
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

// Runs `save` in a child traced at every system call and, at each stop, notes the mode and size of
// every regular file in `folder`. File modes change only through system calls, so this sees
// every state a reader of the folder could have met during the save.
struct FolderState {
    std::string name;
    mode_t mode;
    std::uintmax_t size;
};

std::optional<std::vector<FolderState>> states_during(const fs::path& folder,
                                                      const std::function<bool()>& save) {
    pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        // With no umask, a creation mode open to others would show as such.
        ::umask(0);
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(77);
        ::raise(SIGSTOP);
        ::_exit(save() ? 0 : 1);
    }
    std::vector<FolderState> seen;
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {
        if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
        ADD_FAILURE() << "the child did not stop for its tracer";
        return seen;
    }
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int pass_signal = 0;
    for (;;) {
        if (::ptrace(PTRACE_SYSCALL, child, nullptr, pass_signal) != 0) break;
        pass_signal = 0;
        if (::waitpid(child, &status, 0) != child || WIFEXITED(status) || WIFSIGNALED(status)) break;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            pass_signal = WSTOPSIG(status);
            continue;
        }
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec)) {
            struct stat st {};
            if (::lstat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
                seen.push_back({e.path().filename().string(), st.st_mode & 07777,
                                static_cast<std::uintmax_t>(st.st_size)});
        }
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the traced save failed";
    return seen;
}

TEST(WriteAtomic, a_private_files_content_is_never_open_to_others_during_a_save_or_its_backup) {
    TempDir dir;
    TempDir cache;
    ScopedEnv xdg{"XDG_CACHE_HOME", cache.path.string()};
    fs::path secret = dir / "secret";
    put(secret, "the old secret");
    ::chmod(secret.c_str(), 0600);
    ensure_backup_dir(secret);
    std::string next(1 << 20, 's');

    struct Case {
        const char* name;
        fs::path folder;
        std::string replaced; // the name the save renames its temporary file to
        std::function<bool()> save;
    };
    const Case cases[] = {
        {"write", dir.path, "secret", [&] { return write_atomic(secret, next).has_value(); }},
        {"backup", backup_path(secret, 1).parent_path(), backup_path(secret, 1).filename().string(),
         [&] {
             rotate_backups(secret, 1);
             return fs::exists(backup_path(secret, 1));
         }},
    };
    for (const Case& c : cases) {
        auto seen = states_during(c.folder, c.save);
        if (!seen) GTEST_SKIP() << "system calls cannot be traced here";
        bool temp_with_content = false;
        for (const FolderState& s : *seen) {
            EXPECT_EQ(s.mode, 0600u) << c.name << ": " << s.name << " of " << s.size << " bytes";
            if (s.name != c.replaced && s.size > 0) temp_with_content = true;
        }
        // The trace must have caught the temporary file holding bytes, or it proved nothing.
        EXPECT_TRUE(temp_with_content) << c.name;
    }
    EXPECT_EQ(get(secret), next);
    EXPECT_EQ(get(backup_path(secret, 1)), next);
}

// A save killed at a random moment, a few hundred times: the file is always one whole version.
TEST(WriteAtomic, a_save_killed_at_any_moment_leaves_the_old_or_the_new_file_whole) {
    TempDir dir;
    fs::path target = dir / "doc.bin";
    // Different fillers and lengths, so a mixture or a truncation matches neither.
    const std::string first(3 << 20, 'a'), second(2 << 20, 'b');
    put(target, first);

    using Clock = std::chrono::steady_clock;
    auto started = Clock::now();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(write_atomic(target, i % 2 ? first : second));
    auto per_save = (Clock::now() - started) / 4;
    // Kills land anywhere over the first few saves, the first one included.
    auto window = std::clamp<Clock::duration>(per_save * 3, std::chrono::milliseconds(1),
                                              std::chrono::milliseconds(40));

    std::random_device seed_source;
    unsigned seed = seed_source();
    std::mt19937 rng(seed);
    std::uniform_int_distribution<Clock::rep> delay(0, window.count());
    int interrupted = 0;
    for (int round = 0; round < 300; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (unsigned i = 0;; ++i) {
                if (!write_atomic(target, i % 2 ? first : second)) ::_exit(1);
            }
        }
        std::this_thread::sleep_for(Clock::duration(delay(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "a save failed in round " << round;

        std::string now = get(target);
        ASSERT_TRUE(now == first || now == second)
            << "round " << round << " (seed " << seed << "): " << now.size() << " bytes";
        // At most the temporary file of the interrupted save is left; it goes before the next round.
        std::vector<std::string> names = names_in(dir.path);
        ASSERT_LE(names.size(), 2u) << "round " << round;
        for (const std::string& name : names) {
            if (name == "doc.bin") continue;
            fs::remove(dir / name);
            ++interrupted;
        }
    }
    ::testing::Test::RecordProperty("interrupted_saves", interrupted);
    // Kills that never met a save half done would prove nothing.
    EXPECT_GT(interrupted, 0);
}

// A planted link never carries a write out of an open project; a link to a file is replaced in
// place, and paths outside every project (settings, a path the user chose) are written as before.
TEST(WriteAtomic, no_write_through_a_planted_link_leaves_the_project) {
    PlantedProject p;
    const fs::path file_link = p.file_link("x.track", "theirs");
    fs::create_directories(p.outside / "sub");
    fs::create_directory_symlink(p.outside / "sub", p.project / "up");
    const auto before = p.outside_files();

    ASSERT_TRUE(write_atomic(file_link, "mine").has_value());
    EXPECT_FALSE(fs::is_symlink(file_link));
    EXPECT_EQ(get(file_link), "mine");

    struct Refused {
        const char* what;
        fs::path target;
    };
    for (const Refused& r : {Refused{"into a linked folder", p.project / "assets" / "linked" / "y.track"},
                             Refused{"over a file in a linked folder", p.project / "assets" / "linked" / "x.track"},
                             Refused{"past a link and back up", p.project / "up" / ".." / "z.track"}}) {
        auto written = write_atomic(r.target, "mine");
        ASSERT_FALSE(written.has_value()) << r.what;
        EXPECT_EQ(written.error(), outside_project_error()) << r.what;
        EXPECT_EQ(written.error().message(), "its folder leads outside the project folder");
    }
    EXPECT_EQ(p.outside_files(), before);

    // The project's own folders, and places outside every project, are written as ever.
    EXPECT_TRUE(write_atomic(p.project / "assets" / "own.track", "mine").has_value());
    EXPECT_TRUE(write_atomic(p.outside / "chosen.track", "mine").has_value());
    set_project_folders({});
    EXPECT_TRUE(write_atomic(p.project / "assets" / "linked" / "y.track", "mine").has_value());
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
