/*
 * Runs the control socket against real clients in a temporary runtime folder. The first tests
 * cover line splitting, the choice of path, the file's mode and what happens when the name is
 * already taken. The later ones connect clients from the same thread, from other threads or from a
 * forked process, then poll and compare the lines. Where timing matters, a helper polls at the
 * pace of a window's frames and measures each call, so a test can bound both the delay of a
 * command and the cost of one poll.
 */
#include "platform/control/control.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(ControlLines, split_at_line_feeds_keeping_inner_empty_lines) {
    using V = std::vector<std::string>;
    EXPECT_EQ(gui_control::split_lines("a\r\nb\n\nc"), (V{"a", "b", "", "c"}));
    EXPECT_EQ(gui_control::split_lines("a\n"), (V{"a"}));
    EXPECT_EQ(gui_control::split_lines(""), V{});
    // A carriage return goes only when it stands right before the line feed; inside a line it is
    // kept.
    EXPECT_EQ(gui_control::split_lines("a\rb\n"), (V{"a\rb"}));
}

// Gives each test its own runtime folder, so sockets of a running program or of another test
// cannot take the names used here.
class ControlSocket : public ::testing::Test {
  protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/quorlin-control-XXXXXX";
        dir = mkdtemp(tmpl);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Plays one whole client: connect, write, stay connected for the given time, close. With no
    // hold it is gone before the poll, and its bytes wait in the socket.
    static void send(const fs::path& path, const std::string& bytes, std::chrono::milliseconds hold = {}) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // Copies at most one byte less than the field into a zeroed address, so the path stays
        // terminated.
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        if (hold.count()) std::this_thread::sleep_for(hold);
        ::close(fd);
    }
    fs::path dir;
};

TEST_F(ControlSocket, path_uses_the_runtime_folder_or_tmp) {
    EXPECT_EQ(gui_control::socket_path("quorlin"), dir / "quorlin.sock");
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(gui_control::socket_path("quorlin"), fs::path("/tmp/quorlin.sock"));
}

TEST_F(ControlSocket, socket_is_private_and_removed_on_release) {
    {
        auto c = gui_control::Control::create("quorlin");
        ASSERT_TRUE(c);
        EXPECT_EQ(c->path(), dir / "quorlin.sock");
        struct stat st {};
        ASSERT_EQ(::lstat(c->path().c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        // Masks off the file type bits, leaving the permissions: read and write for the owner,
        // nothing for others.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_FALSE(fs::exists(dir / "quorlin.sock"));
}

// The first instance is listening, so the probe on its path succeeds and the second must leave
// that file in place.
TEST_F(ControlSocket, second_instance_takes_the_fallback_name) {
    auto first = gui_control::Control::create("quorlin");
    auto second = gui_control::Control::create("quorlin");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->path(), dir / ("quorlin-" + std::to_string(getpid()) + ".sock"));
    EXPECT_TRUE(fs::exists(first->path()));
}

TEST_F(ControlSocket, stale_socket_of_ours_is_taken_over_but_other_files_are_kept) {
    fs::path p = dir / "quorlin.sock";
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, p.c_str(), sizeof a.sun_path - 1);
        // bind creates the file and close does not remove it. With no listener behind it, a
        // connection is refused and the claim may replace it.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::close(fd); // bound, never listening: what a crash leaves behind
    }
    auto c = gui_control::Control::create("quorlin");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->path(), p);
    // Removes the socket, so that an ordinary file can be put at the same name.
    c.reset();

    { int fd = ::open(p.c_str(), O_CREAT | O_WRONLY, 0600); ::write(fd, "keep", 4); ::close(fd); }
    auto d = gui_control::Control::create("quorlin");
    ASSERT_TRUE(d);
    EXPECT_NE(d->path(), p);
    // Still the four bytes of "keep": the file was neither replaced nor truncated.
    EXPECT_EQ(fs::file_size(p), 4u);
}

