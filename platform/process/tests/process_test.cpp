/*
 * Runs real programs (sh, printf, head, yes, ls) through the process functions and checks
 * statuses, captured text and what the child inherited. Several checks rely on Linux's /proc. The
 * signal test changes this process's own signal mask, SIGPIPE handling and descriptors, and puts
 * them back at its end. Where an ending cannot be waited for directly, the tests poll with a
 * bounded number of short sleeps.
 */
#include "platform/process/process.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(Process, run_gives_the_exit_status_and_a_missing_program_an_error) {
    EXPECT_EQ(process::run({"sh", "-c", "exit 3"}), 3);
    EXPECT_EQ(process::run({"true"}), 0);
    auto missing = process::run({"/nonexistent/program"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
    EXPECT_FALSE(process::run({}));
}

TEST(Process, arguments_are_passed_as_they_are_never_through_a_shell) {
    // printf repeats its format for each argument, so the bars show where every argument ended: "a
    // b" stays one, and $HOME is not expanded.
    auto out = process::run_capture({"printf", "%s|", "a b", "$HOME", "; rm -rf x"});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->stdout_text, "a b|$HOME|; rm -rf x|");
}

TEST(Process, capture_runs_in_the_folder_and_caps_what_it_keeps) {
    auto out = process::run_capture({"pwd"}, std::filesystem::path("/tmp"));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->stdout_text, "/tmp\n");
    // 100000 bytes are more than a pipe holds by default (65536), so head reaches status 0 only if
    // the reader goes on draining past the 1000 bytes it keeps.
    auto big = process::run_capture({"head", "-c", "100000", "/dev/zero"}, std::nullopt, 1000);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->stdout_text.size(), 1000u);
    EXPECT_EQ(big->status, 0);
    EXPECT_FALSE(process::run_capture({"pwd"}, std::filesystem::path("/nonexistent")));
}

TEST(Process, a_detached_child_runs_without_being_waited_for) {
    // The pid in the name keeps test runs going on at the same time apart.
    auto marker = std::filesystem::temp_directory_path() / ("quorlin-detached-" + std::to_string(::getpid()));
    std::filesystem::remove(marker);
    ASSERT_TRUE(process::spawn_detached({"touch", marker.string()}));
    // Gives the child up to about two seconds (100 times 20 ms).
    for (int i = 0; i < 100 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(std::filesystem::exists(marker));
    std::filesystem::remove(marker);
}

// Takes the Fd by value, so the descriptor is closed on return. Reading ends only when every
// holder of the write end has closed it.
std::string read_all(process::Fd fd) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd.get(), buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    return text;
}

char process_state(pid_t pid) {
    std::string stat;
    if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
        char buf[512];
        stat.assign(buf, std::fread(buf, 1, sizeof buf, f));
        std::fclose(f);
    }
    // The line reads like "12 (sleep) S ...": the state is two places after the closing bracket.
    // The name may itself contain brackets, hence the search from the back. A process that has
    // gone leaves the text empty and gives '?'.
    auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// The workspace ignores SIGPIPE for itself; a writer in a child's pipeline must still die of it.
TEST(Process, children_get_default_signals_and_no_descriptor_above_two) {
    // Ignored signals and the blocked mask pass through exec, so both are set here to prove that
    // spawn() undoes them.
    auto old = std::signal(SIGPIPE, SIG_IGN);
    sigset_t block, previous;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, &previous);
    int leaked = ::open("/dev/null", O_RDONLY); // no close-on-exec on purpose
    ASSERT_GE(leaked, 3);

    auto pipeline = process::run_capture({"grep", "-E", "^(SigIgn|SigBlk)", "/proc/self/status"});
    ASSERT_TRUE(pipeline);
    // The classic signals 1 to 31; glibc keeps its own two internal ones above them ignored.
    auto mask = [&](std::string_view key) {
        auto at = pipeline->stdout_text.find(key);
        // A missing line reads as all bits set, so the checks below fail instead of passing on
        // nothing.
        return at == std::string::npos ? ~0ull : std::stoull(pipeline->stdout_text.substr(at + key.size()), nullptr, 16);
    };
    // Signal n is bit n - 1: an ignored SIGPIPE (13) would show as 0x1000.
    EXPECT_EQ(mask("SigIgn:\t") & 0x7fffffffull, 0u) << pipeline->stdout_text;
    EXPECT_EQ(mask("SigBlk:\t"), 0u) << pipeline->stdout_text;

    // A child writing to a pipe nobody reads ends by SIGPIPE instead of looping on EPIPE.
    auto writer = process::spawn({"yes"}, {.folder = {}, .out = process::Stream::Pipe});
    ASSERT_TRUE(writer);
    // Closes the only read end, so the next write by `yes` raises SIGPIPE.
    writer->take_stdout().reset();
    auto status = writer->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, (process::ExitStatus{false, 0, SIGPIPE}));
    EXPECT_EQ(status->text(), "signal: 13 (SIGPIPE)");

    auto fds = process::run_capture({"ls", "/proc/self/fd"});
    ASSERT_TRUE(fds);
    // ls itself holds one descriptor for the listing; nothing of ours beyond 0, 1 and 2.
    std::size_t count = 0;
    for (char c : fds->stdout_text) count += c == '\n';
    // One name per line: 0, 1, 2 and the listing's own. The descriptor opened above would make it
    // five.
    EXPECT_EQ(count, 4u) << fds->stdout_text;

    ::close(leaked);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    std::signal(SIGPIPE, old);
}

