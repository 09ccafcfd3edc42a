/*
 * Checks in a child process that an oversized write is reported as an error once the write signals
 * are ignored.
 */
#include "shell/signals.h"

#include "documents/write_atomic.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A save beyond the file size limit must come back as an error, not end the program with SIGXFSZ.
TEST(Signals, a_save_beyond_the_file_size_limit_fails_instead_of_killing) {
    char folder[] = "/tmp/quorlin-signals-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::filesystem::path target = std::filesystem::path(folder) / "big.txt";
    // The limit and the ignored signals stay with the child, so the test program itself can still
    // write freely.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        quorlin::ignore_write_signals();
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto saved = pellock::write_atomic(target, std::string(100000, 'x'));
        ::_exit(!saved && saved.error() == std::errc::file_too_large ? 3 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

} // namespace