TEST_F(ControlSocket, poll_collects_lines_of_every_waiting_client_in_order) {
    auto c = gui_control::Control::create("quorlin");
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->poll_lines().empty());
    send(c->path(), "open a\nlayout\n");
    // Has no line feed, yet counts as a line once the client has closed.
    send(c->path(), "play");
    send(c->path(), "bad \xFF utf8\nopen b\n"); // a client with invalid UTF-8 is dropped whole
    // A poll reads within its time budget; on a busy machine the rest comes at the next one.
    std::vector<std::string> lines;
    // Stops at the three expected lines, or after 50 polls if some never come, so a failure shows
    // up in the comparison and not as a hang.
    for (int poll = 0; poll < 50 && lines.size() < 3; ++poll)
        for (auto& l : c->poll_lines()) lines.push_back(std::move(l));
    EXPECT_EQ(lines, (std::vector<std::string>{"open a", "layout", "play"}));
}

TEST_F(ControlSocket, a_client_of_another_user_is_dropped_unread) {
    // Only root can switch the child to another user id.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    auto c = gui_control::Control::create("quorlin");
    ASSERT_TRUE(c);
    // Open the file to everyone, so only the peer check stands between the other user and us.
    ASSERT_EQ(::chmod(c->path().c_str(), 0666), 0);
    // mkdtemp makes the folder 0700, and without search permission on it the other user could not
    // reach the socket at all.
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves by _exit on every path. A normal return would run the destructors of its
    // copy, which would unlink the socket the parent still uses.
    if (pid == 0) {
        // The group goes first: once the user id is changed, the process no longer has the right
        // to change its group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, c->path().c_str(), sizeof a.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ::_exit(3);
        const char line[] = "layout\n";
        (void)!::write(fd, line, sizeof line - 1);
        ::close(fd);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the other user could not connect at all";
    // The child has exited, so its connection and its line are already waiting when this poll
    // runs, and still nothing may come out.
    EXPECT_TRUE(c->poll_lines().empty());
    send(c->path(), "play\n");
    // A poll keeps to its time budget, which a crowded machine can spend before the client is
    // read: polled as the frames poll, the other user's line would come first if it came at all.
    std::vector<std::string> lines;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         lines.empty() && std::chrono::steady_clock::now() < until;) {
        lines = c->poll_lines();
        if (lines.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    EXPECT_EQ(lines, std::vector<std::string>{"play"});
}

// Polls as the frames do, one poll every 16 ms, until `want` lines came or `limit` passed; notes
// the longest and the median single poll.
struct Frames {
    // The lines kept by the filter, in the order the polls returned them.
    std::vector<std::string> lines;
    std::chrono::steady_clock::duration longest{};
    std::chrono::steady_clock::duration median{};
    // The whole run with the sleeps between polls, unlike the two durations above, which cover
    // single polls.
    std::chrono::steady_clock::duration until_done{};
};

// Lines for which `keep` is false are dropped.
Frames poll_frames(gui_control::Control& c, std::size_t want, std::chrono::milliseconds limit,
                   const std::function<bool(const std::string&)>& keep = {}) {
    Frames f;
    std::vector<std::chrono::steady_clock::duration> polls;
    const auto start = std::chrono::steady_clock::now();
    while (f.lines.size() < want && std::chrono::steady_clock::now() - start < limit) {
        const auto before = std::chrono::steady_clock::now();
        for (auto& l : c.poll_lines())
            if (!keep || keep(l)) f.lines.push_back(std::move(l));
        // Taken before the sleep, so it measures the poll and the filtering of its lines.
        polls.push_back(std::chrono::steady_clock::now() - before);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    f.until_done = std::chrono::steady_clock::now() - start;
    // Without a single poll there is no maximum or median to take, and both stay zero.
    if (!polls.empty()) {
        f.longest = *std::max_element(polls.begin(), polls.end());
        // Only the middle element has to be in its place, so a full sort is not needed. With an
        // even number it is the upper of the two middle ones: index 2 of 4.
        std::nth_element(polls.begin(), polls.begin() + polls.size() / 2, polls.end());
        f.median = polls[polls.size() / 2];
    }
    return f;
}

// The caller closes the descriptor. It checks with EXPECT because ASSERT returns without a value
// and would not compile in a function that returns one.
int connect_to(const fs::path& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
}

TEST_F(ControlSocket, a_client_that_stays_connected_is_served_after_its_silence) {
    auto c = gui_control::Control::create("quorlin");
    ASSERT_TRUE(c);
    std::thread t([&] { send(c->path(), "play\n", std::chrono::milliseconds(400)); });
    // Gives the thread time to connect and write before the first poll.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Frames f = poll_frames(*c, 1, std::chrono::milliseconds(1000));
    t.join();
    EXPECT_EQ(f.lines, std::vector<std::string>{"play"});
    // The client stays for 400 ms, so a line that arrives within 300 ms was released by the 50 ms
    // of silence and not by the close.
    EXPECT_LT(f.until_done, std::chrono::milliseconds(300));
}

TEST_F(ControlSocket, one_client_read_is_capped_in_time_and_keeps_its_line_across_polls) {
    auto c = gui_control::Control::create("quorlin");
    ASSERT_TRUE(c);
    std::thread t([&] {
        int fd = connect_to(c->path());
        // A byte every 30 ms: never 50 ms of silence, so only the time cap ends the read.
        for (char ch : std::string("play\nxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx")) {
            // The cap closes the connection while this thread is still writing. The flag turns
            // that into a failed send; otherwise SIGPIPE would end the test process.
            if (::send(fd, &ch, 1, MSG_NOSIGNAL) != 1) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        ::close(fd);
    });
    Frames f = poll_frames(*c, 1, std::chrono::milliseconds(1500));
    t.join();
    ASSERT_FALSE(f.lines.empty());
    // The five bytes of "play\n" are out after about 120 ms, before the 200 ms cap. The x bytes
    // read by then come as a second, unfinished line, so only the first is checked.
    EXPECT_EQ(f.lines.front(), "play");
    EXPECT_LT(f.until_done, std::chrono::milliseconds(600));
    EXPECT_LT(f.longest, std::chrono::milliseconds(10));
}

// Silent and slow clients must not hold up a frame, nor keep a later client's command waiting long.
TEST_F(ControlSocket, silent_and_slow_clients_neither_stall_a_poll_nor_starve_others) {
    auto c = gui_control::Control::create("quorlin");
    ASSERT_TRUE(c);
    std::vector<int> silent;
    // Far more than the 64 held at once, so the rest wait in the backlog. They leave in groups as
    // each group's silence runs out, about five groups for 300.
    for (int i = 0; i < 300; ++i) silent.push_back(connect_to(c->path()));
    std::atomic<bool> stop{false};
    std::vector<std::thread> slow;
    for (int i = 0; i < 20; ++i)
        slow.emplace_back([&] {
            while (!stop) {
                int fd = connect_to(c->path());
                // A byte every 40 ms stays under the 50 ms of silence, so such a client keeps its
                // place until the 200 ms cap; then its send fails and it connects again.
                for (int k = 0; k < 10 && !stop; ++k) {
                    if (::send(fd, "x", 1, MSG_NOSIGNAL) != 1) break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(40));
                }
                ::close(fd);
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Joins behind the silent clients and the slow ones already connected, so it is read only when
    // places before it have come free.
    send(c->path(), "screenshot /tmp/x.png\n");
    // The slow clients' x bytes come out as lines too; the filter keeps them from counting as the
    // awaited one.
    Frames f = poll_frames(*c, 1, std::chrono::milliseconds(5000),
                           [](const std::string& l) { return l.starts_with("screenshot"); });
    // Must come before the joins, since the slow threads reconnect until they see it.
    stop = true;
    for (auto& t : slow) t.join();
    for (int fd : silent) ::close(fd);
    EXPECT_EQ(f.lines, std::vector<std::string>{"screenshot /tmp/x.png"});
    // Under a loaded machine a poll can be descheduled for a while, so the frame budget is held
    // by the median; a poll that waited on one silent client would take a whole read timeout.
    EXPECT_LT(f.median, std::chrono::milliseconds(10));
    EXPECT_LT(f.longest, gui_control::read_timeout);
    EXPECT_LT(f.until_done, std::chrono::milliseconds(2500));
}

} // namespace