TEST(Process, pipes_for_every_stream_and_a_wait_that_does_not_block) {
    auto child = process::spawn({"sh", "-c", "read line; echo \"out:$line\"; echo err >&2; exit 7"},
                                {.folder = {}, .in = process::Stream::Pipe, .out = process::Stream::Pipe, .err = process::Stream::Pipe});
    ASSERT_TRUE(child);
    // Holding the write end keeps `read line` blocked, so the child is surely still running at the
    // first try_wait.
    auto in = child->take_stdin();
    auto running = child->try_wait();
    ASSERT_TRUE(running);
    EXPECT_FALSE(*running); // still waiting for its line
    ASSERT_EQ(::write(in.get(), "hi\n", 3), 3);
    in.reset();
    EXPECT_EQ(read_all(child->take_stdout()), "out:hi\n");
    EXPECT_EQ(read_all(child->take_stderr()), "err\n");
    std::optional<process::ExitStatus> done;
    // The end of both outputs does not mean the process can be reaped yet, so this polls for up to
    // about 2.5 seconds.
    for (int i = 0; i < 500 && !done; ++i) {
        auto r = child->try_wait();
        ASSERT_TRUE(r);
        done = *r;
        if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(done->text(), "exit status: 7");
    EXPECT_FALSE(child->try_wait()); // reaped once
}

TEST(Process, killing_an_own_group_ends_what_the_child_started) {
    auto child = process::spawn({"sh", "-c", "sleep 30 & echo $!; wait"},
                                {.folder = {}, .out = process::Stream::Pipe, .own_group = true});
    ASSERT_TRUE(child);
    auto out = child->take_stdout();
    // Read byte by byte up to the newline: sleep holds the same write end, so waiting for the end
    // of the output would last until it finishes.
    std::string line;
    char c;
    while (::read(out.get(), &c, 1) == 1 && c != '\n') line += c;
    pid_t sleeper = std::stoi(line);
    // The shell leads the group and its background job stays in it, which is what lets one kill
    // reach both.
    EXPECT_EQ(::getpgid(sleeper), child->pid());
    ASSERT_TRUE(child->kill());
    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGKILL);
    // The grandchild is not ours to reap; it is gone once its group was killed.
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        // Signal 0 only tests whether the pid exists, and it still succeeds on a zombie, so state
        // Z counts as gone too.
        gone = ::kill(sleeper, 0) != 0 || process_state(sleeper) == 'Z';
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
    EXPECT_FALSE(process::spawn({"/nonexistent"}, {}));
}

TEST(Process, piped_runs_feed_input_capture_both_outputs_and_cap_them) {
    // cat ends only when its input is closed, so this also checks that run_piped closes it after
    // the last byte.
    auto echo = process::run_piped({"sh", "-c", "cat; echo err >&2; exit 3"}, std::nullopt, "in\n", 1000);
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->stdout_text, "in\n");
    EXPECT_EQ(echo->stderr_text, "err\n");
    EXPECT_EQ(echo->status.text(), "exit status: 3");
    // A child that stops reading early: the write fails as an error, never as a signal.
    auto early = process::run_piped({"head", "-c", "1"}, std::nullopt, std::string(1 << 20, 'x'), 1000);
    ASSERT_FALSE(early);
    // One MiB does not fit in the pipe, so part of it is still unwritten when head exits after a
    // single byte.
    EXPECT_EQ(early.error(), "Broken pipe");
    // `yes` never stops by itself: the call returns only because passing the cap kills it.
    auto flood = process::run_piped({"yes"}, std::nullopt, {}, 100000);
    ASSERT_FALSE(flood);
    EXPECT_EQ(flood.error(), "output too large");
}

} // namespace
